#include "checks/conformance.h"

#include "checks/check_texts.h"
#include "loudness/ebu_parser.h"
#include "util/number_text.h"

#include <cmath>

namespace checks {

namespace {

using namespace required;
const double kSilentBelow = -60;
const double kVeryLowBelow = -30;

// An unset fact never equals the required text.
bool is(const std::optional<QString> &fact, const char *required)
{
    return fact && *fact == QLatin1String(required);
}

QString lines(const QStringList &messages)
{
    QString out;
    for (const QString &m : messages)
        out += m + texts::lineEnd();
    return out;
}

} // namespace

std::optional<double> allowedDeviation(const Json &presetDict)
{
    return presetNumber(presetDict, "DIFF");
}

bool loudnessOff(double I, const std::optional<double> &diff)
{
    return diff && std::abs(I - kTargetLufs) > *diff;
}

CheckResult checkproblems(const ClipFacts &facts, const Json &presetDict, bool forceTranscode,
                          const ProblemLists &current)
{
    CheckResult r;
    r.lists = current;
    QStringList &fatal = r.lists.fatalError;
    QStringList &minor = r.lists.minorError;
    QStringList &medium = r.lists.mediumError;

    if (facts.I) {
        const double I = *facts.I;
        if (I < kSilentBelow) {
            fatal << texts::silent();
        } else if (I < kVeryLowBelow) {
            minor << texts::veryLow() << texts::veryLowHint();
            r.lowLoudness = true;
        } else if (loudnessOff(I, allowedDeviation(presetDict))) {
            minor << texts::soundIs(I);
        }
    }
    if (!is(facts.tc, kStartTc))
        minor << texts::startTc();
    if (!is(facts.samrate, kSampleRate))
        minor << texts::sampleRate();
    if (!is(facts.sndCodec, kAudioCodec))
        minor << texts::notPcm24();
    if (facts.tracklist.size() != kStreams)
        minor << texts::trackLayout();

    const bool mpeg2 = is(facts.codec, kVideoCodec);
    if (!mpeg2)
        medium << texts::notMpeg2();
    const std::optional<double> bitrate =
        facts.vidbitrate ? numtext::parse(*facts.vidbitrate) : std::nullopt;
    // An unreadable bit rate is a finding whatever the codec.
    if (!bitrate || (mpeg2 && !(std::abs(*bitrate - kBitrate) <= kBitrateTolerance)))
        medium << texts::bitrate();
    if (!is(facts.interlace, "tb") && !is(facts.interlace, "tt"))
        medium << texts::notInterlaced();
    if (!is(facts.res, kFrameSize))
        medium << texts::notHd();

    if (facts.numchan < kChannels)
        fatal << texts::fewChannels();
    if (numtext::floorMod(facts.dur, kDurationStep) != 0)
        fatal << texts::duration();

    if (!medium.isEmpty() || !fatal.isEmpty()) {
        // A wrong length alone is not fixed by a transcode.
        if (medium.isEmpty() && fatal.size() == 1 &&
            fatal.first().contains(texts::durationMark())) {
            r.forceTranscode = false;
        } else {
            if (!forceTranscode)
                medium << texts::forceOn();
            r.forceTranscode = true;
        }
    } else {
        r.forceTranscode = false;
    }
    return r;
}

QString ruleOf(const QString &text)
{
    // clang-format off
    const QList<QPair<QString, const char *>> rules = {
        {texts::silent(), "loudness"},        {texts::veryLow(), "loudness"},
        {texts::veryLowHint(), "loudness"},   {texts::startTc(), "start-timecode"},
        {texts::sampleRate(), "sample-rate"}, {texts::notPcm24(), "audio-coding"},
        {texts::trackLayout(), "track-layout"}, {texts::notMpeg2(), "video-codec"},
        {texts::bitrate(), "video-bitrate"},  {texts::notInterlaced(), "scanning"},
        {texts::notHd(), "frame-size"},       {texts::fewChannels(), "audio-channels"},
    };
    // clang-format on
    for (const auto &rule : rules)
        if (text == rule.first)
            return QLatin1String(rule.second);
    // The texts with a figure in them.
    if (text.startsWith(texts::durationMark()))
        return QStringLiteral("duration");
    if (text.startsWith(QStringLiteral("Sound is ")) && text.endsWith(QStringLiteral(" Lufs")))
        return QStringLiteral("loudness");
    return QString();
}

MeasurementEnd measurementEnd(const ProblemLists &lists, const std::optional<double> &I,
                              const Json &presetDict, bool hideNonFatalErrors,
                              bool alwaysShowWrongVolume)
{
    MeasurementEnd end;
    if (hideNonFatalErrors && lists.fatalError.isEmpty()) {
        const std::optional<double> diff = allowedDeviation(presetDict);
        if (alwaysShowWrongVolume && I && loudnessOff(*I, diff)) {
            end.show = MeasurementEnd::Show::WrongVolume;
            end.message = texts::offBy(numtext::roundHalfEven(std::abs(*I - kTargetLufs), 1));
        }
        end.status = texts::doneHidden();
    } else if (!lists.isEmpty()) {
        end.show = MeasurementEnd::Show::Info;
        end.status = texts::doneIssues();
    } else {
        end.status = texts::doneClean();
    }
    return end;
}

QString infoText(const ClipFacts *clipinfo, const ProblemLists &lists)
{
    if (!clipinfo)
        return texts::nothingYet();
    if (!clipinfo->I)
        return texts::notDone();

    QString text;
    if (!lists.fatalError.isEmpty()) {
        text +=
            texts::fatalHeader() + lines(lists.fatalError) + QLatin1Char('\n') + texts::rejected();
        if (!lists.minorError.isEmpty() || !lists.mediumError.isEmpty())
            text += texts::otherFacts();
    }
    if (!lists.minorError.isEmpty())
        text += texts::minorHeader() + lines(lists.minorError) + QLatin1Char('\n');
    if (!lists.mediumError.isEmpty())
        text += texts::mediumHeader() + lines(lists.mediumError) + QLatin1Char('\n');
    const QString notes =
        lists.notes.isEmpty() ? QString() : texts::notesHeader() + lines(lists.notes);
    if (text.isEmpty())
        return notes.isEmpty() ? texts::nothingWrong()
                               : texts::nothingWrong() + QStringLiteral("\n\n") + notes;
    return text + notes + (notes.isEmpty() ? QString() : QStringLiteral("\n")) + texts::pressMake();
}

} // namespace checks
