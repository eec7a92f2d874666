#pragma once

#include "clip/clip_facts.h"
#include "prefs/json_form.h"
#include "render/peak_limit.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// FFmpeg's command lines for the delivery: the MXF render and the preview
// MP4 made from it, and the reading of their progress.
namespace render {

// The preset's loudness target (`DB`), in LUFS; -23 when it is not set.
double targetLoudness(const Json &presetDict);

// The gain that brings the measured integrated loudness to the target:
// target - integrated, rounded half to even to 4 places, then "dB"
// ("-2.1dB", "0.0dB", "-0.0dB").
QString gainText(double target, double integrated);
// The same text for a gain already worked out, dB.
QString gainText(double gain);

// The graph that makes the delivered left and right tracks, both with the
// same gain: the first two audio channels of the clip in stream order. Two
// mono tracks give one each; a track of several channels gives its first two;
// a mono track followed by a track of several channels gives the mono track
// as left and that track's first channel as right. Nothing for a clip with
// fewer than two audio channels.
std::optional<QString> audioGraph(const QList<TrackEntry> &tracklist, const QString &gain);

// The same two channels with their peaks limited to `ceiling` dBTP: joined
// as one stereo signal so both get the same gain reduction, with the gain,
// the limiter and a split back into [left] and [right].
std::optional<QString> limitedAudioGraph(const QList<TrackEntry> &tracklist, double gain,
                                         double ceiling);

// What the delivery render of one clip needs.
struct RenderRequest
{
    QString source;                   // the record's VIDEO
    QString output;                   // where FFmpeg writes: keep ".mxf", it picks the format
    QList<TrackEntry> tracklist;      // from the probe
    double target = -23.0;            // targetLoudness(presetDict)
    std::optional<double> integrated; // the clip's measured I; unset until measured
    double dur = -1;                  // seconds, from the probe
    std::optional<QString> res;       // "1920x1080", from the probe
    bool forceTranscode = false;
    bool lowLoudness = false; // the record's LOW_LOUDNESS_LEVEL: never raise the level
    // The gain and limiter the peak planner settled on; without one, plain
    // gain to the target.
    std::optional<PeakPlan> plan;

    // The gain the render applies, dB; nothing before the clip is measured.
    std::optional<double> gain() const;
};

// The render of a measured clip, as both the window and the command line
// ask for it: `source` as the record names it, the probe's facts and the
// measured I from `facts`, the preset's target, and the two choices. No
// output and no plan yet.
RenderRequest renderRequest(const QString &source, const ClipFacts &facts, const Json &presetDict,
                            bool forceTranscode, bool lowLoudness);

// FFmpeg's arguments for the delivery MXF: the video copied, or transcoded
// to 1080i MPEG-2 4:2:2 at 50 Mb/s (scaled when the clip is not 1920x1080);
// left and right with the loudness gain, resampled to 48 kHz where the clip
// has another rate (the MXF muxer takes nothing else); six silent tracks;
// the duration in whole seconds and the start timecode 00:00:00:00.
// Nothing when the clip cannot be rendered: no video stream, no measured
// loudness, fewer than two audio channels, or no duration.
std::optional<QStringList> renderArguments(const RenderRequest &request);

// What the peak planner needs for the render of `request`: its loudness,
// target and low-loudness switch, the preset's tolerance and true-peak
// maximum, the clip's measured true peak and whether peaks may be limited.
PeakPlanner::Input peakPlannerInput(const RenderRequest &request, const Json &presetDict,
                                    std::optional<double> sourcePeak, bool limitPeaks);

// FFmpeg's arguments for one trial of the planner: the delivered pair of
// the source with `gain` and the limiter at `ceiling`, measured by the meter
// over the delivery's length; nothing is written. Nothing when the clip
// cannot be rendered.
std::optional<QStringList> trialArguments(const RenderRequest &request, double gain,
                                          double ceiling);

// FFmpeg's arguments for the preview: H.264/AAC from the delivery MXF `mxf`
// (its streams 1 and 2 are left and right), deinterlaced when asked, written
// to `output` (keep ".mp4").
QStringList previewArguments(const QString &mxf, bool deinterlace, const QString &output);

// The delivery's files: `lastloc` joined with the base name plus ".mxf" or
// ".mp4".
QString deliveryPath(const QString &lastloc, const QString &basename);
QString previewPath(const QString &lastloc, const QString &basename);

// Every file a make writes into `folder` for `basename`, named once for the
// window and the command line.
struct DeliveryFiles
{
    QString mxf; // the delivery
    QString mp4; // the preview
    QString xml; // the sidecar
    // What the make writes, in the order they are checked: the delivery, the
    // sidecar, and the preview when there is to be one.
    QStringList outputs(bool preview) const;
};
DeliveryFiles deliveryFiles(const QString &folder, const QString &basename);

// The name a job writes under until it has succeeded, so a failed or killed
// run leaves nothing that looks like a finished delivery: beside the final
// file, ".partial-" and `token` before the extension, which FFmpeg still
// reads the container from (Acme.mxf, "k3x9" -> Acme.partial-k3x9.mxf). The
// token is random in use, so no one can plant anything at the name ahead.
QString partialPath(const QString &finalPath, const QString &token);
// The same with another word than "partial" (Acme.mxf, "rejected", "k3x9" ->
// Acme.rejected-k3x9.mxf).
QString markedPath(const QString &finalPath, const QString &marker, const QString &token);
// A name for a written file kept aside that no ingest takes for a media file:
// the final name, then the marker and token (Acme.mxf, "rejected", "k3x9" ->
// Acme.mxf.rejected-k3x9).
QString asidePath(const QString &finalPath, const QString &marker, const QString &token);

// Why a delivery may not write `outputs`: the first of them that is the same
// file as `source` or one of `extras` (links and hard links followed, paths
// through linked folders too), as the message; nothing when none is.
std::optional<QString> outputClash(const QStringList &outputs, const QString &source,
                                   const QStringList &extras);

// Why a delivery file may not be written: its folder is not `folder`; nothing
// when it lies directly in it.
std::optional<QString> outsideFolder(const QString &output, const QString &folder);

// Both checks before a delivery writes anything, for the window and the
// command line alike: each output lies in `folder` and is none of the inputs.
std::optional<QString> outputProblem(const QStringList &outputs, const QString &folder,
                                     const QString &source, const QStringList &extras);

// Those of `outputs` that are already there (a link counts, whatever it
// points at): a delivery replaces them only when the user says so.
QStringList existingOutputs(const QStringList &outputs);

// The status text for one line of FFmpeg's output: "rendering at: " and the
// token after the line's first "time="; nothing when the line has none.
std::optional<QString> progressText(const QString &line);

// The status text for lines read together: that of the first line that
// has one.
// The seconds FFmpeg's last status among `lines` has reached ("time=
// 00:01:02.50"); none when no line says.
std::optional<double> progressSeconds(const QStringList &lines);
std::optional<QString> progressText(const QStringList &lines);

} // namespace render
