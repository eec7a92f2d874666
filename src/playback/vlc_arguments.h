#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The VLC command line of "Play".
namespace vlcargs {

struct Request
{
    bool showSafeArea = false;
    bool showTC = false;
    bool fullscreen = false;
    QString overlay;                 // EBUr095.png in the presets folder
    QString subtitles;               // the timecode subtitle file
    QString video;                   // the clip, played as a slave input
    QString sound;                   // the measured stereo WAV, the main input
    std::optional<double> startTime; // seconds into both inputs to start at
};

// The arguments in VLC's order. Every path is handed over as its real path.
QStringList arguments(const Request &request);

// The absolute path with symbolic links resolved. A path that does not exist
// (yet) keeps its missing tail below the deepest folder that does.
QString realPath(const QString &path);

} // namespace vlcargs
