#include "shipped_folder.h"

#include <QDir>
#include <QFileInfo>

// The build states it from its install folders; the fallback is their usual
// layout, for a build that does not.
#ifndef KESTRUNE_INSTALLED_RESOURCES
#define KESTRUNE_INSTALLED_RESOURCES "../share/kestrune/resources"
#endif

namespace shippedfolder {

QString installedRelative()
{
    return QStringLiteral(KESTRUNE_INSTALLED_RESOURCES);
}

QString find(const QString &programFolder)
{
    const QDir folder(programFolder);
    const QString beside = folder.filePath(QStringLiteral("resources"));
    if (QFileInfo(beside).isDir())
        return beside;
    return QDir::cleanPath(folder.filePath(installedRelative()));
}

} // namespace shippedfolder
