#pragma once

#include "tools/line_splitter.h"

#include <QObject>
#include <QProcess>
#include <QStringList>

class QTimer;

// One run of an external program (FFprobe, FFmpeg, VLC). The job owns its
// QProcess, merges standard output and standard error into one channel, and
// hands the output on as complete UTF-8 text lines (or standard output as
// data and standard error as lines, see setDataOutput). The window parents every
// job it starts.
//
// Signals, in the order they can arrive:
//  - linesRead: each time output completes one or more lines; the unfinished
//    last line of the run comes once the process has ended, before finished;
//  - finished: the process ended (exit code and exit status);
//  - failedToStart: the program could not be started; no finished follows.
// A run that passes one of its limits (run time, silence, kept output) is
// ended by the job itself: its output is no longer read, and finished comes
// with exit code -1 and a crash status once the program has gone, with
// limitFailure() saying why and limitPassed() which limit it passed.
// After stop() the job emits none of these any more: a run that was given up
// can never deliver late output or a late completion. It emits stopped()
// once its process is gone.
class ProcessJob : public QObject
{
    Q_OBJECT

public:
    // The limit a run passed, for callers that act on the kind rather than
    // on the message.
    enum class Limit { None, Time, Stall, Output };

    explicit ProcessJob(QObject *parent = nullptr);
    ~ProcessJob() override;

    // Starts the program; returns at once. A job runs one program once.
    void start(const QString &program, const QStringList &arguments);

    // Gives the run up: asks the program to quit ("q" on standard input,
    // FFmpeg's quit key), terminates it when it has not ended after the quit
    // grace, and kills it when it has not ended after the terminate grace.
    // Never blocks; stopped() follows once the process has ended.
    void stop();

    // Standard output as data rather than text (a picture written raw):
    // it comes in dataRead as it arrives, and the lines are standard
    // error's alone. Set before start().
    void setDataOutput(bool data);
    // Keep every byte of the output as well, for readers that want the
    // whole text at the end (the probe's JSON). Set before start().
    void setKeepOutput(bool keep) { m_keepOutput = keep; }
    QByteArray keptOutput() const { return m_kept; }

    // How long stop() waits at each step, in milliseconds.
    void setStopGrace(int quitMs, int terminateMs);

    // Limits of a run; 0 means none. Set before start().
    // The whole run, in milliseconds (a probe that never answers).
    void setTimeLimit(int ms) { m_timeLimitMs = ms; }
    // The longest time without a complete output line, in milliseconds (a
    // render or measurement that hangs, or floods text without line ends;
    // FFmpeg prints a line at least every half second while it works).
    void setStallLimit(int ms) { m_stallLimitMs = ms; }
    // The most output setKeepOutput keeps, in bytes.
    void setKeptLimit(qint64 bytes) { m_keptLimit = bytes; }
    // The longest line handed on, in characters; longer ones are dropped.
    void setMaxLineLength(int chars) { m_splitter.setMaxLineLength(chars); }
    // Ends the run as one that passed its output limit, for a reader that
    // found more output than it can take: `why` becomes limitFailure().
    void failOutput(const QString &why) { giveUp(Limit::Output, why); }
    // Why the job ended the run itself; empty when it did not.
    QString limitFailure() const { return m_limitFailure; }
    Limit limitPassed() const { return m_limitPassed; }
    // Output lines dropped for being longer than the line limit.
    int overlongLines() const { return m_splitter.overlongLines(); }

    bool isRunning() const;
    bool isStopping() const { return m_stopping; }
    QString program() const { return m_program; }
    QStringList arguments() const { return m_arguments; }
    // The program and its arguments joined by single spaces, as printed.
    QString commandLine() const;

    QProcess *process() const { return m_process; }

signals:
    void linesRead(const QStringList &lines);
    // Standard output's bytes as they arrive, with setDataOutput; the last
    // come before the unfinished last line and finished.
    void dataRead(const QByteArray &bytes);
    void finished(int exitCode, QProcess::ExitStatus exitStatus);
    void failedToStart(const QString &reason);
    void stopped();

private:
    void onReadyRead();
    void onDataRead();
    void onFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onError(QProcess::ProcessError error);
    void escalate();
    void markStopped();
    void giveUp(Limit limit, const QString &why);
    QString programName() const;

    QProcess *m_process;
    QTimer *m_stopTimer;
    QTimer *m_runTimer;
    QTimer *m_stallTimer;
    LineSplitter m_splitter;
    QString m_program;
    QStringList m_arguments;
    QByteArray m_kept;
    bool m_keepOutput = false;
    bool m_dataOutput = false;
    bool m_started = false;
    bool m_stopping = false;
    bool m_stoppedSent = false;
    int m_stopStep = 0;
    int m_quitGraceMs = 3000;
    int m_terminateGraceMs = 3000;
    int m_timeLimitMs = 0;
    int m_stallLimitMs = 0;
    qint64 m_keptLimit = 16 * 1024 * 1024;
    QString m_limitFailure;
    Limit m_limitPassed = Limit::None;
};
