#include "text_file.h"

#include "platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace textfile {

namespace {

void setError(QString *error, const QString &why)
{
    if (error)
        *error = why;
}

QString tooLarge(qint64 limit)
{
    return QStringLiteral("it is larger than %1 KB, more than such a file ever holds")
        .arg(limit / 1024);
}

const QString &notRegular()
{
    static const QString text = QStringLiteral("it is not a regular file");
    return text;
}

} // namespace

QByteArray withPlatformLineEnds(const QByteArray &text)
{
    const QByteArray end = platform::lineEnd();
    if (end == "\n")
        return text;
    QByteArray out = text;
    return out.replace("\n", end);
}

bool syncToDisk(QFileDevice &file, QString *error)
{
#ifdef Q_OS_WIN
    if (FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()))) != 0)
        return true;
    setError(error, QStringLiteral("could not force the file to disk (error %1)")
                        .arg(qulonglong(GetLastError())));
    return false;
#else
    if (::fsync(file.handle()) == 0)
        return true;
    // File systems that cannot sync say so; that is not a lost write.
    if (errno == EINVAL || errno == ENOTSUP || errno == EROFS)
        return true;
    setError(error, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
#endif
}

AtomicWriter::AtomicWriter(const QString &path, Links links) : m_path(path), m_file(path)
{
#ifndef Q_OS_WIN
    if (links == Links::Replace) {
        // Made new (never an existing name, so never through a link) beside
        // the target, and renamed over the name itself at the end.
        const QFileInfo target(path);
        m_temp = std::make_unique<QTemporaryFile>(target.absolutePath() + QStringLiteral("/.") +
                                                  target.fileName() + QStringLiteral(".XXXXXX"));
    }
#else
    Q_UNUSED(links)
#endif
}

AtomicWriter::~AtomicWriter()
{
    cancel();
}

QFileDevice &AtomicWriter::file()
{
    if (m_temp)
        return *m_temp;
    return m_file;
}

bool AtomicWriter::fail(const QString &why)
{
    if (m_error.isEmpty())
        m_error = why.isEmpty() ? QStringLiteral("unknown error") : why;
    cancel();
    return false;
}

bool AtomicWriter::open()
{
#ifndef Q_OS_WIN
    if (m_temp) {
        if (!m_temp->open())
            return fail(m_temp->errorString());
        // The temporary file starts private; the result gets the mode the
        // old file had, or the one a new file would get.
        struct stat st;
        mode_t mode;
        if (::lstat(QFile::encodeName(m_path).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
            mode = st.st_mode & 07777;
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        if (::fchmod(m_temp->handle(), mode) != 0)
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
        return true;
    }
#endif
    // Unbuffered, so every write reaches the system at once and its failure
    // shows at that write, not in a flush nobody checks.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(m_file.errorString());
    return true;
}

bool AtomicWriter::write(const char *data, qint64 size)
{
    if (m_done || !file().isOpen())
        return fail(m_error);
#ifndef Q_OS_WIN
    // Straight to the descriptor: Qt reports a write that stops part way (a
    // full disk, a file size limit) as "Unknown error", losing the system's
    // reason, and nothing is left in a buffer for a later flush to lose.
    while (size > 0) {
        const ssize_t written = ::write(file().handle(), data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return fail(written < 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                    : QStringLiteral("the system wrote nothing"));
        data += written;
        size -= written;
    }
    return true;
#else
    if (file().write(data, size) != size)
        return fail(file().errorString());
    return true;
#endif
}

bool AtomicWriter::commit()
{
    if (m_done || !file().isOpen())
        return fail(m_error);
    if (!file().flush())
        return fail(file().errorString());
    QString why;
    if (!syncToDisk(file(), &why))
        return fail(why);
#ifndef Q_OS_WIN
    if (m_temp) {
        const QByteArray from = QFile::encodeName(m_temp->fileName());
        m_temp->close();
        if (m_temp->error() != QFileDevice::NoError)
            return fail(m_temp->errorString());
        // rename() replaces whatever has the name, a link included, and
        // never writes through it.
        if (::rename(from.constData(), QFile::encodeName(m_path).constData()) != 0)
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
        m_temp->setAutoRemove(false);
        m_done = true;
        return true;
    }
#endif
    m_done = true;
    if (!m_file.commit()) {
        m_error = m_file.errorString();
        return false;
    }
    return true;
}

void AtomicWriter::cancel()
{
    if (m_done)
        return;
    m_done = true;
    if (m_temp) {
        // Removes the temporary file, open or closed.
        m_temp->remove();
        return;
    }
    if (m_file.isOpen())
        m_file.cancelWriting();
    // The temporary file goes with the cancelled commit.
    if (m_file.isOpen())
        m_file.commit();
}

bool writeAtomic(const QString &path, const QByteArray &bytes, QString *error,
                 AtomicWriter::Links links)
{
    AtomicWriter file(path, links);
    if (file.open() && file.write(bytes) && file.commit())
        return true;
    setError(error, file.errorString());
    return false;
}

bool writeText(const QString &path, const QByteArray &text, QString *error)
{
    return writeAtomic(path, withPlatformLineEnds(text), error);
}

std::optional<QByteArray> readAll(const QString &path, QString *error, qint64 limit)
{
    QFile file;
#ifdef Q_OS_WIN
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.errorString());
        return std::nullopt;
    }
#else
    // Opened without waiting (a FIFO would block until someone writes), then
    // judged on what was opened, so nothing can be swapped in after a check.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        setError(error, QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        setError(error, notRegular());
        return std::nullopt;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        setError(error, file.errorString());
        return std::nullopt;
    }
#endif
    if (file.isSequential()) {
        setError(error, notRegular());
        return std::nullopt;
    }
    if (file.size() > limit) {
        setError(error, tooLarge(limit));
        return std::nullopt;
    }
    // One byte more than allowed tells a file that grew since it was opened.
    QByteArray bytes = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError) {
        setError(error, file.errorString());
        return std::nullopt;
    }
    if (bytes.size() > limit) {
        setError(error, tooLarge(limit));
        return std::nullopt;
    }
    return bytes;
}

} // namespace textfile
