#pragma once

#include "clip/clip_facts.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace measure {

// The frame rate the measurement's times are told at: the preference
// `colorsystem`, or "25" when it is not set.
QString frameRate(const QString &colorsystem);

// One audio channel of the clip: the stream it is in and its index there.
struct PickedChannel
{
    QString label;
    int channel = 0;

    bool operator==(const PickedChannel &o) const
    {
        return label == o.label && channel == o.channel;
    }
};

// The clip's audio channels picked for the measured stereo pair. Channels
// are counted across the audio streams in stream order from 0; `patchlist`
// entry k selects channel k (only 0 to 15 can select, and only channels the
// clip has). The first selected channel is measured as left, the second as
// right; any further selected channel is not measured. Each is taken by its
// index within its stream, so no channel layout reorders, weights or drops
// the channels on the way to the meter.
struct TrackScan
{
    QList<PickedChannel> picked; // left, then right: at most two, none when nothing is selected
    QString videoLabel;          // the last video stream's label, empty when there is none
};

TrackScan scanTracks(const QList<TrackEntry> &tracklist, const QList<bool> &patchlist);

// The temporary stereo WAV of a job on this video: its file name without
// the extension, plus ".wav", in the temporary folder.
QString tempSoundPath(const QString &tempFolder, const QString &videoPath);

// The filter graph of the measurement: the picked channels as the stereo
// pair "[mix]" (a single channel on the left, the right silent), then the
// meter. Empty when no channel is picked: there is nothing to measure.
QString analyzeGraph(const TrackScan &scan);

// The same with checks added: `onMix` is a chain of filters that pass the
// sound through untouched, put between the mix and the meter, and `beside`
// are further chains, each ending in a sink. Neither changes the meter's
// output or the WAV; with both empty this is the graph above, unchanged.
QString analyzeGraph(const TrackScan &scan, const QString &onMix, const QString &beside);

// Two channels, each taken by its stream and its index there, joined as the
// left and right of a stereo signal with an explicit map, so no channel-layout
// guess can reorder, drop or weight them. `leftPad` and `rightPad` name the
// intermediate links: "[0:1]pan=mono|c0=c0[left];[0:2]pan=mono|c0=c0[right];
// [left][right]join=inputs=2:channel_layout=stereo:map=0.0-FL|1.0-FR".
QString stereoPair(const PickedChannel &left, const PickedChannel &right,
                   const QString &leftPad = QStringLiteral("left"),
                   const QString &rightPad = QStringLiteral("right"));

// FFmpeg's arguments for the measurement: the meter with true peak over the
// mix, which is written as a 24-bit WAV to `tempsound` on the way (for
// playback). With `tempsound` empty the mix is measured and not written.
QStringList analyzeArguments(const QString &videoPath, const QString &graph,
                             const QString &tempsound);

// FFmpeg's line about a write that failed because the disk is full (the
// system's text for ENOSPC, as FFmpeg prints it after the file's name).
bool reportsNoSpace(const QString &line);

// What the window says when the temporary WAV did not fit in `folder`.
QString noSpaceMessage(const QString &folder);

} // namespace measure
