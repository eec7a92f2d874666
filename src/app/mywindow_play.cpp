// The window's part in playback: the timecode subtitles and VLC.
#include "app/dialogs.h"
#include "app/get_clip.h"
#include "app/mywindow.h"
#include "playback/tc_subs.h"
#include "playback/vlc_arguments.h"
#include "timecode/timecode.h"
#include "tools/analysis_runs.h"
#include "tools/play_run.h"
#include "util/console.h"
#include "util/find_ffmpeg_rules.h"
#include "util/platform.h"
#include "util/private_temp.h"
#include "util/text_file.h"

#include <QDir>
#include <QMetaEnum>

#include <stdexcept>

// Plays the loaded clip in VLC against the sound file the measurement wrote, with a subtitle file
// that shows the clip's timecode. createTCsubs points tcsubs at the private temp folder and writes
// subtitles there from the clip's start timecode and its duration, bounded by what the analysis
// job decoded. startVlc needs tempsound and the subtitles to exist. It then fills a
// vlcargs::Request from the preferences and the clip and starts a PlayRun that deletes itself when
// it finishes or cannot start. The player's output and its exit status go to the console, and
// pickVlc stores a chosen player program in the preferences.
bool Mywindow::createTCsubs(QString *error)
{
    // Stores the reason only when the caller passed a pointer and always yields false, so each
    // failure path can end in `return failed(...)`.
    auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QString why;
    const QString folder = privatetemp::folder(&why);
    if (folder.isEmpty())
        return failed(why);
    // Set before the clip checks, so after a failed call tcsubs still names the subtitle path in
    // the temp folder even though nothing new was written there.
    tcsubs = tcsubs::path(folder);
    if (!clipinfo)
        return failed(QStringLiteral("no clip loaded"));
    if (!clipinfo->tc)
        return failed(QStringLiteral("the clip has no start timecode (yet)"));
    QByteArray text;
    try {
        // The decoded length exists only while there is an analysis job; tcsubs::boundedDuration
        // decides how it bounds the clip's own duration.
        const std::optional<double> decoded = analysisJob ? analysisJob->decoded() : std::nullopt;
        text = tcsubs::text(*clipinfo->tc, tcsubs::boundedDuration(clipinfo->dur, decoded));
    } catch (const TimecodeParseError &e) {
        return failed(e.message());
    } catch (const std::invalid_argument &e) {
        return failed(QString::fromUtf8(e.what()));
    }
    if (!textfile::writeText(*tcsubs, text, &why))
        return failed(QStringLiteral("cannot write %1: %2").arg(*tcsubs, why));
    return true;
}

void Mywindow::playvideo()
{
    startVlc(std::nullopt);
}

void Mywindow::playFrom(double seconds)
{
    startVlc(seconds);
}

void Mywindow::startVlc(std::optional<double> startSeconds)
{
    // createTCsubs reports a failure through why, so the test below checks why and not its return
    // value.
    QString why;
    // Without a measured mix there is nothing to play the picture against.
    if (!tempsound)
        why = QStringLiteral("no measurement has written a sound file yet");
    else
        createTCsubs(&why);
    if (!why.isEmpty()) {
        console::print(QStringLiteral("no playback: ") + why);
        // The user sees the same short notice whatever the cause; the actual reason goes only to
        // the console.
        info(QStringLiteral("no video loaded"));
        return;
    }

    vlcargs::Request request;
    request.showSafeArea = prefs.flag(prefs::key::ShowSafeArea);
    request.showTC = prefs.flag(prefs::key::ShowTC);
    request.fullscreen = prefs.flag(prefs::key::Fullscreen);
    request.overlay = QDir(prefs.getPresetPath()).filePath(QStringLiteral("EBUr095.png"));
    request.subtitles = *tcsubs;
    request.video = clipinfo->fullpath;
    request.sound = *tempsound;
    // Counts every non-video track of the clip for vlcargs::arguments, beside the separate sound
    // file.
    for (const TrackEntry &track : clipinfo->tracklist)
        if (!track.isVideo())
            ++request.clipAudioTracks;
    // playvideo passes nullopt and playFrom passes a time in seconds.
    request.startTime = startSeconds;
    const QStringList args = vlcargs::arguments(request);

    const QString vlc = prefs.text(prefs::key::Vlc);
    console::print(PlayRun::commandLineText(vlc, args));
    // Each play is a player of its own, gone once it has ended.
    auto *run = new PlayRun(this);
    connect(run, &PlayRun::output, this, &Mywindow::readStdOutputVLC);
    connect(run, &PlayRun::finished, this, &Mywindow::vlcdone);
    // With deleteLater the run lives only until its process ends; vlcdone is still called first
    // through the connection above.
    connect(run, &PlayRun::finished, run, &QObject::deleteLater);
    // A player that cannot be started shows nothing to the user.
    connect(run, &PlayRun::failedToStart, run, [run](const QString &, const QString &reason) {
        console::print(QStringLiteral("VLC could not be started: ") + reason);
        run->deleteLater();
    });
    run->start(vlc, args);
}

void Mywindow::readStdOutputVLC(const QStringList &lines)
{
    for (const QString &line : lines)
        console::print(line);
}

void Mywindow::vlcdone(int exitCode, QProcess::ExitStatus exitStatus)
{
    // Prints the exit code and then the ExitStatus enumerator's name, such as "NormalExit", looked
    // up through QMetaEnum.
    console::print(QString::number(exitCode));
    console::print(QString::fromLatin1(
        QMetaEnum::fromType<QProcess::ExitStatus>().valueToKey(int(exitStatus))));
    console::print(QStringLiteral("VLC done"));
}

void Mywindow::pickVlc()
{
    // The dialog opens in the folder of the current VLC setting; cancelling leaves the setting as
    // it was.
    const QString folder = ffrules::folderPart(prefs.text(prefs::key::Vlc));
    const QString picked = dialogs().openProgram(this, QStringLiteral("Pick Vlc:"), folder,
                                                 ffrules::vlcFilter(platform::isWindows()));
    if (!picked.isEmpty())
        prefs.setText(prefs::key::Vlc, picked);
}
