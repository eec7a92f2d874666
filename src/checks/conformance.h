#pragma once

#include "clip/clip_facts.h"
#include "prefs/json_form.h"

#include <QString>
#include <QStringList>

#include <optional>

// What the checks found, sorted by what it takes to fix it.
struct ProblemLists
{
    QStringList fatalError;  // cannot be fixed: the clip will be rejected
    QStringList minorError;  // fixable without altering the video
    QStringList mediumError; // fixable with a transcode
    QStringList notes;       // worth knowing, not an error

    // No error; notes do not count.
    bool isEmpty() const
    {
        return fatalError.isEmpty() && minorError.isEmpty() && mediumError.isEmpty();
    }
    void clear()
    {
        fatalError.clear();
        minorError.clear();
        mediumError.clear();
        notes.clear();
    }
    bool operator==(const ProblemLists &o) const
    {
        return fatalError == o.fatalError && minorError == o.minorError &&
               mediumError == o.mediumError && notes == o.notes;
    }
};

namespace checks {

// The delivery's loudness target; fixed, whatever the preset's own target.
constexpr double kTargetLufs = -23.0;

// What the delivery checks ask of a clip; the reports state them as the
// checks' inputs.
namespace required {
inline const char *const kStartTc = "00:00:00:00";
inline const char *const kSampleRate = "48000";
inline const char *const kAudioCodec = "pcm_s24le";
inline const char *const kVideoCodec = "mpeg2video";
inline const char *const kFrameSize = "1920x1080";
inline constexpr int kStreams = 9; // one picture, eight mono sound tracks
inline constexpr int kChannels = 2;
inline constexpr double kBitrate = 50000000;
inline constexpr double kBitrateTolerance = 3000;
inline constexpr double kDurationStep = 5;
} // namespace required

// The rule of checkproblems that gave the finding `text`: "loudness",
// "start-timecode", "sample-rate", "audio-coding", "track-layout",
// "video-codec", "video-bitrate", "scanning", "frame-size", "audio-channels"
// or "duration"; empty for a line that is no rule's finding (the note that
// the transcode was turned on) and for text that is none of theirs.
QString ruleOf(const QString &text);

// The preset's allowed deviation of the integrated loudness, or nothing when
// it is missing, empty or not a number: no limit then.
std::optional<double> allowedDeviation(const Json &presetDict);

// True when `I` is further from the target than the preset allows.
bool loudnessOff(double I, const std::optional<double> &diff);

struct CheckResult
{
    ProblemLists lists;
    // The clip is very quiet: LOW_LOUDNESS_LEVEL becomes true and its box is
    // ticked. When false both are left as they are.
    bool lowLoudness = false;
    // The new ForceTranscode value, also the state of its box.
    bool forceTranscode = false;
};

// Compares the clip facts with the delivery specification. The findings are
// appended to `current` in the order of the rules. Facts the probe left
// unset count as not conforming.
CheckResult checkproblems(const ClipFacts &facts, const Json &presetDict, bool forceTranscode,
                          const ProblemLists &current = ProblemLists());

// What the end of a measurement shows, after the checks.
struct MeasurementEnd
{
    enum class Show { Nothing, WrongVolume, Info };
    Show show = Show::Nothing;
    // The wrong-volume box's text (title "Warning").
    QString message;
    // The status line once the box, if any, is closed.
    QString status;
};

MeasurementEnd measurementEnd(const ProblemLists &lists, const std::optional<double> &I,
                              const Json &presetDict, bool hideNonFatalErrors,
                              bool alwaysShowWrongVolume);

// The text of the findings box. `clipinfo` is null before any clip was
// loaded; an unset `I` means the measurement has not stored its results.
QString infoText(const ClipFacts *clipinfo, const ProblemLists &lists);

} // namespace checks
