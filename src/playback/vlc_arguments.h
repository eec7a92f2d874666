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
    QString video;                   // the clip, the main input
    QString sound;                   // the measured stereo WAV, heard as a slave input
    int clipAudioTracks = 0;         // the clip's own audio streams: the WAV's comes after them
    std::optional<double> startTime; // seconds into both inputs to start at
};

// The arguments in VLC's order. Every path is handed over as its real path.
// The clip is the main input and the WAV its slave, read by VLC's avformat
// reader and chosen as the audio track: VLC's own WAV reader stamps its sound
// from 0 after a seek, so with the WAV as the main input a start time froze
// the picture and hid the timecode; and a slave's audio would replace the mix.
QStringList arguments(const Request &request);

// The WAV as the slave input's address: a file URL read by avformat.
QString soundSlave(const QString &path);

// The absolute path with symbolic links resolved. A path that does not exist
// (yet) keeps its missing tail below the deepest folder that does.
QString realPath(const QString &path);

} // namespace vlcargs
