// The watch folder: its rules on values, then the built kestrune-cli run as
// a user would, on generated clips in temporary folders. The results are
// judged from outside: where the files are, their bytes, the journal, the
// processes in /proc, and loudness by ebumeter's meter.
#include "cli/cli_options.h"
#include "cli_process.h"
#include "media_check.h"
#include "prefs/prefs.h"
#include "spot/sidecar_writer.h"
#include "test_clips.h"
#include "test_env.h"
#include "tools/watch_rules.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

using testclips::Clip;
namespace wr = watchrules;

using testenv::childrenOf;
using testenv::waitUntil;

namespace {

QList<qint64> descendantsOf(qint64 pid)
{
    QList<qint64> all;
    for (const qint64 child : childrenOf(pid))
        all << child << descendantsOf(child);
    return all;
}

// Files (not folders, hidden ones too) below `folder`, relative to it.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

QByteArray md5Of(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&f);
    return hash.result().toHex();
}

// The journal's lines, split into their fields.
QList<QStringList> journal(const QString &out)
{
    QList<QStringList> lines;
    const QString text = QString::fromUtf8(testenv::readFile(out + "/kestrune-watch.log"));
    for (const QString &line : text.split('\n', Qt::SkipEmptyParts))
        lines << line.split('\t');
    return lines;
}

// A running watcher; stopped with SIGTERM (then killed) when it goes.
class Watcher
{
public:
    explicit Watcher(const QStringList &args)
    {
        p.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        p.start(QStringLiteral(KESTRUNE_BIN_DIR "/kestrune-cli"), QStringList{"watch"} + args);
        p.waitForStarted();
    }
    ~Watcher()
    {
        if (p.state() == QProcess::NotRunning)
            return;
        stop();
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
    qint64 pid() const { return p.processId(); }
    // SIGTERM; true when it ended within the bound.
    bool stop(int ms = 60000)
    {
        ::kill(pid_t(p.processId()), SIGTERM);
        return p.waitForFinished(ms);
    }
    QByteArray output()
    {
        out += p.readAllStandardOutput();
        return out;
    }
    QByteArray errors() { return p.readAllStandardError(); }

    QProcess p;
    QByteArray out;
};

} // namespace

class TestWatch : public QObject
{
    Q_OBJECT

    std::unique_ptr<testenv::TempHome> home;
    QString realFfmpeg;
    QString realFfprobe;

    QString in() const { return home->root() + "/in"; }
    QString out() const { return home->root() + "/out"; }

    void useTools(const QString &ffmpeg, const QString &ffprobe)
    {
        testenv::writeFile(home->dataFolder() + "/preferences.json",
                           "{\"version\": \"" + QByteArray(Prefs::kVersion) + "\", \"FFmpeg\": \"" +
                               ffmpeg.toUtf8() + "\", \"FFprobe\": \"" + ffprobe.toUtf8() + "\"}");
    }

    // An FFmpeg that waits before it works, so a clip stays in work long
    // enough to be stopped or killed there.
    QString slowFfmpeg(int seconds)
    {
        const QString path = home->root() + "/stubs/ffmpeg";
        QDir().mkpath(home->root() + "/stubs");
        const bool ok = testenv::writeFileMode(
            path,
            // A stop ends the wait too, as it would end FFmpeg.
            "#!/bin/sh\ntrap 'kill $w; exit 143' TERM INT\nsleep " + QByteArray::number(seconds) +
                " & w=$!\nwait $w\nexec '" + realFfmpeg.toUtf8() + "' \"$@\"\n",
            0755);
        return ok ? path : QString();
    }

    static QStringList quick() { return {"--settle", "0.5", "--poll", "0.5"}; }

    void put(const QString &name, Clip clip)
    {
        QVERIFY(QFile::copy(testclips::path(clip), in() + "/" + name));
    }

    // A clip with its sidecar, the spot's details given as a delivery needs.
    void putWithSidecar(const QString &name, Clip clip)
    {
        ClipRecord record = Prefs::clipTemplate();
        record["PRODUCT"] = "Choco";
        record["TITLE"] = "Choco Bar";
        record["ADVERTISER"] = "Sweet Co";
        record["AGENCY"] = "Bright Ads";
        testenv::writeFile(in() + "/" + QFileInfo(name).completeBaseName() + ".xml",
                           spot::sidecarBytes(record));
        put(name, clip);
    }

    bool journalHas(int lines) { return journal(out()).size() >= lines; }

private slots:
    void initTestCase()
    {
        realFfmpeg = QStandardPaths::findExecutable("ffmpeg");
        realFfprobe = QStandardPaths::findExecutable("ffprobe");
        QVERIFY(!realFfmpeg.isEmpty() && !realFfprobe.isEmpty());
        testclips::path(Clip::ConformMxf);
    }
    void init()
    {
        home = std::make_unique<testenv::TempHome>();
        QVERIFY(QDir().mkpath(in()));
        useTools(realFfmpeg, realFfprobe);
    }
    void cleanup() { home.reset(); }

    // A file is ready once two looks agree and the settle time has passed
    // since the first of them; any change starts the time again.
    // clang-format off
    void settle_data()
    {
        QTest::addColumn<qint64>("settleMs");
        QTest::addColumn<QList<QList<qint64>>>("looks"); // size, mtime, now
        QTest::addColumn<QList<bool>>("ready");
        QTest::newRow("unchanged for the settle time") << qint64(1000) << QList<QList<qint64>>{{10, 5, 0}, {10, 5, 500}, {10, 5, 1000}} << QList<bool>{false, false, true};
        QTest::newRow("growth starts the time again") << qint64(1000) << QList<QList<qint64>>{{10, 5, 0}, {20, 5, 900}, {20, 5, 1500}, {20, 5, 1900}} << QList<bool>{false, false, false, true};
        QTest::newRow("a new time starts it again") << qint64(1000) << QList<QList<qint64>>{{10, 5, 0}, {10, 6, 1000}, {10, 6, 2000}} << QList<bool>{false, false, true};
        QTest::newRow("no settle time still needs two looks") << qint64(0) << QList<QList<qint64>>{{0, 5, 0}, {0, 5, 0}} << QList<bool>{false, true};
    }
    // clang-format on
    void settle()
    {
        QFETCH(qint64, settleMs);
        QFETCH(QList<QList<qint64>>, looks);
        QFETCH(QList<bool>, ready);
        wr::SettleTracker tracker(settleMs);
        for (int i = 0; i < looks.size(); ++i)
            QCOMPARE(tracker.seen("a.mov", looks[i][0], looks[i][1], looks[i][2]), ready[i]);
        tracker.keepOnly({});
        QVERIFY(!tracker.waiting());
        // Forgotten: the next look starts from nothing.
        QVERIFY(!tracker.seen("a.mov", 10, 5, 100000));
    }

