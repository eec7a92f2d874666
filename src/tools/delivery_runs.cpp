#include "tools/delivery_runs.h"

#include "clip/probe_reader.h"
#include "render/render_texts.h"
#include "tools/analysis_runs.h"
#include "util/tool_text.h"

PeakPlanRun::PeakPlanRun(QObject *parent) : ToolRun(parent) {}

PeakPlanRun::~PeakPlanRun()
{
    stop();
}

void PeakPlanRun::start(const QString &ffmpeg, const render::RenderRequest &request,
                        const render::PeakPlanner::Input &input)
{
    m_ffmpeg = ffmpeg;
    m_request = request;
    m_planner.emplace(input);
    begin();
    later([this]() { next(); });
}

void PeakPlanRun::next()
{
    if (m_planner->state() != render::PeakPlanner::State::Trial) {
        setOutcome(Outcome::Done);
        emit finished();
        return;
    }
    const auto args = render::trialArguments(m_request, m_planner->gain(), m_planner->ceiling());
    if (!args) {
        m_planner->trialResult(std::nullopt, std::nullopt);
        setOutcome(Outcome::Done);
        emit finished();
        return;
    }
    emit progress(render::texts::limitingPeaks(m_planner->plan().reduction));
    m_meter = MeterReader();
    Limits limits;
    limits.stallMs = kStallLimitMs;
    startJob(m_ffmpeg, *args, limits);
    if (jobRunning())
        emit trialStarted();
}

void PeakPlanRun::jobLines(const QStringList &lines)
{
    for (const QString &line : lines)
        m_meter.readLine(line);
    if (const auto &why = m_meter.refused())
        failJob(*why);
}

void PeakPlanRun::jobEnded(const JobEnd &end)
{
    // One trial is over; the plan goes on.
    setOutcome(Outcome::Running);
    const LoudnessSummary &s = m_meter.summary();
    if (end.exitCode == 0 && m_meter.measured())
        m_planner->trialResult(s.loudness, m_meter.truePeak());
    else
        m_planner->trialResult(std::nullopt, std::nullopt);
    next();
}

void PeakPlanRun::jobFailedToStart(const QString &program, const QString &reason)
{
    emit failedToStart(program, reason);
}

void PeakPlanRun::stop()
{
    stopRun();
}

bool PeakPlanRun::running() const
{
    return outcome() == Outcome::Running;
}

VerifyRun::VerifyRun(QObject *parent) : ToolRun(parent) {}

VerifyRun::~VerifyRun()
{
    stop();
}

void VerifyRun::start(const QString &ffprobe, const QString &ffmpeg, const QString &path,
                      const verify::Expectation &expected)
{
    begin();
    m_ffmpeg = ffmpeg;
    m_path = path;
    m_expected = expected;
    m_figures = verify::Figures();
    m_figures.facts = ClipFacts::forPath(path);
    m_failures.clear();
    auto *probe = new ProbeRun(this);
    m_probe = probe;
    connect(probe, &ProbeRun::done, this, [this, probe](const QByteArray &output) {
        m_probe = nullptr;
        probe->deleteLater();
        const auto streams = probe::readStreams(output);
        if (!probe::read(output, m_figures.facts) || !streams) {
            setOutcome(Outcome::Failed);
            m_figures.error = tooltext::clean(QString::fromUtf8(output), 500);
            complete();
            return;
        }
        m_figures.probed = true;
        m_figures.streams = *streams;
        measure();
    });
    connect(probe, &ProbeRun::failedToStart, this,
            [this, probe](const QString &program, const QString &reason) {
                m_probe = nullptr;
                probe->deleteLater();
                setOutcome(Outcome::CouldNotStart);
                m_figures.error =
                    QStringLiteral("%1 could not be started: %2").arg(program, reason);
                complete();
            });
    connect(probe, &ProbeRun::failed, this, [this, probe](const QString &message) {
        m_probe = nullptr;
        probe->deleteLater();
        setOutcome(probe->outcome());
        m_figures.error = message;
        complete();
    });
    probe->start(ffprobe, path);
}

void VerifyRun::measure()
{
    const auto args = verify::measureArguments(m_path, m_figures.streams);
    if (!args) {
        setOutcome(Outcome::Failed);
        m_figures.error = QStringLiteral("it has fewer than two audio tracks");
        complete();
        return;
    }
    m_meter = MeterReader(m_path);
    m_peakLines.clear();
    Limits limits;
    limits.stallMs = kStallLimitMs;
    startJob(m_ffmpeg, *args, limits);
}

namespace {
const int kMostPeakLines = 4096;
} // namespace

void VerifyRun::jobLines(const QStringList &lines)
{
    for (const QString &line : lines) {
        m_meter.readLine(line);
        if (line.contains(QLatin1String("Peak level dB:")))
            m_peakLines << line;
    }
    // A line per track and one for all: a few dozen at most, never thousands.
    if (m_peakLines.size() > kMostPeakLines)
        failJob(QStringLiteral("FFmpeg printed more than %1 peak lines, far more than a "
                               "delivery has tracks")
                    .arg(kMostPeakLines));
    else if (const auto &why = m_meter.refused())
        failJob(*why);
}

void VerifyRun::jobEnded(const JobEnd &end)
{
    const LoudnessSummary &s = m_meter.summary();
    if (end.exitCode == 0 && m_meter.measured()) {
        m_figures.measured = true;
        m_figures.integrated = s.loudness;
        m_figures.truePeak = m_meter.truePeak();
        if (!m_meter.samples().isEmpty())
            m_figures.soundDuration = m_meter.samples().last().T;
        m_figures.silentPeaks = verify::readPeaks(m_peakLines);
    } else {
        // FFmpeg ended well but measured nothing usable.
        if (outcome() == Outcome::Done)
            setOutcome(Outcome::Failed);
        if (!end.limitFailure.isEmpty())
            m_figures.error = end.limitFailure;
        else if (end.exitCode == 0 && m_meter.problem())
            m_figures.error = *m_meter.problem();
        else
            m_figures.error =
                tooltext::ended(QStringLiteral("FFmpeg's meter"), end.exitCode, end.signal);
    }
    complete();
}

void VerifyRun::jobFailedToStart(const QString &program, const QString &reason)
{
    m_figures.error = QStringLiteral("%1 could not be started: %2").arg(program, reason);
    complete();
}

void VerifyRun::complete()
{
    m_failures = verify::failures(m_expected, m_figures);
    emit finished(m_failures.isEmpty());
}

void VerifyRun::stop()
{
    if (m_probe) {
        m_probe->disconnect(this);
        m_probe->stop();
        m_probe->deleteLater();
        m_probe = nullptr;
    }
    stopRun();
}

bool VerifyRun::running() const
{
    return m_probe || jobRunning();
}
