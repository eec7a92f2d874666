// "Play": the timecode subtitle file, VLC's command line, and the window
// starting the player. VLC itself cannot be driven headless, so a recording
// stand-in takes its place and writes down the arguments it was given.
#include "app/app_context.h"
#include "app/get_clip.h"
#include "app/mywindow.h"
#include "playback/tc_subs.h"
#include "playback/vlc_arguments.h"
#include "scripted_dialogs.h"
#include "test_clips.h"
#include "test_env.h"
#include "timecode/timecode.h"
#include "ui_mainwindow.h"
#include "util/console.h"
#include "util/platform.h"
#include "util/private_temp.h"
#include "window_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using testenv::readFile;
using testenv::writeFileMode;

namespace {

QByteArray cue(int number, const char *from, const char *to, const char *text)
{
    return QByteArray::number(number) + "\n" + from + " --> " + to + "\n" + text + "\n\n";
}

} // namespace

class TestPlayback : public QObject, public WindowFixture
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> work;
    QString stub;       // the recording stand-in for VLC
    QString stubRecord; // where it writes its arguments, one a line
    QString video;
    QString wav;

    std::unique_ptr<Mywindow> openWindow()
    {
        auto w = open();
        // Let the start-up check (the system's FFmpeg, silent) pass first.
        QSignalSpy due(w.get(), &Mywindow::startupCheckDue);
        if (!due.wait(10000))
            qFatal("the start-up check did not run");
        dialogs->shown.clear();
        lines.clear();
        w->prefs.setText(prefs::key::Vlc, stub);
        return w;
    }

    // Clip facts as a finished probe leaves them, without a measurement.
    void giveFacts(Mywindow &w, const std::optional<QString> &tc, double dur)
    {
        w.clipinfo.reset(new GetClip(video, &w));
        w.clipinfo->abandon();
        w.clipinfo->tc = tc;
        w.clipinfo->dur = dur;
        w.clipinfo->fullpath = video;
    }

    QStringList recordedArguments()
    {
        QString text = QString::fromUtf8(readFile(stubRecord));
        if (text.endsWith('\n'))
            text.chop(1);
        return text.split('\n');
    }

    bool waitForVlc()
    {
        return QTest::qWaitFor([this]() { return lines.contains("VLC done"); }, 30000);
    }

