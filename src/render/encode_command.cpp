/*
 * Builds the FFmpeg command lines for three runs and the paths they write to. The delivery render
 * writes MXF with MPEG-2 video, two gain-adjusted PCM tracks and six silent ones. The limiter
 * trials measure the gain and ceiling without writing anything, and the preview is an H.264 MP4.
 * `renderRequest` gathers the clip's facts and the preset's target, and `RenderRequest::gain`
 * takes the planner's gain when a plan is set or derives one from target and loudness.
 * `renderArguments` chooses the limited or the plain audio graph. The path helpers name the
 * outputs and their temporary twins and catch outputs that land outside the folder or on an input.
 * Status lines are parsed for progress.
 */
#include "render/encode_command.h"

#include "loudness/ebu_parser.h"
#include "loudness/measure_command.h"
#include "render/render_texts.h"
#include "spot/sidecar_writer.h"
#include "util/file_identity.h"
#include "util/number_text.h"
#include "util/path_parts.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

#include <cmath>

namespace render {

namespace {

// The one resolution that a forced transcode does not scale.
const QString kFullHd = QStringLiteral("1920x1080");

// One delivered channel: the stream it comes from and its channel there.
using Source = measure::PickedChannel;

// A chain of the graph: ['0:1']pan=mono|c0=c0,volume=-2.1dB[left]
QString chain(const Source &source, const QString &gain, const char *pad)
{
    // `pan` keeps only the numbered channel of the source stream as mono, so one stereo stream can
    // feed both sides.
    return QStringLiteral("['") + source.label + QStringLiteral("']pan=mono|c0=c") +
           QString::number(source.channel) + QStringLiteral(",volume=") + gain + QLatin1String(pad);
}

} // namespace

double targetLoudness(const Json &presetDict)
{
    return EbuLimits::fromPreset(presetDict).TLUFS;
}

// Only copies values: `output` and `plan` are not set here and must be filled in before
// `renderArguments`.
RenderRequest renderRequest(const QString &source, const ClipFacts &facts, const Json &presetDict,
                            bool forceTranscode, bool lowLoudness)
{
    RenderRequest request;
    request.source = source;
    request.tracklist = facts.tracklist;
    request.target = targetLoudness(presetDict);
    request.integrated = facts.I;
    request.dur = facts.dur;
    request.res = facts.res;
    request.forceTranscode = forceTranscode;
    request.lowLoudness = lowLoudness;
    return request;
}

QString gainText(double target, double integrated)
{
    // The gain is the difference: target -23 with integrated -20.5 gives -2.5 dB.
    return gainText(target - integrated);
}

QString gainText(double gain)
{
    // Rounded half to even at four decimals, with "dB" added for the volume filter.
    return numtext::qformat(numtext::roundHalfEven(gain, 4)) + QStringLiteral("dB");
}

namespace {

// The delivered pair: the first two audio channels in stream order.
std::optional<QPair<Source, Source>> deliveredPair(const QList<TrackEntry> &tracklist)
{
    // Walks the tracks in order until it has two channels. A stereo first track gives both of its
    // channels, and two mono tracks give channel 0 of each. Fewer than two channels in total give
    // nothing.
    QList<Source> picked;
    for (const TrackEntry &track : tracklist) {
        for (int c = 0; c < track.channels && picked.size() < 2; ++c)
            picked.append({track.label, c});
        if (picked.size() == 2)
            return qMakePair(picked[0], picked[1]);
    }
    return std::nullopt;
}

QString limitedChain(const QPair<Source, Source> &pair, double gain, double ceiling)
{
    // One gain for both sides, applied before the limiter so that the ceiling holds after
    // amplification.
    return measure::stereoPair(pair.first, pair.second, QStringLiteral("pl"),
                               QStringLiteral("pr")) +
           QStringLiteral(",volume=") + gainText(gain) + QLatin1Char(',') + limiterChain(ceiling);
}

std::optional<QString> secondsText(double dur)
{
    // A negative or NaN length gives nothing, which stops both the trial and the render.
    if (!(dur >= 0))
        return std::nullopt;
    // Rounded half to even to whole seconds (30.5 gives "30"); a value that does not fit an
    // integer gives nothing.
    const std::optional<std::int64_t> seconds = numtext::truncToInt(numtext::roundHalfEven(dur, 0));
    if (!seconds)
        return std::nullopt;
    return QString::fromStdString(numtext::format(*seconds));
}

} // namespace

std::optional<QString> audioGraph(const QList<TrackEntry> &tracklist, const QString &gain)
{
    const auto pair = deliveredPair(tracklist);
    if (!pair)
        return std::nullopt;
    // The same gain text goes to both sides, with no limiter.
    return chain(pair->first, gain, "[left];") + chain(pair->second, gain, "[right]");
}

std::optional<QString> limitedAudioGraph(const QList<TrackEntry> &tracklist, double gain,
                                         double ceiling)
{
    const auto pair = deliveredPair(tracklist);
    if (!pair)
        return std::nullopt;
    // The limited graph is stereo and is split back into the same [left] and [right] pads the
    // plain graph ends in, so the mapping below serves both.
    return limitedChain(*pair, gain, ceiling) +
           QStringLiteral(",channelsplit=channel_layout=stereo[left][right]");
}

std::optional<double> RenderRequest::gain() const
{
    // A plan's gain takes precedence over the one derived from the loudness.
    if (plan)
        return plan->gain;
    // Unmeasured or infinite loudness, as silence gives, yields no gain, and the render is
    // refused.
    if (!integrated || !std::isfinite(*integrated))
        return std::nullopt;
    return deliveryGain(target, *integrated, lowLoudness);
}

PeakPlanner::Input peakPlannerInput(const RenderRequest &request, const Json &presetDict,
                                    std::optional<double> sourcePeak, bool limitPeaks)
{
    PeakPlanner::Input input;
    // A missing loudness goes to the planner as 0.
    input.integrated = request.integrated.value_or(0);
    input.sourcePeak = sourcePeak;
    input.target = request.target;
    input.diff = presetNumber(presetDict, "DIFF");
    input.maxTruePeak = presetNumber(presetDict, "TP");
    input.lowLoudness = request.lowLoudness;
    input.limitPeaks = limitPeaks;
    return input;
}

// Uses the same limited chain and length as the render, but ends in a true-peak meter and discards
// the output. The trial therefore measures what the render would deliver.
std::optional<QStringList> trialArguments(const RenderRequest &request, double gain, double ceiling)
{
    const auto pair = deliveredPair(request.tracklist);
    const auto seconds = secondsText(request.dur);
    if (!pair || !seconds)
        return std::nullopt;
    // The picture is never read: skipping its packets makes a trial several
    // times faster on a 50 Mb/s clip.
    return QStringList{QStringLiteral("-hide_banner"),
                       QStringLiteral("-nostats"),
                       QStringLiteral("-discard:v"),
                       QStringLiteral("all"),
                       QStringLiteral("-i"),
                       pathArgument(request.source),
                       QStringLiteral("-filter_complex"),
                       limitedChain(*pair, gain, ceiling) + QStringLiteral(",ebur128=peak=true"),
                       QStringLiteral("-t"),
                       *seconds,
                       QStringLiteral("-f"),
                       QStringLiteral("null"),
                       QStringLiteral("-")};
}

std::optional<QStringList> renderArguments(const RenderRequest &request)
{
    // No video stream means no render.
    const QString videoLabel = measure::scanTracks(request.tracklist, {}).videoLabel;
    const std::optional<double> gain = request.gain();
    // A finite measured loudness is required even when a plan supplies the gain.
    if (videoLabel.isEmpty() || !request.integrated || !std::isfinite(*request.integrated) || !gain)
        return std::nullopt;
    // The limiter is used only when the plan carries a ceiling.
    const std::optional<QString> graph =
        request.plan && request.plan->ceiling
            ? limitedAudioGraph(request.tracklist, *gain, *request.plan->ceiling)
            : audioGraph(request.tracklist, gainText(*gain));
    if (!graph)
        return std::nullopt;
    const std::optional<QString> seconds = secondsText(request.dur);
    if (!seconds)
        return std::nullopt;

    // The second input is an endless 48 kHz mono silence that supplies the six silent tracks.
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-threads"),
                     QStringLiteral("0"), QStringLiteral("-i"), pathArgument(request.source),
                     QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("anullsrc=channel_layout=mono:sample_rate=48000"),
                     QStringLiteral("-map"), videoLabel, QStringLiteral("-filter_complex"), *graph,
                     QStringLiteral("-c:a"), QStringLiteral("pcm_s24le"),
                     // The MXF muxer refuses PCM at any rate but 48 kHz.
                     QStringLiteral("-ar"), QStringLiteral("48000"), QStringLiteral("-map"),
                     QStringLiteral("[left]"), QStringLiteral("-map"), QStringLiteral("[right]")};
    // Six copies of input 1 become streams 3 to 8, giving the nine streams the check expects.
    for (int i = 0; i < 6; ++i)
        args << QStringLiteral("-map") << QStringLiteral("1:0");

