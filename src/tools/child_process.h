#pragma once

#include <QProcess>

// The QProcess every job runs its program in. On Linux the program is told to
// end when the thread that started it goes (the parent-death signal), so a
// program killed outright, or one that crashes, never leaves FFmpeg running
// behind it to finish a file no one will use.
class ChildProcess : public QProcess
{
    Q_OBJECT

public:
    explicit ChildProcess(QObject *parent = nullptr);
    // `deathSignal`: what the program gets when its parent goes; a program
    // that cleans up after itself on SIGTERM is given that instead.
    ChildProcess(QObject *parent, int deathSignal);

protected:
    // Runs in the child, between fork and exec.
    void setupChildProcess() override;

private:
    qint64 m_parentPid;
    int m_deathSignal;
};