    // clang-format off
    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<bool>("sidecar");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << "a.mov" << QStringList{"b.mov"} << false << "a.mov";
        QTest::newRow("clip taken") << "a.mov" << QStringList{"a.mov"} << false << "a-1.mov";
        QTest::newRow("report taken") << "a.mov" << QStringList{"a.mov.report.json"} << false << "a-1.mov";
        QTest::newRow("PDF report taken") << "a.mov" << QStringList{"a.mov.report.pdf"} << false << "a-1.mov";
        QTest::newRow("EBU QC report taken") << "a.mov" << QStringList{"a.mov.report.xml"} << false << "a-1.mov";
        QTest::newRow("two taken") << "a.mov" << QStringList{"a.mov", "a-1.mov.report.txt"} << false << "a-2.mov";
        QTest::newRow("sidecar taken") << "a.mov" << QStringList{"a.xml"} << true << "a-1.mov";
        QTest::newRow("sidecar of no matter") << "a.mov" << QStringList{"a.xml"} << false << "a.mov";
        QTest::newRow("dots in the stem") << "spot.v2.mxf" << QStringList{"spot.v2.mxf"} << false << "spot.v2-1.mxf";
        QTest::newRow("no extension") << "clip" << QStringList{"clip"} << false << "clip-1";
    }
    // clang-format on
    void names()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, taken);
        QFETCH(bool, sidecar);
        QFETCH(QString, expected);
        QCOMPARE(wr::freeName(name, sidecar, [&](const QString &n) { return taken.contains(n); }),
                 expected);
    }

    // clang-format off
    void nesting_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("problem"); // a part of the message; empty: accepted
        QTest::newRow("apart") << "/d/in" << "/d/out" << "";
        QTest::newRow("same") << "/d/in" << "/d/in" << "are the same folder";
        QTest::newRow("same, trailing slash") << "/d/in/" << "/d/in" << "are the same folder";
        QTest::newRow("out inside in") << "/d/in" << "/d/in/results" << "is inside the watched folder";
        QTest::newRow("in inside out") << "/d/out/in" << "/d/out" << "is inside the output folder";
        QTest::newRow("a longer name is no parent") << "/d/in" << "/d/in2" << "";
        QTest::newRow("root watched") << "/" << "/d/out" << "is inside the watched folder";
    }
    // clang-format on
    void nesting()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QFETCH(QString, problem);
        const QString found = wr::nestingProblem(in, out);
        if (problem.isEmpty())
            QCOMPARE(found, QString());
        else
            QVERIFY2(found.contains(problem), qPrintable(found));
    }

    // clang-format off
    void journalLine_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("integrated"); // NaN: not measured
        QTest::addColumn<QString>("expected");
        QTest::newRow("measured") << "a.mov" << -23.04 << "2026-01-02T03:04:05Z\ta.mov\tpass\t-23.0\t-1.5\tpassed\n";
        QTest::newRow("not measured") << "a.txt" << double(NAN) << "2026-01-02T03:04:05Z\ta.txt\tpass\t-\t-\tpassed\n";
        QTest::newRow("tab and line end in the name") << "a\tb\nc.mov" << -23.0 << "2026-01-02T03:04:05Z\ta b c.mov\tpass\t-23.0\t-1.5\tpassed\n";
    }
    // clang-format on
    void journalLine()
    {
        QFETCH(QString, file);
        QFETCH(double, integrated);
        QFETCH(QString, expected);
        wr::JournalEntry e;
        e.timeUtc = "2026-01-02T03:04:05Z";
        e.file = file;
        e.verdict = "pass";
        if (!std::isnan(integrated)) {
            e.integrated = integrated;
            e.truePeak = -1.5;
        }
        e.outcome = "passed";
        QCOMPARE(wr::journalLine(e), expected);
    }

    // clang-format off
    void owners_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("parsed");
        QTest::newRow("host and number") << "here-12" << true;
        QTest::newRow("host with dashes") << "my-box-7" << true;
        QTest::newRow("no number") << "here-x" << false;
        QTest::newRow("no host") << "-12" << false;
    }
    // clang-format on
    void owners()
    {
        QFETCH(QString, folder);
        QFETCH(bool, parsed);
        const auto owner = wr::parseOwner(folder);
        QCOMPARE(bool(owner), parsed);
        if (owner)
            QCOMPARE(wr::ownerName(owner->host, owner->pid), folder);
    }

    // Whether another watcher is gone. On this machine its process is
    // asked, by number and start time; from elsewhere only a heartbeat seen
    // standing still for the whole time by this watcher's own clock tells,
    // never a time stamp written by another machine. Each look is
    // (host, boot, start ticks of the heartbeat, its counter, now); host ""
    // is a heartbeat that cannot be read.
    // clang-format off
    void liveness_data()
    {
        QTest::addColumn<QList<QStringList>>("looks");
        QTest::addColumn<QList<bool>>("abandoned");
        const QString m = QString::number(wr::kAbandonedAfterMs);
        const QString m1 = QString::number(wr::kAbandonedAfterMs + 1);
        QTest::newRow("here, running") << QList<QStringList>{{"here", "boot1", "500", "1", "0"}} << QList<bool>{false};
        QTest::newRow("here, process gone") << QList<QStringList>{{"here", "boot1", "500", "1", "0", "gone"}} << QList<bool>{true};
        QTest::newRow("here, number given to another") << QList<QStringList>{{"here", "boot1", "499", "1", "0"}} << QList<bool>{true};
        QTest::newRow("here, silent for long but running") << QList<QStringList>{{"here", "boot1", "500", "1", "0"}, {"here", "boot1", "500", "1", m1}} << QList<bool>{false, false};
        QTest::newRow("elsewhere, first look") << QList<QStringList>{{"there", "boot9", "7", "1", "0"}} << QList<bool>{false};
        QTest::newRow("elsewhere, beating") << QList<QStringList>{{"there", "boot9", "7", "1", "0"}, {"there", "boot9", "7", "2", m}, {"there", "boot9", "7", "2", m1}} << QList<bool>{false, false, false};
        QTest::newRow("elsewhere, still") << QList<QStringList>{{"there", "boot9", "7", "1", "0"}, {"there", "boot9", "7", "1", m}} << QList<bool>{false, true};
        QTest::newRow("this host, another boot") << QList<QStringList>{{"here", "boot0", "500", "1", "0"}, {"here", "boot0", "500", "1", m}} << QList<bool>{false, true};
        QTest::newRow("unreadable, still") << QList<QStringList>{{"", "", "", "", "0"}, {"", "", "", "", m}} << QList<bool>{false, true};
    }
    // clang-format on
    void liveness()
    {
        QFETCH(QList<QStringList>, looks);
        QFETCH(QList<bool>, abandoned);
        wr::LivenessObserver observer;
        for (int i = 0; i < looks.size(); ++i) {
            const QStringList &l = looks[i];
            std::optional<wr::Heartbeat> beat;
            if (!l[0].isEmpty())
                beat = wr::Heartbeat{l[0], l[1], 42, l[2].toLongLong(), l[3].toLongLong()};
            const bool running = l.value(5) != "gone";
            auto ticks = [&](qint64 pid) -> std::optional<qint64> {
                if (pid == 42 && running)
                    return 500;
                return std::nullopt;
            };
            QCOMPARE(observer.abandoned("w-42", beat, "here", "boot1", ticks, l[4].toLongLong()),
                     abandoned[i]);
        }
    }

    // The files a watcher writes for the others read back as written, and
    // a damaged one is not taken for anything.
    void records()
    {
        const wr::Heartbeat beat{"box-1", "0b1d", 4242, 987654, 17};
        const auto read = wr::parseHeartbeat(wr::heartbeatText(beat));
        QVERIFY(read);
        QCOMPARE(read->host, beat.host);
        QCOMPARE(read->bootId, beat.bootId);
        QCOMPARE(read->pid, beat.pid);
        QCOMPARE(read->startTicks, beat.startTicks);
        QCOMPARE(read->counter, beat.counter);
        QVERIFY(!wr::parseHeartbeat("garbage"));
        QVERIFY(!wr::parseHeartbeat(wr::heartbeatText(beat).replace("pid 4242", "pid x")));

        const QList<QByteArray> names{"a.mov", "line\nend %25.mov", "caf\xc3\xa9.xml"};
        QCOMPARE(wr::parseClaimRecord(wr::claimRecord(names)), names);
        // Only names of the claim's own folder are ever taken from it.
        QCOMPARE(wr::parseClaimRecord("kestrune-claim 1\n..\n..%2Fx\n%2Fetc%2Fpasswd\na.mov\n"),
                 QList<QByteArray>{"a.mov"});
        QCOMPARE(wr::parseClaimRecord("a.mov\n"), QList<QByteArray>());
    }

    // clang-format off
    void cleanNames_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("clean");
        QTest::newRow("plain") << QByteArray("spot.mxf") << QByteArray("spot.mxf");
        QTest::newRow("UTF-8") << QByteArray("sp\xc3\xb6t \xe2\x82\xac.mxf") << QByteArray("sp\xc3\xb6t \xe2\x82\xac.mxf");
        QTest::newRow("Latin-1 byte") << QByteArray("sp\xf6t.mxf") << QByteArray("sp_t.mxf");
        QTest::newRow("cut sequence") << QByteArray("a\xe2\x82.mxf") << QByteArray("a__.mxf");
        QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf.mxf") << QByteArray("a__.mxf");
        QTest::newRow("line end and tab") << QByteArray("a\nb\tc.mxf") << QByteArray("a_b_c.mxf");
    }
    // clang-format on
    void cleanNames()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QByteArray, clean);
        QCOMPARE(wr::cleanName(raw), clean);
    }

    // A set (a clip and its sidecar, a delivery's files) takes one number.
    // clang-format off
    void setNumbers_data()
    {
        QTest::addColumn<QStringList>("set");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<int>("number");
        QTest::newRow("free") << QStringList{"a.mov", "a.xml"} << QStringList{} << 0;
        QTest::newRow("clip taken") << QStringList{"a.mov", "a.xml"} << QStringList{"a.mov"} << 1;
        QTest::newRow("sidecar taken") << QStringList{"a.mov", "a.xml"} << QStringList{"a.xml"} << 1;
        QTest::newRow("an earlier delivery without its MP4") << QStringList{"s.mxf", "s.mp4", "s.xml"} << QStringList{"s.mxf", "s.xml"} << 1;
        QTest::newRow("gaps") << QStringList{"s.mxf", "s.mp4"} << QStringList{"s.mp4", "s-1.mxf"} << 2;
    }
    // clang-format on
    void setNumbers()
    {
        QFETCH(QStringList, set);
        QFETCH(QStringList, taken);
        QFETCH(int, number);
        QCOMPARE(wr::freeSetNumber(set, [&](const QString &n) { return taken.contains(n); }),
                 number);
    }

    // clang-format off
    void candidates_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("candidate");
        QTest::newRow("video") << "spot.mxf" << true;
        QTest::newRow("text file") << "notes.txt" << true;
        QTest::newRow("hidden copy in progress") << ".spot.mxf.Xk2a" << false;
        QTest::newRow("sidecar") << "spot.xml" << false;
        QTest::newRow("sidecar upper case") << "SPOT.XML" << false;
    }
    // clang-format on
    void candidates()
    {
        QFETCH(QString, name);
        QFETCH(bool, candidate);
        QCOMPARE(wr::isCandidate(name), candidate);
    }

    // clang-format off
    void options_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        QTest::newRow("complete") << QStringList{"watch", "in", "--out", "o", "--make", "--jobs", "3", "--settle", "0", "--poll", "0.5", "--time-limit", "90"} << "";
        QTest::newRow("no out") << QStringList{"watch", "in"} << "watch needs --out DIR for the results";
        QTest::newRow("no folder") << QStringList{"watch", "--out", "o"} << "watch needs exactly one folder to watch";
        QTest::newRow("zero jobs") << QStringList{"watch", "in", "--out", "o", "--jobs", "0"} << "--jobs takes a number of videos of at least 1, got: 0";
        QTest::newRow("negative settle") << QStringList{"watch", "in", "--out", "o", "--settle", "-1"} << "--settle takes a number of seconds, got: -1";
        QTest::newRow("zero poll") << QStringList{"watch", "in", "--out", "o", "--poll", "0"} << "--poll takes a number of seconds above 0, got: 0";
        QTest::newRow("make is watch's") << QStringList{"check", "--make", "a.mov"} << "unknown option for check: --make";
    }
    // clang-format on
    void options()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        const CliParse parse = parseCli(args);
        QCOMPARE(parse.error, error);
        if (error.isEmpty()) {
            QCOMPARE(parse.options.command, CliOptions::Command::Watch);
            QVERIFY(parse.options.watchMake);
            QCOMPARE(parse.options.jobs, 3);
            QCOMPARE(parse.options.settle, 0.0);
            QCOMPARE(parse.options.poll, 0.5);
            QCOMPARE(parse.options.timeLimit.value_or(-1), 90.0);
        }
    }

    // Folders that would feed the results back in are refused at start, with
    // nothing made.
    // clang-format off
    void refusedFolders_data()
    {
        QTest::addColumn<QString>("watched");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("message");
        QTest::newRow("same folder") << "in" << "in" << "are the same folder";
        QTest::newRow("output inside") << "in" << "in/results" << "is inside the watched folder";
        QTest::newRow("watched inside output") << "in" << "." << "is inside the output folder";
    }
    // clang-format on
    void refusedFolders()
    {
        QFETCH(QString, watched);
        QFETCH(QString, output);
        QFETCH(QString, message);
        const testcli::Run r = testcli::run({"watch", watched, "--out", output}, home->root());
        QCOMPARE(r.code, int(cliexit::usage));
        QVERIFY2(r.err.contains("refused: ") && r.err.contains(message.toUtf8()),
                 r.err.constData());
        QCOMPARE(filesBelow(in()), QStringList());
        QCOMPARE(QDir(in()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    // A clip copied in slowly stays where it is until its last piece is in,
    // then passes whole: its bytes unchanged, its loudness in the journal as
    // an independent meter reads it.
    void slowCopyIsTakenWhenComplete()
    {
        const QString source = testclips::path(Clip::ConformMxf);
        const QByteArray bytes = testenv::readFile(source);
        QVERIFY(bytes.size() > 100000);
        Watcher w({in(), "--out", out(), "--settle", "1.5", "--poll", "0.3"});
        const QString target = in() + "/spot.mxf";
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const int pieces = 8;
        const int piece = bytes.size() / pieces + 1;
        for (int i = 0; i < pieces; ++i) {
            QCOMPARE(file.write(bytes.mid(i * piece, piece)),
                     qint64(bytes.mid(i * piece, piece).size()));
            QVERIFY(file.flush());
            QTest::qWait(500);
            // Still being copied: not taken.
            QVERIFY2(QFileInfo::exists(target), w.output().constData());
            QVERIFY(journal(out()).isEmpty());
        }
        file.close();
        QVERIFY2(waitUntil([&] { return journalHas(1); }, 120000), w.output().constData());
        const QList<QStringList> lines = journal(out());
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].size(), 6);
        QCOMPARE(lines[0][1], QString("spot.mxf"));
        QCOMPARE(lines[0][5], QString("passed"));
        const double metered = mediacheck::ebumeterPairLoudness(source);
        QVERIFY(!std::isnan(metered));
        QVERIFY2(std::abs(lines[0][3].toDouble() - metered) <= 0.3,
                 qPrintable(lines[0][3] + " against " + QString::number(metered)));
        QCOMPARE(md5Of(out() + "/passed/spot.mxf"), md5Of(source));
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(w.stop());
    }

    // With --jobs 2: two clips run at once, never three; good clips pass with
    // their reports, a text file, an empty file and the head of an MXF fail
    // with a report that says why; a clash in passed/ gets a number.
    void jobsSortClips()
    {
        QVERIFY(QDir().mkpath(out() + "/passed"));
        testenv::writeFile(out() + "/passed/a.mxf", "an earlier a.mxf");
        for (const QString name : {"a.mxf", "b.mxf", "c.mxf"})
            put(name, Clip::ConformMxf);
        testenv::writeFile(in() + "/notes.txt", "not a video\n");
        testenv::writeFile(in() + "/empty.mov", QByteArray());
        const QByteArray whole = testenv::readFile(testclips::path(Clip::ConformMxf));
        testenv::writeFile(in() + "/half.mxf", whole.left(whole.size() / 2));

        Watcher w(QStringList{in(), "--out", out(), "--jobs", "2"} + quick());
        int most = 0;
        QVERIFY2(waitUntil(
                     [&] {
                         most = qMax(most, int(childrenOf(w.pid()).size()));
                         return journalHas(6);
                     },
                     300000),
                 w.output().constData());
        QCOMPARE(most, 2);
        QCOMPARE(journal(out()).size(), 6);
        QCOMPARE(filesBelow(out() + "/passed").join(' '),
                 (QStringList{"a-1.mxf", "a-1.mxf.report.json", "a-1.mxf.report.pdf",
                              "a-1.mxf.report.txt", "a-1.mxf.report.xml", "a.mxf", "b.mxf",
                              "b.mxf.report.json", "b.mxf.report.pdf", "b.mxf.report.txt",
                              "b.mxf.report.xml", "c.mxf", "c.mxf.report.json", "c.mxf.report.pdf",
                              "c.mxf.report.txt", "c.mxf.report.xml"})
                     .join(' '));
        // The PDF report is one that a PDF reader reads.
        const QByteArray pdfText = mediacheck::runTool(QStandardPaths::findExecutable("pdftotext"),
                                                       {out() + "/passed/b.mxf.report.pdf", "-"});
        QVERIFY2(pdfText.contains("b.mxf"), pdfText.constData());
        // The EBU QC report is one that the EBU's schema takes.
        const QString schema = testenv::dataPath("ebu-qc/qc.xsd");
        const QByteArray valid = mediacheck::runTool(
            "xmllint", {"--noout", "--schema", schema, out() + "/passed/b.mxf.report.xml"});
        QVERIFY2(valid.contains("validates"), valid.constData());
        QCOMPARE(testenv::readFile(out() + "/passed/a.mxf"), QByteArray("an earlier a.mxf"));
        QCOMPARE(md5Of(out() + "/passed/a-1.mxf"), md5Of(testclips::path(Clip::ConformMxf)));
        for (const QString name : {"notes.txt", "empty.mov", "half.mxf"}) {
            QVERIFY2(QFileInfo::exists(out() + "/failed/" + name), qPrintable(name));
            const QString report =
                QString::fromUtf8(testenv::readFile(out() + "/failed/" + name + ".report.txt"));
            QVERIFY2(report.contains("Outcome: failed: could not be analysed"), qPrintable(report));
            // The check's own message names the clip and the reason.
            QVERIFY2(report.contains(name + ": "), qPrintable(report));
            const QJsonObject json =
                QJsonDocument::fromJson(
                    testenv::readFile(out() + "/failed/" + name + ".report.json"))
                    .object();
            QCOMPARE(json["passed"].toBool(true), false);
            QCOMPARE(json["check_exit"].toInt(), 3);
            // The EBU QC report of a clip that could not be analysed says so.
            const QString xml = out() + "/failed/" + name + ".report.xml";
            QVERIFY2(mediacheck::runTool("xmllint", {"--noout", "--schema", schema, xml})
                         .contains("validates"),
                     qPrintable(name));
            QVERIFY(testenv::readFile(xml).contains("<ExecutionStatus>error</ExecutionStatus>"));
        }
        const QJsonObject passed =
            QJsonDocument::fromJson(testenv::readFile(out() + "/passed/b.mxf.report.json"))
                .object();
        QCOMPARE(passed["passed"].toBool(), true);
        QVERIFY(passed["check"].toObject()["integrated"].isDouble());
        // Nothing left behind in the watched folder, and nothing retried.
        QTest::qWait(2000);
        QCOMPARE(filesBelow(in()).filter(QRegularExpression("(^|/)[^./][^/]*$")), QStringList());
        QCOMPARE(journal(out()).size(), 6);
        QVERIFY(w.stop());
        QCOMPARE(w.p.exitCode(), 128 + SIGTERM);
    }

    // Two watchers on one folder and one output: each clip once.
    void twoWatchersShareOneFolder()
    {
        Watcher first(QStringList{in(), "--out", out(), "--jobs", "3"} + quick());
        Watcher second(QStringList{in(), "--out", out(), "--jobs", "3"} + quick());
        QStringList names{"a.mxf", "b.mxf", "c.mxf", "d.mxf", "e.mxf", "f.mxf"};
        for (const QString &name : names)
            put("." + name, Clip::ConformMxf);
        // Many quick ones too, so both watchers often reach for the same file.
        for (int i = 0; i < 16; ++i) {
            names << QStringLiteral("note%1.txt").arg(i, 2, 10, QLatin1Char('0'));
            testenv::writeFile(in() + "/." + names.last(), "not a video\n");
        }
        names.sort();
        // All at once, from hidden names: both watchers hear of them together
        // and reach for the same files at the same moment.
        for (const QString &name : names)
            QVERIFY(QDir(in()).rename("." + name, name));
        QVERIFY2(waitUntil([&] { return journalHas(names.size()); }, 300000),
                 first.output() + second.output());
        // Time for a second take, should one happen.
        QTest::qWait(3000);
        QStringList journaled;
        for (const QStringList &line : journal(out()))
            journaled << line.value(1);
        journaled.sort();
        QCOMPARE(journaled, names);
        QStringList expected;
        for (const QString &name : names.filter(".mxf"))
            expected << name << name + ".report.json" << name + ".report.pdf"
                     << name + ".report.txt" << name + ".report.xml";
        QCOMPARE(filesBelow(out() + "/passed"), expected);
        // Each note with its text, JSON and EBU QC reports.
        QCOMPARE(filesBelow(out() + "/failed").size(), 16 * 4);
        // Both took part.
        QVERIFY2(first.output().contains("taking") && second.output().contains("taking"),
                 first.output() + second.output());
    }

    // A watcher killed outright leaves its clip in its work folder; the next
    // one returns it and does it again, and nothing is lost.
    void killedWatcherClipIsRedone()
    {
        useTools(slowFfmpeg(3), realFfprobe);
        put("spot.mxf", Clip::ConformMxf);
        {
            Watcher w(QStringList{in(), "--out", out()} + quick());
            const QString work = in() + "/.kestrune-work";
            QVERIFY2(waitUntil(
                         [&] {
                             return filesBelow(work).filter("/spot.mxf").size() == 1 &&
                                    !descendantsOf(w.pid()).isEmpty();
                         },
                         60000),
                     w.output().constData());
            // The whole tree, as a crash of the machine would.
            const QList<qint64> tree = descendantsOf(w.pid());
            QCOMPARE(::kill(pid_t(w.pid()), SIGKILL), 0);
            for (const qint64 pid : tree)
                ::kill(pid_t(pid), SIGKILL);
            QVERIFY(w.p.waitForFinished(10000));
        }
        QCOMPARE(filesBelow(in()).filter(QRegularExpression("/spot\\.mxf$")).size(), 1);
        QVERIFY(journal(out()).isEmpty());

        useTools(realFfmpeg, realFfprobe);
        Watcher again(QStringList{in(), "--out", out()} + quick());
        QVERIFY2(waitUntil([&] { return journalHas(1); }, 120000), again.output().constData());
        QVERIFY2(again.output().contains("returned spot.mxf to the watched folder"),
                 again.output().constData());
        QCOMPARE(journal(out()).size(), 1);
        QCOMPARE(journal(out())[0][5], QString("passed"));
        QCOMPARE(md5Of(out() + "/passed/spot.mxf"), md5Of(testclips::path(Clip::ConformMxf)));
        QVERIFY(again.stop());
        // Only the empty work folder remains in the watched folder.
        QCOMPARE(filesBelow(in()), QStringList());
    }

    // With --make the clip is delivered too: an MXF that FFprobe reads, the
    // preview and the sidecar in delivered/, the clip in passed/, and no
    // stage left.
    void makeDelivers()
    {
        putWithSidecar("spot.mxf", Clip::ConformMxf);
        Watcher w(QStringList{in(), "--out", out(), "--make"} + quick());
        QVERIFY2(waitUntil([&] { return journalHas(1); }, 300000), w.output().constData());
        QCOMPARE(journal(out())[0][5], QString("passed, delivered"));
        const QStringList delivered = filesBelow(out() + "/delivered");
        QCOMPARE(delivered.filter(QRegularExpression("^[^/]*\\.mxf$")).size(), 1);
        QCOMPARE(delivered.filter(QRegularExpression("^[^/]*\\.xml$")).size(), 1);
        QCOMPARE(delivered.filter(QRegularExpression("^\\.")), QStringList());
        const QString mxf = out() + "/delivered/" + delivered.filter(".mxf").first();
        const QJsonObject probe = mediacheck::ffprobe(mxf);
        QCOMPARE(probe["format"].toObject()["format_name"].toString(), QString("mxf"));
        QVERIFY(std::abs(probe["format"].toObject()["duration"].toString().toDouble() - 5.0) < 0.1);
        QVERIFY(QFileInfo::exists(out() + "/passed/spot.mxf"));
        const QJsonObject report =
            QJsonDocument::fromJson(testenv::readFile(out() + "/passed/spot.mxf.report.json"))
                .object();
        QCOMPARE(report["make_exit"].toInt(-1), 0);
        QVERIFY(report["make"].toObject()["delivery"].toObject()["passed"].toBool());

        // The same spot again after its first preview was taken away: the
        // new delivery's files stay one set under one number.
        const QStringList previews = delivered.filter(QRegularExpression("\\.mp4$"));
        QCOMPARE(previews.size(), 1);
        QVERIFY(QFile::remove(out() + "/delivered/" + previews.first()));
        putWithSidecar("spot.mxf", Clip::ConformMxf);
        QVERIFY2(waitUntil([&] { return journalHas(2); }, 300000), w.output().constData());
        QCOMPARE(journal(out())[1][5], QString("passed, delivered"));
        QStringList second = filesBelow(out() + "/delivered");
        for (const QString &name : delivered)
            second.removeOne(name);
        QCOMPARE(second.size(), 3);
        for (const QString &name : second)
            QVERIFY2(QFileInfo(name).completeBaseName() ==
                         QFileInfo(delivered.filter(".mxf").first()).completeBaseName() + "-1",
                     qPrintable(second.join(' ')));
        QVERIFY(w.stop());
        QVERIFY(!QFileInfo::exists(out() + "/.kestrune-work"));
    }

    // An output folder that cannot be written when the clip ends: the clip
    // goes back to IN, the error is told and journaled, the watcher keeps
    // going and does the clip once the folder is mended.
    void unwritableOutputRetries()
    {
        useTools(slowFfmpeg(3), realFfprobe);
        put("spot.mxf", Clip::ConformMxf);
        Watcher w(QStringList{in(), "--out", out()} + quick());
        QVERIFY2(waitUntil([&] { return !QFileInfo::exists(in() + "/spot.mxf"); }, 60000),
                 w.output().constData());
        // A file where the folder was: nothing can be written into it.
        QVERIFY(QDir(out() + "/passed").removeRecursively());
        testenv::writeFile(out() + "/passed", "in the way");
        QVERIFY2(waitUntil([&] { return journalHas(1); }, 60000), w.output().constData());
        QVERIFY2(journal(out())[0][5].startsWith("returned: cannot write"),
                 qPrintable(journal(out())[0].join(' ')));
        QVERIFY(waitUntil([&] { return QFileInfo::exists(in() + "/spot.mxf"); }, 10000));
        QVERIFY(w.p.state() == QProcess::Running);
        // Refused while the folder is broken, told on standard error.
        QTest::qWait(3000);
        QVERIFY(QFileInfo::exists(in() + "/spot.mxf"));
        const QByteArray errors = w.errors();
        QVERIFY2(errors.contains("cannot make the output folder") &&
                     errors.contains("then it is tried again"),
                 errors.constData());
        QVERIFY(QFile::remove(out() + "/passed"));
        QVERIFY2(waitUntil([&] { return journalHas(2); }, 120000), w.output().constData());
        QCOMPARE(journal(out())[1][5], QString("passed"));
        QCOMPARE(md5Of(out() + "/passed/spot.mxf"), md5Of(testclips::path(Clip::ConformMxf)));
        QVERIFY(!QFileInfo::exists(in() + "/spot.mxf"));
    }

    // SIGTERM during a clip: its run is ended, the clip goes back to IN as
    // it was, and no result, partial file or process is left.
    void stopReturnsTheClip()
    {
        useTools(slowFfmpeg(30), realFfprobe);
        put("spot.mxf", Clip::ConformMxf);
        Watcher w(QStringList{in(), "--out", out()} + quick());
        QList<qint64> tree;
        QVERIFY2(waitUntil(
                     [&] {
                         tree = descendantsOf(w.pid());
                         return tree.size() >= 2; // the check and its tool
                     },
                     60000),
                 w.output().constData());
        QVERIFY(!QFileInfo::exists(in() + "/spot.mxf"));
        QVERIFY(w.stop(30000));
        QCOMPARE(w.p.exitCode(), 128 + SIGTERM);
        QVERIFY2(w.output().contains("returned spot.mxf to the watched folder"),
                 w.output().constData());
        QCOMPARE(md5Of(in() + "/spot.mxf"), md5Of(testclips::path(Clip::ConformMxf)));
        QCOMPARE(filesBelow(in()), QStringList{"spot.mxf"});
        QCOMPARE(filesBelow(out()), QStringList());
        // The check's own stop ends its tool; give the reaping a moment.
        QVERIFY(waitUntil(
            [&] {
                for (const qint64 pid : tree)
                    if (QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)) &&
                        !testenv::readFile(QStringLiteral("/proc/%1/stat").arg(pid))
                             .contains(") Z"))
                        return false;
                return true;
            },
            10000));
    }

    // Nothing in the work folder that a watcher did not record claiming is
    // ever moved, and no link there is followed: a user who can write IN
    // cannot make the watcher empty a folder of someone else's.
    // clang-format off
    void workFolderIsNeverRedirected_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("starts");
        QTest::newRow("work folder replaced by a link") << "work-link" << false;
        QTest::newRow("an owner folder that is a link") << "owner-link" << true;
        QTest::newRow("files no claim recorded") << "unrecorded" << true;
    }
    // clang-format on
    void workFolderIsNeverRedirected()
    {
        QFETCH(QString, setup);
        QFETCH(bool, starts);
        // Someone else's folder on the same file system, laid out as a work
        // folder would be.
        const QString victim = home->root() + "/victim";
        for (const QString owner : {"gonehost-77", "otherbox-1"})
            testenv::writeFile(victim + "/" + owner + "/precious.mov", "not the watcher's");
        const QString work = in() + "/.kestrune-work";
        if (setup == "work-link") {
            QVERIFY(QFile::link(victim, work));
        } else if (setup == "owner-link") {
            QVERIFY(QDir().mkpath(work));
            QVERIFY(QFile::link(victim + "/gonehost-77", work + "/gonehost-77"));
        } else {
            // A dead watcher of this host, by its folder's name, with files
            // put there by hand.
            testenv::writeFile(work + "/" + QSysInfo::machineHostName() + "-999999/loose.mov",
                               "put here by someone");
            testenv::writeFile(work + "/" + QSysInfo::machineHostName() + "-999999/1/in-claim.mov",
                               "put here by someone");
        }
        const QStringList before = filesBelow(victim);
        Watcher w(QStringList{in(), "--out", out()} + quick());
        if (!starts) {
            QVERIFY(w.p.waitForFinished(30000));
            QCOMPARE(w.p.exitCode(), 3);
            QVERIFY2(w.errors().contains("link"), w.errors().constData());
        } else {
            QVERIFY(waitUntil([&] { return w.output().contains("watching"); }, 30000));
            QTest::qWait(2000); // several scans
        }
        QCOMPARE(filesBelow(victim), before);
        QCOMPARE(testenv::readFile(victim + "/gonehost-77/precious.mov"),
                 QByteArray("not the watcher's"));
        QCOMPARE(filesBelow(in()).filter(QRegularExpression("^[^/]*$")), QStringList());
        if (setup == "unrecorded")
            QCOMPARE(filesBelow(work).filter(QRegularExpression("(loose|in-claim)\\.mov$")).size(),
                     2);
    }

    // A link in IN is never taken, whatever it points to: it stays, the
    // journal says why once, and a clip beside it is done as usual.
    void linksAreNotTaken()
    {
        const QString secret = home->root() + "/private/spot.mxf";
        QVERIFY(QDir().mkpath(home->root() + "/private"));
        QVERIFY(QFile::copy(testclips::path(Clip::ConformMxf), secret));
        QVERIFY(QFile::setPermissions(secret, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(QFile::link(secret, in() + "/linked.mxf"));
        put("real.mxf", Clip::ConformMxf);
        Watcher w(QStringList{in(), "--out", out()} + quick());
        QVERIFY2(waitUntil([&] { return journalHas(2); }, 120000), w.output().constData());
        QTest::qWait(2000); // later scans add nothing
        const QList<QStringList> lines = journal(out());
        QCOMPARE(lines.size(), 2);
        const QStringList refused = lines[0][1] == "linked.mxf" ? lines[0] : lines[1];
        QCOMPARE(refused[1], QString("linked.mxf"));
        QVERIFY2(refused[5].startsWith("refused: a symbolic link"), qPrintable(refused[5]));
        QVERIFY(QFileInfo(in() + "/linked.mxf").isSymLink());
        QCOMPARE(md5Of(secret), md5Of(testclips::path(Clip::ConformMxf)));
        QCOMPARE(filesBelow(out() + "/passed"),
                 (QStringList{"real.mxf", "real.mxf.report.json", "real.mxf.report.pdf",
                              "real.mxf.report.txt", "real.mxf.report.xml"}));
        QVERIFY(!QFileInfo::exists(out() + "/failed/linked.mxf"));
    }

    // A watcher killed outright with a clip and its sidecar in work: the
    // next one gives them back as one set, under one number beside a new
    // clip of the same name, and each sidecar stays with its own clip.
    void recoveredClipKeepsItsSidecar()
    {
        useTools(slowFfmpeg(30), realFfprobe);
        put("a.mxf", Clip::ConformMxf);
        testenv::writeFile(in() + "/a.xml", "<old sidecar/>");
        {
            Watcher w(QStringList{in(), "--out", out()} + quick());
            QVERIFY2(waitUntil(
                         [&] {
                             return !QFileInfo::exists(in() + "/a.xml") &&
                                    !descendantsOf(w.pid()).isEmpty();
                         },
                         60000),
                     w.output().constData());
            const QList<qint64> tree = descendantsOf(w.pid());
            QCOMPARE(::kill(pid_t(w.pid()), SIGKILL), 0);
            for (const qint64 pid : tree)
                ::kill(pid_t(pid), SIGKILL);
            QVERIFY(w.p.waitForFinished(10000));
        }
        // A new a.mxf arrives meanwhile, without a sidecar.
        put("a.mxf", Clip::Tc10HdMxf);
        useTools(realFfmpeg, realFfprobe);
        Watcher again(QStringList{in(), "--out", out()} + quick());
        QVERIFY2(waitUntil([&] { return journalHas(2); }, 180000), again.output().constData());
        QVERIFY2(again.output().contains("returned a-1.mxf to the watched folder"),
                 again.output().constData());
        const QStringList passed = filesBelow(out() + "/passed");
        QVERIFY2(passed.contains("a-1.xml") && !passed.contains("a.xml"),
                 qPrintable(passed.join(' ')));
        QCOMPARE(testenv::readFile(out() + "/passed/a-1.xml"), QByteArray("<old sidecar/>"));
        QCOMPARE(md5Of(out() + "/passed/a-1.mxf"), md5Of(testclips::path(Clip::ConformMxf)));
        QCOMPARE(md5Of(out() + "/passed/a.mxf"), md5Of(testclips::path(Clip::Tc10HdMxf)));
    }

    // A live watcher whose folder looks old (clock skew, a resumed machine)
    // keeps its clip: a second watcher does not take it again.
    void oldLookingFolderOfALiveWatcherIsLeft()
    {
        useTools(slowFfmpeg(20), realFfprobe);
        put("spot.mxf", Clip::ConformMxf);
        Watcher first(QStringList{in(), "--out", out()} + quick());
        const QString work = in() + "/.kestrune-work";
        QVERIFY2(waitUntil([&] { return filesBelow(work).filter("/spot.mxf").size() == 1; }, 60000),
                 first.output().constData());
        // Every time stamp of its folders and of the watcher's own files an
        // hour in the past. The clip keeps its own: a clip whose time
        // changes while it is checked is rightly taken for one still being
        // copied.
        const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-3600);
        QDirIterator it(work, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        QStringList paths{work};
        while (it.hasNext()) {
            const QString path = it.next();
            if (it.fileInfo().isDir() || it.fileName().startsWith('.'))
                paths << path;
        }
        for (const QString &path : paths) {
            const struct timespec times[2] = {{old.toSecsSinceEpoch(), 0},
                                              {old.toSecsSinceEpoch(), 0}};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        }
        // The tools stay as they are: the first watcher's check may not
        // have read them yet.
        Watcher second(QStringList{in(), "--out", out()} + quick());
        QVERIFY(waitUntil([&] { return second.output().contains("watching"); }, 30000));
        QTest::qWait(3000);
        QVERIFY2(!second.output().contains("returned"), second.output().constData());
        QVERIFY2(!second.output().contains("taking"), second.output().constData());
        QVERIFY2(filesBelow(work).filter("/spot.mxf").size() == 1,
                 first.output() + filesBelow(in()).join(' ').toUtf8());
        QVERIFY(journal(out()).isEmpty());
    }

    // kill -9 of the watcher alone: its check and the check's tools end too.
    void childrenDieWithTheWatcher()
    {
        useTools(slowFfmpeg(60), realFfprobe);
        put("spot.mxf", Clip::ConformMxf);
        Watcher w(QStringList{in(), "--out", out()} + quick());
        QList<qint64> tree;
        QVERIFY2(waitUntil(
                     [&] {
                         tree = descendantsOf(w.pid());
                         return tree.size() >= 2; // the check and its tool
                     },
                     60000),
                 w.output().constData());
        QCOMPARE(::kill(pid_t(w.pid()), SIGKILL), 0);
        QVERIFY(w.p.waitForFinished(10000));
        QVERIFY2(waitUntil(
                     [&] {
                         for (const qint64 pid : tree)
                             if (QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)) &&
                                 !testenv::readFile(QStringLiteral("/proc/%1/stat").arg(pid))
                                      .contains(") Z"))
                                 return false;
                         return true;
                     },
                     30000),
                 "a child of the killed watcher still runs");
    }

    // A copy that stalls longer than the settle time is claimed half
    // written; when the copier goes on, the clip goes back to IN and is
    // done once it is whole, never left in failed/.
    void stalledCopyIsRetried()
    {
        const QString source = testclips::path(Clip::ConformMxf);
        const QByteArray whole = testenv::readFile(source);
        Watcher w(QStringList{in(), "--out", out(), "--settle", "0.5", "--poll", "0.2"});
        QFile file(in() + "/spot.mxf");
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(whole.left(whole.size() / 3)), qint64(whole.size() / 3));
        QVERIFY(file.flush());
        // Claimed, and its check started, while the copy stands still.
        QVERIFY2(waitUntil([&] { return w.output().contains("taking spot.mxf"); }, 30000),
                 w.output().constData());
        QTest::qWait(1500);
        const QByteArray rest = whole.mid(whole.size() / 3);
        QCOMPARE(file.write(rest), qint64(rest.size()));
        file.close();
        QVERIFY2(waitUntil(
                     [&] { return journalHas(1) && QFileInfo::exists(out() + "/passed/spot.mxf"); },
                     180000),
                 w.output().constData());
        QCOMPARE(journal(out()).size(), 1);
        QCOMPARE(journal(out())[0][5], QString("passed"));
        QCOMPARE(md5Of(out() + "/passed/spot.mxf"), md5Of(source));
        QCOMPARE(filesBelow(out() + "/failed"), QStringList());
    }

    // The output on a file system that is full: nothing half-copied stands
    // in passed/ or delivered/, the clip waits in IN unharmed (a delivery
    // that found no room does not send it to failed/ for good), and the
    // journal says why in words once, not at every try.
    void fullOutputDiskLosesNothing_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("check") << QStringList{};
        QTest::newRow("check and make") << QStringList{"--make"};
    }
    void fullOutputDiskLosesNothing()
    {
        QFETCH(QStringList, options);
        QVERIFY(QDir().mkpath(out()));
        QProcess mount;
        mount.start("mount", {"-t", "tmpfs", "-o", "size=2m", "tmpfs", out()});
        if (!mount.waitForFinished(10000) || mount.exitCode() != 0)
            QSKIP("no small file system can be mounted here (needs root)");
        struct Unmount
        {
            QString path;
            ~Unmount() { QProcess::execute("umount", {"-l", path}); }
        } unmount{out()};
        putWithSidecar("spot.mxf", Clip::ConformMxf);
        {
            Watcher w(QStringList{in(), "--out", out()} + options + quick());
            // A few tries: each goes back, and is tried again.
            QVERIFY2(waitUntil([&] { return w.output().count("returned spot.mxf") >= 2; }, 120000),
                     w.output().constData());
            QVERIFY(w.stop());
        }
        QCOMPARE(md5Of(in() + "/spot.mxf"), md5Of(testclips::path(Clip::ConformMxf)));
        QCOMPARE(filesBelow(out() + "/passed"), QStringList());
        QCOMPARE(filesBelow(out() + "/failed"), QStringList());
        QCOMPARE(filesBelow(out() + "/delivered"), QStringList());
        const QList<QStringList> lines = journal(out());
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0][5].contains("No space left on device"), qPrintable(lines[0][5]));
    }

    // A clip whose name is not UTF-8 is taken under a clean name, and a
    // second clip of a name still in work is taken beside it.
    void awkwardNamesAreTaken()
    {
        useTools(slowFfmpeg(2), realFfprobe);
        const QByteArray raw = QFile::encodeName(in()) + "/spot\xff.mxf";
        QVERIFY(QFile::copy(testclips::path(Clip::ConformMxf), in() + "/tmp.mxf"));
        QCOMPARE(::rename(QFile::encodeName(in() + "/tmp.mxf").constData(), raw.constData()), 0);
        put("a.mxf", Clip::ConformMxf);
        Watcher w(QStringList{in(), "--out", out(), "--jobs", "3"} + quick());
        QVERIFY2(waitUntil([&] { return w.output().contains("taking a.mxf"); }, 30000),
                 w.output().constData());
        put("a.mxf", Clip::Tc10HdMxf);
        QVERIFY2(waitUntil([&] { return journalHas(3); }, 240000), w.output() + w.errors());
        QVERIFY2(!w.errors().contains("cannot take"), w.errors().constData());
        const QStringList passed = filesBelow(out() + "/passed");
        for (const QString name : {"spot_.mxf", "a.mxf", "a-1.mxf"})
            QVERIFY2(passed.contains(name), qPrintable(passed.join(' ')));
        QCOMPARE(md5Of(out() + "/passed/spot_.mxf"), md5Of(testclips::path(Clip::ConformMxf)));
    }

    // An FFmpeg that talks every second and never ends: the clip's time
    // limit stops it, the clip goes to failed/ with the reason, the watcher
    // goes on, and nothing of the tool is left running.
    void endlessToolIsStopped()
    {
        const QString stub = home->root() + "/stubs/ffmpeg";
        QVERIFY(QDir().mkpath(home->root() + "/stubs"));
        // It hangs at the measurement and is itself for the rest (the
        // checks of the tool itself among them).
        QVERIFY(testenv::writeFileMode(stub,
                                       "#!/bin/sh\ncase \"$*\" in *ebur128*) while :; do echo "
                                       "'frame=1 fps=0.0 time=00:00:00.04 speed=0.01x' >&2; sleep "
                                       "1; done;; esac\nexec '" +
                                           realFfmpeg.toUtf8() + "' \"$@\"\n",
                                       0755));
        useTools(stub, realFfprobe);
        put("spot.mxf", Clip::ConformMxf);
        Watcher w(QStringList{in(), "--out", out(), "--time-limit", "3"} + quick());
        QElapsedTimer clock;
        clock.start();
        QVERIFY2(waitUntil([&] { return journalHas(1); }, 120000), w.output().constData());
        QVERIFY2(clock.elapsed() < 60000, qPrintable(QString::number(clock.elapsed())));
        const QString report =
            QString::fromUtf8(testenv::readFile(out() + "/failed/spot.mxf.report.txt"));
        QVERIFY2(journal(out())[0][5] == "failed: could not be analysed",
                 qPrintable(journal(out())[0].join(' ') + "\n" + w.output() +
                            filesBelow(out()).join(' ')));
        QVERIFY2(report.contains("time limit of 3 s"), qPrintable(report));
        QVERIFY(w.p.state() == QProcess::Running);
        QVERIFY(waitUntil(
            [&] {
                for (const QString &pid : QDir("/proc").entryList(QDir::Dirs))
                    if (testenv::readFile("/proc/" + pid + "/cmdline").contains(stub.toUtf8()))
                        return false;
                return true;
            },
            10000));
    }
};

QTEST_GUILESS_MAIN(TestWatch)
#include "test_watch.moc"
