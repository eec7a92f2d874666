#pragma once

#include "prefs/prefs.h"

#include <QMainWindow>
#include <QStringList>

#include <memory>
#include <optional>

class AppContext;
class Dialogs;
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

    QStringList minorError;
    QStringList mediumError;
    QStringList fatalError;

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

    Dialogs &dialogs() { return *m_dialogs; }

signals:
    // Hand-overs of dropped files to the video and sidecar loaders.
    void videoDropped(const QString &path);
    void xmlDropped(const QString &path);
    // 600 ms after construction: time for the FFmpeg check.
    void startupCheckDue();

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

    std::unique_ptr<Dialogs> m_ownDialogs;
    Dialogs *m_dialogs;
};
