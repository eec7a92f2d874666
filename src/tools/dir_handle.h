#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// A folder held open, and the file operations the watch folder makes inside
// it. Every name is one entry of this folder, never a path, and no operation
// follows a symbolic link: a folder that someone else can write cannot turn
// an operation into one on a folder elsewhere, and a folder moved or renamed
// while it is held stays the one that is worked in. Names are bytes, as the
// file system keeps them, so a name that is not valid UTF-8 is still one.
class DirHandle
{
public:
    enum class Kind { Missing, File, Folder, Link, Other };
    struct Entry
    {
        QByteArray name;
        Kind kind = Kind::Missing;
        qint64 size = 0;
        qint64 mtimeMs = 0;
        quint64 device = 0;
        quint64 inode = 0;
        // The same file in the same state: size, time and identity.
        bool sameAs(const Entry &o) const
        {
            return kind == o.kind && size == o.size && mtimeMs == o.mtimeMs && device == o.device &&
                   inode == o.inode;
        }
    };

    DirHandle() = default;
    // A folder given by the user (links in its path are theirs to choose).
    static DirHandle open(const QString &path, QString *error);

    bool valid() const { return m_fd && *m_fd >= 0; }
    // The folder's own identity, whatever it is called now.
    Entry self() const;

    // A subfolder that is a real folder, never a link; with `create`, made
    // first (with `mode`) when it is missing.
    DirHandle sub(const QByteArray &name, bool create, int mode, QString *error) const;

    Entry stat(const QByteArray &name) const;
    // Every entry but "." and "..", sorted by name.
    QList<Entry> entries() const;

    // Moves an entry to `toName` in `to`, never over an entry already there.
    bool moveTo(const QByteArray &name, const DirHandle &to, const QByteArray &toName,
                QString *error) const;
    // Like moveTo, and across file systems by a copy that is only given its
    // name once it is whole: nothing half-written ever stands under `toName`,
    // and the source goes only once the copy is in place.
    bool moveOrCopyTo(const QByteArray &name, const DirHandle &to, const QByteArray &toName,
                      QString *error) const;

    bool remove(const QByteArray &name) const;
    bool removeFolder(const QByteArray &name) const;

    // A regular file's bytes, at most `limit` of them; nothing for a link or
    // anything else.
    std::optional<QByteArray> read(const QByteArray &name, qint64 limit) const;
    // Writes `bytes` under a temporary name, syncs, and renames it over
    // `name`.
    bool write(const QByteArray &name, const QByteArray &bytes, QString *error) const;

private:
    explicit DirHandle(int fd);
    int fd() const { return m_fd ? *m_fd : -1; }
    std::shared_ptr<int> m_fd;
};
