#pragma once

#include "render/delivery_verify.h"
#include "render/encode_command.h"
#include "render/peak_limit.h"
#include "render/staged_files.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class EncodeRun;
class PeakPlanRun;
class VerifyRun;

// One delivery, the same for the window and the command line: the peak plan,
// the render of the MXF, the check of what was rendered, the preview MP4
// when one is asked for, and the sidecar XML, always in that order. Every
// file is written under a partial name and the set is given its final names
// only once all of them are written and the MXF has passed its check, so a
// delivery that fails or is stopped at any step leaves nothing of this run
// that looks finished, and never removes or writes over a file that was there
// before. A delivery that fails its check keeps its MXF aside under a
// "rejected" name, for a look. While the limiter's trials run, the render
// with each trial's figures runs beside it and is kept when that trial
// settles the plan: the file is the one a render after the plan would write.
//
// Signals, in the order they can arrive: stageChanged as each step begins;
// commandLine for each encode started; progress and output while a tool runs;
// finished once, with the result. finished may come from inside start() when
// a step fails before any tool runs. After stop() nothing is emitted.
class DeliveryJob : public QObject
{
    Q_OBJECT

public:
    enum class Stage {
        Idle,
        PlanningPeaks,  // trials of the limiter on the real sound
        Rendering,      // the MXF
        Verifying,      // the check of the written MXF
        Previewing,     // the MP4, from the checked MXF
        WritingSidecar, // the XML
        Placing,        // the files given their final names together
        Done,           // the delivery is in place
    };
    Q_ENUM(Stage)

    // Everything the delivery runs with, taken as it was when it started.
    struct Request
    {
        render::DeliveryFiles files; // the final names
        QString folder;              // the folder chosen; every file lies directly in it
        render::RenderRequest render;
        render::PeakPlanner::Input peaks;
        // A plan already settled by trials on this same render and input (the
        // window runs them while the user picks the file name): no trials
        // are run again.
        std::optional<render::PeakPlan> settled;
        // The render copies the MPEG-2 video: its GOP time codes are set to
        // count from zero like the container's.
        bool rewriteGop = false;
        verify::Expectation expected;
        bool preview = false;
        bool deinterlace = false;
        QByteArray sidecar; // the sidecar's bytes
        QString ffmpeg;
        QString ffprobe;
    };

    struct Result
    {
        enum class Kind {
            Delivered,     // every file in place, in `made`
            Failed,        // a step failed: `stage`, and `message` or `output`
            CouldNotStart, // FFmpeg or FFprobe did not start: `program`, `reason`
            Unverified,    // the MXF failed its check: `failures`, `rejected`
            Unwritable,    // no room or no rights in the folder: `outputError`
            Stopped,       // stop()
            TimedOut,      // stopForTimeLimit()
        };
        Kind kind = Kind::Failed;
        Stage stage = Stage::Idle; // the step it ended in; Done when delivered
        // Why, in the user's words, when the failed step has words of its
        // own; empty when the failed tool's output says it.
        QString message;
        // What the encode that failed printed last.
        QStringList output;
        // The final name of the file the failed step was making.
        QString path;
        QString program;
        QString reason;
        // The system's words for a write that failed for want of room or
        // rights.
        QString outputError;
        std::optional<render::PeakPlan> plan;
        // What the check of the MXF found, once it ran.
        std::optional<verify::Figures> figures;
        QStringList failures;
        // Where the MXF that failed its check was kept; empty when it was not.
        QString rejected;
        // The files put in place, in the order MXF, MP4, XML.
        QStringList made;

        bool delivered() const { return kind == Kind::Delivered; }
    };

    explicit DeliveryJob(QObject *parent = nullptr);
    // Stops the delivery when it still runs.
    ~DeliveryJob() override;

    void start(const Request &request);
    // Ends the running tool and removes every partial file; nothing is
    // emitted after it and nothing is put in place.
    void stop();
    // Like stop(), for a run that passed its time limit: finished follows
    // at once with TimedOut.
    void stopForTimeLimit();

    bool running() const;
    Stage stage() const { return m_stage; }
    const Request &request() const { return m_request; }
    // The gain and limiter, once the plan is settled.
    const std::optional<render::PeakPlan> &plan() const { return m_result.plan; }
    // The result, once finished has been emitted.
    const Result &result() const { return m_result; }

signals:
    void stageChanged(DeliveryJob::Stage stage);
    // A status line of the running tool (a trial, "rendering at: ...").
    void progress(const QString &text);
    // The encode's output lines, as they come.
    void output(const QStringList &lines);
    // How far the running render or preview is, 0 to 1, by FFmpeg's time
    // against the delivery's length.
    void fraction(double done);
    // The command line of an encode just started, as printed.
    void commandLine(const QString &line);
    void finished(const DeliveryJob::Result &result);

private:
    void enter(Stage stage);
    void planned();
    void renderAhead();
    bool adoptAhead();
    void dropAhead();
    // A new encode run, kept to its partial file for the set, with that
    // file made for `finalPath`: its path, or nothing with `failure` saying why.
    std::optional<QString> newEncode(const QString &finalPath, bool rewriteGop, QString *failure);
    void watchEncode(const QString &finalPath);
    void encode(Stage stage);
    void encoded(int exitCode);
    void verified();
    void writeSidecar();
    void finish(Result::Kind kind);
    void fail(const QString &message, const QString &path = QString());
    void endTools();

    Request m_request;
    Result m_result;
    Stage m_stage = Stage::Idle;
    bool m_running = false;
    std::unique_ptr<PeakPlanRun> m_plan;
    std::unique_ptr<EncodeRun> m_encode;
    // The render started beside a trial with the trial's figures, before the
    // plan is settled: what it rendered with, its command line and how far
    // it got, and its exit code once it ended. Nothing of it is told until
    // the plan turns out to be that trial's.
    struct Ahead
    {
        render::PeakPlan plan;
        QString commandLine;
        std::optional<double> fraction;
        std::optional<QString> progress;
        std::optional<int> exitCode;
    };
    std::optional<Ahead> m_ahead;
    std::unique_ptr<VerifyRun> m_verify;
    render::StagedFiles m_staged;
    QStringList m_output;
};

Q_DECLARE_METATYPE(DeliveryJob::Result)