    if (request.forceTranscode) {
        // A missing resolution also counts as not Full HD, so it is scaled as well.
        QString filter = QStringLiteral("setfield=tff");
        if (request.res.value_or(QString()) != kFullHd)
            filter += QStringLiteral(",scale=1920x1080:flags=lanczos");
        args << QStringLiteral("-vf") << filter;
        args << QStringList{QStringLiteral("-r"),         QStringLiteral("25"),
                            QStringLiteral("-flags"),     QStringLiteral("+ilme+ildct"),
                            QStringLiteral("-top"),       QStringLiteral("1"),
                            QStringLiteral("-c:v"),       QStringLiteral("mpeg2video"),
                            QStringLiteral("-b:v"),       QStringLiteral("50000k"),
                            QStringLiteral("-maxrate"),   QStringLiteral("50000k"),
                            QStringLiteral("-bufsize"),   QStringLiteral("3835k"),
                            QStringLiteral("-minrate"),   QStringLiteral("50000k"),
                            QStringLiteral("-pix_fmt"),   QStringLiteral("yuv422p"),
                            QStringLiteral("-profile:v"), QStringLiteral("0"),
                            QStringLiteral("-level:v"),   QStringLiteral("2")};
    } else {
        // The source picture passes through untouched, so its codec is judged only by the check
        // after the render.
        args << QStringLiteral("-c:v") << QStringLiteral("copy");
    }

