#include "tools/dir_handle.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

DirHandle::Entry entryOf(const QByteArray &name, const struct stat &st)
{
    DirHandle::Entry e;
    e.name = name;
    if (S_ISREG(st.st_mode))
        e.kind = DirHandle::Kind::File;
    else if (S_ISDIR(st.st_mode))
        e.kind = DirHandle::Kind::Folder;
    else if (S_ISLNK(st.st_mode))
        e.kind = DirHandle::Kind::Link;
    else
        e.kind = DirHandle::Kind::Other;
    e.size = qint64(st.st_size);
    e.mtimeMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    e.device = quint64(st.st_dev);
    e.inode = quint64(st.st_ino);
    return e;
}

// A rename that never replaces: where the file system cannot say so in one
// call, a hard link (which fails on an existing name) and an unlink do it.
int renameNoReplace(int fromFd, const char *from, int toFd, const char *to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(fromFd, from, toFd, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
#endif
    if (::linkat(fromFd, from, toFd, to, 0) != 0)
        return -1;
    ::unlinkat(fromFd, from, 0);
    return 0;
}

QByteArray tempName(const QByteArray &name, const char *what)
{
    return "." + name.left(100) + ".kestrune-" + what + "-" + QByteArray::number(::getpid());
}

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO; // nothing written and no reason given
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

DirHandle::DirHandle(int fd)
    : m_fd(new int(fd), [](int *p) {
          if (*p >= 0)
              ::close(*p);
          delete p;
      })
{
}

DirHandle DirHandle::open(const QString &path, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("cannot open the folder %1: %2").arg(path, systemError(errno));
        return DirHandle();
    }
    return DirHandle(fd);
}

DirHandle::Entry DirHandle::self() const
{
    struct stat st;
    if (!valid() || ::fstat(fd(), &st) != 0)
        return Entry();
    return entryOf(QByteArray(), st);
}

DirHandle DirHandle::sub(const QByteArray &name, bool create, int mode, QString *error) const
{
    if (!valid() || name.isEmpty() || name.contains('/') || name == "." || name == "..") {
        if (error)
            *error = QStringLiteral("not a folder name: %1").arg(QString::fromUtf8(name));
        return DirHandle();
    }
    if (create && ::mkdirat(fd(), name.constData(), mode_t(mode)) != 0 && errno != EEXIST) {
        if (error)
            *error = QStringLiteral("cannot make the folder %1: %2")
                         .arg(QString::fromUtf8(name), systemError(errno));
        return DirHandle();
    }
    const int sfd =
        ::openat(fd(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sfd < 0) {
        if (error) {
            const int e = errno;
            *error = e == ELOOP || e == ENOTDIR
                         ? QStringLiteral("%1 is a symbolic link or a file, not a folder")
                               .arg(QString::fromUtf8(name))
                         : QStringLiteral("cannot open the folder %1: %2")
                               .arg(QString::fromUtf8(name), systemError(e));
        }
        return DirHandle();
    }
    return DirHandle(sfd);
}

DirHandle::Entry DirHandle::stat(const QByteArray &name) const
{
    struct stat st;
    if (!valid() || ::fstatat(fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Entry{name};
    return entryOf(name, st);
}

QList<DirHandle::Entry> DirHandle::entries() const
{
    QList<Entry> list;
    if (!valid())
        return list;
    // A listing of its own: the handle's position is not shared.
    const int lfd = ::openat(fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lfd < 0)
        return list;
    DIR *dir = ::fdopendir(lfd);
    if (!dir) {
        ::close(lfd);
        return list;
    }
    while (const dirent *d = ::readdir(dir)) {
        const QByteArray name(d->d_name);
        if (name == "." || name == "..")
            continue;
        const Entry e = stat(name);
        if (e.kind != Kind::Missing)
            list << e;
    }
    ::closedir(dir);
    std::sort(list.begin(), list.end(),
              [](const Entry &a, const Entry &b) { return a.name < b.name; });
    return list;
}

bool DirHandle::moveTo(const QByteArray &name, const DirHandle &to, const QByteArray &toName,
                       QString *error) const
{
    if (renameNoReplace(fd(), name.constData(), to.fd(), toName.constData()) == 0)
        return true;
    if (error)
        *error = systemError(errno);
    return false;
}

bool DirHandle::moveOrCopyTo(const QByteArray &name, const DirHandle &to, const QByteArray &toName,
                             QString *error) const
{
    if (renameNoReplace(fd(), name.constData(), to.fd(), toName.constData()) == 0)
        return true;
    if (errno != EXDEV) {
        if (error)
            *error = systemError(errno);
        return false;
    }
    const int in = ::openat(fd(), name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        if (error)
            *error = systemError(errno);
        return false;
    }
    const QByteArray part = tempName(toName, "part");
    const int out = ::openat(to.fd(), part.constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        if (error)
            *error = systemError(errno);
        ::close(in);
        return false;
    }
    struct stat st;
    if (::fstat(in, &st) == 0)
        ::fchmod(out, st.st_mode & 0777);
    bool ok = true;
    int failure = 0;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n > 0 && !writeAll(out, buffer.constData(), n))) {
            ok = false;
            failure = errno;
            break;
        }
        if (n == 0)
            break;
    }
    if (ok && ::fsync(out) != 0) {
        ok = false;
        failure = errno;
    }
    if (::close(out) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    ::close(in);
    if (ok && renameNoReplace(to.fd(), part.constData(), to.fd(), toName.constData()) != 0) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        ::unlinkat(to.fd(), part.constData(), 0);
        if (error)
            *error = systemError(failure ? failure : EIO);
        return false;
    }
    ::unlinkat(fd(), name.constData(), 0);
    return true;
}

bool DirHandle::remove(const QByteArray &name) const
{
    return ::unlinkat(fd(), name.constData(), 0) == 0;
}

bool DirHandle::removeFolder(const QByteArray &name) const
{
    return ::unlinkat(fd(), name.constData(), AT_REMOVEDIR) == 0;
}

std::optional<QByteArray> DirHandle::read(const QByteArray &name, qint64 limit) const
{
    const int rfd = ::openat(fd(), name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (rfd < 0)
        return std::nullopt;
    struct stat st;
    if (::fstat(rfd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(rfd);
        return std::nullopt;
    }
    QByteArray bytes;
    char chunk[4096];
    while (bytes.size() < limit) {
        const ssize_t n = ::read(rfd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(chunk, int(n));
    }
    ::close(rfd);
    return bytes.left(int(limit));
}

bool DirHandle::write(const QByteArray &name, const QByteArray &bytes, QString *error) const
{
    const QByteArray temp = tempName(name, "new");
    const int wfd = ::openat(fd(), temp.constData(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    int failure = 0;
    if (wfd < 0) {
        failure = errno;
    } else {
        if (!writeAll(wfd, bytes.constData(), bytes.size()) || ::fsync(wfd) != 0)
            failure = errno ? errno : EIO;
        if (::close(wfd) != 0 && !failure)
            failure = errno;
        if (!failure && ::renameat(fd(), temp.constData(), fd(), name.constData()) != 0)
            failure = errno;
        if (failure)
            ::unlinkat(fd(), temp.constData(), 0);
    }
    if (failure && error)
        *error = QStringLiteral("cannot write %1: %2")
                     .arg(QString::fromUtf8(name), systemError(failure));
    return !failure;
}
