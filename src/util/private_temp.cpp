#include "private_temp.h"

#include "util/path_parts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <cstdlib>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

PrivateTempFolder::PrivateTempFolder(const QString &parent)
{
    const QString base = parent.isEmpty() ? QDir::tempPath() : parent;
    // QTemporaryDir makes the folder with mode 0700 under a random name and
    // fails rather than reuse anything already there.
    m_dir = std::make_unique<QTemporaryDir>(QDir(base).filePath(QStringLiteral("kestrune-XXXXXX")));
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("Kestrune cannot make its temporary folder in %1 (%2). Free some "
                                 "space there, or point TMPDIR at a folder you can write to, and "
                                 "try again.")
                      .arg(QDir::toNativeSeparators(base), m_dir->errorString());
        m_dir.reset();
    }
}

PrivateTempFolder::~PrivateTempFolder() = default;

bool PrivateTempFolder::isValid() const
{
    return m_dir != nullptr;
}

QString PrivateTempFolder::path() const
{
    return m_dir ? m_dir->path() : QString();
}

void PrivateTempFolder::remove()
{
    if (m_dir)
        m_dir->remove();
    m_dir.reset();
}

namespace privatetemp {

namespace {

QMutex &lock()
{
    static QMutex mutex;
    return mutex;
}

// Destroyed at normal exit, which removes the folder.
std::unique_ptr<PrivateTempFolder> &current()
{
    static std::unique_ptr<PrivateTempFolder> folder;
    return folder;
}

bool stillUsable(const PrivateTempFolder &folder)
{
    if (!folder.isValid())
        return false;
    const QFileInfo info(folder.path());
    return info.isDir() && !info.isSymLink() &&
           QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(QDir::tempPath());
}

} // namespace

QString folder(QString *error)
{
    QMutexLocker locker(&lock());
    std::unique_ptr<PrivateTempFolder> &folder = current();
    if (!folder || !stillUsable(*folder))
        folder = std::make_unique<PrivateTempFolder>();
    if (!folder->isValid()) {
        if (error)
            *error = folder->errorString();
        return QString();
    }
    return folder->path();
}

void cleanup()
{
    QMutexLocker locker(&lock());
    current().reset();
}

namespace {

const QString kLinks = QStringLiteral("names");

} // namespace

QString openableName(const QByteArray &raw, QString *problem)
{
    const QString text = QFile::decodeName(raw);
#ifdef Q_OS_UNIX
    if (QFile::encodeName(text) == raw)
        return text;
    struct stat st;
    if (::stat(raw.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return text;
    char *resolved = ::realpath(raw.constData(), nullptr);
    if (!resolved)
        return text;
    const QByteArray target(resolved);
    std::free(resolved);
    QString why;
    const QString base = folder(&why);
    if (base.isEmpty()) {
        if (problem)
            *problem = why;
        return text;
    }
    // The same name as far as it can be shown, each in a folder of its own so
    // two such names never meet.
    static std::atomic<int> made{0};
    QString name = pathparts::fileName(QFile::decodeName(target), pathparts::Separators::Slash);
    name.replace(QChar(QChar::ReplacementCharacter), QLatin1Char('_'));
    const QString linkFolder =
        QDir(base).filePath(kLinks + QLatin1Char('/') + QString::number(++made));
    const QString link = QDir(linkFolder).filePath(name);
    if (!QDir().mkpath(linkFolder) ||
        ::symlink(target.constData(), QFile::encodeName(link).constData()) != 0) {
        if (problem)
            *problem = QStringLiteral("cannot make a link to it in %1").arg(linkFolder);
        return text;
    }
    return link;
#else
    Q_UNUSED(problem);
    return text;
#endif
}

QString openableLocalFile(const QUrl &url)
{
    if (!url.isLocalFile() || !url.host().isEmpty())
        return url.toLocalFile();
    return openableName(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

QString shownName(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    QMutexLocker locker(&lock());
    const std::unique_ptr<PrivateTempFolder> &here = current();
    if (!here || !here->isValid() ||
        !info.absolutePath().startsWith(QDir(here->path()).filePath(kLinks) + QLatin1Char('/')))
        return path;
    return info.symLinkTarget();
}

} // namespace privatetemp
