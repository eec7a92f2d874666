/*
 * Judges a written delivery against what it must be. `failures` runs three checks in a fixed order
 * (stream layout, clip facts, sound) and each adds plain-language lines to one shared list. The
 * facts check skips any line already in that list, so the order decides which wording is kept.
 * `measureArguments` builds the FFmpeg run whose output fills the sound figures, and `readPeaks`
 * turns that run's per-channel peak lines into numbers. `expectationFor` and `expectedDuration`
 * work out the expected values from the preset and the source's length.
 */
#include "render/delivery_verify.h"

#include "checks/conformance.h"
#include "loudness/ebu_parser.h"
#include "loudness/measure_command.h"
#include "util/number_text.h"

#include <cmath>
#include <limits>

namespace verify {

namespace {

// Video, left, right and six silent tracks; the render maps the silent source six times to match.
constexpr int kStreams = 9;
constexpr int kRate = 48000;
const char *const kVideoCodec = "mpeg2video";
const char *const kAudioCodec = "pcm_s24le";
const char *const kStartTc = "00:00:00:00";
// Audio and video of one file end up to about two frames apart.
constexpr double kDurationSlack = 0.1;
// Lets a value that equals a limit pass despite floating-point error left over from rounding.
constexpr double kEpsilon = 1e-9;
// The meter stamps its 100-ms blocks; the last one may end a block early.
constexpr double kSoundSlack = 0.25;

// Rounds half to even at one decimal before formatting, so 0.25 is shown as 0.2.
QString one(double v)
{
    return numtext::qformat(numtext::roundHalfEven(v, 1));
}

QString peakText(double v)
{
    // An infinite peak, as digital silence gives, is shown as "-inf" instead of going through
    // rounding.
    return std::isinf(v) ? QStringLiteral("-inf") : one(v);
}

// Stream k of the delivery is what: video, left, right, then silence.
QString role(int index)
{
    // Index 3 gives "silent track 1" and index 8 gives "silent track 6".
    if (index == 0)
        return QStringLiteral("video");
    if (index == 1)
        return QStringLiteral("left track");
    if (index == 2)
        return QStringLiteral("right track");
    return QStringLiteral("silent track %1").arg(index - 2);
}

void checkStreams(const Figures &found, QStringList &out)
{
    const QList<probe::StreamInfo> &streams = found.streams;
    // A wrong count is reported once, and the streams that are present are still checked below.
    if (streams.size() != kStreams)
        out << QStringLiteral("The file has %1 streams, not 9 (video, left, right and six silent "
                              "tracks)")
                   .arg(streams.size());
    // Bounded by both counts, so extra streams beyond the ninth are not judged one by one.
    for (int i = 0; i < streams.size() && i < kStreams; ++i) {
        const probe::StreamInfo &s = streams.at(i);
        const QString what = QStringLiteral("Stream %1 (%2)").arg(i).arg(role(i));
        // A stream of the wrong type is reported alone, because its codec means nothing then.
        if (i == 0) {
            if (s.type != QLatin1String("video"))
                out << what + QStringLiteral(" is %1, not video").arg(s.type);
            else if (s.codec != QLatin1String(kVideoCodec))
                out << what + QStringLiteral(" is %1, not MPEG-2").arg(s.codec);
            continue;
        }
        if (s.type != QLatin1String("audio")) {
            out << what + QStringLiteral(" is %1, not audio").arg(s.type);
            continue;
        }
        // Codec, rate and channel count are checked separately, so one stream can add up to three
        // lines.
        if (s.codec != QLatin1String(kAudioCodec))
            out << what + QStringLiteral(" is %1, not PCM 24 bits").arg(s.codec);
        if (s.sampleRate != kRate)
            out << what + QStringLiteral(" is %1 Hz, not 48000 Hz").arg(s.sampleRate);
        if (s.channels != 1)
            out << what + QStringLiteral(" has %1 channels, not 1").arg(s.channels);
    }
}

void checkFacts(const Expectation &expected, const Figures &found, QStringList &out)
{
    const ClipFacts &f = found.facts;
    if (!f.tc || *f.tc != QLatin1String(kStartTc))
        out << QStringLiteral("Start TC is %1, not 00:00:00:00").arg(f.tc.value_or("missing"));
    // Written negated so that a NaN duration also fails. With 30 s expected, 30.04 s passes and
    // 30.2 s fails.
    if (!(std::abs(f.dur - expected.duration) <= kDurationSlack))
        out << QStringLiteral("Duration is %1 s, not %2 s")
                   .arg(numtext::qformat(numtext::roundHalfEven(f.dur, 2)),
                        numtext::qformat(expected.duration));
    // The findings the broadcaster rejects on (picture, length, channels);
    // the sound's format and level are checked above and below in more detail.
    ClipFacts unmeasured = f;
    // Loudness is cleared so `checkproblems` does not judge it; `checkSound` judges it against the
    // delivery's own target.
    unmeasured.I.reset();
    const checks::CheckResult checked = checks::checkproblems(unmeasured, Json::object(), true);
    // Only fatal and medium findings are taken, and a line already listed is not added again.
    for (const QString &finding : checked.lists.fatalError + checked.lists.mediumError)
        if (!out.contains(finding))
            out << finding;
}

void checkSound(const Expectation &expected, const Figures &found, QStringList &out)
{
    // Any missing figure ends the sound check with one line, since the checks below dereference
    // all three.
    if (!found.measured || !found.integrated || !found.truePeak) {
        out << QStringLiteral("I could not measure the delivered sound%1")
                   .arg(found.error.isEmpty() ? QString() : QStringLiteral(": ") + found.error);
        return;
    }
    // A file cut short can still declare its full length in its header.
    if (!(std::abs(found.soundDuration - expected.duration) <= kSoundSlack))
        out << QStringLiteral("The sound lasts %1 s, not %2 s")
                   .arg(one(found.soundDuration), numtext::qformat(expected.duration));
    const double I = *found.integrated;
    if (expected.diff) {
        // The deviation is rounded to one decimal before it is compared. With target -23 and diff
        // 1, -21.96 gives 1.0 and passes, while -21.94 gives 1.1 and fails.
        const double off = numtext::roundHalfEven(I - expected.target, 1);
        const bool tooLoud = off > *expected.diff + kEpsilon;
        const bool offTarget = std::abs(off) > *expected.diff + kEpsilon;
        // A quiet clip only fails when it is too loud: with target -23, a clip at -30 passes.
        if (expected.lowLoudness ? tooLoud : offTarget)
            out << QStringLiteral("Integrated loudness is %1 LUFS, not %2 +/- %3 LUFS")
                       .arg(one(I), one(expected.target), numtext::qformat(*expected.diff));
    }
    // Skipped when the preset gives no true-peak maximum.
    if (expected.maxTruePeak && *found.truePeak > *expected.maxTruePeak + kEpsilon)
        out << QStringLiteral("True peak is %1 dBTP, over the maximum of %2 dBTP")
                   .arg(peakText(*found.truePeak), one(*expected.maxTruePeak));
    int audio = 0;
    for (const probe::StreamInfo &s : found.streams)
        audio += s.type == QLatin1String("audio") ? 1 : 0;
    // One peak is expected per audio track after the first two. A shortfall is reported, and the
    // peaks that were read are still judged.
    if (audio > 2 && found.silentPeaks.size() != audio - 2)
        out << QStringLiteral("The peaks of the silent tracks could not be read");
    for (int i = 0; i < found.silentPeaks.size(); ++i) {
        const double peak = found.silentPeaks.at(i);
        // Only negative infinity counts as silent; any finite peak, even -90 dBFS, fails. Peak i
        // belongs to stream i+3.
        if (!(std::isinf(peak) && peak < 0))
            out << QStringLiteral("Stream %1 (%2) is not silent: its peak is %3 dBFS")
                       .arg(i + 3)
                       .arg(role(i + 3), peakText(peak));
    }
}

} // namespace

double expectedDuration(double sourceDuration)
{
    // A negative or NaN length gives 0.
    if (!(sourceDuration >= 0))
        return 0;
    // For example, 30.4 gives 30 and 30.5 gives 30 (half to even). For 29.6, rounding gives 30,
    // but the cap keeps 29.6.
    return std::min(numtext::roundHalfEven(sourceDuration, 0), sourceDuration);
}

// DIFF and TP come straight from the preset; when either is absent, its check stays off.
Expectation expectationFor(const Json &presetDict, bool lowLoudness, double sourceDuration)
{
    const EbuLimits limits = EbuLimits::fromPreset(presetDict);
    Expectation e;
    e.target = limits.TLUFS;
    e.diff = presetNumber(presetDict, "DIFF");
    e.maxTruePeak = presetNumber(presetDict, "TP");
    e.lowLoudness = lowLoudness;
    e.duration = expectedDuration(sourceDuration);
    return e;
}

QStringList failures(const Expectation &expected, const Figures &found)
{
    QStringList out;
    // A file that could not be probed gets a single line, because nothing else can be judged.
    if (!found.probed) {
        out << QStringLiteral("I could not read the delivered file%1")
                   .arg(found.error.isEmpty() ? QString() : QStringLiteral(": ") + found.error);
        return out;
    }
    // The streams check runs first so its wording wins over any matching finding from
    // `checkFacts`.
    checkStreams(found, out);
    checkFacts(expected, found, out);
    checkSound(expected, found, out);
    return out;
}

std::optional<QStringList> measureArguments(const QString &path,
                                            const QList<probe::StreamInfo> &streams)
{
    // Labels use the probed stream index, not the position in the list.
    QStringList audio;
    for (const probe::StreamInfo &s : streams)
        if (s.type == QLatin1String("audio"))
            audio << QStringLiteral("0:%1").arg(s.index);
    if (audio.size() < 2)
        return std::nullopt;
    measure::TrackScan pair;
    // The meter reads channel 0 of the first two audio streams as left and right.
    pair.picked = {{audio.at(0), 0}, {audio.at(1), 0}};
    QString graph = measure::analyzeGraph(pair) + QStringLiteral("[meter]");
    // Only the sound is measured; its picture packets are skipped unread.
    QStringList args{QStringLiteral("-hide_banner"),
                     QStringLiteral("-nostats"),
                     QStringLiteral("-discard:v"),
                     QStringLiteral("all"),
                     QStringLiteral("-i"),
                     pathArgument(path),
                     QStringLiteral("-filter_complex")};
    // Every audio track after the first two feeds the peak branch.
    const QStringList rest = audio.mid(2);
    if (!rest.isEmpty()) {
        graph += QLatin1Char(';');
        for (const QString &label : rest)
            graph += QLatin1Char('[') + label + QLatin1Char(']');
        // Several tracks are merged first, so `astats` prints one Peak level line per channel in
        // stream order; six silent tracks give amerge=inputs=6. `measure_overall=none` leaves only
        // the per-channel lines that `readPeaks` counts.
        if (rest.size() > 1)
            graph += QStringLiteral("amerge=inputs=%1,").arg(rest.size());
        graph += QStringLiteral("astats=measure_overall=none:measure_perchannel=Peak_level[rest]");
    }
    // Both labelled outputs go to the null muxer, so the meter and the peaks come from one pass
    // over the file.
    args << graph << QStringLiteral("-map") << QStringLiteral("[meter]") << QStringLiteral("-f")
         << QStringLiteral("null") << QStringLiteral("-");
    if (!rest.isEmpty())
        args << QStringLiteral("-map") << QStringLiteral("[rest]") << QStringLiteral("-f")
             << QStringLiteral("null") << QStringLiteral("-");
    return args;
}

QList<double> readPeaks(const QStringList &lines)
{
    static const QString marker = QStringLiteral("Peak level dB:");
    QList<double> peaks;
    for (const QString &line : lines) {
        // Each line that holds the marker yields at most one peak, in printed order.
        const int at = line.indexOf(marker);
        if (at < 0)
            continue;
        const QString token = line.mid(at + marker.size()).trimmed();
        // "-inf" becomes negative infinity; any other token containing "inf" becomes positive
        // infinity.
        if (token.contains(QLatin1String("inf"))) {
            peaks << (token.startsWith(QLatin1Char('-')) ? -std::numeric_limits<double>::infinity()
                                                         : std::numeric_limits<double>::infinity());
            continue;
        }
        // A token that does not parse is dropped, which leaves the list short; `checkSound`
        // reports that.
        if (const auto v = numtext::parse(token))
            peaks << *v;
    }
    return peaks;
}

} // namespace verify
