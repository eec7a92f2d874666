/*
 * Wraps one QProcess run in a job that turns its output into lines, enforces run-time, stall and
 * kept-output limits, and stops the program in up to three steps. start() arms the run and stall
 * timers. Each chunk read passes through onReadyRead, which may give the run up, or is split into
 * lines that re-arm the stall timer. The flags m_stopping and m_limitFailure are shared by every
 * handler: once either is set, output is no longer announced, and onFinished reports stopped() or
 * finished(-1, CrashExit) instead of the real end.
 */
#include "tools/process_job.h"

#include "tools/child_process.h"

#include <QFileInfo>
#include <QTimer>

namespace {

QString seconds(int ms)
{
    // 30000 gives "30" and 2500 gives "2.5", for the limit messages.
    return ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(ms / 1000.0, 'f', 1);
}

} // namespace

ProcessJob::ProcessJob(QObject *parent)
    : QObject(parent), m_process(new ChildProcess(this)), m_stopTimer(new QTimer(this)),
      m_runTimer(new QTimer(this)), m_stallTimer(new QTimer(this))
{
    // The completion may travel through queued connections.
    qRegisterMetaType<QProcess::ExitStatus>();
    // The default: both channels arrive as one; setDataOutput may rewire this before start().
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_stopTimer->setSingleShot(true);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &ProcessJob::onReadyRead);
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &ProcessJob::onFinished);
    connect(m_process, &QProcess::errorOccurred, this, &ProcessJob::onError);
    connect(m_stopTimer, &QTimer::timeout, this, &ProcessJob::escalate);
    m_runTimer->setSingleShot(true);
    m_stallTimer->setSingleShot(true);
    // Single-shot: the run timer is armed once in start(), the stall timer again by every
    // completed line.
    connect(m_runTimer, &QTimer::timeout, this, [this]() {
        giveUp(Limit::Time, QStringLiteral("%1 did not finish within %2 s and was stopped")
                                .arg(programName(), seconds(m_timeLimitMs)));
    });
    connect(m_stallTimer, &QTimer::timeout, this, [this]() {
        giveUp(Limit::Stall, QStringLiteral("%1 printed no complete line for %2 s and was stopped")
                                 .arg(programName(), seconds(m_stallLimitMs)));
    });
}

ProcessJob::~ProcessJob()
{
    // A job destroyed while its program runs must not leave it behind nor
    // wait for it: kill, then reap (a killed process ends at once).
    if (m_process->state() != QProcess::NotRunning) {
        // Disconnected first, so the finish that kill and wait produce reaches no handler of a job
        // being destroyed.
        m_process->disconnect(this);
        m_process->kill();
        // Waits at most 2 s, so destruction never hangs on a process that ignores the kill.
        m_process->waitForFinished(2000);
    }
}

void ProcessJob::start(const QString &program, const QStringList &arguments)
{
    // A second start is ignored, so the job never holds two programs.
    if (m_started)
        return;
    m_started = true;
    m_program = program;
    m_arguments = arguments;
    m_process->start(program, arguments, QIODevice::ReadWrite);
    if (m_timeLimitMs > 0)
        m_runTimer->start(m_timeLimitMs);
    if (m_stallLimitMs > 0)
        m_stallTimer->start(m_stallLimitMs);
}

QString ProcessJob::programName() const
{
    return QFileInfo(m_program).fileName();
}

void ProcessJob::giveUp(Limit limit, const QString &why)
{
    m_runTimer->stop();
    m_stallTimer->stop();
    // The first limit wins: a later limit or one after stop() leaves the first message and kind in
    // place, though the timers are still stopped.
    if (m_stopping || !m_limitFailure.isEmpty() || m_process->state() == QProcess::NotRunning)
        return;
    m_limitFailure = why;
    m_limitPassed = limit;
    // A program that broke a limit is not trusted to quit on request.
    m_stopStep = 2;
    m_process->terminate();
    m_stopTimer->start(m_terminateGraceMs);
}

void ProcessJob::setStopGrace(int quitMs, int terminateMs)
{
    m_quitGraceMs = quitMs;
    m_terminateGraceMs = terminateMs;
}

bool ProcessJob::isRunning() const
{
    return m_process->state() != QProcess::NotRunning;
}

QString ProcessJob::commandLine() const
{
    QStringList parts{m_program};
    parts += m_arguments;
    return parts.join(QLatin1Char(' '));
}

void ProcessJob::stop()
{
    if (m_stopping)
        return;
    m_stopping = true;
    m_runTimer->stop();
    m_stallTimer->stop();
    if (m_process->state() == QProcess::NotRunning) {
        // Announced from the event loop, so a caller can connect after stop().
        QMetaObject::invokeMethod(this, &ProcessJob::markStopped, Qt::QueuedConnection);
        return;
    }
    // "q" is written only once the program runs; while it is still starting, the quit step is only
    // the grace wait before terminate.
    if (m_process->state() == QProcess::Running)
        m_process->write("q");
    m_stopStep = 1;
    m_stopTimer->start(m_quitGraceMs);
}

