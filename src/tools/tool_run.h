#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class ProcessJob;

// How a program is run (see README.md here):
//  - every run of FFmpeg, FFprobe or VLC, in the window and the command line
//    alike, is a ToolRun: a subclass here for each kind of run (ProbeRun,
//    MeasureRun, EncodeRun, PeakPlanRun, VerifyRun, VideoQcRun, PlayRun),
//    waited for on signals (the command line in a cliout::StepLoop);
//  - ProcessJob is only ToolRun's engine: nothing else makes one;
//  - the blocking runner (blocking_run.h) only serves the window's FFmpeg
//    set-up, whose answers are needed before it goes on (ffmpeg_check.h, the
//    7-Zip extraction in find_ffmpeg.cpp);
//  - a QProcess is used directly only for what is no tool of the program:
//    the watch folder's kestrune-cli children (a ChildProcess each) and
//    handing a file to the desktop's opener.
//
// The life every FFmpeg/FFprobe/VLC run shares: one job at a time, started with
// its limits, living beside the run so a given-up program is still ended
// cleanly when the run itself is gone; a failed start with no completion
// after it; and a stop after which nothing the job still sends arrives.
// Each run keeps its own signals; outcome() names how the run ended, where
// its signals carry exit codes (-1 for a limit) or messages.
class ToolRun : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        Idle,          // never started
        Running,       // started, not ended yet
        Done,          // the program ended well and the run did its work
        Failed,        // the program failed, or the run could not use its work
        CouldNotStart, // the program could not be started, or the run refused
        Stopped,       // given up by stop(); nothing more arrives
        TimedOut,      // the program passed its time limit and was ended
        Stalled,       // the program printed no complete line for too long
        OutputFlood,   // the program printed more than the run keeps
    };
    Q_ENUM(Outcome)

    // A run gone while its job runs leaves the job to end its program.
    ~ToolRun() override;

    Outcome outcome() const { return m_outcome; }

    // The command line as the runs print it: the program and each argument,
    // each followed by one blank.
    static QString commandLineText(const QString &program, const QStringList &arguments);

protected:
    explicit ToolRun(QObject *parent = nullptr);

    struct Limits
    {
        int timeMs = 0;  // the whole run; 0: none
        int stallMs = 0; // without a complete output line; 0: none
        bool keepOutput = false;
        // Standard output as data, to jobData; the lines are standard error's.
        bool dataOutput = false;
    };
    struct JobEnd
    {
        int exitCode = 0;
        int signal = 0;       // the signal that ended the program; 0 if none
        QString limitFailure; // why the job ended the run itself; empty if not
        QByteArray keptOutput;
    };

    // Starts `program` as the run's job; returns it for its command line.
    // outcome() is Running until the job ends.
    ProcessJob *startJob(const QString &program, const QStringList &arguments,
                         const Limits &limits);
    bool jobRunning() const;
    // Ends the running job as flooding (a reader refused its output): its
    // output is no longer read, and jobEnded follows with `why` as the
    // limit failure and the outcome OutputFlood.
    void failJob(const QString &why);

    // The job's reports. Before jobEnded the job is already let go of, and
    // outcome() says Done (exit code 0), Failed or the limit passed; the run
    // may set another before it tells its callers.
    virtual void jobLines(const QStringList &lines);
    virtual void jobData(const QByteArray &bytes);
    virtual void jobEnded(const JobEnd &end) = 0;
    // outcome() is CouldNotStart; no jobEnded follows.
    virtual void jobFailedToStart(const QString &program, const QString &reason) = 0;

    // Marks the run as started before it has a job (a sequence whose first
    // step comes from the event loop); drops steps still queued by later().
    void begin();
    // Runs `step` from the event loop unless the run has been stopped or
    // begun again by then.
    void later(std::function<void()> step);
    // A refusal told from the event loop as a program that cannot start is,
    // so a caller that waits in a loop entered after start() still hears it.
    void refuseStart(const QString &program, const QString &reason);
    // Gives the run up: ends its job without waiting, drops queued steps;
    // a running run is Stopped.
    void stopRun();
    void setOutcome(Outcome outcome) { m_outcome = outcome; }

private:
    QPointer<ProcessJob> m_job;
    Outcome m_outcome = Outcome::Idle;
    // Counts begins and stops, so a step queued before either never runs.
    quint64 m_generation = 0;
};

// Ends a job that is no longer wanted without waiting for it; it is deleted
// once its program has gone.
void dropJob(ProcessJob *job);
