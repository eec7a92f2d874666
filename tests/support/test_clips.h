#pragma once

#include <QString>

// Small real clips made with FFmpeg's lavfi sources, once per build tree
// (kept in <build>/testclips and made again only when missing).
namespace testclips {

enum class Clip {
    ConformMxf, // 1920x1080 MPEG-2 4:2:2 50 Mb/s tff, 8 mono PCM 24-bit, 00:00:00:00, 5 s, -23 LUFS
    LoudMp4,    // H.264/AAC stereo, 320x240 progressive, 5 s, about -16 LUFS, no timecode
    MonoMov,    // one mono track
    NoAudioMov, // video only
    AudioOnlyWav, // stereo audio, no video
    EventsMov,    // leading silence, a silence in the middle, a clipped burst; 7 s
    Stereo6Mov,   // a stereo and a 6-channel track
    Tc10Mxf,      // two mono tracks, start timecode 10:00:00:00, 5 s
    LongMov,      // 60 s stereo tone, for runs that must still be going
    FortyMov,     // forty mono tracks
    SlamMov,      // two mono tracks: quiet pink noise (-29.6 LUFS) and one loud transient; 10 s
    QuietMov,     // two mono tracks at about -38 LUFS; 5 s
    ClicksMov,    // two mono tracks: near silence with full-scale clicks (-28.7 LUFS); 5 s
    Tc10HdMxf,    // like ConformMxf, but starting at 10:00:00:00 (GOP time codes too)
    QcFaultsMov,  // 2 s of black at the head, the right channel the left inverted; 6 s
};

// The clip's path; made first when missing. Aborts the test program when
// FFmpeg cannot make it.
QString path(Clip clip);

// Runs FFmpeg with the arguments; false (with its output on stderr) on failure.
bool ffmpeg(const QStringList &arguments);

} // namespace testclips
