#pragma once

#include "clip/clip_facts.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace measure {

// The clip's audio channels picked for the stereo mix, and the streams they
// come from. Channels are counted across the audio streams in stream order
// from 0; `patchlist` entry k selects channel k (only 0 to 15 can select).
struct TrackScan
{
    QString inputs;       // "[0:1][0:1]": a stream label once per selected channel
    QStringList amixlist; // one name per channel of every audio stream ("c0", ... or "")
    int channelCount = 0; // channels of all audio streams
    int mergeCount = 0;   // true entries of the whole patchlist
    QString videoLabel;   // the last video stream's label, empty when there is none
    QString graph;        // inputs + "amerge=inputs=N,pan=stereo|c0=...|c1=..."
};

TrackScan scanTracks(const QList<TrackEntry> &tracklist, const QList<bool> &patchlist);

// The temporary stereo WAV of a job on this video: its file name without
// the extension, plus ".wav", in the temporary folder.
QString tempSoundPath(const QString &tempFolder, const QString &videoPath);

// The filter graph of the measurement: the channel mix, then the meter.
QString analyzeGraph(const TrackScan &scan);

// FFmpeg's arguments for the measurement: the meter with true peak over the
// mix, which is written as a 24-bit WAV to `tempsound` on the way.
QStringList analyzeArguments(const QString &videoPath, const QString &graph,
                             const QString &tempsound);

} // namespace measure