void ProcessJob::escalate()
{
    if (m_process->state() == QProcess::NotRunning)
        return;
    // With the default graces, a program ignoring everything gets "q", terminate after 3 s and
    // kill 3 s later; after the kill no timer is armed, as the process ends at once.
    if (m_stopStep == 1) {
        m_stopStep = 2;
        m_process->terminate();
        m_stopTimer->start(m_terminateGraceMs);
    } else {
        m_stopStep = 3;
        m_process->kill();
    }
}

void ProcessJob::markStopped()
{
    m_stopTimer->stop();
    // Both the queued call from stop() and onFinished can reach here; stopped() goes out once.
    if (m_stoppedSent)
        return;
    m_stoppedSent = true;
    emit stopped();
}

void ProcessJob::setDataOutput(bool data)
{
    if (m_started || data == m_dataOutput)
        return;
    m_dataOutput = data;
    // Drops every connection from the process to this job, then rebuilds the end and error
    // connections with the read handlers for the chosen channel mode.
    m_process->disconnect(this, nullptr);
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &ProcessJob::onFinished);
    connect(m_process, &QProcess::errorOccurred, this, &ProcessJob::onError);
    if (data) {
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        connect(m_process, &QProcess::readyReadStandardError, this, &ProcessJob::onReadyRead);
        connect(m_process, &QProcess::readyReadStandardOutput, this, &ProcessJob::onDataRead);
    } else {
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        connect(m_process, &QProcess::readyReadStandardOutput, this, &ProcessJob::onReadyRead);
    }
}

void ProcessJob::onDataRead()
{
    const QByteArray chunk = m_process->readAllStandardOutput();
    // The bytes are still read, so the channel is drained even when nothing is announced.
    if (m_stopping || !m_limitFailure.isEmpty() || chunk.isEmpty())
        return;
    emit dataRead(chunk);
}

void ProcessJob::onReadyRead()
{
    const QByteArray chunk =
        m_dataOutput ? m_process->readAllStandardError() : m_process->readAllStandardOutput();
    if (m_stopping || !m_limitFailure.isEmpty() || chunk.isEmpty())
        return;
    if (m_keepOutput) {
        // With the 16 MB default, 15.9 MB kept plus a 200 KB chunk passes the limit: the run is
        // given up and that chunk is neither kept nor split.
        if (m_keptLimit > 0 && m_kept.size() + chunk.size() > m_keptLimit) {
            giveUp(Limit::Output, QStringLiteral("%1 printed more than %2 MB and was stopped")
                                      .arg(programName())
                                      .arg(double(m_keptLimit) / (1024 * 1024)));
            return;
        }
        m_kept += chunk;
    }
    const QStringList lines = m_splitter.feed(chunk);
    // A chunk that finishes no line does not re-arm the stall timer.
    if (lines.isEmpty())
        return;
    // Only a finished line shows progress: a flood without line ends is
    // as stuck as silence.
    if (m_stallLimitMs > 0)
        m_stallTimer->start(m_stallLimitMs);
    emit linesRead(lines);
}

void ProcessJob::onFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    m_runTimer->stop();
    m_stallTimer->stop();
    if (m_stopping) {
        markStopped();
        return;
    }
    // A run given up for a limit reports -1 and CrashExit whatever the program returned.
    if (!m_limitFailure.isEmpty()) {
        m_stopTimer->stop();
        emit finished(-1, QProcess::CrashExit);
        return;
    }
    // Output that arrived with the exit but was not announced yet: the data
    // first, as it was written before the last lines.
    if (m_dataOutput) {
        onDataRead();
        // A dataRead handler may have stopped or failed the run, so the lines are not read after
        // it.
        if (!m_stopping && m_limitFailure.isEmpty())
            onReadyRead();
    } else if (m_process->bytesAvailable() > 0) {
        onReadyRead();
    }
    // A linesRead handler may have called stop(); then only stopped() goes out.
    if (m_stopping) { // a line handler gave the run up
        markStopped();
        return;
    }
    const QStringList tail = m_splitter.flush();
    if (!tail.isEmpty())
        emit linesRead(tail);
    if (m_stopping) {
        markStopped();
        return;
    }
    // A crash never reads as success, whatever code the platform reports.
    if (exitStatus == QProcess::CrashExit && exitCode == 0)
        exitCode = -1;
    emit finished(exitCode, exitStatus);
}

void ProcessJob::onError(QProcess::ProcessError error)
{
    // Only a failed start needs its own signal: every other error ends in
    // finished, which carries the outcome.
    if (error != QProcess::FailedToStart)
        return;
    // A start that failed still stops the timers, so no limit fires for a program that never ran.
    m_runTimer->stop();
    m_stallTimer->stop();
    if (m_stopping) {
        markStopped();
        return;
    }
    emit failedToStart(m_process->errorString());
}
