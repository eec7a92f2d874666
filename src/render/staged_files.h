#pragma once

#include "util/file_identity.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <optional>

namespace render {

// A new, empty file beside `finalPath` under a random partial name
// (partialPath), for a job to write into: its path and identity, or nothing
// with `error` saying why.
struct PartialFile
{
    QString path;
    fileid::Identity id;
};
std::optional<PartialFile> createPartialFile(const QString &finalPath, QString *error);
// The same under another word than "partial" (markedPath).
// `aside`: named by asidePath instead, for a file already written.
std::optional<PartialFile> createMarkedFile(const QString &finalPath, const QString &marker,
                                            QString *error, bool aside = false);

// Renames `from` to `to` in one step that replaces whatever has that name (a
// file the user agreed to overwrite, or a link: the link goes, its target is
// untouched); false with the system's words in `reason` when it fails.
bool replaceName(const QString &from, const QString &to, QString *reason);

// The files of one delivery, written under partial names and given their
// final names together once every one of them is written: a delivery that
// fails or is stopped at any step leaves nothing that looks finished. The
// partial files still held when the set goes are removed, each only while it
// is still the file made for it.
class StagedFiles
{
public:
    StagedFiles() = default;
    ~StagedFiles() { discard(); }
    StagedFiles(const StagedFiles &) = delete;
    StagedFiles &operator=(const StagedFiles &) = delete;

    // A new partial file for `finalPath`, held by the set; its path, or
    // nothing with `error` saying why.
    std::optional<QString> create(const QString &finalPath, QString *error);
    // Holds a partial file made elsewhere (an encode's) for `finalPath`.
    void adopt(const PartialFile &partial, const QString &finalPath);
    // Writes `bytes` into the partial file held at `partial`, made by
    // create(), and forces them to disk; false with the system's words in
    // `reason` when any step fails (a full disk), or when something else was
    // put at its name.
    bool write(const QString &partial, const QByteArray &bytes, QString *reason);
    // The partial file held for `finalPath`; empty when there is none.
    QString partialOf(const QString &finalPath) const;

    // Gives every partial file its final name, in the order they were
    // staged, replacing what had that name. When one rename fails, the files
    // already renamed are removed again and so are the partial ones: nothing
    // of the set stays, and `failedPath` and `reason` (the system's words)
    // say which name could not be given and why.
    bool place(QString *failedPath, QString *reason);
    // Takes the partial file held for `finalPath` out of the set and gives it
    // a new name of its own, marked with `marker` (markedPath), that no file
    // had before; its path, or nothing with `reason` saying why (the partial
    // file is then left in the set).
    std::optional<QString> setAside(const QString &finalPath, const QString &marker,
                                    QString *reason);
    // Removes every partial file held.
    void discard();

private:
    struct File
    {
        QString partial;
        QString final;
        fileid::Identity id;
    };
    QVector<File> m_files;
};

// The system's own words for a write that failed for want of room or of
// rights (no space, quota, file size limit, read-only file system, no
// permission), found in a message or a tool's output; nothing when the text
// names none of them. Such a failure is the output's, not the clip's: the same
// delivery may work once there is room.
std::optional<QString> outputErrorIn(const QString &text);

} // namespace render
