#pragma once

#include <QString>

#include <optional>

// Files compared by what they are, not by how their paths are spelt: a link,
// a second hard link or a path through a linked folder names the same file.
namespace fileid {

struct Identity
{
    quint64 device = 0;
    quint64 inode = 0;

    bool operator==(const Identity &o) const { return device == o.device && inode == o.inode; }
    bool operator!=(const Identity &o) const { return !(*this == o); }
};

// The file a path leads to, links followed; nothing when there is none.
std::optional<Identity> of(const QString &path);

// The directory entry itself, a link not followed; nothing when there is
// none or it is anything but a regular file.
std::optional<Identity> ofRegularEntry(const QString &path);

// Whether both paths lead to one existing file.
bool sameFile(const QString &a, const QString &b);

// Creates an empty file at `path` only when nothing is there: an existing
// file, a link (even one that leads nowhere) or anything else makes it fail
// with `error` set, and whatever was there is left alone.
std::optional<Identity> createExclusive(const QString &path, QString *error);

// Removes `path` only while it is still the file `id` names, so a clean-up
// never takes something put in its place.
bool removeIfSame(const QString &path, const Identity &id);

} // namespace fileid
