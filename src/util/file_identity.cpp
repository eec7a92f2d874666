/*
 * Gives files an identity that does not depend on how their paths are spelt. On Unix it is the
 * device and inode from stat; elsewhere it is two 64-bit halves of a SHA-1 of the lowercased
 * canonical path. createExclusive returns the identity of the file it made, and removeIfSame later
 * deletes that path only while it still holds the same regular file.
 */
#include "util/file_identity.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QCryptographicHash>

#include <cstring>
#endif

namespace fileid {

#ifdef Q_OS_UNIX

namespace {

Identity identityOf(const struct stat &st)
{
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

} // namespace

std::optional<Identity> of(const QString &path)
{
    struct stat st;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return identityOf(st);
}

std::optional<Identity> ofRegularEntry(const QString &path)
{
    struct stat st;
    // lstat examines the entry itself, so a link to a regular file is refused here, while of()
    // would follow it.
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        return std::nullopt;
    return identityOf(st);
}

std::optional<Identity> createExclusive(const QString &path, QString *error)
{
    // O_EXCL with O_CREAT already refuses a link; O_NOFOLLOW says so twice.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    struct stat st;
    const bool known = ::fstat(fd, &st) == 0;
    // errno is saved before close, which may overwrite it, so the reported error is the one from
    // fstat.
    const int savedErrno = errno;
    ::close(fd);
    if (!known) {
        ::unlink(QFile::encodeName(path).constData());
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(savedErrno));
        return std::nullopt;
    }
    return identityOf(st);
}

#else

// Without device and inode numbers the canonical path stands for the file.
namespace {

std::optional<Identity> fromCanonical(const QString &canonical)
{
    if (canonical.isEmpty())
        return std::nullopt;
    const QByteArray hash =
        QCryptographicHash::hash(canonical.toLower().toUtf8(), QCryptographicHash::Sha1);
    Identity id;
    // The first 16 of the 20 hash bytes fill device and then inode.
    std::memcpy(&id.device, hash.constData(), sizeof id.device);
    std::memcpy(&id.inode, hash.constData() + sizeof id.device, sizeof id.inode);
    return id;
}

} // namespace

std::optional<Identity> of(const QString &path)
{
    return fromCanonical(QFileInfo(path).canonicalFilePath());
}

std::optional<Identity> ofRegularEntry(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return std::nullopt;
    return fromCanonical(info.canonicalFilePath());
}

std::optional<Identity> createExclusive(const QString &path, QString *error)
{
    QFile file(path);
    // Links are refused before opening, and NewOnly makes the open fail when a file already exists
    // at the path.
    if (QFileInfo(path).isSymLink() || !file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    file.close();
    // The identity is read back through the path after the file is closed.
    return of(path);
}

#endif

bool sameFile(const QString &a, const QString &b)
{
    const auto x = of(a);
    // A missing first file gives false, even when both paths are missing.
    return x && x == of(b);
}

bool removeIfSame(const QString &path, const Identity &id)
{
    const auto now = ofRegularEntry(path);
    // Short-circuiting lets the removal run only when the entry is still a regular file with the
    // same identity.
    return now && *now == id && QFile::remove(path);
}

} // namespace fileid
