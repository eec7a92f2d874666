#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class Dialogs;
class Mywindow;
class QDir;
class QWidget;
class downloadinfo;

// A program run to its end on the GUI thread, with a time limit.
struct BlockingRun
{
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QString error; // why it did not start or did not end
};

// Runs `program` and waits for it, at most `timeLimitMs` (then it is
// killed). `hideConsole` keeps a console window from appearing on Windows;
// standard output is captured only when `captureOut` is set.
BlockingRun runBlocking(const QString &program, const QStringList &arguments, int timeLimitMs,
                        bool hideConsole, bool captureOut);

// Qt's own open-file dialog (not the platform's) through the dialogs seam.
QString pickWithQtDialog(Dialogs &dialogs, QWidget *parent, const QString &caption,
                         const QString &folder, const QString &filter);

// Makes sure FFmpeg and FFprobe work: the start-up check, and the download
// and install it offers when they do not.
class FindFFmpeg : public QObject
{
    Q_OBJECT

public:
    enum class Start { RunCheck, Idle };

    // Runs the start-up check at once unless told to stay idle.
    explicit FindFFmpeg(Mywindow *main, Start start = Start::RunCheck);
    ~FindFFmpeg() override;

    Mywindow *_main;

    // The start-up validator: the program, run without arguments, names its
    // version on standard error.
    bool tryFFmpeg(const QString &path);
    void warnuser(const QString &text, const QString &title = QStringLiteral("Warning"));
    bool askuser(const QString &text, const QString &title = QStringLiteral("Warning"),
                 bool yesIsDefault = true);

    void downloadFFmpeg();
    bool download(const QString &url, const QString &path);

    // The progress dialog of the last download, if any.
    downloadinfo *progressDialog() const { return dlinfo.get(); }

    // How long a validator waits for a program (30 s).
    static void setTimeLimit(int ms);
    static int timeLimit();
    // Where macOS programs go first ("/Applications/"); tests put a folder
    // of their own here.
    static void setApplicationsFolder(const QString &folder);
    static QString applicationsFolder();

signals:
    // Each progress text a download shows in its dialog.
    void progressShown(const QString &text);

private:
    void startupCheck();
    // The folder downloaded archives go to; false (the user told) when there
    // is none.
    bool archiveFolder(QDir *folder);
    bool installMac();
    bool placeMac(const QString &archive, const QString &member, const char *key);
    bool installWindows();
    bool installFromEssentials(const QString &archive);
    void extractFull(const QString &archive);
    void finalCheck();
    QString toolFolder() const;
    QString sourcesBase(bool mac) const;

    std::unique_ptr<downloadinfo> dlinfo;
};
