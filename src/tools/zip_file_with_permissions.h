#pragma once

#include <QList>
#include <QString>

#include <cstdint>

struct zip;

// A ZIP archive, read-only. Extracting a member by name also restores the
// Unix permission bits that ZIP writers on Unix keep in the member's external
// attributes, so a program taken from the archive can be run.
//
// Members are only ever written to a path the caller names: a member is
// looked up by its exact name, and the name in the archive never becomes a
// path ("../ffprobe" is not "ffprobe").
class ZipFileWithPermissions
{
public:
    struct Member
    {
        QString name;
        std::uint32_t externalAttributes = 0;
        std::int64_t size = 0;
    };

    explicit ZipFileWithPermissions(const QString &archive);
    ~ZipFileWithPermissions();
    ZipFileWithPermissions(const ZipFileWithPermissions &) = delete;
    ZipFileWithPermissions &operator=(const ZipFileWithPermissions &) = delete;

    bool isOpen() const { return m_zip != nullptr; }
    // Why the last operation failed.
    QString errorString() const { return m_error; }

    // The members in archive order.
    QList<Member> members() const { return m_members; }

    // Extracts the member named exactly `name` into `folder`, as
    // `folder`/`name`, replacing any file there, and gives that path; empty
    // on failure. `name` must be a plain file name. The restored mode is
    // the owner's bits and the read and execute bits of group and others
    // from the external attributes' upper half; write bits for group and
    // others, set-user-ID, set-group-ID and sticky bits are never restored.
    QString extract(const QString &name, const QString &folder);

    // Copies the bytes of member `index` to `target`, replacing it. The file
    // appears whole or not at all.
    bool copyMember(int index, const QString &target);

    // The permission bits restored from a member's external attributes: the
    // upper 16 bits, limited to rwx for the owner and r-x for group and
    // others (at most 0755).
    static int restoredMode(std::uint32_t externalAttributes);

    // One line about a member, as printed when it is extracted.
    static QString describe(const Member &member);

private:
    bool writeMember(std::int64_t index, const QString &target);

    zip *m_zip = nullptr;
    QList<Member> m_members;
    QString m_error;
};
