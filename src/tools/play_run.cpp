#include "tools/play_run.h"

PlayRun::PlayRun(QObject *parent) : ToolRun(parent) {}

PlayRun::~PlayRun()
{
    stop();
}

void PlayRun::start(const QString &vlc, const QStringList &arguments)
{
    startJob(vlc, arguments, Limits());
}

void PlayRun::stop()
{
    stopRun();
}

bool PlayRun::running() const
{
    return jobRunning();
}

void PlayRun::jobLines(const QStringList &lines)
{
    emit output(lines);
}

void PlayRun::jobEnded(const JobEnd &end)
{
    // The player has no limits, so a signal is the only way it crashes; the
    // exit code is then the signal's number, as QProcess gives it.
    emit finished(end.exitCode, end.signal ? QProcess::CrashExit : QProcess::NormalExit);
}

void PlayRun::jobFailedToStart(const QString &program, const QString &reason)
{
    emit failedToStart(program, reason);
}
