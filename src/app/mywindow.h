#pragma once

#include "checks/conformance.h"
#include "prefs/prefs.h"
#include "render/encode_command.h"
#include "render/peak_limit.h"
#include "tools/clip_job.h"
#include "tools/delivery_job.h"
#include "tools/delivery_runs.h"

#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QStringList>

#include <memory>
#include <optional>

class AppContext;
class Dialogs;
class FindFFmpeg;
class GetClip;
class DeliveryProgress;
class LoudnessWindow;
class QAction;
class QMenu;
namespace Ui {
class MainWindow;
}

// The program's only window: builds the form, wires it, shows the spot record
// and talks to the user. Thin glue over the core; every user message goes
// through warnuser.
class Mywindow : public QMainWindow
{
    Q_OBJECT

public:
    // `dialogs` defaults to the real dialogs; tests give a scripted set.
    explicit Mywindow(AppContext &ctx, Dialogs *dialogs = nullptr, QWidget *parent = nullptr);
    ~Mywindow() override;

    AppContext &_ctx;
    Prefs prefs;
    std::unique_ptr<Ui::MainWindow> ui;

    // The current spot record: the preferences' own `clip`, not a copy.
    ClipRecord &clip() { return prefs.clip(); }

    // What the checks found for the current clip (fatalError, minorError,
    // mediumError).
    ProblemLists problems;
    // Replaced objects may still be inside one of their own signals (a modal
    // message box runs the event loop), so they go from the event loop.
    struct DeleteLater
    {
        template <class T> void operator()(T *object) const { deleteObjectLater(object); }
    };
    static void deleteObjectLater(QObject *object);
    // The facts of the current clip; null before the first load.
    std::unique_ptr<GetClip, DeleteLater> clipinfo;
    // The kind of the last FFmpeg job started ("analyze", ...).
    QString jobtype;
    // The analysis of the current clip: probe, measurement, checks.
    std::unique_ptr<ClipJob, DeleteLater> analysisJob;

    std::optional<QString> tempsound;
    std::optional<QString> tcsubs;
    QString basename;
    // The FFmpeg finder, made by the start-up timer; a child of the window.
    FindFFmpeg *findff = nullptr;

    void info(const QString &text);
    void warnuser(const QString &text, const QString &title = QStringLiteral("Warning"));
    void displayclip();
    void newclip();
    void setlogo();
    void open_file(const QString &path);
    void filter(const QString &accepted, const QString &objectName);

    // Clip intake and loudness analysis.
    void pickvideo();
    void loadvideo(const QString &path);
    // The probe of the current clip has ended: go on with the load, or tell
    // why it cannot.
    void resumeload();
    void render_the_stuff(const QString &kind);
    void fireFF(const QString &kind);
    void analyzedone(int exitCode, QProcess::ExitStatus exitStatus);
    void checkproblems();
    void showinfo();
    // A tool that could not be started: the user is told which and where.
    void toolFailedToStart(const QString &program, const QString &reason);
    // A tool that started but was stopped for passing a limit.
    void toolFailed(const QString &message);
    // True while the current clip's probe or measurement runs.
    bool analysing() const;

    // Spot details, the sidecar and the extra files.
    void pickXtra();
    void clearXtra();
    void clearAll();
    void pickXml();
    void loadXML(const QString &path);
    bool createXML();
    void parseSpotName(const QString &path);
    void createbasename();
    // The form's fields as they read now, copied into `record` (the video's
    // path excepted).
    void fieldsInto(ClipRecord &record) const;
    void lowLoudness();
    void multichannel();

    // The delivery.
    void make();
    void readStdOutputRender(const QStringList &lines);
    void renderdone(int exitCode, QProcess::ExitStatus exitStatus);
    void mp4done(int exitCode, QProcess::ExitStatus exitStatus);
    // True while a render or preview job of this program runs.
    bool rendering() const;
    // Everything every render and preview job of this run has printed.
    QString error;
    // The last delivery: its peak plan, render, check, preview and sidecar.
    std::unique_ptr<DeliveryJob, DeleteLater> delivery;
    // The gain and limiter of the current delivery.
    std::optional<render::PeakPlan> peakPlan;
    // The trials of the limiter need no file name: they start as the save
    // dialog opens and run while the user picks one; a plan they settled by
    // the time the delivery starts is its plan. Gone when make() returns.
    std::unique_ptr<PeakPlanRun> earlyPlan;
    // Each step of a Make! with its progress and Cancel.
    DeliveryProgress *makeProgress = nullptr;
    // Cancel in the progress window: the delivery stops and leaves nothing.
    void cancelDelivery();
    // The check of the delivery has ended; passed or not.
    void verifydone(bool passed);
    // Setup > "Limit true peaks on Make": the LimitPeaks preference.
    QAction *actionLimitPeaks = nullptr;
    // Setup > the file checks' switches (AudioQC, VideoQC).
    QAction *actionAudioChecks = nullptr;
    QAction *actionPictureChecks = nullptr;
    void limitpeaks();
    // Setup > "Loudness preset": the user's presets, then the built-in ones;
    // the one chosen becomes `preset` and `presetDict`.
    QMenu *menuPreset = nullptr;
    void buildPresetMenu();
    void choosepreset(const QString &name);

