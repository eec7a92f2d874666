// kestrune-cli: its command line, and real runs of the built program with
// the real FFmpeg, compared with the window on the same clips.
#include "app/app_context.h"
#include "app/get_clip.h"
#include "app/mywindow.h"
#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "cli_process.h"
#include "media_check.h"
#include "scripted_dialogs.h"
#include "test_clips.h"
#include "test_env.h"
#include "util/console.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

using testclips::Clip;

namespace {

using testcli::Run;

QStringList strings(const QJsonValue &v)
{
    QStringList out;
    for (const auto &e : v.toArray())
        out.append(e.toString());
    return out;
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

    std::unique_ptr<testenv::TempHome> home;

    Run cli(const QStringList &args, const QString &workDir = QString())
    {
        return testcli::run(args, workDir);
    }

private slots:
    void initTestCase()
    {
        for (Clip c : {Clip::ConformMxf, Clip::LoudMp4, Clip::MonoMov, Clip::Stereo6Mov,
                       Clip::SlamMov, Clip::QuietMov, Clip::ClicksMov, Clip::Tc10HdMxf})
            testclips::path(c);
    }
    void init() { home = std::make_unique<testenv::TempHome>(); }

    // The progress names each video; two of the same name by as much of
    // their folders as tells them apart, the same file twice by a count.
    // clang-format off
    void progressLabels_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("different names") << QStringList{"/a/spot.mov", "/b/clip.mov"} << QStringList{"spot.mov", "clip.mov"};
        QTest::newRow("same name") << QStringList{"/a/spot.mov", "/b/spot.mov", "/c/other.mov"} << QStringList{"a/spot.mov", "b/spot.mov", "other.mov"};
        QTest::newRow("same folder name too") << QStringList{"/a/x/spot.mov", "/b/x/spot.mov"} << QStringList{"a/x/spot.mov", "b/x/spot.mov"};
        QTest::newRow("same file twice") << QStringList{"/a/spot.mov", "/a//spot.mov", "/b/c.mov"} << QStringList{"spot.mov", "spot.mov (2)", "c.mov"};
        QTest::newRow("one video") << QStringList{"/spot.mov"} << QStringList{"spot.mov"};
    }
    // clang-format on
    void progressLabels()
    {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, labels);
        QCOMPARE(cliout::distinctLabels(paths), labels);
    }

    // Checked side by side, two videos of the same name keep their
    // progress apart.
    void sameNameProgressApart()
    {
        QTemporaryDir dir;
        for (const char *folder : {"a", "b"}) {
            QVERIFY(QDir(dir.path()).mkpath(folder));
            QVERIFY(QFile::copy(testclips::path(Clip::LongMov),
                                dir.filePath(QString(folder) + "/long.mov")));
        }
        const Run r =
            cli({"check", "--jobs", "2", dir.filePath("a/long.mov"), dir.filePath("b/long.mov")});
        QVERIFY2(r.code == 1, r.err.constData()); // analysed; the small picture needs a transcode
        QVERIFY2(r.err.contains("\na/long.mov: Scanning loudness at: 00:00:10:00") &&
                     r.err.contains("\nb/long.mov: Scanning loudness at: 00:00:10:00"),
                 r.err.constData());
    }
    void cleanup() { home.reset(); }

    // A tool that fails inside its start ends the step before the wait
    // begins; the wait must return at once, and the loop must serve the next
    // step.
    void stepLoopKeepsAnEarlyEnd()
    {
        cliout::StepLoop loop;
        bool guardFired = false;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, [&]() {
            guardFired = true;
            loop.exit(1);
        });
        guard.start(5000);
        loop.end();
        loop.wait();
        QVERIFY(!guardFired);

        QTimer::singleShot(10, &loop, [&]() { loop.end(); });
        loop.wait();
        QVERIFY(!guardFired);
    }

    // clang-format off
    void parsing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        QTest::newRow("check two") << QStringList{"check", "a.mov", "b.mxf"} << true << "";
        QTest::newRow("check json preset") << QStringList{"check", "--json", "--preset", "Loud", "a.mov"} << true << "";
        QTest::newRow("check without video") << QStringList{"check", "--json"} << false << "check needs at least one video";
        QTest::newRow("make two videos") << QStringList{"make", "a.mov", "b.mov"} << false << "make needs exactly one video";
        QTest::newRow("set without =") << QStringList{"make", "--set", "PRODUCT", "a.mov"} << false << "--set needs KEY=VALUE, got: PRODUCT";
        QTest::newRow("set odd key") << QStringList{"make", "--set", "A B=1", "a.mov"} << false << "--set: not a usable key: A B";
        QTest::newRow("set empty value") << QStringList{"make", "--set", "COMMENTS=", "a.mov"} << true << "";
        QTest::newRow("bad transcode") << QStringList{"make", "--transcode", "maybe", "a.mov"} << false << "--transcode takes auto, yes or no, got: maybe";
        QTest::newRow("unknown option") << QStringList{"check", "--fast", "a.mov"} << false << "unknown option for check: --fast";
        QTest::newRow("make option on check") << QStringList{"check", "--out", "x", "a.mov"} << false << "unknown option for check: --out";
        QTest::newRow("missing value") << QStringList{"make", "a.mov", "--out"} << false << "--out needs a value";
        QTest::newRow("unknown command") << QStringList{"render", "a.mov"} << false << "unknown command: render";
        QTest::newRow("nothing") << QStringList{} << false << "no command given (try --help)";
        QTest::newRow("dash file after --") << QStringList{"check", "--", "-odd.mov"} << true << "";
        QTest::newRow("presets with args") << QStringList{"presets", "x"} << false << "presets takes no arguments";
        QTest::newRow("check jobs") << QStringList{"check", "--jobs", "3", "a.mov", "b.mov"} << true << "";
        QTest::newRow("check jobs zero") << QStringList{"check", "--jobs", "0", "a.mov"} << false << "--jobs takes a number of videos of at least 1, got: 0";
        QTest::newRow("selftest with args") << QStringList{"selftest", "x"} << false << "selftest takes no arguments";
        QTest::newRow("check time limit") << QStringList{"check", "--time-limit", "90", "a.mov"} << true << "";
        QTest::newRow("make no time limit") << QStringList{"make", "--time-limit", "0", "a.mov"} << true << "";
        QTest::newRow("time limit negative") << QStringList{"make", "--time-limit", "-5", "a.mov"} << false << "--time-limit takes a number of seconds, got: -5";
        QTest::newRow("time limit not a number") << QStringList{"check", "--time-limit", "soon", "a.mov"} << false << "--time-limit takes a number of seconds, got: soon";
        QTest::newRow("time limit on watch") << QStringList{"watch", "in", "--out", "o", "--time-limit", "9"} << true << "";
        QTest::newRow("time limit on presets") << QStringList{"presets", "--time-limit", "9"} << false << "unknown option for presets: --time-limit";
        QTest::newRow("a report of each form") << QStringList{"check", "--report", "r.pdf", "--report", "r.xml", "a.mov"} << true << "";
        QTest::newRow("reports of two videos") << QStringList{"check", "--report", "r.xml", "a.mov", "b.mov"} << false << "--report takes one video; use --report-dir for several";
    }
    // clang-format on
    void parsing()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        const CliParse p = parseCli(args);
        QCOMPARE(p.ok(), ok);
        QCOMPARE(p.error, error);
    }

    void parsedValues()
    {
        const CliParse p = parseCli({"make", "--out", "/o", "--sidecar", "s.xml", "--set",
                                     "PRODUCT=A=B", "--transcode", "no", "--no-mp4", "v.mov"});
        QVERIFY(p.ok());
        QCOMPARE(p.options.out, QString("/o"));
        QCOMPARE(p.options.sidecar, QString("s.xml"));
        QCOMPARE(p.options.sets.first().first, QString("PRODUCT"));
        QCOMPARE(p.options.sets.first().second, QString("A=B"));
        QVERIFY(p.options.transcode == CliOptions::Transcode::No);
        QCOMPARE(p.options.mp4, std::optional<bool>(false));

        QCOMPARE(parseCli({"check", "--jobs", "3", "v.mov"}).options.jobs, 3);
        // Each --report asks for one more form, in the order given.
        QCOMPARE(
            parseCli({"check", "--report", "r.xml", "--report", "r.pdf", "v.mov"}).options.reports,
            (QStringList{"r.xml", "r.pdf"}));
        // Without --jobs: half the processors this process may run on, at least one.
        cpu_set_t set;
        CPU_ZERO(&set);
        QCOMPARE(::sched_getaffinity(0, sizeof(set), &set), 0);
        QCOMPARE(parseCli({"check", "v.mov"}).options.jobs, qMax(1, CPU_COUNT(&set) / 2));
    }

    // The time one video may take: as given, or grown with the clip's length
    // (rounded up), 0 for none.
    // clang-format off
    void timeLimits_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<double>("clipSeconds");
        QTest::addColumn<double>("limit");
        QTest::newRow("check, length not known") << QStringList{"check", "a.mov"} << 0.0 << 120.0;
        QTest::newRow("check, 30 s") << QStringList{"check", "a.mov"} << 30.0 << 420.0;
        QTest::newRow("check, 12.34 s") << QStringList{"check", "a.mov"} << 12.34 << 244.0;
        QTest::newRow("make, length not known") << QStringList{"make", "a.mov"} << 0.0 << 300.0;
        QTest::newRow("make, 30 s") << QStringList{"make", "a.mov"} << 30.0 << 1200.0;
        QTest::newRow("make, length not a number") << QStringList{"make", "a.mov"} << qQNaN() << 300.0;
        QTest::newRow("given") << QStringList{"make", "--time-limit", "2.5", "a.mov"} << 30.0 << 2.5;
        QTest::newRow("none") << QStringList{"check", "--time-limit", "0", "a.mov"} << 30.0 << 0.0;
    }
    // clang-format on
    void timeLimits()
    {
        QFETCH(QStringList, args);
        QFETCH(double, clipSeconds);
        QFETCH(double, limit);
        const CliParse p = parseCli(args);
        QVERIFY(p.ok());
        QCOMPARE(p.options.timeLimitFor(clipSeconds), limit);
    }

    void helpAndVersion()
    {
        const Run v = cli({"--version"});
        QCOMPARE(v.code, 0);
        QCOMPARE(v.out, QByteArray("kestrune-cli 5.0.0\n"));
        const Run h = cli({"--help"});
        QCOMPARE(h.code, 0);
        QVERIFY(h.out.contains("kestrune-cli check"));
        const Run bad = cli({"check", "--bogus", "x.mov"});
        QCOMPARE(bad.code, 64);
        QVERIFY(bad.err.contains("unknown option"));
        QVERIFY(bad.out.isEmpty());
    }

    // clang-format off
    void checkExitCodes_data()
    {
        QTest::addColumn<int>("clip");
        QTest::addColumn<int>("code");
        QTest::newRow("conforming MXF") << int(Clip::ConformMxf) << 0;
        QTest::newRow("too loud MP4") << int(Clip::LoudMp4) << 1;
        QTest::newRow("mono only") << int(Clip::MonoMov) << 3;
    }
    // clang-format on
    void checkExitCodes()
    {
        QFETCH(int, clip);
        QFETCH(int, code);
        const Run r = cli({"check", "--json", testclips::path(Clip(clip))});
        QCOMPARE(r.code, code);
        const QJsonObject o = QJsonDocument::fromJson(r.out).object();
        // A clip that was not analysed says why: read back, it must not pass.
        QStringList keys{"ebu_qc_ids",
                         "fatal",
                         "file",
                         "force_transcode",
                         "frame_rate",
                         "integrated",
                         "low_loudness",
                         "lra",
                         "markers",
                         "medium",
                         "minor",
                         "notes",
                         "qc",
                         "qc_checks",
                         "report",
                         "result",
                         "start_timecode",
                         "true_peak",
                         "true_peak_corrected",
                         "verdict"};
        if (code == 3)
            keys.insert(1, "error");
        QCOMPARE(o.keys(), keys);
        if (code == 3) {
            QVERIFY(o["integrated"].isNull());
            QVERIFY(r.err.contains("This clip has just 1 audio track, \bI cannot process this!"));
        }
        if (code == 1) {
            QCOMPARE(strings(o["minor"]),
                     (QStringList{QString("Sound is %1 Lufs").arg(o["integrated"].toDouble()),
                                  "Audio is not PCM 24 bits",
                                  "Something is wrong with the audio track layout"}));
            QCOMPARE(strings(o["medium"]),
                     (QStringList{"Video is not Mpgeg2", "Video is not flagged as interlaced",
                                  "Video is not 1920 x 1080",
                                  "I've turned ON 'force transcode' for you.  "}));
            QVERIFY(o["force_transcode"].toBool());
        }
        // The user's settings are read, never written.
        QVERIFY(!QFile::exists(home->dataFolder() + "/preferences.json"));
    }

    void checkSeveralGivesHighestCode()
    {
        const Run r = cli({"check", "--json", testclips::path(Clip::ConformMxf),
                           testclips::path(Clip::MonoMov), testclips::path(Clip::LoudMp4)});
        QCOMPARE(r.code, 3);
        QCOMPARE(r.out.count('\n'), 3);
    }

    // clang-format off
    void badInput_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing file") << QStringList{"check", "/no/such/spot.mov"} << 3 << "no such file";
        QTest::newRow("directory") << QStringList{"check", "/tmp"} << 3 << "not a file";
        QTest::newRow("not media") << QStringList{"check", QString(KESTRUNE_TEST_DATA "/probe_text_file.txt")} << 3
                                   << "Sorry, I cannot process this clip!";
        QTest::newRow("no audio at all") << QStringList{"check", testclips::path(Clip::NoAudioMov)} << 3 << "This clip has no audio track, \bI cannot process this!";
        QTest::newRow("unknown preset") << QStringList{"check", "--preset", "Nope", "/x.mov"} << 64 << "no usable preset named Nope";
        QTest::newRow("no output folder") << QStringList{"make", "--out", "/no/such/folder", "x.mov"} << 3
                                        << "cannot write into the output folder";
    }
    // clang-format on
    void badInput()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        const Run r = cli(args);
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
    }

    void noChannelSelected()
    {
        // The user's patch selects nothing: the check reports it and ends.
        QString patchlist;
        for (int i = 0; i < 17; ++i)
            patchlist += i ? ", false" : "false";
        testenv::writeFile(home->dataFolder() + "/preferences.json",
                           "{\"version\": \"" + QByteArray(Prefs::kVersion) +
                               "\", \"patchlist\": [" + patchlist.toUtf8() + "]}");
        const Run r = cli({"check", testclips::path(Clip::Stereo6Mov)});
        QCOMPARE(r.code, 3);
        QVERIFY2(r.err.contains(": no audio channel is selected for the loudness measurement"),
                 r.err.constData());
        QVERIFY(!r.out.contains("ebur128"));
        QVERIFY(!r.err.contains("ebur128"));
    }

    // The user's presets come first, then the built-in ones, marked; a
    // user's preset named like a built-in one is listed once, as the user's.
    void presetsAreListed()
    {
        QDir().mkpath(home->dataFolder() + "/presets");
        for (const char *name : {"Netherlands", "Belgium", "EBU R 128"}) {
            QFile f(home->dataFolder() + "/presets/" + name + ".json");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("{\"DB\": \"-23\"}");
        }
        const Run r = cli({"presets"});
        QCOMPARE(r.code, 0);
        const QStringList listed = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(listed.size(), 8);
        QCOMPARE(listed.filter("* ").size(), 1);
        QStringList user = listed.mid(0, 3);
        for (QString &n : user)
            n = n.mid(2);
        user.sort();
        QCOMPARE(user, (QStringList{"Belgium", "EBU R 128", "Netherlands"}));
        QCOMPARE(listed.mid(3),
                 (QStringList{"  EBU R 128 s1  (built-in)", "  ATSC A/85  (built-in)",
                              "  ARIB TR-B32  (built-in)", "  Free TV OP-59  (built-in)",
                              "  France CST-RT-017  (built-in)"}));
    }

    // A clip at -23 LUFS (by ebumeter) with one cycle peaking at -2 dBFS:
    // inside the default preset, but over the French -3 dBTP; a user's own
    // preset of the same name wins over the built-in one.
    void builtinPresetChangesTheVerdict()
    {
        const QString wav = home->root() + "/peak.wav";
        const QString mov = home->root() + "/peak.mov";
        QVERIFY(testclips::ffmpeg({"-y", "-f", "lavfi", "-i",
                                   "aevalsrc=exprs='pow(10,if(between(t,5,5.001),-2,-23)/20)*"
                                   "sin(2*PI*1000*t)':c=stereo:s=48000:d=10",
                                   "-c:a", "pcm_s24le", wav}));
        QVERIFY(testclips::ffmpeg({"-y", "-f", "lavfi", "-i", "color=c=black:s=64x36:r=25:d=10",
                                   "-i", wav, "-map", "0:v", "-map", "1:a", "-c:v", "mpeg2video",
                                   "-c:a", "copy", mov}));
        const double loudness = mediacheck::ebumeterLoudness(wav);
        QVERIFY2(std::abs(loudness + 23) <= 0.1, qPrintable(QString::number(loudness)));

        auto verdict = [&](const QStringList &preset) {
            const Run r = cli(QStringList{"check", "--json"} + preset + QStringList{mov});
            const QJsonObject o = QJsonDocument::fromJson(r.out).object();
            return std::make_pair(o["verdict"].toInt(-1), o["report"].toString());
        };
        QCOMPARE(verdict({}).first, 0);
        QCOMPARE(verdict({"--preset", "ATSC A/85"}).first, 0);
        const auto france = verdict({"--preset", "France CST-RT-017"});
        QCOMPARE(france.first, 3);
        QVERIFY2(france.second.contains("True peak"), qPrintable(france.second));

        QDir().mkpath(home->dataFolder() + "/presets");
        QFile own(home->dataFolder() + "/presets/France CST-RT-017.json");
        QVERIFY(own.open(QIODevice::WriteOnly));
        own.write("{\"DB\": \"-23\", \"TP\": \"-1.0\", \"DIFF\": \"1.0\"}");
        own.close();
        QCOMPARE(verdict({"--preset", "France CST-RT-017"}).first, 0);
    }

    void makeThenCheckPasses()
    {
        QTemporaryDir out;
        const Run made = cli({"make", "--out", out.path(), "--set", "PRODUCT=Choco", "--set",
                              "CLIENT_ID=77", "--no-mp4", testclips::path(Clip::LoudMp4)});
        QVERIFY2(made.code == 0, made.err.constData());
        const QStringList paths = QString::fromUtf8(made.out).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(paths.size(), 2);
        QVERIFY(paths[0].endsWith(".mxf"));
        QVERIFY(paths[1].endsWith(".xml"));
        QVERIFY(QFileInfo(paths[0]).fileName().startsWith("Choco_Mars-Delight_5_1_"));
        QFile xml(paths[1]);
        QVERIFY(xml.open(QIODevice::ReadOnly));
        const QByteArray sidecar = xml.readAll();
        QVERIFY(sidecar.contains("<CLIENT_ID>77</CLIENT_ID>"));
        QVERIFY(sidecar.contains("<TC_IN>00:00:00:00</TC_IN>"));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), 2);
        const Run checked = cli({"check", paths[0]});
        QVERIFY2(checked.code == 0, checked.out.constData());
    }

    // clang-format off
    void makeRefusals_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty title") << QStringList{"--set", "TITLE="} << "Please enter the Title";
        QTest::newRow("bad date") << QStringList{"--set", "DATE=1-1-2000"} << "Date format seems wrong,\nit should be dd-mm-yyyy";
    }
    // clang-format on
    void makeRefusals()
    {
        QFETCH(QStringList, extra);
        QFETCH(QString, message);
        QTemporaryDir out;
        const Run r = cli(QStringList{"make", "--out", out.path()} + extra +
                          QStringList{testclips::path(Clip::ConformMxf)});
        QCOMPARE(r.code, 3);
        QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
        QVERIFY(QDir(out.path()).entryList(QDir::Files).isEmpty());
    }

    void makeNeverOverwritesTheSource()
    {
        QTemporaryDir dir;
        const QString name = QString("Mars_Mars-Delight_5_1_%1_HD.mxf")
                                 .arg(QDate::currentDate().toString("dd-MM-yyyy"));
        const QString source = dir.filePath(name);
        QVERIFY(QFile::copy(testclips::path(Clip::ConformMxf), source));
        const QByteArray before = [&] {
            QFile f(source);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        const Run r = cli({"make", "--out", dir.path(), source});
        QCOMPARE(r.code, 3);
        QVERIFY(r.err.contains("cannot overwrite the source clip"));
        QFile f(source);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    void makeOnAFullDiskFails()
    {
        // The command line may write only 512 bytes to a file, as on a full
        // disk; FFmpeg and FFprobe, behind wrappers that lift the limit, still
        // render and measure, so the sidecar is the write that fails.
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("bin"));
        for (const QString tool : {"ffmpeg", "ffprobe"}) {
            const QString real = QStandardPaths::findExecutable(tool);
            QVERIFY(!real.isEmpty());
            QVERIFY(testenv::writeFileMode(
                dir.filePath("bin/" + tool),
                "#!/bin/sh\nulimit -S -f unlimited\nexec '" + real.toUtf8() + "' \"$@\"\n", 0755));
        }
        QDir().mkpath(dir.filePath("out"));
        const QString xml =
            dir.filePath("out/" + QString("Mars_Mars-Delight_5_1_%1_HD.xml")
                                      .arg(QDate::currentDate().toString("dd-MM-yyyy")));
        const QByteArray old("<the sidecar of an earlier delivery/>\n");
        testenv::writeFile(xml, old);

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", dir.filePath("bin") + ":" + env.value("PATH"));
        p.setProcessEnvironment(env);
        p.start("/bin/sh",
                {"-c", "trap '' XFSZ; ulimit -S -f 1; exec \"$0\" \"$@\"",
                 KESTRUNE_BIN_DIR "/kestrune-cli", "make", "--force", "--json", "--mp4",
                 "--replace", "--out", dir.filePath("out"), testclips::path(Clip::ConformMxf)});
        QVERIFY(p.waitForFinished(600000));
        const QByteArray err = p.readAllStandardError();
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // The output could not be written: its own exit code, so a watch
        // folder tries again rather than failing the clip.
        QVERIFY2(p.exitCode() == 6, err.right(3000).constData());
        QVERIFY2(err.contains("I can't write the XML, nothing was made"), err.constData());
        QCOMPARE(testenv::readFile(xml), old);
        // Nothing was made indeed: no MXF or MP4 beside the old sidecar, and
        // no path of one in the answer.
        QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(xml).fileName()});
        const QJsonObject delivery =
            QJsonDocument::fromJson(p.readAllStandardOutput()).object()["delivery"].toObject();
        QCOMPARE(delivery["output_error"].toString(), QString::fromLocal8Bit(strerror(EFBIG)));
        for (const char *key : {"mxf", "mp4", "xml"})
            QVERIFY2(delivery[key].isNull(), key);
    }

    // A delivery made earlier is the user's work: make refuses to write over
    // it and names its files, unless --replace is given.
    // clang-format off
    void makeReplacesOnlyWhenAsked_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("refused") << false;
        QTest::newRow("with --replace") << true;
    }
    // clang-format on

    void makeReplacesOnlyWhenAsked()
    {
        QFETCH(bool, replace);
        QTemporaryDir out;
        const QString base =
            QString("Mars_Mars-Delight_5_1_%1_HD").arg(QDate::currentDate().toString("dd-MM-yyyy"));
        const QString xml = out.filePath(base + ".xml");
        testenv::writeFile(xml, "the earlier sidecar");
        QStringList args{"make", "--no-mp4", "--json", "--out", out.path()};
        if (replace)
            args << "--replace";
        const Run r = cli(args + QStringList{testclips::path(Clip::ConformMxf)});
        const QString mxf = out.filePath(base + ".mxf");
        if (!replace) {
            QCOMPARE(r.code, 3);
            QVERIFY2(r.err.contains(xml.toUtf8()) && r.err.contains("--replace"),
                     r.err.constData());
            QCOMPARE(testenv::readFile(xml), QByteArray("the earlier sidecar"));
            QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden),
                     QStringList{base + ".xml"});
            return;
        }
        QCOMPARE(r.code, 0);
        QVERIFY(testenv::readFile(xml).contains("<"));
        QCOMPARE(mediacheck::ffprobe(mxf)["format"].toObject()["format_name"].toString(),
                 QString("mxf"));
    }

    // "result" is the verdict over every finding, the one the exit code
    // follows; "verdict" stays the loudness alone, so a clip with picture
    // faults can be loudness-conform and still fail.
    // clang-format off
    void resultOverEveryFinding_data()
    {
        QTest::addColumn<QString>("clip");   // a test clip, or "silent-sound" / "not-media"
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("loudness"); // "verdict"; -1 for null
        QTest::addColumn<QString>("fatal"); // a fatal finding that must be there
        QTest::newRow("clean") << testclips::path(Clip::ConformMxf) << "pass" << 0 << 0 << "";
        QTest::newRow("fixable") << testclips::path(Clip::LoudMp4) << "pass after fixing" << 1 << 1 << "";
        QTest::newRow("fatal loudness") << "silent-sound" << "fail" << 2 << 1 << "Sound is silent";
        QTest::newRow("fatal picture") << testclips::path(Clip::QcFaultsMov) << "fail" << 2 << 1 << "Black picture at the head";
        QTest::newRow("not analysed") << "not-media" << "not analysed" << 3 << -1 << "";
    }
    // clang-format on
    void resultOverEveryFinding()
    {
        QFETCH(QString, clip);
        QFETCH(QString, result);
        QFETCH(int, code);
        QFETCH(int, loudness);
        QFETCH(QString, fatal);
        QTemporaryDir dir;
        if (clip == "silent-sound") {
            clip = dir.filePath("silent-sound.mov");
            QVERIFY(testclips::ffmpeg({"-v", "error", "-f", "lavfi", "-i",
                                       "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                                       "anullsrc=r=48000:cl=stereo", "-t", "5", "-c:v",
                                       "mpeg2video", "-c:a", "pcm_s24le", clip}));
        } else if (clip == "not-media") {
            clip = dir.filePath("not-media.mov");
            testenv::writeFile(clip, "not a video at all\n");
        }
        const Run r = cli({"check", "--json", clip});
        QCOMPARE(r.code, code);
        const QJsonObject o = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(o["result"].toString(), result);
        if (loudness < 0)
            QVERIFY2(o["verdict"].isNull(), r.out.constData());
        else
            QCOMPARE(o["verdict"].toInt(-1), loudness);
        if (!fatal.isEmpty())
            QVERIFY2(strings(o["fatal"]).filter(fatal).size() == 1, r.out.constData());
        // Figures as the text report gives them: no float noise.
        for (const char *key : {"integrated", "lra", "true_peak", "true_peak_corrected"})
            if (o[key].isDouble())
                QVERIFY2(std::abs(o[key].toDouble() * 10 - std::round(o[key].toDouble() * 10)) <
                             1e-9,
                         qPrintable(QString("%1: %2").arg(key).arg(o[key].toDouble(), 0, 'g', 17)));
        // A fatal file-check finding says what to do about it.
        for (const QJsonValue &f : o["qc"].toArray())
            if (f.toObject()["list"].toString() == "fatal")
                QVERIFY2(!f.toObject()["remedy"].toString().isEmpty(), r.out.constData());
        // --help says what the members mean.
        const Run help = cli({"--help"});
        QVERIFY(help.out.contains("result") && help.out.contains("pass after fixing") &&
                help.out.contains("verdict (the loudness alone"));
    }

    // On a terminal make keeps one progress line, each step named and its
    // bar moving with the render, and no FFmpeg command line between.
    void makeProgressOnATerminal()
    {
        if (QStandardPaths::findExecutable("script").isEmpty())
            QSKIP("no script(1) to give make a terminal");
        QTemporaryDir out;
        QStringList args = testcli::detailsGiven(
            {"make", "--mp4", "--out", out.path(), testclips::path(Clip::ConformMxf)});
        for (QString &a : args)
            a = "'" + a + "'";
        QProcess p;
        p.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        p.start("script", {"-qefc", QString(KESTRUNE_BIN_DIR "/kestrune-cli ") + args.join(' '),
                           "/dev/null"});
        QVERIFY(p.waitForFinished(600000));
        const QString shown = QString::fromUtf8(p.readAllStandardOutput());
        QCOMPARE(p.exitCode(), 0);
        static const QRegularExpression bar("(\\d+)% (MXF|preview MP4): rendering at: ");
        QSet<QString> steps;
        int most = 0;
        for (auto it = bar.globalMatch(shown); it.hasNext();) {
            const auto m = it.next();
            steps << m.captured(2);
            if (m.captured(2) == "MXF")
                most = qMax(most, m.captured(1).toInt());
        }
        QVERIFY2(steps.contains("MXF") && steps.contains("preview MP4"), qPrintable(shown));
        QVERIFY2(most >= 90, qPrintable(shown));
        QVERIFY2(!shown.contains("-hide_banner"), qPrintable(shown));
    }

    // make delivers neither a clip that will be rejected nor the first-start
    // example details unless told to: each refusal says what to do instead.
    // clang-format off
    void makeRefusesUnlessForced_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said"); // on standard error
        QTest::newRow("rejected clip") << testclips::path(Clip::QcFaultsMov) << QStringList{"--set", "PRODUCT=Choco"} << 3 << "What to do: Re-edit so that the programme fills the spot";
        QTest::newRow("example details") << testclips::path(Clip::ConformMxf) << QStringList{"--set", "PRODUCT=Choco"} << 3 << "TITLE \"Mars Delight\"";
        QTest::newRow("examples, forced") << testclips::path(Clip::ConformMxf) << QStringList{"--force"} << 0 << "";
        // Delivered as told, and its own check still says it fails.
        QTest::newRow("rejected clip, forced") << testclips::path(Clip::QcFaultsMov) << QStringList{"--force"} << 4 << "does NOT meet the delivery requirements";
    }
    // clang-format on
    void makeRefusesUnlessForced()
    {
        QFETCH(QString, clip);
        QFETCH(QStringList, extra);
        QFETCH(int, code);
        QFETCH(QString, said);
        QTemporaryDir out;
        const Run r = testcli::runAsTyped(QStringList{"make", "--no-mp4", "--out", out.path()} +
                                          extra + QStringList{clip});
        QVERIFY2(r.code == code, r.err.constData());
        const QStringList made = QDir(out.path()).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(r.err.contains(said.toUtf8()), r.err.constData());
        if (code == 3) {
            QVERIFY2(r.err.contains("--force"), r.err.constData());
            QCOMPARE(made, QStringList());
        } else if (code == 0) {
            QCOMPARE(made.filter(QRegularExpression("\\.(mxf|xml)$")).size(), 2);
        }
    }

    // A sidecar that cannot take its name (a folder has it) after the MXF
    // and the MP4 were written and checked: neither stays, and standard
    // output names no file.
    void makeLeavesNothingWhenTheLastFileFails()
    {
        QTemporaryDir out;
        const QString base =
            QString("Mars_Mars-Delight_5_1_%1_HD").arg(QDate::currentDate().toString("dd-MM-yyyy"));
        QVERIFY(QDir().mkpath(out.filePath(base + ".xml")));
        const Run r = cli(
            {"make", "--mp4", "--replace", "--out", out.path(), testclips::path(Clip::ConformMxf)});
        QCOMPARE(r.code, 3);
        QVERIFY2(r.err.contains("could not save it as\n" + out.filePath(base + ".xml").toUtf8()),
                 r.err.constData());
        QVERIFY(r.err.contains("Nothing was made."));
        QVERIFY2(r.out.isEmpty(), r.out.constData());
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList());
    }

    // An output folder on a file system that is full or read-only: the
    // delivery fails with the output's own exit code and the system's words,
    // and leaves no file. A small tmpfs stands for the disk (root only).
    // clang-format off
    void makeOnAFileSystemThatTakesNothing_data()
    {
        QTest::addColumn<QString>("mountOptions");
        QTest::addColumn<int>("error");
        QTest::newRow("full") << "size=256k" << ENOSPC;
        QTest::newRow("read-only") << "ro,size=1m" << EROFS;
    }
    // clang-format on
    void makeOnAFileSystemThatTakesNothing()
    {
        QFETCH(QString, mountOptions);
        QFETCH(int, error);
        QTemporaryDir dir;
        const QString mount = dir.filePath("disk");
        QVERIFY(QDir().mkpath(mount));
        QProcess m;
        m.start("mount", {"-t", "tmpfs", "-o", mountOptions, "tmpfs", mount});
        if (!m.waitForFinished(30000) || m.exitStatus() != QProcess::NormalExit ||
            m.exitCode() != 0)
            QSKIP("cannot mount a small file system here (needs root)");
        const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {mount}); });
        const Run r =
            cli({"make", "--json", "--no-mp4", "--out", mount, testclips::path(Clip::ConformMxf)});
        const QString words = QString::fromLocal8Bit(strerror(error));
        QVERIFY2(r.code == 6, r.err.constData());
        QVERIFY2(r.err.contains(words.toUtf8()), r.err.constData());
        QCOMPARE(QDir(mount).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
        if (error == EROFS)
            return; // refused before anything was analysed: no object
        const QJsonObject delivery = QJsonDocument::fromJson(r.out).object()["delivery"].toObject();
        QCOMPARE(delivery["output_error"].toString(), words);
        QVERIFY(delivery["mxf"].isNull());
    }

    // clang-format off
    void makeWithASidecarThatIsNoFile_data()
    {
        QTest::addColumn<QString>("sidecar"); // given with --sidecar; empty: the one beside
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("FIFO given") << "fifo" << 3 << "it is not a regular file";
        QTest::newRow("endless device given") << "/dev/urandom" << 3 << "it is not a regular file";
        QTest::newRow("FIFO beside the video") << "" << 0 << "";
    }
    // clang-format on
    void makeWithASidecarThatIsNoFile()
    {
        // Refused or passed over at once: no wait for a writer, no read
        // without end.
        QFETCH(QString, sidecar);
        QFETCH(int, code);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString clip = dir.filePath("spot.mxf");
        QVERIFY(QFile::copy(testclips::path(Clip::ConformMxf), clip));
        const QString fifo = dir.filePath(sidecar.isEmpty() ? "spot.xml" : "given.xml");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QDir().mkpath(dir.filePath("out"));
        QStringList args{"make", "--no-mp4", "--out", dir.filePath("out")};
        if (!sidecar.isEmpty())
            args << "--sidecar" << (sidecar == "fifo" ? fifo : sidecar);
        const Run r = cli(args << clip);
        QVERIFY2(r.code == code, r.err.constData());
        QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
        QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files).size(), code == 0 ? 2 : 0);
    }

    // A delivery made with --json: the run and its one JSON object.
    QJsonObject makeJson(const QStringList &extra, const QString &clip, const QString &out,
                         Run *run)
    {
        *run = cli(QStringList{"make", "--json", "--no-mp4", "--out", out} + extra +
                   QStringList{clip});
        const QJsonDocument doc = QJsonDocument::fromJson(run->out);
        return doc.object();
    }

    // The name the template gives a delivery of the 5 s conforming clip today.
    static QString conformBase()
    {
        return QString("Mars_Mars-Delight_5_1_%1_HD")
            .arg(QDate::currentDate().toString("dd-MM-yyyy"));
    }

    // Every file under `root`, relative to it, links included.
    static QStringList filesUnder(const QString &root)
    {
        QStringList out;
        QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(root).relativeFilePath(it.next());
        out.sort();
        return out;
    }

    void makeSourceNamedLikeAPartialSurvives()
    {
        // A source that carries the name renders used to write into.
        QTemporaryDir dir;
        const QString source = dir.filePath(conformBase() + ".partial.mxf");
        QVERIFY(QFile::copy(testclips::path(Clip::ConformMxf), source));
        const QByteArray before = testenv::readFile(source);
        Run r;
        const QJsonObject o = makeJson({}, source, dir.path(), &r);
        QVERIFY2(r.code == 0, r.err.constData());
        QCOMPARE(testenv::readFile(source), before);
        QCOMPARE(filesUnder(dir.path()),
                 (QStringList{conformBase() + ".mxf", conformBase() + ".partial.mxf",
                              conformBase() + ".xml"}));
        QCOMPARE(mediacheck::ffprobe(o["delivery"].toObject()["mxf"].toString())["streams"]
                     .toArray()
                     .size(),
                 9);
    }

    // clang-format off
    void makeRefusesOutputsThatAreInputs_data()
    {
        QTest::addColumn<QString>("planted"); // the output's extension
        QTest::addColumn<QString>("kind");    // "symlink" or "hardlink" to the source, or "extra"
        QTest::addColumn<QString>("message");
        QTest::newRow("sidecar is a link to the source") << "xml" << "symlink" << "I cannot overwrite the source clip:";
        QTest::newRow("preview is a hard link to the source") << "mp4" << "hardlink" << "I cannot overwrite the source clip:";
        QTest::newRow("delivery is a link to the source") << "mxf" << "symlink" << "I cannot overwrite the source clip:";
        QTest::newRow("sidecar is an extra file") << "xml" << "extra" << "I cannot overwrite the extra file:";
    }
    // clang-format on
    void makeRefusesOutputsThatAreInputs()
    {
        QFETCH(QString, planted);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString source = dir.filePath("in/spot.mxf");
        QVERIFY(QDir().mkpath(dir.filePath("in")));
        QVERIFY(QDir().mkpath(dir.filePath("out")));
        QVERIFY(QFile::copy(testclips::path(Clip::ConformMxf), source));
        const QByteArray before = testenv::readFile(source);
        const QString output = dir.filePath("out/" + conformBase() + "." + planted);
        QStringList extra{"--mp4"};
        if (kind == "symlink") {
            QVERIFY(QFile::link(source, output));
        } else if (kind == "hardlink") {
            QCOMPARE(::link(QFile::encodeName(source).constData(),
                            QFile::encodeName(output).constData()),
                     0);
        } else {
            testenv::writeFile(output, "<notes/>");
            extra << "--set"
                  << "ADDITIONAL_FILE_001=" + output;
        }
        const QStringList planted0 = filesUnder(dir.path());
        const Run r =
            cli(QStringList{"make", "--out", dir.filePath("out")} + extra + QStringList{source});
        QCOMPARE(r.code, 3);
        QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
        QVERIFY2(r.err.contains(output.toUtf8()), r.err.constData());
        QCOMPARE(testenv::readFile(source), before);
        QCOMPARE(filesUnder(dir.path()), planted0);
        if (kind == "extra")
            QCOMPARE(testenv::readFile(output), QByteArray("<notes/>"));
    }

    void makeNeverFollowsAPlantedPartial()
    {
        // A link at the name renders used to write into leads to the source.
        QTemporaryDir dir;
        const QString source = dir.filePath("in/spot.mxf");
        QVERIFY(QDir().mkpath(dir.filePath("in")));
        QVERIFY(QDir().mkpath(dir.filePath("out")));
        QVERIFY(QFile::copy(testclips::path(Clip::ConformMxf), source));
        const QByteArray md5 =
            QCryptographicHash::hash(testenv::readFile(source), QCryptographicHash::Md5);
        const QString planted = dir.filePath("out/" + conformBase() + ".partial.mxf");
        QVERIFY(QFile::link(source, planted));
        Run r;
        const QJsonObject o = makeJson({}, source, dir.filePath("out"), &r);
        QVERIFY2(r.code == 0, r.err.constData());
        QCOMPARE(QCryptographicHash::hash(testenv::readFile(source), QCryptographicHash::Md5), md5);
        QCOMPARE(QFileInfo(planted).symLinkTarget(), source);
        const QString mxf = o["delivery"].toObject()["mxf"].toString();
        QCOMPARE(mxf, dir.filePath("out/" + conformBase() + ".mxf"));
        QVERIFY(!QFileInfo(mxf).isSymLink());
        QCOMPARE(mediacheck::ffprobe(mxf)["streams"].toArray().size(), 9);
        QCOMPARE(filesUnder(dir.filePath("out")),
                 (QStringList{conformBase() + ".mxf", conformBase() + ".partial.mxf",
                              conformBase() + ".xml"}));
    }

    // clang-format off
    void makeWithHostileSidecarStaysInTheFolder_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value"); // "@" stands for the test's folder
        QTest::addColumn<QString>("part");  // what the field gives the name; empty: not looked at
        QTest::newRow("up a folder") << "PRODUCT" << "../x" << "x";
        QTest::newRow("absolute path") << "PRODUCT" << "@/elsewhere/x" << "";
        QTest::newRow("dots and separators in the title") << "TITLE" << "/../../elsewhere/y" << "elsewherey";
    }
    // clang-format on
    void makeWithHostileSidecarStaysInTheFolder()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, part);
        QTemporaryDir dir;
        value.replace("@", dir.path());
        QVERIFY(QDir().mkpath(dir.filePath("in")));
        QVERIFY(QDir().mkpath(dir.filePath("a/out")));
        QVERIFY(QDir().mkpath(dir.filePath("elsewhere")));
        const QString source = dir.filePath("in/spot.mxf");
        QVERIFY(QFile::copy(testclips::path(Clip::ConformMxf), source));
        // The sidecar beside the video is read without being asked for.
        testenv::writeFile(dir.filePath("in/spot.xml"),
                           "<COMMERCIAL_DETAILS><" + field.toUtf8() + ">" + value.toUtf8() + "</" +
                               field.toUtf8() + "></COMMERCIAL_DETAILS>");
        const QString out = dir.filePath("a/out");
        const Run r = cli({"make", "--json", "--mp4", "--out", out, source});
        QVERIFY2(r.code == 0, r.err.constData());
        const QJsonObject d = QJsonDocument::fromJson(r.out).object()["delivery"].toObject();
        for (const char *key : {"mxf", "mp4", "xml"}) {
            QVERIFY2(d[key].isString(), key);
            QCOMPARE(QFileInfo(d[key].toString()).absolutePath(), out);
        }
        const QString name = QFileInfo(d["mxf"].toString()).completeBaseName();
        if (field == "PRODUCT" && !part.isEmpty())
            QVERIFY2(name.startsWith(part + "_Mars-Delight_5_1_"), qPrintable(name));
        if (field == "TITLE")
            QVERIFY2(name.startsWith("Mars_" + part + "_5_1_"), qPrintable(name));
        // Nothing anywhere but the two given files and the delivery.
        QCOMPARE(filesUnder(dir.path()),
                 (QStringList{"a/out/" + name + ".mp4", "a/out/" + name + ".mxf",
                              "a/out/" + name + ".xml", "in/spot.mxf", "in/spot.xml"}));
        // The sidecar keeps the value as it was given.
        QVERIFY(testenv::readFile(d["xml"].toString()).contains(value.toUtf8()));
    }

    // clang-format off
    void makeLimitsPeaks_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("limited");
        QTest::newRow("limit (default)") << QStringList{} << 0 << true;
        QTest::newRow("keep: plain gain clips") << QStringList{"--peaks", "keep"} << 4 << false;
    }
    // clang-format on
    void makeLimitsPeaks()
    {
        // A quiet spot with one loud transient needs +6.6 dB, which would
        // push its true peak to about +5 dBTP.
        QFETCH(QStringList, extra);
        QFETCH(int, code);
        QFETCH(bool, limited);
        QTemporaryDir out;
        Run r;
        const QJsonObject o = makeJson(extra, testclips::path(Clip::SlamMov), out.path(), &r);
        QVERIFY2(r.code == code, r.err.constData());
        const QJsonObject d = o["delivery"].toObject();
        // A delivery that failed its check is only kept aside, for a look.
        QCOMPARE(d["mxf"].isString(), code == 0);
        const QString mxf = d[code == 0 ? "mxf" : "rejected"].toString();
        QVERIFY2(QFile::exists(mxf), r.out.constData());
        QCOMPARE(d["passed"].toBool(), code == 0);
        QCOMPARE(d["peaks_limited"].toDouble() > 1.0, limited);
        QCOMPARE(d["verified"].toObject()["streams"].toInt(), 9);
        const double truePeak = mediacheck::truePeakOf(mxf, "[0:1][0:2]amerge=inputs=2,");
        const double loudness = mediacheck::ebumeterPairLoudness(mxf);
        if (limited) {
            QVERIFY2(truePeak <= -1.0, qPrintable(QString::number(truePeak)));
            QVERIFY2(qAbs(loudness + 23.0) <= 0.3, qPrintable(QString::number(loudness)));
            QVERIFY(d["failures"].toArray().isEmpty());
            QVERIFY(r.err.contains("Peaks were limited by up to"));
            QVERIFY(d["xml"].isString());
        } else {
            // What plain gain gives: clipped, and the check says so.
            QVERIFY2(truePeak > -1.0, qPrintable(QString::number(truePeak)));
            QVERIFY(strings(d["failures"]).filter("True peak is").size() == 1);
            QVERIFY(d["xml"].isNull());
        }
        QCOMPARE(QDir(out.path()).entryList(QDir::Files).filter(".partial").size(), 0);
    }

    // clang-format off
    void makeLowLoudness_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<double>("expected");
        QTest::addColumn<QByteArray>("flag");
        QTest::newRow("switched on by the checks: never raised") << QStringList{} << -38.1 << QByteArray("TRUE");
        QTest::newRow("switched off by the user: full correction") << QStringList{"--set", "LOW_LOUDNESS_LEVEL=FALSE"} << -23.0 << QByteArray("FALSE");
    }
    // clang-format on
    void makeLowLoudness()
    {
        QFETCH(QStringList, extra);
        QFETCH(double, expected);
        QFETCH(QByteArray, flag);
        QTemporaryDir out;
        Run r;
        const QJsonObject o = makeJson(extra, testclips::path(Clip::QuietMov), out.path(), &r);
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY(o["low_loudness"].toBool());
        const QString mxf = o["delivery"].toObject()["mxf"].toString();
        const double loudness = mediacheck::ebumeterPairLoudness(mxf);
        QVERIFY2(qAbs(loudness - expected) <= 0.3, qPrintable(QString::number(loudness)));
        QFile xml(o["delivery"].toObject()["xml"].toString());
        QVERIFY(xml.open(QIODevice::ReadOnly));
        QVERIFY(xml.readAll().contains("<LOW_LOUDNESS_LEVEL>" + flag + "</LOW_LOUDNESS_LEVEL>"));
    }

    void makeRefusesLoudnessThatLivesInPeaks()
    {
        QTemporaryDir out;
        Run r;
        const QJsonObject o = makeJson({}, testclips::path(Clip::ClicksMov), out.path(), &r);
        QCOMPARE(r.code, 3);
        QVERIFY2(r.err.contains("its loudness lives in its peaks"), r.err.constData());
        QCOMPARE(o["delivery"].toObject()["passed"].toBool(), false);
        QVERIFY(QDir(out.path()).entryList(QDir::Files).isEmpty());
    }

    void makeCopyRestartsGopTimecodes()
    {
        // The video is copied; its GOP headers said 10:00:00:00.
        const QString source = testclips::path(Clip::Tc10HdMxf);
        QCOMPARE(mediacheck::mediaInfoTrack(source, "Video")["TimeCode_FirstFrame"].toString(),
                 QString("10:00:00:00"));
        QTemporaryDir out;
        Run r;
        const QJsonObject o = makeJson({}, source, out.path(), &r);
        QVERIFY2(r.code == 0, r.err.constData());
        const QString mxf = o["delivery"].toObject()["mxf"].toString();
        QCOMPARE(mediacheck::mediaInfoTrack(mxf, "Video")["TimeCode_FirstFrame"].toString(),
                 QString("00:00:00:00"));
        QCOMPARE(mediacheck::mediaInfoTrack(mxf, "Other")["TimeCode_FirstFrame"].toString(),
                 QString("00:00:00:00"));
        const QStringList gops = mediacheck::gopTimecodes(mxf);
        QVERIFY(gops.size() > 1);
        QCOMPARE(gops.first(), QString("00:00:00:00"));
        QVERIFY(!gops.join(' ').contains("10:00"));
    }

    // Runs kestrune-cli through the shell, which can hand it bytes QProcess
    // cannot and set limits for it and its children; meanwhile every entry
    // that appears under the temporary folder is noted.
    Run shellRun(const QString &script, const QStringList &args, QStringList *seen)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LC_ALL", "C.UTF-8");
        p.setProcessEnvironment(env);
        QEventLoop loop;
        QTimer watch;
        connect(&watch, &QTimer::timeout, &loop, [&]() {
            QDirIterator it(QDir::tempPath(),
                            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString entry = it.next();
                if (!seen->contains(entry))
                    seen->append(entry);
            }
        });
        connect(&p, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                &QEventLoop::quit);
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        watch.start(5);
        p.start("/bin/sh",
                QStringList{"-c", script, QStringLiteral(KESTRUNE_BIN_DIR "/kestrune-cli")} + args);
        loop.exec();
        watch.stop();
        Run r;
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

    // The check measures without writing the mix: under a file-size limit
    // far below the WAV's size (1.4 MB) it still measures, nothing appears
    // in the temporary folder, and the figures are ebumeter's.
    void checkWritesNoWav()
    {
        const QString clip = testclips::path(Clip::ConformMxf);
        QStringList seen;
        const Run r =
            shellRun("trap '' XFSZ; ulimit -f 128; exec \"$0\" check --json \"$1\"", {clip}, &seen);
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join('\n')));
        QVERIFY(
            QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        QVERIFY(!r.err.contains(".wav"));
        const QJsonObject o = QJsonDocument::fromJson(r.out).object();
        const double expected = mediacheck::ebumeterPairLoudness(clip);
        QVERIFY2(
            qAbs(o["integrated"].toDouble() - expected) <= 0.2,
            qPrintable(QString("%1 against %2").arg(o["integrated"].toDouble()).arg(expected)));
    }

    // A clip whose name holds a byte that is not UTF-8 is measured, not
    // reported missing; the link that carried its name is gone afterwards.
    void fileNameThatIsNotUtf8()
    {
        // Outside the temporary folder, which must end up empty.
        const QDir dir(home->root() + "/clips");
        QVERIFY(dir.mkpath("."));
        const QByteArray raw = QFile::encodeName(dir.path()) + "/Acme_\xff_spot.mxf";
        // Qt cannot remove such a name; it goes by its bytes whatever happens.
        const std::unique_ptr<const char, void (*)(const char *)> removeRaw(
            raw.constData(), [](const char *name) { std::remove(name); });
        const QByteArray bytes = testenv::readFile(testclips::path(Clip::ConformMxf));
        QVERIFY(!bytes.isEmpty());
        FILE *f = std::fopen(raw.constData(), "wb");
        QVERIFY(f);
        QCOMPARE(std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f), size_t(bytes.size()));
        QCOMPARE(std::fclose(f), 0);
        QStringList seen;
        const Run r =
            shellRun("exec \"$0\" check --json \"$(printf '%s/Acme_\\377_spot.mxf' \"$1\")\"",
                     {dir.path()}, &seen);
        QVERIFY2(r.code == 0, r.err.constData());
        const QJsonObject o = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(o["file"].toString(), QFile::decodeName(raw));
        const double expected = mediacheck::ebumeterPairLoudness(testclips::path(Clip::ConformMxf));
        QVERIFY2(
            qAbs(o["integrated"].toDouble() - expected) <= 0.2,
            qPrintable(QString("%1 against %2").arg(o["integrated"].toDouble()).arg(expected)));
        // The link lived in a private folder, and went with it.
        QVERIFY(!seen.filter("/names/").isEmpty());
        QVERIFY(
            QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }

    // No private folder can be made: the user is told why and what to do.
    void unusableTemporaryFolderIsSaid()
    {
        const QDir dir(home->root() + "/clips");
        QVERIFY(dir.mkpath("."));
        const QByteArray raw = QFile::encodeName(dir.path()) + "/Acme_\xff_spot.mxf";
        const std::unique_ptr<const char, void (*)(const char *)> removeRaw(
            raw.constData(), [](const char *name) { std::remove(name); });
        FILE *f = std::fopen(raw.constData(), "wb");
        QVERIFY(f);
        std::fclose(f);
        const QString notAFolder = dir.filePath("plain-file");
        testenv::writeFile(notAFolder, "x");
        QStringList seen;
        const Run r = shellRun(
            "TMPDIR=\"$2\" exec \"$0\" check \"$(printf '%s/Acme_\\377_spot.mxf' \"$1\")\"",
            {dir.path(), notAFolder}, &seen);
        QCOMPARE(r.code, 3);
        QVERIFY2(r.err.contains("cannot make its temporary folder in " + notAFolder.toUtf8()),
                 r.err.constData());
        QVERIFY2(r.err.contains("TMPDIR"), r.err.constData());
    }

    void sameVerdictAsTheWindow()
    {
        // The window, with its log export switched on, and the command line on
        // the same clip give the same report and the same lists.
        QTemporaryDir dir;
        const QString clip = dir.filePath("loud.mp4");
        QVERIFY(QFile::copy(testclips::path(Clip::LoudMp4), clip));
        const Run r = cli({"check", "--json", clip});
        const QJsonObject o = QJsonDocument::fromJson(r.out).object();

        AppContext ctx(testenv::resourceDir());
        ScriptedDialogs dialogs;
        Mywindow w(ctx, &dialogs);
        w.prefs[prefs::key::ExportLocators] = true;
        w.prefs[prefs::key::ExportTxt] = true;
        QSignalSpy done(&w, &Mywindow::loadFinished);
        w.loadvideo(clip);
        QVERIFY(done.wait(120000));
        QFile log(dir.filePath("loud_Logfile.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(log.readAll()), o["report"].toString());
        QFile markers(dir.filePath("loud_Markers.txt"));
        QVERIFY(markers.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(markers.readAll()), o["markers"].toString());
        QCOMPARE(w.problems.fatalError, strings(o["fatal"]));
        QCOMPARE(w.problems.minorError, strings(o["minor"]));
        QCOMPARE(w.problems.mediumError, strings(o["medium"]));
    }
};

QTEST_MAIN(TestCli)
#include "test_cli.moc"
