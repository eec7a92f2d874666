#include "tools/delivery_runs.h"

#include "clip/probe_reader.h"
#include "render/render_texts.h"
#include "tools/analysis_runs.h"
#include "tools/process_job.h"

#include <QTimer>

PeakPlanRun::PeakPlanRun(QObject *parent) : QObject(parent) {}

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
    m_active = true;
    QTimer::singleShot(0, this, [this]() {
        if (m_active)
            next();
    });
}

void PeakPlanRun::next()
{
    if (m_planner->state() != render::PeakPlanner::State::Trial) {
        m_active = false;
        emit finished();
        return;
    }
    const auto args = render::trialArguments(m_request, m_planner->gain(), m_planner->ceiling());
    if (!args) {
        m_planner->trialResult(std::nullopt, std::nullopt);
        m_active = false;
        emit finished();
        return;
    }
    emit progress(render::texts::limitingPeaks(m_planner->plan().reduction));
    m_meter = MeterReader();
    auto *job = new ProcessJob(parent() ? parent() : this);
    m_job = job;
    job->setStallLimit(kStallLimitMs);
    connect(job, &ProcessJob::linesRead, this, [this](const QStringList &lines) {
        for (const QString &line : lines)
            m_meter.readLine(line);
    });
    connect(job, &ProcessJob::finished, this, [this, job](int exitCode) {
        m_job = nullptr;
        job->deleteLater();
        const LoudnessSummary &s = m_meter.summary();
        if (exitCode == 0 && m_meter.measured())
            m_planner->trialResult(s.loudness, m_meter.truePeak());
        else
            m_planner->trialResult(std::nullopt, std::nullopt);
        next();
    });
    connect(job, &ProcessJob::failedToStart, this, [this, job](const QString &reason) {
        m_job = nullptr;
        m_active = false;
        job->deleteLater();
        emit failedToStart(job->program(), reason);
    });
    job->start(m_ffmpeg, *args);
}

void PeakPlanRun::stop()
{
    m_active = false;
    dropJob(m_job);
    m_job = nullptr;
}

bool PeakPlanRun::running() const
{
    return m_active;
}

VerifyRun::VerifyRun(QObject *parent) : QObject(parent) {}

VerifyRun::~VerifyRun()
{
    stop();
}

void VerifyRun::start(const QString &ffprobe, const QString &ffmpeg, const QString &path,
                      const verify::Expectation &expected)
{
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
            m_figures.error = QString::fromUtf8(output).trimmed().left(500);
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
                m_figures.error =
                    QStringLiteral("%1 could not be started: %2").arg(program, reason);
                complete();
            });
    connect(probe, &ProbeRun::failed, this, [this, probe](const QString &message) {
        m_probe = nullptr;
        probe->deleteLater();
        m_figures.error = message;
        complete();
    });
    probe->start(ffprobe, path);
}

void VerifyRun::measure()
{
    const auto args = verify::measureArguments(m_path, m_figures.streams);
    if (!args) {
        m_figures.error = QStringLiteral("it has fewer than two audio tracks");
        complete();
        return;
    }
    m_meter = MeterReader(m_path);
    m_peakLines.clear();
    auto *job = new ProcessJob(parent() ? parent() : this);
    m_job = job;
    job->setStallLimit(kStallLimitMs);
    connect(job, &ProcessJob::linesRead, this, [this](const QStringList &lines) {
        for (const QString &line : lines) {
            m_meter.readLine(line);
            if (line.contains(QLatin1String("Peak level dB:")))
                m_peakLines << line;
        }
    });
    connect(job, &ProcessJob::finished, this, [this, job](int exitCode) {
        m_job = nullptr;
        job->deleteLater();
        const LoudnessSummary &s = m_meter.summary();
        const QString limit = job->limitFailure();
        if (exitCode == 0 && m_meter.measured()) {
            m_figures.measured = true;
            m_figures.integrated = s.loudness;
            m_figures.truePeak = m_meter.truePeak();
            if (!m_meter.samples().isEmpty())
                m_figures.soundDuration = m_meter.samples().last().T;
            m_figures.silentPeaks = verify::readPeaks(m_peakLines);
        } else if (!limit.isEmpty()) {
            m_figures.error = limit;
        } else if (exitCode == 0 && m_meter.problem()) {
            m_figures.error = *m_meter.problem();
        } else {
            m_figures.error = QStringLiteral("FFmpeg's meter ended with code %1").arg(exitCode);
        }
        complete();
    });
    connect(job, &ProcessJob::failedToStart, this, [this, job](const QString &reason) {
        m_job = nullptr;
        job->deleteLater();
        m_figures.error = QStringLiteral("%1 could not be started: %2").arg(job->program(), reason);
        complete();
    });
    job->start(m_ffmpeg, *args);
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
    dropJob(m_job);
    m_job = nullptr;
}

bool VerifyRun::running() const
{
    return m_probe || (m_job && m_job->isRunning());
}
