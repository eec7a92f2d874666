#include "private_temp.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>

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

} // namespace privatetemp
