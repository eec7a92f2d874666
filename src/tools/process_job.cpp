#include "tools/process_job.h"

#include <QTimer>

ProcessJob::ProcessJob(QObject *parent)
    : QObject(parent)
    , m_process(new QProcess(this))
    , m_stopTimer(new QTimer(this))
{
    // The completion may travel through queued connections.
    qRegisterMetaType<QProcess::ExitStatus>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_stopTimer->setSingleShot(true);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &ProcessJob::onReadyRead);
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &ProcessJob::onFinished);
    connect(m_process, &QProcess::errorOccurred, this, &ProcessJob::onError);
    connect(m_stopTimer, &QTimer::timeout, this, &ProcessJob::escalate);
}

ProcessJob::~ProcessJob()
{
    // A job destroyed while its program runs must not leave it behind nor
    // wait for it: kill, then reap (a killed process ends at once).
    if (m_process->state() != QProcess::NotRunning) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(2000);
    }
}

void ProcessJob::start(const QString &program, const QStringList &arguments)
{
    if (m_started)
        return;
    m_started = true;
    m_program = program;
    m_arguments = arguments;
    m_process->start(program, arguments, QIODevice::ReadWrite);
}

void ProcessJob::setStopGrace(int quitMs, int terminateMs)
{
    m_quitGraceMs = quitMs;
    m_terminateGraceMs = terminateMs;
}

bool ProcessJob::isRunning() const { return m_process->state() != QProcess::NotRunning; }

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
    if (m_process->state() == QProcess::NotRunning) {
        // Announced from the event loop, so a caller can connect after stop().
        QMetaObject::invokeMethod(this, &ProcessJob::markStopped, Qt::QueuedConnection);
        return;
    }
    if (m_process->state() == QProcess::Running)
        m_process->write("q");
    m_stopStep = 1;
    m_stopTimer->start(m_quitGraceMs);
}

void ProcessJob::escalate()
{
    if (m_process->state() == QProcess::NotRunning)
        return;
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
    if (m_stoppedSent)
        return;
    m_stoppedSent = true;
    emit stopped();
}

void ProcessJob::onReadyRead()
{
    const QByteArray chunk = m_process->readAllStandardOutput();
    if (m_stopping || chunk.isEmpty())
        return;
    if (m_keepOutput)
        m_kept += chunk;
    const QStringList lines = m_splitter.feed(chunk);
    if (!lines.isEmpty())
        emit linesRead(lines);
}

void ProcessJob::onFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    if (m_stopping) {
        markStopped();
        return;
    }
    // Output that arrived with the exit but was not announced yet.
    if (m_process->bytesAvailable() > 0)
        onReadyRead();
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
    if (m_stopping) {
        markStopped();
        return;
    }
    emit failedToStart(m_process->errorString());
}
