#pragma once

#include "tools/tool_run.h"

#include <QProcess>
#include <QStringList>

// VLC playing a clip for the window. The player runs as long as the user
// watches, so it has no limits; its output lines are handed on as they come.
// A player that cannot be started is told once, with no completion after it;
// after stop() nothing arrives any more.
class PlayRun : public ToolRun
{
    Q_OBJECT

public:
    explicit PlayRun(QObject *parent = nullptr);
    ~PlayRun() override;

    // Starts VLC; returns at once. A player that cannot be started may be
    // told before this returns, so its command line (commandLineText()) is
    // printed first.
    void start(const QString &vlc, const QStringList &arguments);
    void stop();
    bool running() const;

signals:
    void output(const QStringList &lines);
    // The player has ended: its exit code, and CrashExit when a signal ended
    // it. outcome() is Done only for exit code 0.
    void finished(int exitCode, QProcess::ExitStatus exitStatus);
    void failedToStart(const QString &program, const QString &reason);

private:
    void jobLines(const QStringList &lines) override;
    void jobEnded(const JobEnd &end) override;
    void jobFailedToStart(const QString &program, const QString &reason) override;
};