    // Needed because the silence source never ends, and without it the render would not stop. It
    // also cuts the delivery to whole seconds.
    args << QStringLiteral("-t") << *seconds;
    args << QStringLiteral("-timecode") << QStringLiteral("00:00:00:00");
    args << pathArgument(request.output) << QStringLiteral("-y");
    return args;
}

QStringList previewArguments(const QString &mxf, bool deinterlace, const QString &output)
{
    // Deinterlacing runs on the picture before the audio join.
    QString graph = deinterlace ? QStringLiteral("yadif;") : QString();
    // Left and right by position: the MXF's mono tracks carry no layout
    // that a merge could be trusted to keep in order.
    graph += QStringLiteral("[0:1][0:2]join=inputs=2:channel_layout=stereo:map=0.0-FL|1.0-FR");
    // Streams 0:1 and 0:2 are the delivery's left and right, because stream 0 is the video.
    return {QStringLiteral("-hide_banner"), QStringLiteral("-threads"), QStringLiteral("0"),
            QStringLiteral("-i"), pathArgument(mxf), QStringLiteral("-filter_complex"), graph,
            QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
            QStringLiteral("yuv420p"), QStringLiteral("-preset"), QStringLiteral("slow"),
            QStringLiteral("-crf"), QStringLiteral("22"), QStringLiteral("-c:a"),
            QStringLiteral("aac"), QStringLiteral("-ac"), QStringLiteral("2"),
            QStringLiteral("-strict"), QStringLiteral("-2"), QStringLiteral("-ab"),
            QStringLiteral("128k"), QStringLiteral("-profile:v"), QStringLiteral("main"),
            // 1920x1080 needs level 4 or more; 4.1 also allows the bit rates a
            // constant-quality encode of busy pictures can reach.
            QStringLiteral("-level"), QStringLiteral("4.1"), QStringLiteral("-movflags"),
            QStringLiteral("faststart"), QStringLiteral("-aspect"), QStringLiteral("16:9"),
            pathArgument(output), QStringLiteral("-y")};
}

// The delivery and the preview differ only in extension, in the same folder.
QString deliveryPath(const QString &lastloc, const QString &basename)
{
    return QDir(lastloc).filePath(basename + QStringLiteral(".mxf"));
}

QString previewPath(const QString &lastloc, const QString &basename)
{
    return QDir(lastloc).filePath(basename + QStringLiteral(".mp4"));
}

// The MXF and the sidecar are always outputs; the MP4 is one only with a preview.
QStringList DeliveryFiles::outputs(bool preview) const
{
    QStringList files{mxf, xml};
    if (preview)
        files << mp4;
    return files;
}

DeliveryFiles deliveryFiles(const QString &folder, const QString &basename)
{
    DeliveryFiles files;
    files.mxf = deliveryPath(folder, basename);
    files.mp4 = previewPath(folder, basename);
    files.xml = spot::sidecarPath(folder, basename);
    return files;
}

