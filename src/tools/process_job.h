#pragma once

#include "tools/line_splitter.h"

#include <QObject>
#include <QProcess>
#include <QStringList>

class QTimer;

// One run of an external program (FFprobe, FFmpeg, VLC). The job owns its
// QProcess, merges standard output and standard error into one channel, and
// hands the output on as complete UTF-8 text lines. The window parents every
// job it starts.
//
// Signals, in the order they can arrive:
//  - linesRead: each time output completes one or more lines; the unfinished
//    last line of the run comes once the process has ended, before finished;
//  - finished: the process ended (exit code and exit status);
//  - failedToStart: the program could not be started; no finished follows.
// After stop() the job emits none of these any more: a run that was given up
// can never deliver late output or a late completion. It emits stopped()
// once its process is gone.
class ProcessJob : public QObject
{
    Q_OBJECT

public:
    explicit ProcessJob(QObject *parent = nullptr);
    ~ProcessJob() override;

    // Starts the program; returns at once. A job runs one program once.
    void start(const QString &program, const QStringList &arguments);

    // Gives the run up: asks the program to quit ("q" on standard input,
    // FFmpeg's quit key), terminates it when it has not ended after the quit
    // grace, and kills it when it has not ended after the terminate grace.
    // Never blocks; stopped() follows once the process has ended.
    void stop();

    // Keep every byte of the output as well, for readers that want the
    // whole text at the end (the probe's JSON). Set before start().
    void setKeepOutput(bool keep) { m_keepOutput = keep; }
    QByteArray keptOutput() const { return m_kept; }

    // How long stop() waits at each step, in milliseconds.
    void setStopGrace(int quitMs, int terminateMs);

    bool isRunning() const;
    bool isStopping() const { return m_stopping; }
    QString program() const { return m_program; }
    QStringList arguments() const { return m_arguments; }
    // The program and its arguments joined by single spaces, as printed.
    QString commandLine() const;

    QProcess *process() const { return m_process; }

signals:
    void linesRead(const QStringList &lines);
    void finished(int exitCode, QProcess::ExitStatus exitStatus);
    void failedToStart(const QString &reason);
    void stopped();

private:
    void onReadyRead();
    void onFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onError(QProcess::ProcessError error);
    void escalate();
    void markStopped();

    QProcess *m_process;
    QTimer *m_stopTimer;
    LineSplitter m_splitter;
    QString m_program;
    QStringList m_arguments;
    QByteArray m_kept;
    bool m_keepOutput = false;
    bool m_started = false;
    bool m_stopping = false;
    bool m_stoppedSent = false;
    int m_stopStep = 0;
    int m_quitGraceMs = 3000;
    int m_terminateGraceMs = 3000;
};
