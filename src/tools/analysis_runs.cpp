#include "tools/analysis_runs.h"

#include "clip/probe_reader.h"
#include "loudness/measure_command.h"
#include "prefs/json_form.h"
#include "tools/process_job.h"

#include <QTimer>

void dropJob(ProcessJob *job)
{
    if (!job)
        return;
    job->disconnect();
    if (job->isRunning()) {
        QObject::connect(job, &ProcessJob::stopped, job, &QObject::deleteLater);
        job->stop();
    } else {
        job->deleteLater();
    }
}

QList<bool> patchlistFrom(const Json &value)
{
    QList<bool> list;
    if (value.is_array())
        for (const auto &v : value)
            list.append(jsonform::truthy(v));
    return list;
}

ProbeRun::ProbeRun(QObject *parent) : QObject(parent) {}

ProbeRun::~ProbeRun()
{
    stop();
}

void ProbeRun::start(const QString &ffprobe, const QString &videoPath)
{
    // The job lives beside the run, so a given-up probe is stopped cleanly
    // even when the run itself is gone.
    auto *job = new ProcessJob(parent() ? parent() : this);
    m_job = job;
    job->setKeepOutput(true);
    job->setTimeLimit(m_timeLimitMs);
    connect(job, &ProcessJob::finished, this, [this, job]() {
        m_job = nullptr;
        const QByteArray output = job->keptOutput();
        const QString failure = job->limitFailure();
        job->deleteLater();
        if (!failure.isEmpty())
            emit failed(failure);
        else
            emit done(output);
    });
    connect(job, &ProcessJob::failedToStart, this, [this, job](const QString &reason) {
        m_job = nullptr;
        job->deleteLater();
        emit failedToStart(job->program(), reason);
    });
    job->start(ffprobe, probe::arguments(videoPath));
}

void ProbeRun::stop()
{
    dropJob(m_job);
    m_job = nullptr;
}

bool ProbeRun::running() const
{
    return m_job && m_job->isRunning();
}

MeasureRun::MeasureRun(QObject *parent) : QObject(parent) {}

MeasureRun::~MeasureRun()
{
    stop();
}

QString MeasureRun::start(const Request &r)
{
    const quint64 generation = ++m_generation;
    const QString graph = measure::analyzeGraph(measure::scanTracks(r.tracklist, r.patchlist));
    m_meter = MeterReader(r.video, r.startSamples, r.colorsystem);
    m_meter.setDeclaredDuration(r.declaredDuration);
    m_failure.clear();
    m_outOfSpace = false;
    if (graph.isEmpty()) {
        // Told from the event loop, as a program that cannot start is, so a
        // caller that waits in a loop entered after start() still hears it.
        QTimer::singleShot(0, this, [this, generation, program = r.ffmpeg]() {
            if (generation == m_generation)
                emit failedToStart(program, QLatin1String(kNoChannelSelected));
        });
        return QString();
    }
    const QStringList args = measure::analyzeArguments(r.video, graph, r.tempsound);

    auto *job = new ProcessJob(parent() ? parent() : this);
    m_job = job;
    job->setStallLimit(m_stallLimitMs);
    connect(job, &ProcessJob::linesRead, this, [this](const QStringList &lines) {
        for (const QString &line : lines) {
            if (measure::reportsNoSpace(line))
                m_outOfSpace = true;
            if (const auto text = m_meter.readLine(line))
                emit progress(*text);
        }
    });
    connect(job, &ProcessJob::finished, this, [this, job](int exitCode) {
        m_job = nullptr;
        m_failure = job->limitFailure();
        job->deleteLater();
        emit finished(exitCode);
    });
    connect(job, &ProcessJob::failedToStart, this, [this, job](const QString &reason) {
        m_job = nullptr;
        job->deleteLater();
        emit failedToStart(job->program(), reason);
    });
    job->start(r.ffmpeg, args);
    return job->commandLine();
}

QString MeasureRun::whyNotMeasured(int exitCode) const
{
    if (!m_failure.isEmpty())
        return m_failure;
    if (exitCode == 0 && m_meter.problem())
        return *m_meter.problem();
    return QString();
}

void MeasureRun::stop()
{
    ++m_generation;
    dropJob(m_job);
    m_job = nullptr;
}

bool MeasureRun::running() const
{
    return m_job && m_job->isRunning();
}
