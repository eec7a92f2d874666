#include "render/staged_files.h"

#include "render/encode_command.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace render {

bool replaceName(const QString &from, const QString &to, QString *reason)
{
#ifdef Q_OS_UNIX
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    *reason = QString::fromLocal8Bit(std::strerror(errno));
    return false;
#else
    QFile::remove(to);
    QFile file(from);
    if (file.rename(to))
        return true;
    *reason = file.errorString();
    return false;
#endif
}

std::optional<PartialFile> createPartialFile(const QString &finalPath, QString *error)
{
    return createMarkedFile(finalPath, QStringLiteral("partial"), error);
}

std::optional<PartialFile> createMarkedFile(const QString &finalPath, const QString &marker,
                                            QString *error, bool aside)
{
    QString reason;
    // A name taken by chance is tried again; anything else is an answer.
    for (int attempt = 0; attempt < 8; ++attempt) {
        QString token;
        for (int i = 0; i < 12; ++i)
            token += QLatin1Char(
                "abcdefghijklmnopqrstuvwxyz0123456789"[QRandomGenerator::system()->bounded(36)]);
        const QString path =
            aside ? asidePath(finalPath, marker, token) : markedPath(finalPath, marker, token);
        if (const auto id = fileid::createExclusive(path, &reason))
            return PartialFile{path, *id};
        if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
            continue;
        break;
    }
    if (error)
        *error = reason;
    return std::nullopt;
}

std::optional<QString> StagedFiles::create(const QString &finalPath, QString *error)
{
    const auto partial = createPartialFile(finalPath, error);
    if (!partial)
        return std::nullopt;
    adopt(*partial, finalPath);
    return partial->path;
}

void StagedFiles::adopt(const PartialFile &partial, const QString &finalPath)
{
    m_files.append({partial.path, finalPath, partial.id});
}

bool StagedFiles::write(const QString &partial, const QByteArray &bytes, QString *reason)
{
    const auto held = std::find_if(m_files.cbegin(), m_files.cend(),
                                   [&](const File &f) { return f.partial == partial; });
    if (held == m_files.cend()) {
        *reason = QStringLiteral("it is not a file of this delivery");
        return false;
    }
#ifdef Q_OS_UNIX
    // Written here rather than through a temporary file: the partial file is
    // new and ours, and every failure keeps its errno for the message.
    const int fd =
        ::open(QFile::encodeName(partial).constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    if (fileid::Identity{quint64(st.st_dev), quint64(st.st_ino)} != held->id) {
        ::close(fd);
        *reason = QStringLiteral("its partial file was replaced by something else");
        return false;
    }
    for (qint64 done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *reason = QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC));
            ::close(fd);
            return false;
        }
        done += n;
    }
    // A full disk may only show when the data reach it.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
#else
    QFile file(partial);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
        file.write(bytes) == bytes.size() && file.flush())
        return true;
    *reason = file.errorString();
    return false;
#endif
}

QString StagedFiles::partialOf(const QString &finalPath) const
{
    for (const File &f : m_files)
        if (f.final == finalPath)
            return f.partial;
    return QString();
}

bool StagedFiles::place(QString *failedPath, QString *reason)
{
    for (int i = 0; i < m_files.size(); ++i) {
        const File &f = m_files.at(i);
        // Only the file made for it moves: anything put at the partial name
        // meanwhile is left where it is.
        QString why = QStringLiteral("its partial file was replaced by something else");
        if (fileid::ofRegularEntry(f.partial) == f.id && replaceName(f.partial, f.final, &why))
            continue;
        if (failedPath)
            *failedPath = f.final;
        if (reason)
            *reason = why;
        // Those already in place go again: a part of a delivery is no delivery.
        for (int j = 0; j < i; ++j)
            fileid::removeIfSame(m_files.at(j).final, m_files.at(j).id);
        m_files.remove(0, i);
        discard();
        return false;
    }
    m_files.clear();
    return true;
}

std::optional<QString> StagedFiles::setAside(const QString &finalPath, const QString &marker,
                                             QString *reason)
{
    const auto held = std::find_if(m_files.begin(), m_files.end(),
                                   [&](const File &f) { return f.final == finalPath; });
    if (held == m_files.end()) {
        *reason = QStringLiteral("it is not a file of this delivery");
        return std::nullopt;
    }
    // The new name is made first, new and empty, so the rename can only
    // replace that file of ours.
    // Not under the media's extension: a broadcaster's ingest watching the
    // folder must not take it for a delivery.
    const auto aside = createMarkedFile(finalPath, marker, reason, true);
    if (!aside)
        return std::nullopt;
    QString why = QStringLiteral("its partial file was replaced by something else");
    if (fileid::ofRegularEntry(held->partial) != held->id ||
        !replaceName(held->partial, aside->path, &why)) {
        *reason = why;
        fileid::removeIfSame(aside->path, aside->id);
        return std::nullopt;
    }
    m_files.erase(held);
    return aside->path;
}

void StagedFiles::discard()
{
    for (const File &f : qAsConst(m_files))
        fileid::removeIfSame(f.partial, f.id);
    m_files.clear();
}

std::optional<QString> outputErrorIn(const QString &text)
{
    for (const int error : {ENOSPC, EDQUOT, EFBIG, EROFS, EACCES, EPERM}) {
        const QString words = QString::fromLocal8Bit(std::strerror(error));
        if (text.contains(words, Qt::CaseInsensitive))
            return words;
    }
    return std::nullopt;
}

} // namespace render
