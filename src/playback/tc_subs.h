#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The timecode subtitle file that playback lays over the picture: one cue per
// frame at 25 frames per second, each showing the clip's source timecode
// counted on from its start.
namespace tcsubs {

// "_tcsubs.srt" in the given temporary-files folder.
QString path(const QString &tempFolder);

// The number of cues for a clip of `dur` seconds: dur x 25, truncated toward
// zero. None for a duration that is negative or not a number (no probe yet).
std::optional<qint64> cueCount(double dur);

// The length the subtitles cover: the declared length, but no more than the
// sound the measurement decoded (its last meter time plus the meter's
// 100-ms block), so a file whose header claims days gets no days of cues.
// Without a decoded length, the declared one.
double boundedDuration(double declared, std::optional<double> decodedEnd);

// The whole file with "\n" line ends (the writer turns them into the
// platform's). The start timecode is read at rate "25" whatever its
// separators, so a drop-frame start counts on as non-drop at 25.
// Throws TimecodeParseError when the start timecode cannot be read and
// std::invalid_argument when the duration gives no cue count.
QByteArray text(const QString &startTimecode, double dur);

} // namespace tcsubs