QString partialPath(const QString &finalPath, const QString &token)
{
    // For example, "spot.mxf" with token t becomes "spot.partial-t.mxf", which keeps the extension
    // last.
    return markedPath(finalPath, QStringLiteral("partial"), token);
}

QString markedPath(const QString &finalPath, const QString &marker, const QString &token)
{
    // The name starts after the last separator, so a dot in a folder name is never taken for the
    // extension.
    const int start = pathparts::nameStart(finalPath, pathparts::Separators::Platform);
    const QString name = finalPath.mid(start);
    return finalPath.left(start) + pathparts::stem(name) + QLatin1Char('.') + marker +
           QLatin1Char('-') + token + pathparts::extension(name);
}

QStringList existingOutputs(const QStringList &outputs)
{
    QStringList there;
    for (const QString &output : outputs) {
        const QFileInfo info(output);
        // `exists` follows links and is false for a broken one; `isSymLink` still catches that
        // name.
        if (info.exists() || info.isSymLink())
            there << output;
    }
    return there;
}

QString asidePath(const QString &finalPath, const QString &marker, const QString &token)
{
    // Appends after the full name: "spot.mxf" becomes "spot.mxf.<marker>-<token>".
    return finalPath + QLatin1Char('.') + marker + QLatin1Char('-') + token;
}

std::optional<QString> outputClash(const QStringList &outputs, const QString &source,
                                   const QStringList &extras)
{
    for (const QString &output : outputs) {
        // An output that does not exist yet cannot be anything the delivery reads.
        const auto id = fileid::of(output);
        if (!id)
            continue;
        // Compared by file identity rather than by path text, so another spelling of the source
        // still clashes; `true` marks the clash as being with the source.
        if (fileid::of(source) == id)
            return texts::outputIsInput(output, source, true);
        for (const QString &extra : extras)
            if (fileid::of(extra) == id)
                return texts::outputIsInput(output, extra, false);
    }
    return std::nullopt;
}

std::optional<QString> outsideFolder(const QString &output, const QString &folder)
{
    // Compares cleaned absolute paths as text, so the same folder reached through another
    // spelling, such as a link, counts as outside.
    const QString parent = QDir::cleanPath(QFileInfo(output).absolutePath());
    if (parent == QDir::cleanPath(QFileInfo(folder).absoluteFilePath()))
        return std::nullopt;
    return texts::outputOutsideFolder(output, folder);
}

std::optional<QString> outputProblem(const QStringList &outputs, const QString &folder,
                                     const QString &source, const QStringList &extras)
{
    // Any output outside the folder is reported before clashes, and only the first problem is
    // returned.
    for (const QString &output : outputs)
        if (auto outside = outsideFolder(output, folder))
            return outside;
    return outputClash(outputs, source, extras);
}

namespace {

// What FFmpeg's status line gives after "time=": "00:01:02.50", or "N/A".
std::optional<QString> statusTime(const QString &line)
{
    static const QString marker = QStringLiteral("time=");
    const int at = line.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    int from = at + marker.size();
    // Skips padding after "time=", then takes the token up to the next space.
    while (from < line.size() && line.at(from).isSpace())
        ++from;
    int to = from;
    while (to < line.size() && !line.at(to).isSpace())
        ++to;
    if (to == from)
        return std::nullopt;
    return line.mid(from, to - from);
}

} // namespace

std::optional<QString> progressText(const QString &line)
{
    const std::optional<QString> time = statusTime(line);
    if (!time)
        return std::nullopt;
    return texts::renderingAt() + *time;
}

std::optional<double> progressSeconds(const QStringList &lines)
{
    std::optional<double> seconds;
    for (const QString &line : lines) {
        const std::optional<QString> time = statusTime(line);
        if (!time)
            continue;
        // "N/A" has no colons and is skipped. "00:01:02.50" gives 3600·0 + 60·1 + 2.5 = 62.5 s.
        const QStringList parts = time->split(QLatin1Char(':'));
        if (parts.size() != 3)
            continue;
        bool h = false, m = false, s = false;
        const double v =
            parts[0].toDouble(&h) * 3600 + parts[1].toDouble(&m) * 60 + parts[2].toDouble(&s);
        // The last valid time in the batch wins, so the most recent status line counts.
        if (h && m && s && std::isfinite(v) && v >= 0)
            seconds = v;
    }
    return seconds;
}

std::optional<QString> progressText(const QStringList &lines)
{
    // The first line that carries a time is used, even when that time is "N/A".
    for (const QString &line : lines)
        if (auto text = progressText(line))
            return text;
    return std::nullopt;
}

} // namespace render
