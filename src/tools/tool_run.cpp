/*
 * Gives ToolRun subclasses one way to run a program through a ProcessJob and hear about it through
 * virtual hooks. startJob builds the job, wires its signals to jobLines, jobData, jobEnded and
 * jobFailedToStart, and records the outcome that ended it. A generation counter, bumped by begin()
 * and stopRun(), voids steps queued by later(). dropJob detaches a job and deletes it once its
 * program has gone.
 */
#include "tools/tool_run.h"

#include "tools/process_job.h"

#include <QTimer>

void dropJob(ProcessJob *job)
{
    if (!job)
        return;
    // Every connection is cut first, so nothing the job still sends reaches the run.
    job->disconnect();
    if (job->isRunning()) {
        QObject::connect(job, &ProcessJob::stopped, job, &QObject::deleteLater);
        job->stop();
    } else {
        job->deleteLater();
    }
}

namespace {

ToolRun::Outcome outcomeOf(ProcessJob::Limit limit, int exitCode)
{
    switch (limit) {
    case ProcessJob::Limit::Time:
        return ToolRun::Outcome::TimedOut;
    case ProcessJob::Limit::Stall:
        return ToolRun::Outcome::Stalled;
    case ProcessJob::Limit::Output:
        return ToolRun::Outcome::OutputFlood;
    case ProcessJob::Limit::None:
        break;
    }
    // Without a limit, exit code 0 is Done and any other code Failed; a passed limit decides
    // regardless of the code.
    return exitCode == 0 ? ToolRun::Outcome::Done : ToolRun::Outcome::Failed;
}

} // namespace

ToolRun::ToolRun(QObject *parent) : QObject(parent) {}

ToolRun::~ToolRun()
{
    dropJob(m_job);
}

ProcessJob *ToolRun::startJob(const QString &program, const QStringList &arguments,
                              const Limits &limits)
{
    // The job lives beside the run, so a given-up program is stopped cleanly
    // even when the run itself is gone.
    auto *job = new ProcessJob(parent() ? parent() : this);
    m_job = job;
    m_outcome = Outcome::Running;
    job->setKeepOutput(limits.keepOutput);
    job->setTimeLimit(limits.timeMs);
    job->setStallLimit(limits.stallMs);
    job->setDataOutput(limits.dataOutput);
    connect(job, &ProcessJob::linesRead, this, &ToolRun::jobLines);
    connect(job, &ProcessJob::dataRead, this, &ToolRun::jobData);
    connect(job, &ProcessJob::finished, this,
            [this, job](int exitCode, QProcess::ExitStatus status) {
                // Cleared before jobEnded, so jobRunning() is false there and the hook may start a
                // new job.
                m_job = nullptr;
                JobEnd end;
                end.exitCode = exitCode;
                end.limitFailure = job->limitFailure();
                // A program that died of a signal has no exit code: the number
                // reported is the signal's.
                if (status == QProcess::CrashExit && exitCode > 0 && end.limitFailure.isEmpty())
                    end.signal = exitCode;
                end.keptOutput = job->keptOutput();
                m_outcome = outcomeOf(job->limitPassed(), exitCode);
                job->deleteLater();
                jobEnded(end);
            });
    connect(job, &ProcessJob::failedToStart, this, [this, job](const QString &reason) {
        m_job = nullptr;
        m_outcome = Outcome::CouldNotStart;
        job->deleteLater();
        // The job is still alive here, as deleteLater only takes effect from the event loop.
        jobFailedToStart(job->program(), reason);
    });
    job->start(program, arguments);
    return job;
}

bool ToolRun::jobRunning() const
{
    return m_job && m_job->isRunning();
}

QString ToolRun::commandLineText(const QString &program, const QStringList &arguments)
{
    QString line = program + QLatin1Char(' ');
    for (const QString &a : arguments)
        line += a + QLatin1Char(' ');
    // "ffmpeg" with "-i" and "a" gives "ffmpeg -i a " with a trailing blank.
    return line;
}

void ToolRun::failJob(const QString &why)
{
    if (m_job)
        m_job->failOutput(why);
}

void ToolRun::jobLines(const QStringList &) {}

void ToolRun::jobData(const QByteArray &) {}

void ToolRun::begin()
{
    ++m_generation;
    m_outcome = Outcome::Running;
}

void ToolRun::later(std::function<void()> step)
{
    QTimer::singleShot(0, this, [this, generation = m_generation, step = std::move(step)]() {
        // A step queued at generation 3 is dropped if begin() or stopRun() has moved the count to
        // 4 by the time it runs.
        if (generation == m_generation)
            step();
    });
}

void ToolRun::refuseStart(const QString &program, const QString &reason)
{
    later([this, program, reason]() {
        m_outcome = Outcome::CouldNotStart;
        jobFailedToStart(program, reason);
    });
}

void ToolRun::stopRun()
{
    ++m_generation;
    // A run that already ended keeps its outcome; only a running one becomes Stopped.
    if (m_outcome == Outcome::Running)
        m_outcome = Outcome::Stopped;
    dropJob(m_job);
    m_job = nullptr;
}
