#include "playback/vlc_arguments.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace vlcargs {

QString realPath(const QString &path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QFileInfo info(absolute);
    if (info.exists())
        return info.canonicalFilePath();
    // A missing file (the overlay that could not be copied) is still passed
    // on; resolve the part of the path that is there.
    const QString parent = info.path();
    if (parent == absolute)
        return absolute;
    return QDir(realPath(parent)).filePath(info.fileName());
}

QString soundSlave(const QString &path)
{
    // Percent-encoded, so a space or "#" in the path stays part of it.
    const QString url = QUrl::fromLocalFile(realPath(path)).toString(QUrl::FullyEncoded);
    return QStringLiteral("file/avformat") + url.mid(url.indexOf(QLatin1Char(':')));
}

QStringList arguments(const Request &request)
{
    QStringList args{QStringLiteral("--no-osd")};
    if (request.showSafeArea) {
        args << QStringLiteral("--sub-filter=logo") << QStringLiteral("--logo-opacity=126")
             << QStringLiteral("--logo-file=") + realPath(request.overlay);
    }
    if (request.showTC) {
        // The quotes belong to the value VLC reads.
        args << QStringLiteral("--freetype-monofont=\"Courier New\"")
             << QStringLiteral("--freetype-bold") << QStringLiteral("--sub-margin=80")
             << QStringLiteral("--freetype-shadow-distance=0")
             << QStringLiteral("--freetype-fontsize=72") << QStringLiteral("--subsdec-align=1")
             << QStringLiteral("--sub-file=") + realPath(request.subtitles);
    }
    if (request.startTime)
        args << QStringLiteral("--start-time=%1").arg(qMax(0.0, *request.startTime), 0, 'f', 2);
    args << QStringLiteral("--play-and-exit")
         << QStringLiteral("--audio-track=%1").arg(qMax(0, request.clipAudioTracks))
         << QStringLiteral("--input-slave=") + soundSlave(request.sound) << realPath(request.video);
    if (request.fullscreen)
        args << QStringLiteral("--fullscreen");
    return args;
}

} // namespace vlcargs
