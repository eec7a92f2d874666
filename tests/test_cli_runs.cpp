// kestrune-cli against tools that cannot be trusted and against being
// stopped: stub programs that hang, flood or lie, a truncated real MXF, and
// signals during a real render. Everything is judged from outside: exit
// codes, messages, the processes left in /proc and the files left on disk.
#include "cli_process.h"
#include "media_check.h"
#include "prefs/prefs.h"
#include "test_clips.h"
#include "test_env.h"

#include <QDate>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/types.h>

using testclips::Clip;

using testenv::childrenOf;
using testenv::waitUntil;

namespace {

using testcli::Run;

QByteArray commandLineOf(qint64 pid)
{
    QByteArray cmd = testenv::readFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
    cmd.replace('\0', ' ');
    return cmd;
}

// Running, and not a zombie waiting to be reaped.
bool alive(qint64 pid)
{
    const QByteArray stat = testenv::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const int close = stat.lastIndexOf(')');
    return close >= 0 && stat.size() > close + 2 && stat.at(close + 2) != 'Z';
}

// The child of `parent` whose command line holds `needle`; 0 when none.
qint64 childWith(qint64 parent, const QByteArray &needle)
{
    for (qint64 child : childrenOf(parent))
        if (commandLineOf(child).contains(needle))
            return child;
    return 0;
}

// Starts the command line with `args`, in this test's environment.
bool startCli(QProcess &p, const QStringList &args)
{
    p.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    p.start(QStringLiteral(KESTRUNE_BIN_DIR "/kestrune-cli"), args);
    return p.waitForStarted(30000);
}

// Every file (not folder) below `folder`.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// Ids of the live processes whose command line holds `needle`.
QList<qint64> processesWith(const QByteArray &needle)
{
    QList<qint64> found;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && alive(pid) && commandLineOf(pid).contains(needle))
            found << pid;
    }
    return found;
}

} // namespace

class TestCliRuns : public QObject
{
    Q_OBJECT

    std::unique_ptr<testenv::TempHome> home;
    QString realFfmpeg;
    QString realFfprobe;

    QString tmpFolder() const { return home->root() + "/tmp"; }

    // The preferences point at these tools.
    void useTools(const QString &ffmpeg, const QString &ffprobe)
    {
        testenv::writeFile(home->dataFolder() + "/preferences.json",
                           "{\"version\": \"" + QByteArray(Prefs::kVersion) + "\", \"FFmpeg\": \"" +
                               ffmpeg.toUtf8() + "\", \"FFprobe\": \"" + ffprobe.toUtf8() + "\"}");
    }

    QString stub(const QString &name, const QByteArray &body)
    {
        const QString path = home->root() + "/stubs/" + name;
        QDir().mkpath(home->root() + "/stubs");
        if (!testenv::writeFileMode(path, "#!/bin/sh\n" + body + "\n", 0755))
            return QString();
        return path;
    }

    Run cli(const QStringList &args) { return testcli::run(args); }

private slots:
    void initTestCase()
    {
        realFfmpeg = QStandardPaths::findExecutable("ffmpeg");
        realFfprobe = QStandardPaths::findExecutable("ffprobe");
        QVERIFY(!realFfmpeg.isEmpty() && !realFfprobe.isEmpty());
        for (Clip c : {Clip::ConformMxf, Clip::LongMov})
            testclips::path(c);
    }
    void init() { home = std::make_unique<testenv::TempHome>(); }
    void cleanup() { home.reset(); }

    // The self-test on the real FFmpeg: every must-pass case of the meter
    // passes, the limits of the meter are named but do not fail the run.
    // The expected figures are the EBU test documents', not the program's.
    void selftestPasses()
    {
        useTools(realFfmpeg, realFfprobe);
        const Run r = cli({"selftest"});
        const QString out = QString::fromUtf8(r.out);
        QVERIFY2(r.code == 0, qPrintable(out + QString::fromUtf8(r.err)));
        QVERIFY(out.contains("all cases pass"));
        QVERIFY(!out.contains("FAIL"));
        QMap<QString, QStringList> rows;
        for (const QString &line : out.split('\n')) {
            const QStringList cols = line.split(QRegularExpression("\\s{2,}"));
            if (cols.size() >= 6)
                rows[cols.first()] = cols;
        }
        // clang-format off
        struct Case { const char *id; double expected; double tolerance; };
        const QList<Case> mustPass{
            {"3341-1 I", -23, 0.1}, {"3341-1 M", -23, 0.1}, {"3341-1 S", -23, 0.1},
            {"3341-2 I", -33, 0.1}, {"3341-2 M", -33, 0.1}, {"3341-2 S", -33, 0.1},
            {"3341-3", -23, 0.1}, {"3341-4", -23, 0.1}, {"3341-5", -23, 0.1},
            {"3341-9", -23, 0.1}, {"3341-12", -23, 0.1},
            {"3341-17", -6, 0.4}, {"3341-18", -6, 0.4},
            {"3342-1", 10, 1}, {"3342-2", 5, 1}, {"3342-3", 20, 1}, {"3342-4", 15, 1}};
        // clang-format on
        for (const Case &c : mustPass) {
            QVERIFY2(rows.contains(c.id), c.id);
            const QStringList cols = rows[c.id];
            QCOMPARE(cols.last(), QString("pass"));
            QCOMPARE(cols.at(2).toDouble(), c.expected);
            QVERIFY2(std::abs(cols.at(3).toDouble() - c.expected) <= c.tolerance + 1e-9,
                     qPrintable(cols.join(" | ")));
        }
        // The 100-ms grid misses part of an off-grid burst: shown, not failed.
        QVERIFY(rows.contains("max M"));
        QCOMPARE(rows["max M"].last(), QString("known limitation"));
        QVERIFY(out.contains("known limitations of this meter"));
    }

