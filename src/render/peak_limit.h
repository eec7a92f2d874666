#pragma once

#include <QString>

#include <optional>

// The delivery's gain, and the true-peak limiter that keeps a raised spot
// from clipping: the figures are tried on the real audio first, because what
// a limiter takes off the peaks it also takes off the loudness.
namespace render {

// The gain that brings `integrated` to `target`, dB. A spot marked as
// intentionally quiet is never raised, only lowered.
double deliveryGain(double target, double integrated, bool lowLoudness);

// The limiter works at four times the delivery's rate, so it sees the peaks
// between the samples that a true-peak meter sees.
constexpr int kOversampledRate = 192000;
// The first ceiling lies this far under the allowed true peak, dB.
constexpr double kCeilingMargin = 0.3;
// The lowest ceiling the limiter takes (a factor of 1/16).
constexpr double kLowestCeiling = -24.0;

// The filters that limit a stereo signal to `ceiling` dBTP: up to the
// oversampled rate, a look-ahead limiter whose delay is compensated and
// which leaves the level alone otherwise, back down to 48 kHz.
QString limiterChain(double ceiling);

// What the render is to do with the audio.
struct PeakPlan
{
    double gain = 0;               // dB, applied to both channels
    std::optional<double> ceiling; // dBTP; set when the peaks are limited
    double reduction = 0;          // how far the highest peak comes down, dB
    // The trial's figures of the limited audio, when there was a trial.
    std::optional<double> loudness;
    std::optional<double> truePeak;

    bool limited() const { return ceiling.has_value(); }
};

// Finds the gain and ceiling that meet the target and the true-peak maximum
// together. When plain gain keeps the peaks under the maximum, it is done at
// once. Otherwise each trial renders the limited audio and measures it; the
// gain then makes up for the loudness the limiter took and the ceiling comes
// down by any overshoot, a bounded number of times.
class PeakPlanner
{
public:
    struct Input
    {
        double integrated = 0;             // the clip's measured loudness, LUFS
        std::optional<double> sourcePeak;  // its highest true peak, dBTP
        double target = -23;               // LUFS
        std::optional<double> diff;        // allowed deviation, LU; none: no limit
        std::optional<double> maxTruePeak; // dBTP; none: no limit
        bool lowLoudness = false;          // never raise the level
        bool limitPeaks = true;            // false: plain gain, whatever the peaks
    };

    enum class State { Done, Trial, Failed };
    static constexpr int kMaxTrials = 4;

    explicit PeakPlanner(const Input &input);

    State state() const { return m_state; }
    // The figures of the next trial, or of the plan once done.
    double gain() const { return m_plan.gain; }
    double ceiling() const { return m_plan.ceiling.value_or(0); }
    // The loudness the delivery aims at: the target, or the clip's own
    // loudness when it may not be raised that far.
    double goal() const { return m_goal; }

    // The trial's measured loudness and true peak; nothing for a trial that
    // could not be measured.
    void trialResult(std::optional<double> loudness, std::optional<double> truePeak);

    const PeakPlan &plan() const { return m_plan; }
    int trials() const { return m_trials; }
    // Why no plan meets both limits (for the user).
    const QString &failure() const { return m_failure; }

private:
    void fail(const QString &why);

    Input m_in;
    State m_state = State::Done;
    PeakPlan m_plan;
    double m_goal = 0;
    int m_trials = 0;
    QString m_failure;
};

} // namespace render
