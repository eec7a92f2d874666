#pragma once

#include "checks/conformance.h"
#include "prefs/prefs.h"

#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QStringList>

#include <memory>
#include <optional>

class AppContext;
class Dialogs;
class GetClip;
class MeterReader;
class ProcessJob;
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
    // The facts of the current clip; null before the first load.
    std::unique_ptr<GetClip> clipinfo;
    // The kind of the last FFmpeg job started ("analyze", ...).
    QString jobtype;
    // The meter lines and summary of the running measurement.
    std::unique_ptr<MeterReader> meter;

    std::optional<QString> tempsound;
    std::optional<QString> tcsubs;
    QString basename;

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
    void resumeload();
    void render_the_stuff(const QString &kind);
    void fireFF(const QString &kind);
    void readStdOutput(const QStringList &lines);
    void analyzedone(int exitCode, QProcess::ExitStatus exitStatus);
    void checkproblems();
    void showinfo();
    // A tool that could not be started: the user is told which and where.
    void toolFailedToStart(const QString &program, const QString &reason);
    // True while the current clip's probe or measurement runs.
    bool analysing() const;

    Dialogs &dialogs() { return *m_dialogs; }

signals:
    // Hand-over of a dropped sidecar to the sidecar reader.
    void xmlDropped(const QString &path);
    // 600 ms after construction: time for the FFmpeg check.
    void startupCheckDue();
    // A sidecar lies beside the loaded video: hand-over to the sidecar reader.
    void sidecarBeside(const QString &xmlPath);
    // The load of a clip has ended: refused, failed, or measured and checked.
    void loadFinished();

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
    void endMeasurement();

    std::unique_ptr<Dialogs> m_ownDialogs;
    Dialogs *m_dialogs;
    QPointer<ProcessJob> m_ffjob;
};
