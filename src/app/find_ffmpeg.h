#pragma once

#include "prefs/pref_keys.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class AppContext;
class Dialogs;
class Mywindow;
class Prefs;
class QDir;
class QWidget;
class downloadinfo;

// Makes sure FFmpeg and FFprobe work: the start-up check, and the download
// and install it offers when they do not.
class FindFFmpeg : public QObject
{
    Q_OBJECT

public:
    enum class Start { RunCheck, Idle };

    // Runs the start-up check at once unless told to stay idle. The stored
    // program paths are read from and written to `prefs`; the questions and
    // warnings go through `dialogs`, over `window` (also the owner); the
    // shipped files come from `ctx`.
    FindFFmpeg(Prefs &prefs, Dialogs &dialogs, const AppContext &ctx, QWidget *window,
               Start start = Start::RunCheck);
    // The window's own finder, over its preferences, dialogs and shipped files.
    explicit FindFFmpeg(Mywindow *main, Start start = Start::RunCheck);
    ~FindFFmpeg() override;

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
    bool placeMac(const QString &archive, const QString &member, prefs::Key key);
    bool installWindows();
    bool installFromEssentials(const QString &archive);
    void extractFull(const QString &archive);
    void finalCheck();
    QString toolFolder() const;
    QString sourcesBase(bool mac) const;

    Prefs &m_prefs;
    Dialogs &m_dialogs;
    const AppContext &m_ctx;
    QWidget *m_window;
    std::unique_ptr<downloadinfo> dlinfo;
};