    // Without a usable FFmpeg no case can pass: exit 1, every case listed.
    void selftestWithoutFfmpegFails()
    {
        useTools(home->root() + "/no-ffmpeg", realFfprobe);
        const Run r = cli({"selftest"});
        QCOMPARE(r.code, 1);
        const QString out = QString::fromUtf8(r.out);
        QVERIFY(out.contains("failed:"));
        QVERIFY(out.contains("3341-1 I: FFmpeg could not make the signal"));
        QVERIFY(out.contains("3342-4: FFmpeg could not make the signal"));
    }

    // Stopped while FFmpeg makes a test signal that takes its time: the wait
    // ends at once, the FFmpeg is ended and its partial file removed.
    // clang-format off
    void stoppedWhileTheSelftestMakesASignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    // clang-format on
    void stoppedWhileTheSelftestMakesASignal()
    {
        QFETCH(int, signal);
        const QString ffmpeg =
            stub("ffmpeg", "case \"$*\" in *aevalsrc*) exec sleep 300;; esac\nexec '" +
                               realFfmpeg.toUtf8() + "' \"$@\"");
        useTools(ffmpeg, realFfprobe);
        QProcess p;
        QVERIFY(startCli(p, {"selftest"}));
        const qint64 cli = p.processId();
        qint64 maker = 0;
        QVERIFY2(waitUntil(
                     [&] {
                         maker = childWith(cli, "sleep");
                         return maker != 0 || p.state() != QProcess::Running;
                     },
                     60000),
                 p.readAllStandardError().constData());
        QVERIFY2(maker != 0, p.readAllStandardError().constData());
        QCOMPARE(::kill(pid_t(cli), signal), 0);
        // Well before the signal's own time limit (two minutes).
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 128 + signal);
        QVERIFY(p.readAllStandardOutput().isEmpty());
        QVERIFY(waitUntil([&] { return !alive(maker); }, 10000));
        QCOMPARE(filesBelow(tmpFolder()), QStringList());
    }

    // Stopped while the loudness and the picture are checked side by side:
    // both FFmpeg runs end, and neither a report nor a temporary file is
    // left behind.
    // clang-format off
    void stoppedDuringTheParallelChecks_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    // clang-format on
    void stoppedDuringTheParallelChecks()
    {
        QFETCH(int, signal);
        useTools(realFfmpeg, realFfprobe);
        QTemporaryDir reports;
        QProcess p;
        QVERIFY(
            startCli(p, {"check", "--report-dir", reports.path(), testclips::path(Clip::LongMov)}));
        const qint64 cli = p.processId();
        qint64 meter = 0, picture = 0;
        QVERIFY2(waitUntil(
                     [&] {
                         meter = childWith(cli, "ebur128");
                         picture = childWith(cli, "idet");
                         return (meter && picture) || p.state() != QProcess::Running;
                     },
                     60000),
                 p.readAllStandardError().constData());
        QVERIFY2(meter && picture, p.readAllStandardError().constData());
        QCOMPARE(::kill(pid_t(cli), signal), 0);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 128 + signal);
        QVERIFY(waitUntil([&] { return !alive(meter) && !alive(picture); }, 10000));
        QCOMPARE(filesBelow(reports.path()), QStringList());
        QCOMPARE(filesBelow(tmpFolder()), QStringList());
    }

    // A meter that prints impossible figures fails the measurement: a
    // message, a non-zero exit and nothing delivered.
    // clang-format off
    void absurdMeterFigures_data()
    {
        QTest::addColumn<QByteArray>("sed");
        QTest::addColumn<QString>("message");
        QTest::newRow("integrated 1e308") << QByteArray("s/^\\(  *I: *\\)-[0-9.]*/\\11e308/") << "impossible integrated loudness of 1e308";
        QTest::newRow("range 1e308") << QByteArray("s/^\\(  *LRA: *\\)[0-9.]*/\\11e308/") << "impossible loudness range of 1e308";
        QTest::newRow("true peak 1e308") << QByteArray("s/^\\(  *Peak: *\\)-[0-9.]*/\\11e308/") << "impossible true peak of 1e308";
    }
    // clang-format on
    void absurdMeterFigures()
    {
        QFETCH(QByteArray, sed);
        QFETCH(QString, message);
        // The real FFmpeg, its summary rewritten on the way out.
        const QString ffmpeg =
            stub("ffmpeg", "'" + realFfmpeg.toUtf8() + "' \"$@\" 2>&1 | sed -e '" + sed + "'");
        useTools(ffmpeg, realFfprobe);
        const Run checked = cli({"check", testclips::path(Clip::ConformMxf)});
        QCOMPARE(checked.code, 3);
        QVERIFY2(checked.err.contains("ERROR scanning file: FFmpeg's loudness meter gave an " +
                                      message.toUtf8()),
                 checked.err.constData());
        QTemporaryDir out;
        const Run made =
            cli({"make", "--no-mp4", "--out", out.path(), testclips::path(Clip::ConformMxf)});
        QCOMPARE(made.code, 3);
        QVERIFY2(made.err.contains(message.toUtf8()), made.err.constData());
        QCOMPARE(filesBelow(out.path()), QStringList());
    }

    // A probe that never answers or floods, a meter that floods without line
    // ends: each ends the run with a message and a non-zero exit.
    // clang-format off
    void hangingAndFloodingTools_data()
    {
        QTest::addColumn<QByteArray>("ffprobeBody");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("atMostMs");
        QTest::newRow("probe never answers") << QByteArray("exec sleep 1000") << "ffprobe did not finish within 30 s" << 60000;
        QTest::newRow("probe floods without line ends") << QByteArray("yes | tr -d '\\n'") << "ffprobe printed more than 16 MB" << 60000;
    }
    // clang-format on
    void hangingAndFloodingTools()
    {
        QFETCH(QByteArray, ffprobeBody);
        QFETCH(QString, message);
        QFETCH(int, atMostMs);
        useTools(realFfmpeg, stub("ffprobe", ffprobeBody));
        const Run r = cli({"check", testclips::path(Clip::ConformMxf)});
        QCOMPARE(r.code, 3);
        QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
        QVERIFY(r.ms < atMostMs);
    }

    // Preferences or a preset nested a hundred thousand levels deep, well
    // under the size limit: the command still runs, and the message names
    // the file as for any other broken one.
    // clang-format off
    void deeplyNestedSettings_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("preferences") << "preferences.json" << QStringList{"presets"} << 0 << "could not read %1 (it nests arrays or objects deeper than 64 levels); using the defaults";
        QTest::newRow("preset") << "presets/Deep.json" << QStringList{"check", "--preset", "Deep", "a.mov"} << 64 << "no usable preset named Deep (%1: it nests arrays or objects deeper than 64 levels)";
    }
    // clang-format on
    void deeplyNestedSettings()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        useTools(realFfmpeg, realFfprobe);
        const QString path = home->dataFolder() + "/" + file;
        const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
        testenv::writeFile(path, file.startsWith("presets")
                                     ? "{\"DB\": -23, \"TM\": " + deep + "}"
                                     : "{\"version\": \"" + QByteArray(Prefs::kVersion) +
                                           "\", \"clip\": " + deep + "}");
        const Run r = cli(args);
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.contains(message.arg(path).toUtf8()), r.err.constData());
    }

    // The head of a real 10-second MXF still declares 10 seconds: the check
    // and the delivery refuse it as truncated instead of delivering the
    // little sound there is.
    void truncatedMxfIsRefused()
    {
        useTools(realFfmpeg, realFfprobe);
        QTemporaryDir dir;
        const QString whole = dir.filePath("whole.mxf");
        QVERIFY(testclips::ffmpeg({"-f",
                                   "lavfi",
                                   "-i",
                                   "testsrc=size=1920x1080:rate=25",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "sine=frequency=1000:sample_rate=48000",
                                   "-t",
                                   "10",
                                   "-filter_complex",
                                   "[1:a]volume=-4.9dB,asplit=2[a0][a1]",
                                   "-map",
                                   "0:v",
                                   "-map",
                                   "[a0]",
                                   "-map",
                                   "[a1]",
                                   "-c:v",
                                   "mpeg2video",
                                   "-pix_fmt",
                                   "yuv422p",
                                   "-b:v",
                                   "8M",
                                   "-flags",
                                   "+ildct+ilme",
                                   "-top",
                                   "1",
                                   "-vf",
                                   "setfield=tff",
                                   "-c:a",
                                   "pcm_s24le",
                                   "-timecode",
                                   "00:00:00:00",
                                   "-f",
                                   "mxf",
                                   whole}));
        QFile in(whole);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QString head = dir.filePath("head.mxf");
        testenv::writeFile(head, in.read(3 * 1024 * 1024));

        // Independent view of the head: the container still says 10 s.
        QProcess probe;
        probe.start(realFfprobe,
                    {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", head});
        QVERIFY(probe.waitForFinished(60000));
        QVERIFY2(probe.readAllStandardOutput().trimmed().toDouble() >= 9.9,
                 "the head lost its length");

        const Run checked = cli({"check", head});
        QCOMPARE(checked.code, 3);
        QVERIFY2(checked.err.contains("the file is truncated or damaged"), checked.err.constData());
        QVERIFY2(checked.err.contains("says it lasts 10 s"), checked.err.constData());

        QTemporaryDir out;
        const Run made = cli({"make", "--no-mp4", "--out", out.path(), head});
        QCOMPARE(made.code, 3);
        QVERIFY2(made.err.contains("the file is truncated or damaged"), made.err.constData());
        QCOMPARE(filesBelow(out.path()), QStringList());

        // The whole file still goes through.
        const Run good = cli({"check", whole});
        QVERIFY2(good.code != 3, good.err.constData());
    }

    // An FFmpeg without one of the audio checks' filters: the loudness is
    // measured again without them, and the command shown is that run's too.
    void checksFallBackAndTheNewCommandIsShown()
    {
        const QString ffmpeg =
            stub("ffmpeg", "case \"$*\" in *aphasemeter*) echo \"No such filter: "
                           "'aphasemeter'\" >&2; exit 1;; esac\nexec '" +
                               realFfmpeg.toUtf8() + "' \"$@\"");
        useTools(ffmpeg, realFfprobe);
        // Without --verbose the command lines stay out of the progress.
        const Run quiet = cli({"check", testclips::path(Clip::ConformMxf)});
        QVERIFY2(quiet.code != 3, quiet.err.constData());
        QVERIFY2(!quiet.err.contains("ebur128=peak=true"), quiet.err.constData());
        const Run checked = cli({"check", "--verbose", testclips::path(Clip::ConformMxf)});
        QVERIFY2(checked.code != 3, checked.err.constData());
        QStringList meters;
        for (const QByteArray &line : checked.err.split('\n'))
            if (line.contains("ebur128=peak=true"))
                meters << QString::fromUtf8(line);
        QCOMPARE(meters.size(), 2);
        QVERIFY(meters.first().contains("aphasemeter"));
        QVERIFY2(!meters.last().contains("aphasemeter"), qPrintable(meters.last()));
    }

    // An FFmpeg that floods past the clip's end, dies of a signal or prints
    // raw bytes, during the measurement or the picture checks. The
    // measurement's fault fails the check with the reason; the picture's
    // leaves the loudness standing and says why in qc_checks. A signal is
    // named as one, and the tool's words arrive without control characters.
    // clang-format off
    void untrustedToolRuns_data()
    {
        QTest::addColumn<QByteArray>("marker"); // the run the stub takes over
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");   // on standard error, or the picture's state
        const QByteArray raw = "/usr/bin/printf 'bad\\001\\033[2Jthing\\000here\\n'";
        const QString words = " (bad??[2Jthing?here)";
        QTest::newRow("meter past the clip's end") << QByteArray("ebur128") << QByteArray("exec awk 'BEGIN { for (i = 1; ; i++) printf \"[Parsed_ebur128_0 @ 0x1] t: %.1f TARGET:-23 LUFS M: -23.0 S: -23.0 I: -23.0 LUFS LRA: 0.0 LU FTPK: -3.0 -3.0 dBFS TPK: -3.0 -3.0 dBFS\\n\", i / 10 }'") << "ERROR scanning file: FFmpeg's output went on past the clip's end (15.6 s of a 5 s clip)";
        QTest::newRow("picture frames past the clip's end") << QByteArray("freezedetect") << QByteArray("exec awk 'BEGIN { for (i = 0; ; i++) printf \"[metadata@YMIN @ 0x1] frame:%d pts:%d pts_time:%.2f\\n[metadata@YMIN @ 0x1] lavfi.signalstats.YMIN=16\\n\", i, i, i / 25 > \"/dev/stderr\" }'") << "the picture could not be checked: FFmpeg's output went on past the clip's end (15.52 s of a 5 s clip)";
        QTest::newRow("meter killed") << QByteArray("ebur128") << raw + "; kill -9 $$" << "ERROR scanning file: FFmpeg ended by signal 9 (killed)" + words;
        QTest::newRow("meter fails with raw bytes") << QByteArray("ebur128") << raw + "; exit 1" << "ERROR scanning file: FFmpeg ended with exit code 1" + words;
        // The picture checks read FFmpeg's words on standard error (standard
        // output carries the grid), as FFmpeg prints them.
        QTest::newRow("picture checks killed") << QByteArray("freezedetect") << raw + " >&2; kill -9 $$" << "the picture could not be checked: FFmpeg ended by signal 9 (killed)" + words;
    }
    // clang-format on
    void untrustedToolRuns()
    {
        QFETCH(QByteArray, marker);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        useTools(stub("ffmpeg", "case \"$*\" in *" + marker + "*) " + body + ";; esac\nexec '" +
                                    realFfmpeg.toUtf8() + "' \"$@\""),
                 realFfprobe);
        const Run r = cli({"check", "--json", testclips::path(Clip::ConformMxf)});
        const QJsonObject json = QJsonDocument::fromJson(r.out).object();
        if (marker == "ebur128") {
            QCOMPARE(r.code, 3);
            QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
        } else {
            // The loudness stands.
            QVERIFY2(r.code != 3, r.err.constData());
            QVERIFY(json["integrated"].isDouble());
            const QString video = json["qc_checks"].toObject()["video"].toString();
            QVERIFY2(video.startsWith(message), qPrintable(video));
        }
        for (const char c : {'\0', '\x01', '\x1b'}) {
            QVERIFY(!r.err.contains(c));
            QVERIFY(!json["qc_checks"].toObject()["video"].toString().contains(QChar(c)));
        }
        QVERIFY(r.ms < 120000);
    }

    // A whole clip shorter than the meter's summary needs: not measured, and
    // the message says why rather than leaving a bare error.
    void tooShortToMeasureIsSaid()
    {
        useTools(realFfmpeg, realFfprobe);
        QTemporaryDir dir;
        const QString clip = dir.filePath("short.mov");
        // clang-format off
        QVERIFY(testclips::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x180:rate=25",
                                   "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000",
                                   "-t", "0.3", "-ac", "2", "-c:v", "mpeg2video", "-c:a", "pcm_s24le",
                                   clip}));
        // clang-format on
        const Run checked = cli({"check", clip});
        QCOMPARE(checked.code, 3);
        QVERIFY2(checked.err.contains("ERROR scanning file: the clip's sound lasts about 0.3 s; "
                                      "the loudness meter needs at least 0.6 s"),
                 checked.err.constData());
        // The file checks were on; they did not run, which is not "off".
        const Run json = cli({"check", "--json", clip});
        QCOMPARE(json.code, 3);
        const QJsonObject states =
            QJsonDocument::fromJson(json.out).object()["qc_checks"].toObject();
        QCOMPARE(states["audio"].toString(), QString("not run: the clip was not analysed"));
        QCOMPARE(states["video"].toString(), QString("not run: the clip was not analysed"));
    }

    // Stopping the command line during a render: with a catchable signal the
    // render's FFmpeg is ended and no partial or temporary file is left; when
    // killed outright, its FFmpeg dies with it.
    // clang-format off
    void stoppedDuringTheRender_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGKILL") << int(SIGKILL);
    }
    // clang-format on
    void stoppedDuringTheRender()
    {
        QFETCH(int, signal);
        useTools(realFfmpeg, realFfprobe);
        QTemporaryDir out;
        QProcess p;
        // A minute upscaled and encoded at 50 Mb/s: several seconds of work.
        QVERIFY(startCli(p, {"make", "--force", "--no-mp4", "--transcode", "yes", "--out",
                             out.path(), testclips::path(Clip::LongMov)}));
        const qint64 cli = p.processId();

        // Wait for the render's FFmpeg and for its file to have grown.
        qint64 render = 0;
        QVERIFY2(waitUntil(
                     [&] {
                         if (const qint64 child = childWith(cli, "mpeg2video"))
                             render = child;
                         return render != 0 && p.state() == QProcess::Running &&
                                !filesBelow(out.path()).isEmpty();
                     },
                     240000),
                 p.readAllStandardError().constData());
        QTest::qWait(300);
        QVERIFY(alive(render));

        QCOMPARE(::kill(pid_t(cli), signal), 0);
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(waitUntil([&] { return !alive(render); }, 10000),
                 "the render's FFmpeg outlived the command line");
        if (signal == SIGKILL) {
            QCOMPARE(p.exitStatus(), QProcess::CrashExit);
            return;
        }
        const QByteArray err = p.readAllStandardError();
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 128 + signal);
        QVERIFY2(err.contains("stopped by signal"), err.constData());
        QCOMPARE(filesBelow(out.path()), QStringList());
        QCOMPARE(filesBelow(tmpFolder()), QStringList());
    }

    // Stopped while the written MXF is checked, after the render: the MXF
    // was never given its name, and is gone with the check's FFmpeg.
    void stoppedDuringTheDeliveryCheck()
    {
        QTemporaryDir out;
        // The meter that reads the output folder (the delivery check) runs
        // at real time, so the stop surely catches it.
        const QByteArray real = realFfmpeg.toUtf8();
        const QString ffmpeg =
            stub("ffmpeg", "case \"$*\" in *ebur128*) case \"$*\" in *'" + out.path().toUtf8() +
                               "'*) exec '" + real + "' -re \"$@\";; esac;; esac\nexec '" + real +
                               "' \"$@\"");
        useTools(ffmpeg, realFfprobe);
        QProcess p;
        p.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        p.start(
            QStringLiteral(KESTRUNE_BIN_DIR "/kestrune-cli"),
            {"make", "--force", "--mp4", "--out", out.path(), testclips::path(Clip::ConformMxf)});
        QVERIFY(p.waitForStarted(30000));
        const qint64 cli = p.processId();
        qint64 check = 0;
        QVERIFY2(waitUntil(
                     [&] {
                         for (qint64 child : childrenOf(cli)) {
                             const QByteArray cmd = commandLineOf(child);
                             if (cmd.contains("ebur128") && cmd.contains(out.path().toUtf8()))
                                 check = child;
                         }
                         return check != 0 || p.state() != QProcess::Running;
                     },
                     240000),
                 p.readAllStandardError().constData());
        QVERIFY2(check != 0, p.readAllStandardError().constData());
        QTest::qWait(1000);
        QCOMPARE(::kill(pid_t(cli), SIGTERM), 0);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 128 + SIGTERM);
        QVERIFY(p.readAllStandardOutput().isEmpty());
        QVERIFY(waitUntil([&] { return !alive(check); }, 10000));
        QCOMPARE(filesBelow(out.path()), QStringList());
        QCOMPARE(filesBelow(tmpFolder()), QStringList());
    }

    // A delivery whose render, check or preview fails leaves nothing under
    // the delivery's names, and a user's files of those names stay as they
    // were; the MXF that failed its check is kept aside for a look.
    // clang-format off
    void failedDeliveryLeavesNothingFinished_data()
    {
        QTest::addColumn<QString>("tool");       // the stand-in: "ffmpeg" or "ffprobe"
        QTest::addColumn<QByteArray>("failsOn"); // shell pattern of its arguments that fail
        QTest::addColumn<bool>("preview");
        QTest::addColumn<bool>("userFiles");     // the delivery's names are taken before
        QTest::addColumn<int>("code");
        for (const bool user : {false, true}) {
            const char *suffix = user ? ", over the user's files" : "";
            QTest::newRow(qPrintable(QString("render fails%1").arg(suffix))) << "ffmpeg" << QByteArray("*OUT/*.mxf*") << false << user << 3;
            QTest::newRow(qPrintable(QString("check fails%1").arg(suffix))) << "ffprobe" << QByteArray("*OUT/*") << true << user << 4;
            QTest::newRow(qPrintable(QString("preview fails%1").arg(suffix))) << "ffmpeg" << QByteArray("*OUT/*.mp4*") << true << user << 3;
        }
    }
    // clang-format on
    void failedDeliveryLeavesNothingFinished()
    {
        QFETCH(QString, tool);
        QFETCH(QByteArray, failsOn);
        QFETCH(bool, preview);
        QFETCH(bool, userFiles);
        QFETCH(int, code);
        QTemporaryDir out;
        failsOn.replace("OUT", out.path().toUtf8());
        const QString real = tool == "ffmpeg" ? realFfmpeg : realFfprobe;
        const QString standIn = stub(tool, "case \"$*\" in " + failsOn +
                                               ") echo 'frame=1 time=00:00:01.00 bitrate=N/A'; "
                                               "echo boom; exit 1;; esac\nexec '" +
                                               real.toUtf8() + "' \"$@\"");
        useTools(tool == "ffmpeg" ? standIn : realFfmpeg,
                 tool == "ffprobe" ? standIn : realFfprobe);
        const QString base =
            QString("Mars_Mars-Delight_5_1_%1_HD").arg(QDate::currentDate().toString("dd-MM-yyyy"));
        QMap<QString, QByteArray> before;
        if (userFiles) {
            for (const QString ext : {"mxf", "mp4", "xml"}) {
                const QString path = out.filePath(base + "." + ext);
                before[path] = "the user's own " + ext.toUtf8();
                testenv::writeFile(path, before[path]);
            }
        }
        // Replacing is asked for: a failed run still must not touch them.
        const Run r = cli({"make", "--json", "--replace", preview ? "--mp4" : "--no-mp4", "--out",
                           out.path(), testclips::path(Clip::ConformMxf)});
        QVERIFY2(r.code == code, r.err.constData());
        const QJsonObject d = QJsonDocument::fromJson(r.out).object()["delivery"].toObject();
        for (const char *key : {"mxf", "mp4", "xml"})
            QVERIFY2(d[key].isNull(), key);
        QStringList left = filesBelow(out.path());
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            QCOMPARE(testenv::readFile(it.key()), it.value());
            left.removeOne(it.key());
        }
        if (code == 4) {
            // The rendered MXF, aside: what FFprobe itself finds in it.
            const QString rejected = d["rejected"].toString();
            QCOMPARE(left, QStringList{rejected});
            QVERIFY2(QFileInfo(rejected).fileName().startsWith(base + ".mxf.rejected-"),
                     qPrintable(rejected));
            // No media extension: an ingest watching the folder does not take it.
            QVERIFY(!rejected.endsWith(".mxf"));
            QVERIFY2(r.err.contains(rejected.toUtf8()), r.err.constData());
            QCOMPARE(mediacheck::ffprobe(rejected)["streams"].toArray().size(), 9);
        } else {
            QCOMPARE(left, QStringList());
            QVERIFY2(r.err.contains("boom"), r.err.constData());
        }
    }

    // An FFmpeg that prints a progress line every second and never ends: the
    // work on the video is stopped at its time limit, every process of the
    // stand-in is ended and nothing partial is left.
    // clang-format off
    void timeLimitStopsAHangingFfmpeg_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("hangsWhen"); // shell pattern of the arguments that hang
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("work");
        QTest::newRow("check, the measurement") << "check" << QByteArray("*ebur128*") << 3 << "the check";
        QTest::newRow("make, the measurement") << "make" << QByteArray("*ebur128*") << 3 << "the delivery";
        QTest::newRow("make, the render") << "make" << QByteArray("*OUT*") << 40 << "the delivery";
    }
    // clang-format on
    void timeLimitStopsAHangingFfmpeg()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, hangsWhen);
        QFETCH(int, limit);
        QFETCH(QString, work);
        QTemporaryDir out;
        hangsWhen.replace("OUT", out.path().toUtf8());
        const QString ffmpeg =
            stub("ffmpeg",
                 "case \"$*\" in " + hangsWhen +
                     ") while :; do echo 'frame=    1 fps=0.0 q=0.0 size=       0kB "
                     "time=00:00:01.00 bitrate=N/A speed=   1x'; sleep 1; done;; esac\nexec '" +
                     realFfmpeg.toUtf8() + "' \"$@\"");
        useTools(ffmpeg, realFfprobe);
        QStringList args{command, "--json", "--time-limit", QString::number(limit)};
        if (command == "make")
            args << "--no-mp4"
                 << "--out" << out.path();
        const Run r = cli(args << testclips::path(Clip::ConformMxf));
        QCOMPARE(r.code, 3);
        QVERIFY2(
            r.err.contains(QString("%1 took longer than its time limit of %2 s and was stopped")
                               .arg(work)
                               .arg(limit)
                               .toUtf8()),
            r.err.constData());
        QVERIFY2(r.ms < (limit + 30) * 1000, qPrintable(QString::number(r.ms)));
        const QJsonObject o = QJsonDocument::fromJson(r.out).object();
        QVERIFY2(o["timed_out"].toBool(), r.out.constData());
        QCOMPARE(o["time_limit"].toInt(), limit);
        QVERIFY(waitUntil([&] { return processesWith(ffmpeg.toUtf8()).isEmpty(); }, 15000));
        QCOMPARE(filesBelow(out.path()), QStringList());
        QCOMPARE(filesBelow(tmpFolder()), QStringList());
    }

    // Stopped while it measures or checks the picture: the temporary files go
    // with the FFmpeg.
    // clang-format off
    void stoppedDuringTheMeasurement_data()
    {
        QTest::addColumn<QByteArray>("marker"); // what the stopped run's command line holds
        QTest::newRow("loudness") << QByteArray("ebur128");
        QTest::newRow("picture checks") << QByteArray("idet");
    }
    // clang-format on
    void stoppedDuringTheMeasurement()
    {
        QFETCH(QByteArray, marker);
        // The run slowed to real time, so the check is surely caught in it.
        const QString ffmpeg = stub("ffmpeg", "case \"$*\" in *" + marker + "*) exec '" +
                                                  realFfmpeg.toUtf8() + "' -re \"$@\";; *) exec '" +
                                                  realFfmpeg.toUtf8() + "' \"$@\";; esac");
        useTools(ffmpeg, realFfprobe);
        QProcess p;
        p.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        p.start(QStringLiteral(KESTRUNE_BIN_DIR "/kestrune-cli"),
                {"check", testclips::path(Clip::LongMov)});
        QVERIFY(p.waitForStarted(30000));
        const qint64 cli = p.processId();
        qint64 run = 0;
        QVERIFY(waitUntil(
            [&] {
                for (qint64 child : childrenOf(cli))
                    if (commandLineOf(child).contains(marker))
                        run = child;
                return run != 0;
            },
            120000));
        QTest::qWait(1500);
        QCOMPARE(::kill(pid_t(cli), SIGTERM), 0);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 128 + SIGTERM);
        QVERIFY(waitUntil([&] { return !alive(run); }, 10000));
        QCOMPARE(filesBelow(tmpFolder()), QStringList());
    }

    // Several videos checked two at a time give the same standard output as
    // one at a time, byte for byte and in the order given, failures and a
    // file that is no video among them; the exit code is still the highest.
    // A meter that announces its start and end in a log shows that two ran
    // at once, and never more.
    // clang-format off
    void parallelCheckMatchesOneAtATime_data()
    {
        QTest::addColumn<QStringList>("format");
        QTest::newRow("text") << QStringList{};
        QTest::newRow("json") << QStringList{"--json"};
    }
    // clang-format on
    void parallelCheckMatchesOneAtATime()
    {
        QFETCH(QStringList, format);
        const QString log = home->root() + "/meters.log";
        const QByteArray real = realFfmpeg.toUtf8();
        // The pause keeps a meter going long enough for the next to start;
        // the first video's, the only MXF, is the longest, so the second
        // ends first and its result must wait.
        const QString ffmpeg =
            stub("ffmpeg", "case \"$*\" in *ebur128*) echo start >> '" + log.toUtf8() +
                               "'; case \"$*\" in *.mxf*) sleep 3;; *) sleep 1;; esac; '" + real +
                               "' \"$@\"; rc=$?; echo end >> '" + log.toUtf8() +
                               "'; exit $rc;; *) exec '" + real + "' \"$@\";; esac");
        useTools(ffmpeg, realFfprobe);
        const QString text = QString(KESTRUNE_TEST_DATA "/probe_text_file.txt");
        const QStringList videos{testclips::path(Clip::ConformMxf),
                                 testclips::path(Clip::LoudMp4),
                                 text,
                                 "/no/such/spot.mov",
                                 testclips::path(Clip::MonoMov),
                                 testclips::path(Clip::EventsMov),
                                 testclips::path(Clip::QuietMov)};
        // Most meters running at once, from the log.
        auto mostAtOnce = [&]() {
            int now = 0, most = 0;
            for (const QByteArray &line : testenv::readFile(log).split('\n')) {
                now += line == "start" ? 1 : line == "end" ? -1 : 0;
                most = qMax(most, now);
            }
            QFile::remove(log);
            return most;
        };

        const Run one = cli(QStringList{"check", "--jobs", "1"} + format + videos);
        QCOMPARE(mostAtOnce(), 1);
        const Run two = cli(QStringList{"check", "--jobs", "2"} + format + videos);
        QCOMPARE(mostAtOnce(), 2);
        QCOMPARE(one.code, 3);
        QCOMPARE(two.code, 3);
        QVERIFY(!two.out.isEmpty());
        QCOMPARE(two.out, one.out);
        for (const QByteArray &message : {QByteArray("/no/such/spot.mov: no such file"),
                                          text.toUtf8() + ": Sorry, I cannot process this clip!",
                                          QByteArray("This clip has just 1 audio track")})
            QVERIFY2(two.err.contains(message), two.err.constData());

        if (format.isEmpty()) {
            // One report per analysed clip, in the order given.
            qsizetype from = 0;
            for (Clip c : {Clip::ConformMxf, Clip::LoudMp4, Clip::EventsMov, Clip::QuietMov}) {
                const QByteArray name = QFileInfo(testclips::path(c)).fileName().toUtf8();
                const qsizetype at = two.out.indexOf(name, from);
                QVERIFY2(at >= from, name.constData());
                from = at + name.size();
            }
            return;
        }
        // One object per video, each naming its video, in the order given.
        const QList<QByteArray> lines = two.out.trimmed().split('\n');
        QCOMPARE(lines.size(), videos.size());
        for (int i = 0; i < videos.size(); ++i) {
            const QJsonObject o = QJsonDocument::fromJson(lines.at(i)).object();
            QCOMPARE(o["file"].toString(), videos.at(i));
        }
    }

    // --jobs takes a whole number of at least one, and only for check.
    // clang-format off
    void jobsUsageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("zero") << QStringList{"check", "--jobs", "0", "a.mov"} << "--jobs takes a number of videos of at least 1, got: 0";
        QTest::newRow("negative") << QStringList{"check", "--jobs", "-2", "a.mov"} << "--jobs takes a number of videos of at least 1, got: -2";
        QTest::newRow("not a number") << QStringList{"check", "--jobs", "two", "a.mov"} << "--jobs takes a number of videos of at least 1, got: two";
        QTest::newRow("fraction") << QStringList{"check", "--jobs", "1.5", "a.mov"} << "--jobs takes a number of videos of at least 1, got: 1.5";
        QTest::newRow("no value") << QStringList{"check", "a.mov", "--jobs"} << "--jobs needs a value";
        QTest::newRow("on make") << QStringList{"make", "--jobs", "2", "a.mov"} << "unknown option for make: --jobs";
    }
    // clang-format on
    void jobsUsageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const Run r = cli(args);
        QCOMPARE(r.code, 64);
        QCOMPARE(r.err, "kestrune-cli: " + message.toUtf8() + "\n");
        QVERIFY(r.out.isEmpty());
    }

    // Stopped while two videos are measured at once (a third waiting): both
    // FFmpegs are ended, nothing is reported, and no file is left behind.
    // clang-format off
    void stoppedDuringAParallelCheck_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    // clang-format on
    void stoppedDuringAParallelCheck()
    {
        QFETCH(int, signal);
        // Meters slowed to real time, so the run is surely caught in them.
        const QString ffmpeg = stub("ffmpeg", "case \"$*\" in *ebur128*) exec '" +
                                                  realFfmpeg.toUtf8() + "' -re \"$@\";; *) exec '" +
                                                  realFfmpeg.toUtf8() + "' \"$@\";; esac");
        useTools(ffmpeg, realFfprobe);
        const QString clip = testclips::path(Clip::LongMov);
        QProcess p;
        p.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        p.start(QStringLiteral(KESTRUNE_BIN_DIR "/kestrune-cli"),
                {"check", "--jobs", "2", clip, clip, clip});
        QVERIFY(p.waitForStarted(30000));
        const qint64 cli = p.processId();
        QList<qint64> meters;
        QVERIFY(waitUntil(
            [&] {
                meters.clear();
                for (qint64 child : childrenOf(cli))
                    if (commandLineOf(child).contains("ebur128"))
                        meters << child;
                return meters.size() == 2;
            },
            120000));
        QTest::qWait(1000);
        for (qint64 meter : meters)
            QVERIFY(alive(meter));
        QCOMPARE(::kill(pid_t(cli), signal), 0);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 128 + signal);
        QVERIFY(p.readAllStandardOutput().isEmpty());
        QVERIFY(waitUntil([&] { return !alive(meters.at(0)) && !alive(meters.at(1)); }, 10000));
        QCOMPARE(filesBelow(tmpFolder()), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestCliRuns)
#include "test_cli_runs.moc"
