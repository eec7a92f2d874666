// A clip brought into the real window: probe, measurement, evaluation and
// checks with the real FFprobe and FFmpeg on clips the tests make.
#include "app/app_context.h"
#include "app/get_clip.h"
#include "app/mywindow.h"
#include "loudness/measure_command.h"
#include "loudness/meter_reader.h"
#include "scripted_dialogs.h"
#include "test_clips.h"
#include "test_env.h"
#include "tools/analysis_runs.h"
#include "tools/process_job.h"
#include "ui_mainwindow.h"
#include "util/console.h"
#include "util/number_text.h"
#include "util/private_temp.h"
#include "window_fixture.h"

#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

#include <cstdio>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using testclips::Clip;

using testenv::readFile;
using testenv::writeFile;

class TestAnalysis : public QObject, public WindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setUpFixture();
        // Make every clip up front so the timings below are the program's own.
        for (Clip c :
             {Clip::ConformMxf, Clip::LoudMp4, Clip::MonoMov, Clip::NoAudioMov, Clip::AudioOnlyWav,
              Clip::EventsMov, Clip::Stereo6Mov, Clip::Tc10Mxf, Clip::LongMov, Clip::FortyMov})
            testclips::path(c);
    }
    void cleanupTestCase() { tearDownFixture(); }
    void init() { freshHome(); }
    void cleanup() { dropHome(); }

    void conformingMxf()
    {
        auto w = open();
        w->prefs[prefs::key::ForceTranscode] = true;
        const QString clip = testclips::path(Clip::ConformMxf);
        load(*w, clip);
        QVERIFY2(dialogs->shown.isEmpty(), qPrintable(dialogs->messages().join('\n')));
        QCOMPARE(w->ui->info->text(), QString("Analyzing done, no problems found."));
        QVERIFY(w->problems.isEmpty());
        QCOMPARE(w->clipinfo->tracklist.size(), 9);
        QCOMPARE(w->clipinfo->numchan, 8);
        QVERIFY(w->clipinfo->I.has_value());
        QVERIFY(qAbs(*w->clipinfo->I + 23.0) <= 0.3);
        QCOMPARE(w->clipinfo->FatalError, 0);
        QCOMPARE(w->clipinfo->thresh, QString("????"));
        QCOMPARE(w->ui->lineEdit_TC_IN->text(), QString("00:00:00:00"));
        QCOMPARE(w->ui->lineEdit_LENGTH->text(), QString("5"));
        QCOMPARE(w->ui->lineEdit_TC_OUT->text(), QString("00:00:04:24"));
        QCOMPARE(w->clip()["VIDEO"], Json(clip.toStdString()));
        // The checks switched force transcode off without a click.
        QCOMPARE(w->prefs.get(prefs::key::ForceTranscode), Json(false));
        QVERIFY(!w->ui->checkBox_ForceTranscode->isChecked());
        QCOMPARE(w->prefs.text(prefs::key::LastInputLoc), QFileInfo(clip).absolutePath());
        // The measured mix was written for playback.
        QVERIFY(w->tempsound && QFileInfo(*w->tempsound).size() > 0);
        QVERIFY(lines.filter("ebur128=peak=true").size() == 1);
        QVERIFY(lines.contains(QString("ffmpeg -hide_banner -nostats -i %1 -filter_complex "
                                       "[0:1]pan=mono|c0=c0[left];[0:2]pan=mono|c0=c0[right];"
                                       "[left][right]join=inputs=2:channel_layout=stereo:"
                                       "map=0.0-FL|1.0-FR[mix];[mix]"
                                       "ebur128=peak=true -acodec pcm_s24le -f wav %2 -y")
                                   .arg(clip, *w->tempsound)) ||
                lines.filter("[0:1]pan=mono|c0=c0[left];[0:2]pan=mono|c0=c0[right];").size() == 1);
        w->ui->pushButton_ShowInfo->click();
        // The same tone on both channels: nothing wrong, and a note that says so.
        QCOMPARE(dialogs->messages().size(), 1);
        QVERIFY(dialogs->messages().first().startsWith("Nothing wrong with this file.  \n\n"));
        QVERIFY2(w->problems.notes.size() == 1 &&
                     dialogs->messages().first().endsWith(w->problems.notes.first() + "  \n") &&
                     w->problems.notes.first().contains("identical"),
                 qPrintable(dialogs->messages().first()));
    }

    // The measured mix goes to the run's own folder: a link another user
    // planted at the old name in the shared temporary folder is left alone.
    void measuredMixInThePrivateFolder()
    {
        const QString clip = testclips::path(Clip::ConformMxf);
        QTemporaryDir elsewhere;
        const QString victim = elsewhere.filePath("victim.txt");
        writeFile(victim, "someone else's file");
        const QString planted = measure::tempSoundPath(QDir::tempPath(), clip);
        QVERIFY(QFile::link(victim, planted));
        auto w = open();
        load(*w, clip);
        QVERIFY2(dialogs->shown.isEmpty(), qPrintable(dialogs->messages().join('\n')));
        QCOMPARE(readFile(victim), QByteArray("someone else's file"));
        QVERIFY(QFileInfo(planted).isSymLink());
        const QString folder = privatetemp::folder();
        QCOMPARE(*w->tempsound, measure::tempSoundPath(folder, clip));
        QVERIFY(QFileInfo(*w->tempsound).size() > 0);
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
        QCOMPARE(st.st_uid, ::getuid());
    }

    // A temporary folder with no room left: FFmpeg's write of the WAV fails
    // for real (the file is /dev/full), and the user is told where.
    void fullTemporaryFolderIsSaid()
    {
        if (!QFileInfo(QStringLiteral("/dev/full")).exists())
            QSKIP("no /dev/full here");
        const QString clip = testclips::path(Clip::ConformMxf);
        const QString folder = privatetemp::folder();
        QVERIFY(QFile::link("/dev/full", measure::tempSoundPath(folder, clip)));
        auto w = open();
        load(*w, clip);
        QCOMPARE(dialogs->messages(), QStringList{measure::noSpaceMessage(folder)});
        QVERIFY(dialogs->messages().first().contains(folder + " is full"));
        QCOMPARE(w->ui->info->text(), QString("ERROR scanning file"));
    }

    void loudMp4()
    {
        auto w = open();
        load(*w, testclips::path(Clip::LoudMp4));
        const double I = *w->clipinfo->I;
        QVERIFY2(I > -18 && I < -14, qPrintable(QString::number(I)));
        const QStringList minor{QString("Sound is %1 Lufs").arg(numtext::qformat(I)),
                                "Audio is not PCM 24 bits",
                                "Something is wrong with the audio track layout"};
        QCOMPARE(w->problems.minorError, minor);
        QCOMPARE(w->problems.mediumError,
                 (QStringList{"Video is not Mpgeg2", "Video is not flagged as interlaced",
                              "Video is not 1920 x 1080",
                              "I've turned ON 'force transcode' for you.  "}));
        QVERIFY(w->problems.fatalError.isEmpty());
        QCOMPARE(w->prefs.get(prefs::key::ForceTranscode), Json(true));
        QVERIFY(w->ui->checkBox_ForceTranscode->isChecked());
        QCOMPARE(w->ui->info->text(), QString("Analyzing done, issues were found."));
        QCOMPARE(dialogs->messages().size(), 1);
        QVERIFY(dialogs->messages()[0].startsWith(
            "Minor error(s) that can be fixed without altering the video:  \nSound is "));
        QVERIFY(dialogs->messages()[0].endsWith("Press \"Make!\" to continue.  "));
        QCOMPARE(w->ui->lineEdit_TC_IN->text(), QString("00:00:00:00"));
        QVERIFY(w->clipinfo->FatalError >= 1);
    }

    void hiddenFindingsStillWarnVolume()
    {
        auto w = open();
        w->prefs[prefs::key::HideNonFatalErrors] = true;
        w->prefs[prefs::key::AlwaysShowWrongVolume] = true;
        load(*w, testclips::path(Clip::LoudMp4));
        QCOMPARE(dialogs->messages().size(), 1);
        QVERIFY(dialogs->messages()[0].startsWith("Sound is off by "));
        QVERIFY(dialogs->messages()[0].endsWith(" LU!\n(This can be fixed by pressing \"Make!\")"));
        QCOMPARE(w->ui->info->text(), QString("Analyzing done. "));
    }

    // clang-format off
    void refusals_data()
    {
        QTest::addColumn<int>("clip");
        QTest::addColumn<QString>("message");
        QTest::newRow("mono only") << int(Clip::MonoMov)
                                   << "This clip has just 1 audio track, \bI cannot process this!";
        QTest::newRow("no audio") << int(Clip::NoAudioMov)
                                  << "This clip has no audio track, \bI cannot process this!";
        QTest::newRow("no video") << int(Clip::AudioOnlyWav) << "Sorry, I cannot process this clip!";
    }
    // clang-format on
    void refusals()
    {
        QFETCH(int, clip);
        QFETCH(QString, message);
        auto w = open();
        load(*w, testclips::path(Clip(clip)));
        QCOMPARE(dialogs->messages(), QStringList{message});
        // No measurement was started.
        QVERIFY(lines.filter("ebur128").isEmpty());
        QVERIFY(!w->clipinfo->I.has_value());
        w->ui->pushButton_ShowInfo->click();
        QCOMPARE(dialogs->messages().last(),
                 QString("I'm not yet done analyzing, please wait a few seconds"));
    }

    // clang-format off
    void filesThatAreNotClips_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("name");
        QTest::newRow("zero bytes") << QByteArray() << "empty.mov";
        QTest::newRow("text named .mov") << QByteArray("not a video\n") << "text.mov";
        QTest::newRow("truncated mxf") << QByteArray("TRUNCATED") << "cut.mxf";
        QTest::newRow("deleted before probe") << QByteArray("-") << "gone.mov";
    }
    // clang-format on
    void filesThatAreNotClips()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, name);
        QTemporaryDir dir;
        QString path = dir.filePath(name);
        if (name == "cut.mxf") {
            const QByteArray whole = readFile(testclips::path(Clip::Tc10Mxf));
            content = whole.left(whole.size() / 40);
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        if (name == "gone.mov")
            QFile::remove(path);
        auto w = open();
        load(*w, path);
        QCOMPARE(dialogs->messages().size(), 1);
        if (name == "cut.mxf") {
            // What the probe could read went to the meter, too little for a
            // summary: told as the cut-off file it is.
            QCOMPARE(w->ui->info->text(), QString("ERROR scanning file"));
            QVERIFY2(dialogs->messages()[0].startsWith(
                         "ERROR scanning file: the file is truncated or damaged: its sound ends "
                         "after 0"),
                     qPrintable(dialogs->messages()[0]));
            QVERIFY(dialogs->messages()[0].contains("but the file says it lasts 5 s"));
            return;
        }
        const QString shown = dialogs->messages()[0];
        QVERIFY2(shown == "Sorry, I cannot process this clip!" ||
                     shown == "This clip has just 1 audio track, \bI cannot process this!",
                 qPrintable(shown));
    }

    // clang-format off
    void awkwardPaths_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("spaces and quotes") << "my \"best\" spot's cut.mov";
        QTest::newRow("non-ASCII") << QString::fromUtf8("Spot_\xc3\x84rger_\xc3\x9f_\xe6\x98\xa0.mov");
        QTest::newRow("leading dash") << "-i.mov";
    }
    // clang-format on
    void awkwardPaths()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QVERIFY(QFile::copy(testclips::path(Clip::Stereo6Mov), path));
        auto w = open();
        load(*w, path);
        QVERIFY(w->clipinfo->I.has_value());
        QCOMPARE(w->clipinfo->numchan, 8);
        QCOMPARE(w->clip()["VIDEO"], Json(path.toStdString()));
        QCOMPARE(w->ui->info->text(), QString("Analyzing done, issues were found."));
    }

    void fortyAudioTracks()
    {
        auto w = open();
        load(*w, testclips::path(Clip::FortyMov));
        QCOMPARE(w->clipinfo->numchan, 40);
        QCOMPARE(w->clipinfo->tracklist.size(), 41);
        QVERIFY(w->clipinfo->I.has_value());
        QVERIFY(w->problems.minorError.contains("Something is wrong with the audio track layout"));
        QVERIFY(lines.filter("[0:1]pan=mono|c0=c0[left];[0:2]pan=mono|c0=c0[right];").size() == 1);
    }

    void startTimecodeTen()
    {
        auto w = open();
        load(*w, testclips::path(Clip::Tc10Mxf));
        QCOMPARE(w->ui->lineEdit_TC_IN->text(), QString("10:00:00:00"));
        QCOMPARE(w->ui->lineEdit_TC_OUT->text(), QString("10:00:04:24"));
        QVERIFY(w->problems.minorError.contains("Start TC is not 00:00:00:00"));
    }

    void reportAndMarkersExported()
    {
        QTemporaryDir dir;
        const QString clip = dir.filePath("events.mov");
        QVERIFY(QFile::copy(testclips::path(Clip::EventsMov), clip));
        auto w = open();
        w->prefs[prefs::key::ExportLocators] = true;
        w->prefs[prefs::key::ExportTxt] = true;
        load(*w, clip);
        QCOMPARE(w->clipinfo->FatalError, 3);
        const QString report = QString::fromUtf8(readFile(dir.filePath("events_Logfile.txt")));
        const QString markers = QString::fromUtf8(readFile(dir.filePath("events_Markers.txt")));
        QVERIFY(report.startsWith("Current specifications:\n"));
        QVERIFY(report.contains(clip + "\n"));
        QVERIFY(report.contains("Silence found, this may or may not be trouble"));
        QVERIFY(report.contains("Clipping, this is really bad!"));
        QVERIFY(report.contains("WARNING, peaks out of spec found"));
        QVERIFY(markers.startsWith("General\t0\tTC1\tRed\tIntegrated loudness is "));
        QVERIFY(markers.contains("Trouble\t"));
        // A leading silence shorter than 0.3 s is not reported... ours lasts 0.5 s.
        QVERIFY(report.count("Silence found") >= 1);
    }

    // clang-format off
    void missingTools_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::newRow("FFprobe") << "FFprobe" << "FFprobe";
        QTest::newRow("FFmpeg") << "FFmpeg" << "FFmpeg";
    }
    // clang-format on
    void missingTools()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        auto w = open();
        const QString missing = home->root() + "/no such tool";
        const QByteArray stored = key.toLatin1();
        w->prefs.setText(prefs::Key(stored.constData()), missing);
        load(*w, testclips::path(Clip::Stereo6Mov));
        QCOMPARE(dialogs->messages().size(), 1);
        QVERIFY(dialogs->messages()[0].contains(name));
        QVERIFY(dialogs->messages()[0].contains(missing));
        QVERIFY(w->ui->info->text().contains("did not run"));
        QVERIFY(!w->analysing());
    }

    // The probe on its own, without a window: one result, carrying what the
    // window needs to go on or to say why not.
    void probeResult()
    {
        qRegisterMetaType<ProbeResult>();
        QObject owner;
        const QString ffprobe = QStandardPaths::findExecutable("ffprobe");
        QVERIFY(!ffprobe.isEmpty());
        {
            GetClip clip(testclips::path(Clip::Tc10Mxf), &owner);
            QSignalSpy probed(&clip, &GetClip::probed);
            clip.getFFinfo(ffprobe);
            QVERIFY(probed.wait(30000));
            QCOMPARE(probed.size(), 1);
            const auto result = probed.at(0).at(0).value<ProbeResult>();
            QCOMPARE(int(result.kind), int(ProbeResult::Kind::Read));
            QVERIFY(clip.hasVideo());
            QCOMPARE(clip.tc.value_or(QString()), QString("10:00:00:00"));
            QVERIFY(!clip.probing());
        }
        // A missing program, and none set at all (told at once, from inside
        // the start).
        for (const QString &missing : {home->root() + "/no such tool", QString()}) {
            GetClip clip(testclips::path(Clip::Tc10Mxf), &owner);
            QSignalSpy probed(&clip, &GetClip::probed);
            clip.getFFinfo(missing);
            QTRY_COMPARE_WITH_TIMEOUT(probed.size(), 1, 30000);
            const auto result = probed.at(0).at(0).value<ProbeResult>();
            QCOMPARE(int(result.kind), int(ProbeResult::Kind::FailedToStart));
            QCOMPARE(result.program, missing);
            QVERIFY(!result.reason.isEmpty());
        }
        {
            // Given up: nothing arrives, not even the end of the process.
            GetClip clip(testclips::path(Clip::LongMov), &owner);
            QSignalSpy probed(&clip, &GetClip::probed);
            clip.getFFinfo(ffprobe);
            clip.abandon();
            QVERIFY(!probed.wait(2000));
            QVERIFY(!clip.probing());
        }
    }

    // A patch that selects none of the clip's channels measures nothing: the
    // load ends with the could-not-run message instead of waiting for FFmpeg.
    // clang-format off
    void noChannelSelected_data()
    {
        QTest::addColumn<QList<int>>("positions");
        QTest::newRow("none selected") << QList<int>{};
        QTest::newRow("only beyond the clip's channels") << QList<int>{8, 9};
    }
    // clang-format on
    void noChannelSelected()
    {
        QFETCH(QList<int>, positions);
        auto w = open();
        Json patchlist = Json::array();
        for (int i = 0; i < 17; ++i)
            patchlist.push_back(positions.contains(i));
        w->prefs[prefs::key::PatchList] = patchlist;
        load(*w, testclips::path(Clip::Stereo6Mov));
        QCOMPARE(dialogs->messages().size(), 1);
        QVERIFY2(dialogs->messages()[0].contains(
                     "no audio channel is selected for the loudness measurement"),
                 qPrintable(dialogs->messages()[0]));
        QCOMPARE(w->ui->info->text(),
                 QString("The analysis did not run: FFmpeg could not be started."));
        QVERIFY(lines.filter("ebur128").isEmpty());
        QVERIFY(!lines.contains(QString()));
        QVERIFY(!w->analysing());
        QVERIFY(!w->clipinfo->I.has_value());
        QVERIFY(w->findChildren<ProcessJob *>().isEmpty());
    }

    void newLoadStopsThePrevious()
    {
        auto w = open();
        QSignalSpy done(w.get(), &Mywindow::loadFinished);
        w->loadvideo(testclips::path(Clip::LongMov));
        // Wait for the long measurement to be under way.
        QTRY_VERIFY_WITH_TIMEOUT(
            w->analysisJob && w->analysisJob->stage() == ClipJob::Stage::Measuring, 60000);
        w->loadvideo(testclips::path(Clip::Tc10Mxf));
        QVERIFY(done.wait(120000));
        // Once every job of the window has gone, nothing late can arrive.
        QTRY_VERIFY_WITH_TIMEOUT(w->findChildren<ProcessJob *>().isEmpty(), 60000);
        QCOMPARE(done.size(), 1);
        QCOMPARE(w->clipinfo->numchan, 2);
        QCOMPARE(w->ui->lineEdit_TC_IN->text(), QString("10:00:00:00"));
        QVERIFY(w->clipinfo->I.has_value());
        QVERIFY(dialogs->messages().size() <= 1);
    }

    void killedMeasurement()
    {
        auto w = open();
        QSignalSpy done(w.get(), &Mywindow::loadFinished);
        w->loadvideo(testclips::path(Clip::LongMov));
        QTRY_VERIFY_WITH_TIMEOUT(w->analysisJob && w->analysing(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(w->analysisJob->decoded().has_value(), 60000);
        // Another program ends FFmpeg half-way: this test's own FFmpeg only,
        // never the measurements of test programs running beside it.
        QCOMPARE(QProcess::execute("pkill", {"-KILL", "-P",
                                             QString::number(QCoreApplication::applicationPid()),
                                             "-f", "ebur128=peak=true"}),
                 0);
        QVERIFY(done.wait(60000));
        QCOMPARE(w->ui->info->text(), QString("ERROR scanning file"));
        QVERIFY(!w->clipinfo->I.has_value());
        QVERIFY(w->problems.isEmpty());
    }

    void showInfoBeforeAnyClip()
    {
        auto w = open();
        w->ui->pushButton_ShowInfo->click();
        QCOMPARE(dialogs->messages(), QStringList{"Nothing to show yet..."});
    }

    void pickVideoDialog()
    {
        auto w = open();
        w->prefs.setText(prefs::key::LastInputLoc, "/start/here");
        w->ui->pushButton_PickVideo->click(); // cancelled
        QCOMPARE(dialogs->shown.size(), 1);
        QCOMPARE(dialogs->shown[0].title, QString("Select a video."));
        QCOMPARE(dialogs->shown[0].text, QString("/start/here"));
        QCOMPARE(dialogs->shown[0].extra, QString("video files(*.mxf *.mov *.mp4)"));
        QVERIFY(!w->clipinfo);

        QSignalSpy done(w.get(), &Mywindow::loadFinished);
        dialogs->files.enqueue(testclips::path(Clip::MonoMov));
        w->ui->pushButton_PickVideo->click();
        QVERIFY(done.wait(60000));
        QCOMPARE(w->clip()["VIDEO"], Json(testclips::path(Clip::MonoMov).toStdString()));
    }

    void droppedVideoLoads()
    {
        auto w = open();
        QSignalSpy done(w.get(), &Mywindow::loadFinished);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(testclips::path(Clip::MonoMov)),
                      QUrl::fromLocalFile(testclips::path(Clip::Stereo6Mov))});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.get(), &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.get(), &drop);
        QCOMPARE(w->ui->info->text(), QString("start analyzing, please wait a few seconds."));
        QVERIFY(done.wait(60000));
        // Only the first video of a drop is loaded.
        QCOMPARE(w->clip()["VIDEO"], Json(testclips::path(Clip::MonoMov).toStdString()));
    }

    // A clip named with a byte that is not UTF-8, dropped as a file manager
    // drops it (the byte percent-encoded in the URL), is measured.
    void droppedNameThatIsNotUtf8()
    {
        const QDir dir(home->root() + "/clips");
        QVERIFY(dir.mkpath("."));
        const QByteArray raw = QFile::encodeName(dir.path()) + "/Acme_\xff_spot.mxf";
        const std::unique_ptr<const char, void (*)(const char *)> removeRaw(
            raw.constData(), [](const char *name) { std::remove(name); });
        const QByteArray bytes = readFile(testclips::path(Clip::ConformMxf));
        FILE *f = std::fopen(raw.constData(), "wb");
        QVERIFY(f);
        QCOMPARE(std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f), size_t(bytes.size()));
        QCOMPARE(std::fclose(f), 0);
        auto w = open();
        QSignalSpy done(w.get(), &Mywindow::loadFinished);
        QSignalSpy pictures(w.get(), &Mywindow::pictureChecksFinished);
        QMimeData data;
        data.setUrls({QUrl::fromEncoded("file://" + raw.toPercentEncoding("/"))});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.get(), &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.get(), &drop);
        QVERIFY(done.wait(60000));
        // The closing words come once the picture checks have ended too.
        if (pictures.isEmpty())
            QVERIFY(pictures.wait(60000));
        QVERIFY2(dialogs->shown.isEmpty(), qPrintable(dialogs->messages().join('\n')));
        QCOMPARE(w->ui->info->text(), QString("Analyzing done, no problems found."));
        QVERIFY(w->clipinfo->I && qAbs(*w->clipinfo->I + 23.0) <= 0.3);
    }
};

QTEST_MAIN(TestAnalysis)
#include "test_analysis.moc"
