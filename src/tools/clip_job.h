#pragma once

#include "prefs/prefs.h"
#include "result/clip_result.h"
#include "tools/video_qc_run.h"
#include "tools/work_limit.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ClipProbe;
class MeasureRun;
class MeterReader;
struct ProbeResult;

// One clip's analysis, the one sequence every front end runs: the file is
// looked at and probed, then the loudness is measured with the audio checks
// in one FFmpeg run while the picture is checked in another beside it (two
// processors busy), and the delivery checks are judged. Each step is started
// by the end of the one before, so several clips can be on their way at
// once. It runs with the preferences it was given, copied at construction: a
// change made meanwhile does not reach a clip half done.
//
// Signals, in order: stageChanged for each stage entered; progress and
// commandLine while the tools run; finished once, from the event loop, with
// the result. After stop() or the destructor nothing more arrives.
class ClipJob : public QObject
{
    Q_OBJECT

public:
    enum class Stage {
        Probing,
        // The facts are in result(); the job goes on at once unless it was
        // asked to wait (setWaitAfterProbe), and then goes on at measure().
        Probed,
        Measuring,
        // The loudness and the delivery checks are in result(); the picture
        // checks, started with the measurement, have not yet been taken in.
        // Entered whenever they were started.
        CheckingPicture,
        Done,
    };

    // How a clip that was not analysed ended, for a front end that words
    // each case its own way; result().failure says it in one line.
    struct Failure
    {
        enum class Kind {
            None,
            NoFile,        // no such file, or not a file
            CouldNotStart, // `program` could not be started for `reason`
            ProbeFailed,   // the probe passed a limit; `message`
            Refused,       // the load refuses the clip; `message`
            NotMeasured,   // the measurement gave no figures; `message` may be empty
            OutOfSpace,    // the measured mix could not be written; `message`
            TimeLimit,     // the work took longer than its limit
        };
        Kind kind = Kind::None;
        QString program;
        QString reason;
        QString message;
    };

    ClipJob(const Prefs &prefs, const QString &video, QObject *parent = nullptr);
    ~ClipJob() override;

    // Set before start(): hold at Probed until measure().
    void setWaitAfterProbe(bool wait) { m_waitAfterProbe = wait; }
    // The clip's name in the result; by default the path as given.
    void setShownName(const QString &name) { m_shownName = name; }
    // Where the measured mix is written for playback; none by default.
    void setTempSound(const QString &path) { m_tempsound = path; }
    // The seconds the whole analysis may take for a clip of the given length
    // (0 while it is not known); 0 for no limit. Set before start().
    void setTimeLimit(std::function<double(double clipSeconds)> limitFor);

    void start();
    // Goes on after a wait at Probed.
    void measure();
    // Gives the analysis up: its tools end and nothing more is sent.
    void stop();

    Stage stage() const { return m_stage; }
    bool running() const { return m_started && m_stage != Stage::Done && !m_stopped; }
    // The result so far; whole once finished has arrived.
    const ClipResult &result() const { return m_result; }
    const Failure &failure() const { return m_failure; }
    // The preferences the job runs with.
    const Prefs &prefs() const { return m_prefs; }
    // The picture checks' own result, once they ran (well or not); null
    // while they run, when they were not asked for or could not start.
    const fileqc::Result *pictureResult() const;
    // The measurement's meter lines and summary as read; null before it.
    const MeterReader *meter() const;
    // The seconds of audio the measurement has decoded so far.
    std::optional<double> decoded() const;
    // How much of the clip the running tool has read, when that is known.
    std::optional<double> fraction() const;

signals:
    void stageChanged(ClipJob::Stage stage);
    // The tools' progress lines ("Scanning loudness at: ...").
    void progress(const QString &text);
    // A tool's command line, as it was started.
    void commandLine(const QString &line);
    void finished(const ClipResult &result);

private:
    void enter(Stage stage);
    void probed(const ProbeResult &probe);
    void measured();
    void checkPicture();
    void pictureChecked();
    // Every file check's findings into the result at once, judged for the
    // programme; `video` is the picture checks' result when they ran.
    void addFindings(const fileqc::Result *video);
    void limitPassed();
    void fail(const Failure &failure, const QString &text);
    void finish();
    void endTools();

    const Prefs m_prefs;
    const QString m_video;
    QString m_tempsound;
    QString m_shownName;
    bool m_waitAfterProbe = false;
    bool m_started = false;
    bool m_stopped = false;
    bool m_finishing = false;
    bool m_pictureCouldNotStart = false;
    // The measurement has ended well; the picture's result is awaited.
    bool m_measured = false;
    Stage m_stage = Stage::Probing;
    ClipResult m_result;
    QList<fileqc::Finding> m_audioFindings;
    Failure m_failure;
    QString m_startFailure;
    std::unique_ptr<WorkLimit> m_limit;
    // Declared before the runs, so it goes after them: the probe's run and
    // anything left of the jobs go with it.
    QObject m_context;
    std::unique_ptr<ClipProbe> m_probe;
    std::unique_ptr<MeasureRun> m_measure;
    std::unique_ptr<VideoQcRun> m_pictureRun;
    std::optional<VideoQcRun::Request> m_pictureRequest;
};

Q_DECLARE_METATYPE(ClipJob::Stage)