private slots:
    void initTestCase() { setUpFixture(); }
    void cleanupTestCase() { tearDownFixture(); }
    void init()
    {
        freshHome();
        work = std::make_unique<QTemporaryDir>();
        stubRecord = work->filePath("vlc.args");
        stub = work->filePath("vlc");
        QVERIFY(testenv::writeRecordingStub(stub, stubRecord, "echo 'stand-in player'\nexit 3\n"));
        video = work->filePath("spot.mov");
        wav = work->filePath("spot.wav");
        QVERIFY(writeFileMode(video, "not really a video"));
        QVERIFY(writeFileMode(wav, "RIFF"));
        lines.clear();
    }
    void cleanup()
    {
        platform::setSystemName(QString());
        work.reset();
        dropHome();
    }

    // --- the subtitle file ----------------------------------------------------

    void subtitleFileOfTwentySeconds()
    {
        const QByteArray text = tcsubs::text("10:00:00:00", 20.0);
        const QByteArray head = cue(1, "00:00:00.000", "00:00:00.040", "10:00:00:00") +
                                cue(2, "00:00:00.040", "00:00:00.080", "10:00:00:01");
        QVERIFY(text.startsWith(head));
        QVERIFY(text.endsWith(cue(500, "00:00:19.960", "00:00:20.000", "10:00:19:24")));
        QCOMPARE(text.count('\n'), 500 * 4);
        // A second's turn in the middle.
        QVERIFY(text.contains(cue(26, "00:00:01.000", "00:00:01.040", "10:00:01:00")));
    }

    // clang-format off
    void cueCounts_data()
    {
        QTest::addColumn<double>("dur");
        QTest::addColumn<int>("cues"); // -1: no usable duration
        QTest::newRow("20.0 s") << 20.0 << 500;
        QTest::newRow("19.99 s") << 19.99 << 499;
        QTest::newRow("0.03 s") << 0.03 << 0;
        QTest::newRow("0.08 s") << 0.08 << 2;
        QTest::newRow("no probe yet") << -1.0 << -1;
        QTest::newRow("not a number") << std::nan("") << -1;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << -1;
    }
    // clang-format on
    void cueCounts()
    {
        QFETCH(double, dur);
        QFETCH(int, cues);
        const auto count = tcsubs::cueCount(dur);
        if (cues < 0) {
            QVERIFY(!count);
            QVERIFY_EXCEPTION_THROWN(tcsubs::text("00:00:00:00", dur), std::invalid_argument);
            return;
        }
        QCOMPARE(*count, qint64(cues));
        const QByteArray text = tcsubs::text("00:00:00:00", dur);
        QCOMPARE(text.count('\n'), cues * 4);
        if (cues == 0)
            QVERIFY(text.isEmpty());
    }

    // A header that claims far more than the sound the measurement decoded
    // gets cues for the decoded length only.
    // clang-format off
    void subtitlesBoundedByTheDecodedLength_data()
    {
        QTest::addColumn<double>("declared");
        QTest::addColumn<double>("decoded"); // -1: not measured
        QTest::addColumn<int>("cues");
        QTest::newRow("header claims 2,000,000 s, 1.5 s decoded") << 2000000.0 << 1.5 << 40;
        QTest::newRow("whole file") << 20.0 << 19.99998 << 500;
        QTest::newRow("not measured") << 20.0 << -1.0 << 500;
    }
    // clang-format on
    void subtitlesBoundedByTheDecodedLength()
    {
        QFETCH(double, declared);
        QFETCH(double, decoded);
        QFETCH(int, cues);
        const double length = tcsubs::boundedDuration(
            declared, decoded < 0 ? std::nullopt : std::optional<double>(decoded));
        QCOMPARE(*tcsubs::cueCount(length), qint64(cues));
        QCOMPARE(tcsubs::text("00:00:00:00", length).count('\n'), cues * 4);
    }

    // clang-format off
    void subtitleStarts_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<double>("dur");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("24-hour wrap") << "23:59:59:24" << 0.08
                                      << cue(1, "00:00:00.000", "00:00:00.040", "23:59:59:24") +
                                             cue(2, "00:00:00.040", "00:00:00.080", "00:00:00:00");
        QTest::newRow("empty start counts from zero")
            << "" << 0.04 << cue(1, "00:00:00.000", "00:00:00.040", "00:00:00:00");
        QTest::newRow("fields beyond their range")
            << "00:00:00:30" << 0.04 << cue(1, "00:00:00.000", "00:00:00.040", "00:00:01:05");
    }
    // clang-format on
    void subtitleStarts()
    {
        QFETCH(QString, start);
        QFETCH(double, dur);
        QFETCH(QByteArray, expected);
        QCOMPARE(tcsubs::text(start, dur), expected);
    }

    void dropFrameStartCountsOnAtTwentyFive()
    {
        const QByteArray text = tcsubs::text("01:00:00;00", 2.0);
        QVERIFY(text.startsWith(cue(1, "00:00:00.000", "00:00:00.040", "01:00:00:00")));
        QVERIFY(text.contains(cue(50, "00:00:01.960", "00:00:02.000", "01:00:01:24")));
        QVERIFY(!text.contains(';'));
    }

    void unreadableStartTimecode()
    {
        QVERIFY_EXCEPTION_THROWN(tcsubs::text("ten o'clock", 1.0), TimecodeParseError);
        QVERIFY_EXCEPTION_THROWN(tcsubs::text("10:00:00", 1.0), TimecodeParseError);
    }

    void hourLongFile()
    {
        const QByteArray text = tcsubs::text("00:00:00:00", 3600.0);
        QCOMPARE(text.count('\n'), 90000 * 4);
        QVERIFY(text.endsWith(cue(90000, "00:59:59.960", "01:00:00.000", "00:59:59:24")));
    }

    // --- VLC's arguments ------------------------------------------------------

    // clang-format off
    void vlcArguments_data()
    {
        QTest::addColumn<bool>("safe");
        QTest::addColumn<bool>("tc");
        QTest::addColumn<bool>("full");
        QTest::addColumn<QStringList>("expected");
        const QString o = "--logo-file=/p/EBUr095.png";
        const QString s = "--sub-file=/t/_tcsubs.srt";
        // The clip is the main input, the measured mix its slave and the
        // sound heard (after the clip's own tracks, none here).
        const QStringList tail{"--play-and-exit", "--audio-track=0",
                               "--input-slave=file/avformat:///t/spot.wav", "/v/spot.mov"};
        const QStringList tcArgs{"--freetype-monofont=\"Courier New\"",
                                 "--freetype-bold",
                                 "--sub-margin=80",
                                 "--freetype-shadow-distance=0",
                                 "--freetype-fontsize=72",
                                 "--subsdec-align=1",
                                 s};
        const QStringList safeArgs{"--sub-filter=logo", "--logo-opacity=126", o};
        QTest::newRow("all off") << false << false << false << QStringList{"--no-osd"} + tail;
        QTest::newRow("all on") << true << true << true
                                << QStringList{"--no-osd"} + safeArgs + tcArgs + tail +
                                       QStringList{"--fullscreen"};
        QTest::newRow("timecode only")
            << false << true << false << QStringList{"--no-osd"} + tcArgs + tail;
        QTest::newRow("safe area only")
            << true << false << false << QStringList{"--no-osd"} + safeArgs + tail;
        QTest::newRow("fullscreen only")
            << false << false << true
            << QStringList{"--no-osd"} + tail + QStringList{"--fullscreen"};
    }
    // clang-format on
    void vlcArguments()
    {
        QFETCH(bool, safe);
        QFETCH(bool, tc);
        QFETCH(bool, full);
        QFETCH(QStringList, expected);
        vlcargs::Request r;
        r.showSafeArea = safe;
        r.showTC = tc;
        r.fullscreen = full;
        r.overlay = "/p/EBUr095.png";
        r.subtitles = "/t/_tcsubs.srt";
        r.video = "/v/spot.mov";
        r.sound = "/t/spot.wav";
        const QStringList args = vlcargs::arguments(r);
        QCOMPARE(args, expected);
        if (safe && tc && full)
            QCOMPARE(args.size(), 16);
    }

    // Playing from a point of the Loudness graph: VLC's start time, in
    // seconds of both inputs, just before the inputs; never before the start.
    // clang-format off
    void vlcStartTime_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("an event") << 5.4 << "--start-time=5.40";
        QTest::newRow("one frame in") << 0.04 << "--start-time=0.04";
        QTest::newRow("an hour in") << 3599.96 << "--start-time=3599.96";
        QTest::newRow("before the start") << -0.3 << "--start-time=0.00";
    }
    // clang-format on
    void vlcStartTime()
    {
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        vlcargs::Request r;
        r.video = "/v/spot.mov";
        r.sound = "/t/spot.wav";
        r.startTime = seconds;
        r.clipAudioTracks = 8;
        QCOMPARE(vlcargs::arguments(r),
                 (QStringList{"--no-osd", expected, "--play-and-exit", "--audio-track=8",
                              "--input-slave=file/avformat:///t/spot.wav", "/v/spot.mov"}));
    }

    // The mix's address keeps a path VLC would otherwise cut or misread.
    // clang-format off
    void vlcSoundSlave_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "/t/spot.wav" << "file/avformat:///t/spot.wav";
        QTest::newRow("space, hash, accent") << "/t/a b#é.wav" << "file/avformat:///t/a%20b%23%C3%A9.wav";
        QTest::newRow("percent") << "/t/100%.wav" << "file/avformat:///t/100%25.wav";
    }
    // clang-format on
    void vlcSoundSlave()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(vlcargs::soundSlave(path), expected);
    }

    void realPaths()
    {
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("real/presets"));
        QVERIFY(QFile::link(dir.filePath("real"), dir.filePath("link")));
        const QString real = QFileInfo(dir.filePath("real")).canonicalFilePath();
        // A missing overlay is still handed over, with its folder resolved.
        QCOMPARE(vlcargs::realPath(dir.filePath("link/presets/EBUr095.png")),
                 real + "/presets/EBUr095.png");
        QCOMPARE(vlcargs::realPath(dir.filePath("link/presets/../presets")), real + "/presets");
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.filePath("link")));
        const QString relative = vlcargs::realPath("presets");
        QDir::setCurrent(before);
        QCOMPARE(relative, real + "/presets");
    }

    // --- the window ----------------------------------------------------------

    // clang-format off
    void playStartsVlc_data()
    {
        QTest::addColumn<bool>("safe");
        QTest::addColumn<bool>("tc");
        QTest::addColumn<bool>("full");
        QTest::newRow("all on") << true << true << true;
        QTest::newRow("all off") << false << false << false;
    }
    // clang-format on
    void playStartsVlc()
    {
        QFETCH(bool, safe);
        QFETCH(bool, tc);
        QFETCH(bool, full);
        // The clip and the mix are reached through a link: VLC gets real paths.
        QVERIFY(QDir().mkpath(work->filePath("clips")));
        QVERIFY(QFile::link(work->filePath("clips"), work->filePath("link")));
        QVERIFY(QFile::rename(video, work->filePath("clips/spot.mov")));
        QVERIFY(QFile::rename(wav, work->filePath("clips/spot.wav")));
        video = work->filePath("link/spot.mov");
        wav = work->filePath("link/spot.wav");
        const QString canonicalClips = QFileInfo(work->filePath("clips")).canonicalFilePath();
        const QString canonicalTemp = QFileInfo(privatetemp::folder()).canonicalFilePath();

        auto w = openWindow();
        w->prefs[prefs::key::ShowSafeArea] = safe;
        w->prefs[prefs::key::ShowTC] = tc;
        w->prefs[prefs::key::Fullscreen] = full;
        giveFacts(*w, QString("10:00:00:00"), 0.08);
        w->tempsound = wav;
        w->ui->pushButton_PlayVideo->click();
        QVERIFY(waitForVlc());

        QCOMPARE(*w->tcsubs, QDir(privatetemp::folder()).filePath("_tcsubs.srt"));
        QCOMPARE(readFile(*w->tcsubs), cue(1, "00:00:00.000", "00:00:00.040", "10:00:00:00") +
                                           cue(2, "00:00:00.040", "00:00:00.080", "10:00:00:01"));
        const QString overlay =
            QFileInfo(w->prefs.text(prefs::key::PresetPath) + "/EBUr095.png").canonicalFilePath();
        QVERIFY(!overlay.isEmpty());
        QStringList expected{"--no-osd"};
        if (safe)
            expected << "--sub-filter=logo"
                     << "--logo-opacity=126"
                     << "--logo-file=" + overlay;
        if (tc)
            expected << "--freetype-monofont=\"Courier New\""
                     << "--freetype-bold"
                     << "--sub-margin=80"
                     << "--freetype-shadow-distance=0"
                     << "--freetype-fontsize=72"
                     << "--subsdec-align=1"
                     << "--sub-file=" + canonicalTemp + "/_tcsubs.srt";
        expected << "--play-and-exit"
                 << "--audio-track=0"
                 << "--input-slave=file/avformat:" +
                        QUrl::fromLocalFile(canonicalClips + "/spot.wav")
                            .toString(QUrl::FullyEncoded)
                            .mid(5)
                 << canonicalClips + "/spot.mov";
        if (full)
            expected << "--fullscreen";
        QCOMPARE(recordedArguments(), expected);
        // The command line, each part followed by one space; then the
        // player's output, its exit code and status.
        QVERIFY(lines.contains(stub + " " + expected.join(' ') + " "));
        const int at = lines.indexOf("stand-in player");
        QVERIFY(at >= 0);
        QCOMPARE(lines.mid(lines.size() - 3), (QStringList{"3", "NormalExit", "VLC done"}));
        QVERIFY(dialogs->shown.isEmpty());
    }

    // clang-format off
    void nothingToPlay_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("no clip") << "noclip";
        QTest::newRow("probe not finished") << "probing";
        QTest::newRow("no start timecode") << "notc";
        QTest::newRow("unreadable start timecode") << "badtc";
        QTest::newRow("no measurement yet") << "nowav";
        QTest::newRow("subtitle file cannot be written") << "unwritable";
    }
    // clang-format on
    void nothingToPlay()
    {
        QFETCH(QString, situation);
        auto w = openWindow();
        w->info("before");
        if (situation != "noclip") {
            std::optional<QString> tc = QString("00:00:00:00");
            double dur = 5.0;
            if (situation == "probing")
                dur = -1;
            else if (situation == "notc")
                tc.reset();
            else if (situation == "badtc")
                tc = QString("00:00");
            giveFacts(*w, tc, dur);
        }
        if (situation != "nowav")
            w->tempsound = wav;
        if (situation == "unwritable") {
            // A folder where the file should go: not even root writes there.
            QVERIFY(QDir().mkpath(QDir(privatetemp::folder()).filePath("_tcsubs.srt")));
        }
        w->playvideo();
        QCOMPARE(w->ui->info->text(), QString("no video loaded"));
        QVERIFY(dialogs->shown.isEmpty());
        // VLC was not started.
        QCoreApplication::processEvents();
        QVERIFY(!QFileInfo::exists(stubRecord));
        QVERIFY(!lines.contains("VLC done"));
    }

    // The subtitles go to the run's own folder: a link planted at the old
    // name in the shared temporary folder is never written through.
    void plantedSubtitleLinkIsNotFollowed()
    {
        const QString victim = work->filePath("victim.txt");
        QVERIFY(writeFileMode(victim, "someone else's file"));
        const QString planted = QDir::temp().filePath("_tcsubs.srt");
        QVERIFY(QFile::link(victim, planted));
        auto w = openWindow();
        giveFacts(*w, QString("00:00:00:00"), 0.08);
        QVERIFY(w->createTCsubs());
        QCOMPARE(readFile(victim), QByteArray("someone else's file"));
        QCOMPARE(QFileInfo(planted).symLinkTarget(), victim);
        const QFileInfo written(*w->tcsubs);
        QVERIFY(written.isFile() && !written.isSymLink());
        QCOMPARE(written.absolutePath(), privatetemp::folder());
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(written.absolutePath()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
        QCOMPARE(st.st_uid, ::getuid());
    }

    void windowsLineEnds()
    {
        auto w = openWindow();
        platform::setSystemName("Windows");
        giveFacts(*w, QString("00:00:00:00"), 0.04);
        QVERIFY(w->createTCsubs());
        QCOMPARE(readFile(*w->tcsubs),
                 QByteArray("1\r\n00:00:00.000 --> 00:00:00.040\r\n00:00:00:00\r\n\r\n"));
    }

    void playerThatCannotStart()
    {
        auto w = openWindow();
        w->prefs.setText(prefs::key::Vlc, work->filePath("no-such-player"));
        giveFacts(*w, QString("00:00:00:00"), 1.0);
        w->tempsound = wav;
        w->info("unchanged");
        w->playvideo();
        QVERIFY(QTest::qWaitFor(
            [this]() { return !lines.filter("VLC could not be started").isEmpty(); }, 10000));
        // Nothing for the user to see.
        QCOMPARE(w->ui->info->text(), QString("unchanged"));
        QVERIFY(dialogs->shown.isEmpty());
        QVERIFY(QFileInfo(*w->tcsubs).isFile());
    }

    // The player belongs to the window: closing the window ends a player
    // still playing, and its end is not told to a window that is gone.
    void closingTheWindowEndsThePlayer()
    {
        const QString pidFile = work->filePath("vlc.pid");
        QVERIFY(testenv::writeRecordingStub(stub, stubRecord,
                                            "echo $$ > '" + pidFile.toUtf8() +
                                                "'\necho 'stand-in player'\nexec sleep 300\n"));
        auto w = openWindow();
        giveFacts(*w, QString("00:00:00:00"), 1.0);
        w->tempsound = wav;
        w->playvideo();
        QVERIFY(QTest::qWaitFor([this]() { return lines.contains("stand-in player"); }, 30000));
        const pid_t pid = pid_t(readFile(pidFile).trimmed().toLongLong());
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid, 0), 0);
        w.reset();
        // Ended and reaped: signal 0 finds no such process.
        QVERIFY(QTest::qWaitFor([pid]() { return ::kill(pid, 0) == -1; }, 10000));
        QCoreApplication::processEvents();
        QVERIFY(!lines.contains("VLC done"));
    }

    // clang-format off
    void pickVlc_data()
    {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("filter");
        QTest::newRow("Linux, picked") << "Linux"
                                       << "/usr/bin/vlc"
                                       << "/opt/vlc/VLC"
                                       << "/usr/bin"
                                       << "VLC (VLC)";
        QTest::newRow("Windows, picked") << "Windows"
                                         << "C:\\Program Files (x86)\\VideoLAN\\VLC\\vlc.exe"
                                         << "D:\\vlc\\vlc.exe"
                                         << "C:\\Program Files (x86)\\VideoLAN\\VLC"
                                         << "vlc (vlc.*)";
        QTest::newRow("cancelled") << "Darwin"
                                   << "/Applications/VLC.app/Contents/MacOS/VLC"
                                   << ""
                                   << "/Applications/VLC.app/Contents/MacOS"
                                   << "VLC (VLC)";
        QTest::newRow("bare name") << "Linux"
                                   << "vlc"
                                   << "/not/there/at/all"
                                   << ""
                                   << "VLC (VLC)";
    }
    // clang-format on
    void pickVlc()
    {
        QFETCH(QString, system);
        QFETCH(QString, stored);
        QFETCH(QString, picked);
        QFETCH(QString, folder);
        QFETCH(QString, filter);
        auto w = openWindow();
        platform::setSystemName(system);
        w->prefs.setText(prefs::key::Vlc, stored);
        if (!picked.isEmpty())
            dialogs->files.enqueue(picked);
        w->ui->actionPick_VLC->trigger();
        QCOMPARE(dialogs->shown.size(), 1);
        QCOMPARE(dialogs->shown[0].kind, QString("open"));
        QCOMPARE(dialogs->shown[0].title, QString("Pick Vlc:"));
        QCOMPARE(dialogs->shown[0].text, folder);
        QCOMPARE(dialogs->shown[0].extra, filter);
        // Any file is taken as it is, without a test.
        QCOMPARE(w->prefs.text(prefs::key::Vlc), picked.isEmpty() ? stored : picked);
    }

    void playAfterARealMeasurement()
    {
        auto w = openWindow();
        const QString clip = testclips::path(testclips::Clip::Tc10Mxf);
        QSignalSpy done(w.get(), &Mywindow::loadFinished);
        w->loadvideo(clip);
        QVERIFY2(done.wait(120000), "the load did not end");
        QVERIFY(w->tempsound && QFileInfo(*w->tempsound).size() > 0);
        lines.clear();
        w->ui->pushButton_PlayVideo->click();
        QVERIFY(waitForVlc());
        const QStringList args = recordedArguments();
        QCOMPARE(args.last(), QString("--fullscreen"));
        QCOMPARE(args.at(args.size() - 2), QFileInfo(clip).canonicalFilePath());
        QVERIFY(args.contains("--input-slave=" +
                              vlcargs::soundSlave(QFileInfo(*w->tempsound).canonicalFilePath())));
        // The clip's two mono tracks come first: the mix is the third.
        QVERIFY(args.contains("--audio-track=2"));
        // Five seconds from 10:00:00:00.
        const QByteArray subs = readFile(*w->tcsubs);
        QCOMPARE(subs.count('\n'), 125 * 4);
        QVERIFY(subs.startsWith(cue(1, "00:00:00.000", "00:00:00.040", "10:00:00:00")));
        QVERIFY(subs.endsWith(cue(125, "00:00:04.960", "00:00:05.000", "10:00:04:24")));
    }
};

QTEST_MAIN(TestPlayback)
#include "test_playback.moc"
