/*
 * Builds the per-user data folder path from environment variables and the home folder, with one
 * rule per platform; nothing is created.
 */
#include "data_folder.h"

#include "platform.h"

#include <QDir>

namespace datafolder {

QString path(const QString &appName, const QString &author)
{
    if (platform::isWindows()) {
        QString base = qEnvironmentVariable("LOCALAPPDATA");
        if (base.isEmpty())
            base = QDir::homePath() + QStringLiteral("/AppData/Local");
        return QDir::cleanPath(base + '/' + author + '/' + appName);
    }
    if (platform::isMac())
        return QDir::cleanPath(QDir::homePath() + QStringLiteral("/Library/Application Support/") +
                               appName);
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored like an empty one, so the result never depends on the
    // current directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + '/' + appName);
}

} // namespace datafolder