    // Playback in VLC.
    void playvideo();
    // "Play" from `seconds` into the clip (a double click on the graph).
    void playFrom(double seconds);
    // The Loudness window's "Check the programme": the clip again, its
    // file checks and loudness on the programme from `from` to `to`.
    void checkProgramme(const QString &from, const QString &to);
    void pickVlc();
    // Writes the timecode subtitles to `tcsubs`; false (with the reason)
    // when there is no clip, no duration, no readable start or no file.
    bool createTCsubs(QString *error = nullptr);
    void readStdOutputVLC(const QStringList &lines);
    void vlcdone(int exitCode, QProcess::ExitStatus exitStatus);

    // FFmpeg picked by hand; the menu validator gives 1 for pass, 0 for fail.
    void pickFFmpeg();
    int tryFFmpeg(const QString &path);

    Dialogs &dialogs() { return *m_dialogs; }

    // Video > "Loudness": the graph of the current clip; a child window.
    QAction *actionLoudness = nullptr;
    LoudnessWindow *loudness = nullptr;
    void showLoudness();

signals:
    // 600 ms after construction: time for the FFmpeg check.
    void startupCheckDue();
    // The load of a clip has ended: refused, failed, or measured and checked.
    void loadFinished();
    // The picture checks that follow a measured load have ended, well or not.
    void pictureChecksFinished();
    // The delivery chain has ended, well or not.
    void deliveryFinished(bool ok);

public slots:
    void Pick_logo_PNG();
    void open_the_manual();
    void show_about();
    void forcetranscode();
    void mp4();
    void deinterlace();
    void openoutputfolder();
    void show_Safe_area();
    void show_Timecode();
    void start_Fullscreen();
    void hide_non_fatal_errors();
    void show_wrong_volume();
    void init_ff_test();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void removeTempFiles();
    void stopAnalysis();
    // The delivery job has begun the encode of `kind` (render or mp4).
    void startEncode(const QString &kind);
    render::RenderRequest renderRequest();
    // Starts the delivery job on what make() gathered.
    void deliver(const DeliveryJob::Request &request);
    // The job's steps and its end, shown through renderdone, verifydone and
    // mp4done.
    void deliveryStage(DeliveryJob::Stage stage);
    void deliveryEnded(const DeliveryJob::Result &result);
    // Opens the output folder when asked and says the delivery is done.
    void delivered();
    // A new clip stops trials still running for the last clip's delivery.
    void stopDeliveryPlan();
    void startEarlyPlan();
    // A closing status, with how far the peaks were limited when they were.
    QString withPeakNote(const QString &status) const;
    void endMeasurement();
    void startVlc(std::optional<double> startSeconds);
    // Fills the Loudness window with the finished analysis; shows it when
    // the ShowGraph preference is on.
    void showGraph();
    // What the analysis says at each of its stages.
    void analysisStage(ClipJob::Stage stage);
    // The analysis did not get to its figures: the user is told why.
    void analysisFailed();
    // The analysis has ended: the picture checks' findings are told.
    void pictureChecked(const ClipResult &result);
    // The analysis as the Loudness window and its report show it.
    void refreshReport(const ClipResult &result);

    // The finished analysis shown in the Loudness window; the picture checks
    // add to it when they end.
    std::unique_ptr<ClipResult> m_report;
    // The status the measurement ended with, which the picture checks keep
    // when they add nothing.
    QString m_endStatus;
    // The findings box waits for the picture checks, so that one box says all.
    bool m_findingsPending = false;
    // The programme the Loudness window set for the clip it names; a new
    // clip starts without one (the preset's own, if any, applies).
    struct
    {
        QString video, from, to;
    } m_programme;
    std::unique_ptr<Dialogs> m_ownDialogs;
    Dialogs *m_dialogs;
};
