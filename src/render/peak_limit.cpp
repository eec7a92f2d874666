/*
 * Works out the delivery gain and, when that gain would lift the source's true peak over the
 * preset maximum, steers a limiter through measured trials. The constructor settles the plain gain
 * and either finishes at once or opens a trial with a ceiling just under the maximum. The caller
 * renders each trial through limiterChain at gain() and ceiling(), then passes the measured
 * loudness and true peak to trialResult. That call accepts the plan, adjusts gain and ceiling for
 * another trial, or fails with a text for the user.
 */
#include "render/peak_limit.h"

#include "render/render_texts.h"
#include "util/number_text.h"

#include <algorithm>
#include <cmath>

namespace render {

namespace {

// The trial's loudness counts as on target within this much, LU; the
// meter prints one decimal.
constexpr double kAim = 0.1 + 1e-9;
// A preset without a tolerance still gets a delivery this close, LU.
constexpr double kDefaultTolerance = 0.5;
// More gain than this on top of the plain correction means the loudness
// lives in the peaks the limiter takes away.
constexpr double kMostMakeUp = 12.0;

double fromDb(double db)
{
    // Turns dB into a linear amplitude factor: -6 dB gives about 0.501.
    return std::pow(10.0, db / 20.0);
}

} // namespace

double deliveryGain(double target, double integrated, bool lowLoudness)
{
    const double gain = target - integrated;
    // A positive gain is cut to zero for a quiet spot: target -23 and integrated -27 give 4, then
    // 0. Integrated -20 gives -3 either way.
    return lowLoudness ? std::min(0.0, gain) : gain;
}

QString limiterChain(double ceiling)
{
    // The clamp keeps the factor between 1/16 and 1, that is -24 to 0 dB, matching kLowestCeiling.
    // A -1.3 dBTP ceiling gives about 0.861, printed to six places.
    const double limit = std::clamp(fromDb(ceiling), 0.0625, 1.0);
    return QStringLiteral("aresample=%1,alimiter=limit=%2:attack=5:release=50:level=false:"
                          "latency=true,aresample=48000")
        .arg(kOversampledRate)
        .arg(numtext::qformat(numtext::roundHalfEven(limit, 6)));
}

PeakPlanner::PeakPlanner(const Input &input) : m_in(input)
{
    m_plan.gain = deliveryGain(input.target, input.integrated, input.lowLoudness);
    // The goal is the target, or the clip's own loudness when lowLoudness has zeroed the gain.
    m_goal = input.integrated + m_plan.gain;
    // Limiting is weighed only when both the maximum and the source peak are known. Example: peak
    // -2 plus gain 3 is 1, which is over a maximum of -1.
    const bool over = input.maxTruePeak && input.sourcePeak &&
                      *input.sourcePeak + m_plan.gain > *input.maxTruePeak;
    if (!input.limitPeaks || !over) {
        m_state = State::Done;
        return;
    }
    m_plan.ceiling = *input.maxTruePeak - kCeilingMargin;
    // With that example the ceiling is -1.3 and the expected reduction is -2 + 3 + 1.3 = 2.3 dB.
    m_plan.reduction = *input.sourcePeak + m_plan.gain - *m_plan.ceiling;
    m_state = State::Trial;
}

void PeakPlanner::fail(const QString &why)
{
    m_state = State::Failed;
    m_failure = why;
}

void PeakPlanner::trialResult(std::optional<double> loudness, std::optional<double> truePeak)
{
    // Once the planner is Done or Failed, any later result is ignored.
    if (m_state != State::Trial)
        return;
    ++m_trials;
    if (!loudness || !truePeak || !std::isfinite(*loudness)) {
        fail(texts::trialFailed());
        return;
    }
    m_plan.loudness = loudness;
    m_plan.truePeak = truePeak;
    // The reduction is recomputed from the measured peak and never goes below zero. With no source
    // peak it comes out as 0.
    m_plan.reduction = std::max(0.0, m_in.sourcePeak.value_or(*truePeak) + m_plan.gain - *truePeak);

    const double maxPeak = *m_in.maxTruePeak;
    const double miss = m_goal - *loudness;
    const bool peaksOk = *truePeak <= maxPeak + 1e-9;
    const double tolerance = m_in.diff.value_or(kDefaultTolerance);
    // Within 0.1 LU of the goal and under the maximum, the plan is accepted at once.
    if (peaksOk && std::abs(miss) <= kAim) {
        m_state = State::Done;
        return;
    }
    // After the fourth trial, the preset's tolerance (or 0.5 LU) is accepted instead of the tight
    // aim.
    if (m_trials >= kMaxTrials) {
        if (peaksOk && std::abs(miss) <= tolerance + 1e-9)
            m_state = State::Done;
        else
            fail(texts::cannotLimit(m_goal, maxPeak, m_plan.reduction, *loudness, *truePeak));
        return;
    }
    if (!peaksOk)
        *m_plan.ceiling -= (*truePeak - maxPeak) + 0.1;
    const double plainGain = deliveryGain(m_in.target, m_in.integrated, m_in.lowLoudness);
    // The gain makes up what the limiter took: goal -23, measured -23.6 adds 0.6 dB. The state
    // stays Trial for the next render unless the next check fails.
    m_plan.gain += miss;
    if (*m_plan.ceiling < kLowestCeiling || m_plan.gain - plainGain > kMostMakeUp)
        fail(texts::cannotLimit(m_goal, maxPeak, m_plan.reduction, *loudness, *truePeak));
}

} // namespace render
