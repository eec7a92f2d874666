#include "render/render_texts.h"
#include "test_env.h"
#include "tools/analysis_runs.h"
#include "tools/delivery_job.h"
#include "tools/delivery_runs.h"
#include "tools/encode_run.h"
#include "tools/line_splitter.h"
#include "tools/play_run.h"
#include "tools/process_job.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <signal.h>

Q_DECLARE_METATYPE(QProcess::ExitStatus)

namespace {

// Every line the job delivered, in order.
QStringList allLines(const QSignalSpy &spy)
{
    QStringList lines;
    for (const QList<QVariant> &args : spy)
        lines += args.at(0).toStringList();
    return lines;
}

QStringList feedInChunks(const QByteArray &bytes, const QList<int> &cuts)
{
    LineSplitter splitter;
    QStringList lines;
    int from = 0;
    for (int cut : cuts) {
        lines += splitter.feed(bytes.mid(from, cut - from));
        from = cut;
    }
    lines += splitter.feed(bytes.mid(from));
    lines += splitter.flush();
    return lines;
}

// A shell script standing in for FFmpeg or FFprobe.
QString writeStub(const QTemporaryDir &dir, const QString &script)
{
    const QString path = dir.filePath(QStringLiteral("tool"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("#!/bin/sh\n" + script.toUtf8() + "\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// A delivery of a 10 s clip into `dir` with `tool` for FFmpeg and FFprobe,
// whose peaks after the gain are too loud: with limiting on, the plan needs
// trials.
DeliveryJob::Request stubDelivery(const QTemporaryDir &dir, const QString &tool)
{
    DeliveryJob::Request r;
    r.files = render::deliveryFiles(dir.path(), QStringLiteral("spot"));
    r.folder = dir.path();
    r.render.source = dir.filePath(QStringLiteral("clip.mov"));
    r.render.tracklist = {{QStringLiteral("0:0"), 0}, {QStringLiteral("0:1"), 2}};
    r.render.dur = 10;
    r.render.integrated = -30;
    r.expected.duration = 10;
    r.peaks.integrated = -30;
    r.peaks.sourcePeak = -2;
    r.peaks.maxTruePeak = -1;
    r.sidecar = "<COMMERCIAL_DETAILS/>";
    r.ffmpeg = tool;
    r.ffprobe = tool;
    return r;
}

// One kind of tool run, driven through its own public face: its start,
// its stop, and the signals that end it.
struct RunUnderTest
{
    std::unique_ptr<ToolRun> run;
    std::unique_ptr<QSignalSpy> ended;   // the run's completion (done, finished)
    std::unique_ptr<QSignalSpy> failed;  // ProbeRun::failed, for a limit
    std::unique_ptr<QSignalSpy> refused; // failedToStart; none on VerifyRun
    std::unique_ptr<QSignalSpy> output;  // EncodeRun::output, PlayRun::output
    std::function<void()> stop;
    std::function<bool()> running;
    QString partial; // EncodeRun's file, while it is made
};

// Starts a run of `kind` with `tool` as its FFmpeg, FFprobe and VLC; a limit
// of `limitMs` where the kind takes one (a probe's or timed encode's time, a
// measurement's or encode's silence).
RunUnderTest startRun(const QString &kind, const QString &tool, const QTemporaryDir &dir,
                      int limitMs)
{
    RunUnderTest t;
    const QString clip = dir.filePath(QStringLiteral("clip.mov"));
    const QList<TrackEntry> tracks{{QStringLiteral("0:0"), 0}, {QStringLiteral("0:1"), 2}};
    if (kind == QLatin1String("probe")) {
        auto *run = new ProbeRun;
        t.run.reset(run);
        t.ended = std::make_unique<QSignalSpy>(run, &ProbeRun::done);
        t.failed = std::make_unique<QSignalSpy>(run, &ProbeRun::failed);
        t.refused = std::make_unique<QSignalSpy>(run, &ProbeRun::failedToStart);
        t.stop = [run] { run->stop(); };
        t.running = [run] { return run->running(); };
        run->setTimeLimit(limitMs);
        run->start(tool, clip);
    } else if (kind == QLatin1String("measure")) {
        auto *run = new MeasureRun;
        t.run.reset(run);
        t.ended = std::make_unique<QSignalSpy>(run, &MeasureRun::finished);
        t.refused = std::make_unique<QSignalSpy>(run, &MeasureRun::failedToStart);
        t.stop = [run] { run->stop(); };
        t.running = [run] { return run->running(); };
        run->setStallLimit(limitMs);
        MeasureRun::Request r;
        r.ffmpeg = tool;
        r.video = clip;
        r.tracklist = tracks;
        r.patchlist = {true, true};
        run->start(r);
    } else if (kind.startsWith(QLatin1String("encode"))) {
        auto *run = new EncodeRun;
        t.run.reset(run);
        t.ended = std::make_unique<QSignalSpy>(run, &EncodeRun::finished);
        t.refused = std::make_unique<QSignalSpy>(run, &EncodeRun::failedToStart);
        t.output = std::make_unique<QSignalSpy>(run, &EncodeRun::output);
        t.stop = [run] { run->stop(); };
        t.running = [run] { return run->running(); };
        // A timed encode is one whose FFmpeg prints only errors.
        if (kind == QLatin1String("encode, timed")) {
            run->setStallLimit(0);
            run->setTimeLimit(limitMs);
        } else {
            run->setStallLimit(limitMs);
        }
        t.partial = run->createPartial(dir.filePath(QStringLiteral("out.mxf")), nullptr)
                        .value_or(QString());
        run->start(tool, {t.partial});
    } else if (kind == QLatin1String("peak plan")) {
        auto *run = new PeakPlanRun;
        t.run.reset(run);
        t.ended = std::make_unique<QSignalSpy>(run, &PeakPlanRun::finished);
        t.refused = std::make_unique<QSignalSpy>(run, &PeakPlanRun::failedToStart);
        t.stop = [run] { run->stop(); };
        t.running = [run] { return run->running(); };
        render::RenderRequest request;
        request.source = clip;
        request.tracklist = tracks;
        request.dur = 10;
        // Loud peaks after the gain: the plan needs a trial.
        render::PeakPlanner::Input input;
        input.integrated = -30;
        input.sourcePeak = -2;
        input.maxTruePeak = -1;
        run->start(tool, request, input);
    } else if (kind == QLatin1String("play")) {
        auto *run = new PlayRun;
        t.run.reset(run);
        t.ended = std::make_unique<QSignalSpy>(run, &PlayRun::finished);
        t.refused = std::make_unique<QSignalSpy>(run, &PlayRun::failedToStart);
        t.output = std::make_unique<QSignalSpy>(run, &PlayRun::output);
        t.stop = [run] { run->stop(); };
        t.running = [run] { return run->running(); };
        run->start(tool, {clip});
    } else {
        auto *run = new VerifyRun;
        t.run.reset(run);
        t.ended = std::make_unique<QSignalSpy>(run, &VerifyRun::finished);
        t.stop = [run] { run->stop(); };
        t.running = [run] { return run->running(); };
        run->start(tool, tool, clip, verify::Expectation());
    }
    return t;
}

void addKindRows(const QStringList &kinds)
{
    QTest::addColumn<QString>("kind");
    for (const QString &kind : kinds)
        QTest::newRow(qPrintable(kind)) << kind;
}

} // namespace

class TestTools : public QObject
{
    Q_OBJECT

private slots:
    // --- line splitting ---------------------------------------------------

    // clang-format off
    void splitLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<int>>("cuts");
        QTest::addColumn<QStringList>("expected");

        const QByteArray umlaut = "Spot_\xc3\x84rger\n"; // "Ä" is two bytes
        QTest::newRow("plain lines")
            << QByteArray("one\ntwo\n") << QList<int>{} << QStringList{"one", "two"};
        QTest::newRow("unfinished tail comes at the end")
            << QByteArray("one\ntwo") << QList<int>{} << QStringList{"one", "two"};
        QTest::newRow("line cut in two chunks")
            << QByteArray("abcdef\n") << QList<int>{3} << QStringList{"abcdef"};
        QTest::newRow("chunk of digits only, no line end")
            << QByteArray("[x] t: 12.3 M: -1\n") << QList<int>{7, 9}
            << QStringList{"[x] t: 12.3 M: -1"};
        QTest::newRow("carriage return ends progress lines")
            << QByteArray("frame=1\rframe=2\rdone\n") << QList<int>{}
            << QStringList{"frame=1", "frame=2", "done"};
        QTest::newRow("CR LF is one line end")
            << QByteArray("a\r\nb\r\n") << QList<int>{} << QStringList{"a", "b"};
        QTest::newRow("CR LF split across chunks")
            << QByteArray("a\r\nb\r\n") << QList<int>{2} << QStringList{"a", "b"};
        QTest::newRow("empty lines are kept")
            << QByteArray("a\n\nb\n") << QList<int>{} << QStringList{"a", "", "b"};
        QTest::newRow("LF CR is two line ends")
            << QByteArray("a\n\rb") << QList<int>{} << QStringList{"a", "", "b"};
        QTest::newRow("two-byte character split between chunks")
            << umlaut << QList<int>{6} << QStringList{QString::fromUtf8("Spot_\xc3\x84rger")};
        QTest::newRow("three-byte character split twice")
            << QByteArray("\xe2\x82\xac 5\n") << QList<int>{1, 2}
            << QStringList{QString::fromUtf8("\xe2\x82\xac 5")};
        QTest::newRow("four-byte character split byte by byte")
            << QByteArray("x\xf0\x9f\x8e\xac\n") << QList<int>{1, 2, 3, 4, 5}
            << QStringList{QString::fromUtf8("x\xf0\x9f\x8e\xac")};
        QTest::newRow("empty chunk inside a character")
            << umlaut << QList<int>{6, 6} << QStringList{QString::fromUtf8("Spot_\xc3\x84rger")};
        QTest::newRow("unfinished character at the end of the stream")
            << QByteArray("ok\nab\xc3") << QList<int>{}
            << QStringList{"ok", QStringLiteral("ab") + QChar(QChar::ReplacementCharacter)};
    }
    // clang-format on
    void splitLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<int>, cuts);
        QFETCH(QStringList, expected);
        QCOMPARE(feedInChunks(bytes, cuts), expected);
    }

    void heldBackUntilLineEnd()
    {
        LineSplitter splitter;
        QCOMPARE(splitter.feed("[Parsed_ebur128_0 @ 0x1] t: 1"), QStringList());
        QCOMPARE(splitter.pending(), QStringLiteral("[Parsed_ebur128_0 @ 0x1] t: 1"));
        QCOMPARE(splitter.feed(".09998 M: -20\nnext"),
                 QStringList{"[Parsed_ebur128_0 @ 0x1] t: 1.09998 M: -20"});
        QCOMPARE(splitter.flush(), QStringList{"next"});
        QCOMPARE(splitter.flush(), QStringList());
    }

    void anyChunkingGivesTheSameLines()
    {
        QByteArray bytes;
        for (int i = 0; i < 200; ++i) {
            bytes +=
                "[Parsed_ebur128_0 @ 0x55] t: " + QByteArray::number(i) + " \xc3\x84\xe2\x82\xac";
            bytes += (i % 3 == 0) ? "\r\n" : (i % 3 == 1) ? "\r" : "\n";
        }
        const QStringList whole = feedInChunks(bytes, {});
        QCOMPARE(whole.size(), 200);
        QRandomGenerator rng(20240611);
        for (int round = 0; round < 300; ++round) {
            QList<int> cuts;
            int at = 0;
            while (true) {
                at += 1 + int(rng.bounded(round % 2 ? 7 : 120));
                if (at >= bytes.size())
                    break;
                cuts.append(at);
            }
            QCOMPARE(feedInChunks(bytes, cuts), whole);
        }
    }

    // A line past the limit is dropped and counted, whatever the chunking;
    // the lines around it come through whole.
    // clang-format off
    void overlongLinesAreDropped_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("chunk");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("overlong");

        const QByteArray longLine(25, 'x');
        QTest::newRow("one long line among short ones, whole") << "a\n" + longLine + "\nb\n" << 1000 << QStringList{"a", "b"} << 1;
        QTest::newRow("one long line among short ones, bytewise") << "a\n" + longLine + "\nb\n" << 1 << QStringList{"a", "b"} << 1;
        QTest::newRow("long tail without a line end") << "a\r" + longLine << 7 << QStringList{"a"} << 1;
        QTest::newRow("exactly at the limit") << QByteArray(20, 'y') + "\n" << 3 << QStringList{QString(20, 'y')} << 0;
        QTest::newRow("one past the limit") << QByteArray(21, 'y') + "\nz" << 3 << QStringList{"z"} << 1;
        QTest::newRow("two long lines") << longLine + "\r\n" + longLine + "\nend\n" << 4 << QStringList{"end"} << 2;
    }
    // clang-format on
    void overlongLinesAreDropped()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, chunk);
        QFETCH(QStringList, expected);
        QFETCH(int, overlong);
        LineSplitter splitter;
        splitter.setMaxLineLength(20);
        QStringList lines;
        for (int at = 0; at < bytes.size(); at += chunk) {
            lines += splitter.feed(bytes.mid(at, chunk));
            QVERIFY(splitter.pending().size() <= 20);
        }
        lines += splitter.flush();
        QCOMPARE(lines, expected);
        QCOMPARE(splitter.overlongLines(), overlong);
    }

    // --- jobs on real processes -------------------------------------------

    // clang-format off
    void runsToCompletion_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("exitCode");

        QTest::newRow("last line without line end")
            << "printf 'one\\ntwo'" << QStringList{"one", "two"} << 0;
        QTest::newRow("error output is merged")
            << "echo out; echo err >&2; exit 3" << QStringList{"out", "err"} << 3;
        QTest::newRow("no output") << "exit 0" << QStringList{} << 0;
        QTest::newRow("non-ASCII output")
            << "printf 'Spot_\\303\\204rger.mov\\n'"
            << QStringList{QString::fromUtf8("Spot_\xc3\x84rger.mov")} << 0;
    }
    // clang-format on
    void runsToCompletion()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, lines);
        QFETCH(int, exitCode);

        ProcessJob job;
        QSignalSpy linesSpy(&job, &ProcessJob::linesRead);
        QSignalSpy finishedSpy(&job, &ProcessJob::finished);
        QSignalSpy failedSpy(&job, &ProcessJob::failedToStart);
        // Every line must be in before the completion is announced.
        QStringList linesAtFinish;
        bool finishedSeen = false;
        connect(&job, &ProcessJob::finished, this, [&] {
            linesAtFinish = allLines(linesSpy);
            finishedSeen = true;
        });
        job.start("/bin/sh", {"-c", script});
        QVERIFY(finishedSpy.wait(30000));
        QVERIFY(finishedSeen);
        QCOMPARE(linesAtFinish, lines);
        QCOMPARE(allLines(linesSpy), lines);
        QCOMPARE(finishedSpy.count(), 1);
        QCOMPARE(finishedSpy.at(0).at(0).toInt(), exitCode);
        QCOMPARE(finishedSpy.at(0).at(1).value<QProcess::ExitStatus>(), QProcess::NormalExit);
        QCOMPARE(failedSpy.count(), 0);
        QVERIFY(!job.isRunning());
    }

    // Standard output as data beside standard error's lines: bytes that are
    // no text (zeros, line ends) come whole and in order, the lines are the
    // error output's alone, and all of it is in before the completion.
    void dataOutputBesideTheLines()
    {
        ProcessJob job;
        job.setDataOutput(true);
        QSignalSpy linesSpy(&job, &ProcessJob::linesRead);
        QByteArray data;
        connect(&job, &ProcessJob::dataRead, this, [&](const QByteArray &b) { data += b; });
        QByteArray dataAtFinish;
        QStringList linesAtFinish;
        connect(&job, &ProcessJob::finished, this, [&] {
            dataAtFinish = data;
            linesAtFinish = allLines(linesSpy);
        });
        QSignalSpy finishedSpy(&job, &ProcessJob::finished);
        job.start("/bin/sh", {"-c", "printf 'a\\000\\n'; echo one >&2; sleep 0.2; "
                                    "head -c 70000 /dev/zero; printf 'two' >&2; printf 'z'"});
        QVERIFY(finishedSpy.wait(30000));
        QCOMPARE(finishedSpy.at(0).at(0).toInt(), 0);
        QCOMPARE(dataAtFinish, QByteArray("a\0\n", 3) + QByteArray(70000, '\0') + "z");
        QCOMPARE(linesAtFinish, (QStringList{"one", "two"}));
    }

    void crashNeverReadsAsSuccess()
    {
        ProcessJob job;
        QSignalSpy finishedSpy(&job, &ProcessJob::finished);
        job.start("/bin/sh", {"-c", "kill -9 $$"});
        QVERIFY(finishedSpy.wait(30000));
        QVERIFY(finishedSpy.at(0).at(0).toInt() != 0);
        QCOMPARE(finishedSpy.at(0).at(1).value<QProcess::ExitStatus>(), QProcess::CrashExit);
    }

    void keepsTheWholeOutput()
    {
        ProcessJob job;
        job.setKeepOutput(true);
        QSignalSpy finishedSpy(&job, &ProcessJob::finished);
        job.start("/bin/sh", {"-c", "printf 'error line\\n{\\n  \"a\": 1\\n}'"});
        QVERIFY(finishedSpy.wait(30000));
        QCOMPARE(job.keptOutput(), QByteArray("error line\n{\n  \"a\": 1\n}"));
    }

    void missingProgramFailsToStart()
    {
        ProcessJob job;
        QSignalSpy failedSpy(&job, &ProcessJob::failedToStart);
        QSignalSpy finishedSpy(&job, &ProcessJob::finished);
        job.start("/nonexistent/folder/ffprobe", {"-v", "error"});
        QVERIFY(failedSpy.count() == 1 || failedSpy.wait(30000));
        QVERIFY(!failedSpy.at(0).at(0).toString().isEmpty());
        // Nothing else follows a failed start.
        QCOMPARE(finishedSpy.count(), 0);
        QCOMPARE(job.commandLine(), QStringLiteral("/nonexistent/folder/ffprobe -v error"));
    }

    void stopEndsAProgramThatIgnoresQuitAndTerminate()
    {
        ProcessJob job;
        job.setStopGrace(100, 100);
        QSignalSpy linesSpy(&job, &ProcessJob::linesRead);
        QSignalSpy finishedSpy(&job, &ProcessJob::finished);
        QSignalSpy stoppedSpy(&job, &ProcessJob::stopped);
        job.start("/bin/sh", {"-c", "trap '' TERM; echo ready; exec sleep 100"});
        QVERIFY(linesSpy.wait(30000));
        job.stop();
        QVERIFY(job.isStopping());
        QVERIFY(stoppedSpy.wait(30000));
        QVERIFY(!job.isRunning());
        QCOMPARE(finishedSpy.count(), 0);
        QCOMPARE(stoppedSpy.count(), 1);
    }

    void stoppedJobDeliversNothingLate()
    {
        ProcessJob job;
        job.setStopGrace(100, 100);
        QSignalSpy linesSpy(&job, &ProcessJob::linesRead);
        QSignalSpy finishedSpy(&job, &ProcessJob::finished);
        QSignalSpy stoppedSpy(&job, &ProcessJob::stopped);
        // Keeps writing after the quit key and ends normally on TERM.
        job.start("/bin/sh", {"-c", "while :; do echo tick; sleep 0.01; done"});
        QVERIFY(linesSpy.wait(30000));
        job.stop();
        const int linesAtStop = linesSpy.count();
        QVERIFY(stoppedSpy.wait(30000));
        QCOMPARE(linesSpy.count(), linesAtStop);
        QCOMPARE(finishedSpy.count(), 0);
    }

    void stopFromALineHandlerSuppressesTheCompletion()
    {
        ProcessJob job;
        QSignalSpy finishedSpy(&job, &ProcessJob::finished);
        QSignalSpy stoppedSpy(&job, &ProcessJob::stopped);
        connect(&job, &ProcessJob::linesRead, &job, &ProcessJob::stop);
        job.start("/bin/sh", {"-c", "printf 'only'"});
        QVERIFY(stoppedSpy.wait(30000));
        QCOMPARE(finishedSpy.count(), 0);
    }

    void stopBeforeStartAndTwice()
    {
        ProcessJob job;
        QSignalSpy stoppedSpy(&job, &ProcessJob::stopped);
        job.stop();
        job.stop();
        QVERIFY(stoppedSpy.wait(30000));
        QCOMPARE(stoppedSpy.count(), 1);
    }

    void stopQuitsFFmpegWithItsKey()
    {
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        if (ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        ProcessJob job;
        // Long graces: the run can only end early through "q".
        job.setStopGrace(120000, 120000);
        QSignalSpy linesSpy(&job, &ProcessJob::linesRead);
        QSignalSpy stoppedSpy(&job, &ProcessJob::stopped);
        job.start(ffmpeg,
                  {"-hide_banner", "-re", "-f", "lavfi", "-i",
                   "sine=frequency=1000:sample_rate=48000:duration=300", "-f", "null", "-"});
        QVERIFY(linesSpy.wait(30000));
        job.stop();
        QVERIFY(stoppedSpy.wait(60000));
        QVERIFY(!job.isRunning());
    }

    // A program that hangs, floods or stalls is ended by the job and the run
    // fails with a reason, never waits for ever.
    // clang-format off
    void limitsEndTheRun_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("timeLimit");
        QTest::addColumn<int>("stallLimit");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<QString>("reason");

        QTest::newRow("never answers: time limit") << "exec sleep 100" << 500 << 0 << true << "sh did not finish within 0.5 s";
        QTest::newRow("ignores TERM: still ended") << "trap '' TERM; echo ready; while :; do sleep 1; done" << 500 << 0 << false << "sh did not finish within 0.5 s";
        QTest::newRow("one line, then silence: stall limit") << "echo started; exec sleep 100" << 0 << 500 << false << "sh printed no complete line for 0.5 s";
        QTest::newRow("floods without line ends: stall limit") << "yes | tr -d '\\n'" << 0 << 1000 << false << "sh printed no complete line for 1 s";
        QTest::newRow("floods the kept output") << "yes | tr -d '\\n'" << 0 << 0 << true << "sh printed more than 1 MB";
    }
    // clang-format on
    void limitsEndTheRun()
    {
        QFETCH(QString, script);
        QFETCH(int, timeLimit);
        QFETCH(int, stallLimit);
        QFETCH(bool, keep);
        QFETCH(QString, reason);
        ProcessJob job;
        job.setStopGrace(200, 200);
        job.setTimeLimit(timeLimit);
        job.setStallLimit(stallLimit);
        job.setKeepOutput(keep);
        job.setKeptLimit(1024 * 1024);
        job.setMaxLineLength(4096);
        QSignalSpy linesSpy(&job, &ProcessJob::linesRead);
        QSignalSpy finishedSpy(&job, &ProcessJob::finished);
        QElapsedTimer clock;
        clock.start();
        job.start("/bin/sh", {"-c", script});
        QVERIFY(finishedSpy.wait(30000));
        QVERIFY(clock.elapsed() < 20000);
        QCOMPARE(finishedSpy.count(), 1);
        QCOMPARE(finishedSpy.at(0).at(0).toInt(), -1);
        QCOMPARE(finishedSpy.at(0).at(1).value<QProcess::ExitStatus>(), QProcess::CrashExit);
        QVERIFY2(job.limitFailure().startsWith(reason), qPrintable(job.limitFailure()));
        QVERIFY(!job.isRunning());
        QVERIFY(job.keptOutput().size() <= 1024 * 1024);
        for (const QString &line : allLines(linesSpy))
            QVERIFY(line.size() <= 4096);
    }

    // Steady output keeps a run with a stall limit going to its end.
    void steadyOutputIsNoStall()
    {
        ProcessJob job;
        job.setStallLimit(700);
        job.setTimeLimit(20000);
        QSignalSpy finishedSpy(&job, &ProcessJob::finished);
        QSignalSpy linesSpy(&job, &ProcessJob::linesRead);
        job.start("/bin/sh",
                  {"-c", "i=0; while [ $i -lt 12 ]; do echo $i; sleep 0.1; i=$((i+1)); done"});
        QVERIFY(finishedSpy.wait(30000));
        QCOMPARE(finishedSpy.at(0).at(0).toInt(), 0);
        QVERIFY(job.limitFailure().isEmpty());
        QCOMPARE(allLines(linesSpy).size(), 12);
    }

    // --- the life every tool run shares ----------------------------------

    // A tool that is not there: the run says so once, names the outcome,
    // and no completion follows (the check reports it as its failure).
    // clang-format off
    void missingToolCannotStart_data()
    {
        addKindRows({"probe", "measure", "encode", "peak plan", "verify", "play"});
    }
    // clang-format on
    void missingToolCannotStart()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString missing = dir.filePath(QStringLiteral("no-such-tool"));
        RunUnderTest t = startRun(kind, missing, dir, 0);
        if (t.refused) {
            QVERIFY(t.refused->count() == 1 || t.refused->wait(30000));
            QCOMPARE(t.refused->at(0).at(0).toString(), missing);
            QVERIFY(!t.refused->at(0).at(1).toString().isEmpty());
            QVERIFY(!t.ended->wait(200));
            QCOMPARE(t.refused->count(), 1);
        } else {
            QVERIFY(t.ended->count() == 1 || t.ended->wait(30000));
            QCOMPARE(t.ended->at(0).at(0).toBool(), false);
            auto *verify = static_cast<VerifyRun *>(t.run.get());
            QVERIFY2(verify->figures().error.contains(QLatin1String("could not be started")),
                     qPrintable(verify->figures().error));
        }
        QCOMPARE(t.run->outcome(), ToolRun::Outcome::CouldNotStart);
        QVERIFY(!t.running());
        if (!t.partial.isEmpty())
            QVERIFY(!QFileInfo::exists(t.partial));
    }

    // stop() ends the tool (it quits on FFmpeg's key, as FFmpeg does) and
    // nothing the run would have said arrives afterwards.
    // clang-format off
    void stopEndsTheToolQuietly_data()
    {
        addKindRows({"probe", "measure", "encode", "peak plan", "verify", "play"});
    }
    // clang-format on
    void stopEndsTheToolQuietly()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Quits on the first byte it reads, as FFmpeg does on its quit key.
        const QString tool = writeStub(dir, QStringLiteral("exec head -c1 >/dev/null"));
        RunUnderTest t = startRun(kind, tool, dir, 0);
        QCOMPARE(t.run->outcome(), ToolRun::Outcome::Running);
        // The key goes to a program that runs; one still starting is ended
        // without it.
        QTRY_VERIFY_WITH_TIMEOUT(t.run->findChild<ProcessJob *>() &&
                                     t.run->findChild<ProcessJob *>()->process()->state() ==
                                         QProcess::Running,
                                 30000);
        const qint64 pid = t.run->findChild<ProcessJob *>()->process()->processId();
        QVERIFY(pid > 0);
        t.stop();
        QCOMPARE(t.run->outcome(), ToolRun::Outcome::Stopped);
        QVERIFY(!t.running());
        // Gone well within the quit grace: it took the quit key.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(pid), 0) == -1, 2500);
        QVERIFY(!t.ended->wait(200));
        if (t.refused)
            QCOMPARE(t.refused->count(), 0);
        if (t.failed)
            QCOMPARE(t.failed->count(), 0);
        QCOMPARE(t.run->outcome(), ToolRun::Outcome::Stopped);
        if (!t.partial.isEmpty())
            QVERIFY(!QFileInfo::exists(t.partial));
    }

    // How a tool that ends, fails or passes its limit is reported, by kind.
    // Codes and messages are the signals' own; outcome() names the ending.
    // clang-format off
    void endingIsNamed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("limitMs");
        // The completion's code (the check's: whether it passed); -2: none.
        QTest::addColumn<int>("code");
        // The limit's message; empty: none.
        QTest::addColumn<QString>("message");
        QTest::addColumn<ToolRun::Outcome>("outcome");

        using O = ToolRun::Outcome;
        QTest::newRow("probe answers") << "probe" << "echo '{}'" << 5000 << -2 << "" << O::Done;
        QTest::newRow("probe fails") << "probe" << "echo 'no such file'; exit 1" << 5000 << -2 << "" << O::Failed;
        QTest::newRow("probe never answers") << "probe" << "exec sleep 100" << 300 << -2 << "tool did not finish within 0.3 s" << O::TimedOut;
        QTest::newRow("probe floods") << "probe" << "exec head -c 20000000 /dev/zero" << 30000 << -2 << "tool printed more than 16 MB" << O::OutputFlood;
        QTest::newRow("verify's probe fails") << "verify" << "echo 'no such file'; exit 1" << 0 << 0 << "" << O::Failed;
        QTest::newRow("measure ends") << "measure" << "echo done" << 5000 << 0 << "" << O::Done;
        QTest::newRow("measure fails") << "measure" << "echo broken; exit 3" << 5000 << 3 << "" << O::Failed;
        QTest::newRow("measure stalls") << "measure" << "echo started; exec sleep 100" << 300 << -1 << "tool printed no complete line for 0.3 s" << O::Stalled;
        QTest::newRow("encode ends") << "encode" << "echo done" << 5000 << 0 << "" << O::Done;
        QTest::newRow("encode fails") << "encode" << "echo broken; exit 3" << 5000 << 3 << "" << O::Failed;
        QTest::newRow("encode stalls") << "encode" << "echo started; exec sleep 100" << 300 << -1 << "tool printed no complete line for 0.3 s" << O::Stalled;
        QTest::newRow("quiet encode runs too long") << "encode, timed" << "exec sleep 100" << 300 << -1 << "tool did not finish within 0.3 s" << O::TimedOut;
        QTest::newRow("quiet encode in time") << "encode, timed" << "exit 0" << 5000 << 0 << "" << O::Done;
        QTest::newRow("player ends") << "play" << "echo playing; exit 0" << 0 << 0 << "" << O::Done;
        QTest::newRow("player fails") << "play" << "echo broken; exit 3" << 0 << 3 << "" << O::Failed;
        QTest::newRow("player killed") << "play" << "kill -9 $$" << 0 << 9 << "" << O::Failed;
    }
    // clang-format on
    void endingIsNamed()
    {
        QFETCH(QString, kind);
        QFETCH(QString, script);
        QFETCH(int, limitMs);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(ToolRun::Outcome, outcome);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        RunUnderTest t = startRun(kind, writeStub(dir, script), dir, limitMs);
        QSignalSpy &end = message.isEmpty() || !t.failed ? *t.ended : *t.failed;
        QVERIFY(end.wait(30000));
        QCOMPARE(end.count(), 1);
        QCOMPARE(t.run->outcome(), outcome);
        if (t.refused)
            QCOMPARE(t.refused->count(), 0);
        if (code != -2)
            QCOMPARE(t.ended->at(0).at(0).toInt(), code);
        if (!message.isEmpty()) {
            if (kind == QLatin1String("probe"))
                QVERIFY2(t.failed->at(0).at(0).toString().startsWith(message),
                         qPrintable(t.failed->at(0).at(0).toString()));
            if (kind == QLatin1String("measure"))
                QVERIFY(static_cast<MeasureRun *>(t.run.get())->failure().startsWith(message));
            if (kind.startsWith(QLatin1String("encode")))
                QVERIFY(allLines(*t.output).last().startsWith(message));
        }
        if (kind == QLatin1String("play")) {
            // A player ended by a signal is told as a crash, with the signal's number.
            QCOMPARE(t.ended->at(0).at(1).value<QProcess::ExitStatus>(),
                     script.startsWith("kill") ? QProcess::CrashExit : QProcess::NormalExit);
        }
        if (kind.startsWith(QLatin1String("encode"))) {
            // Only a run that ended well leaves its file in place.
            QCOMPARE(QFileInfo::exists(dir.filePath(QStringLiteral("out.mxf"))),
                     outcome == ToolRun::Outcome::Done);
            QVERIFY(!QFileInfo::exists(t.partial));
        }
        QVERIFY(!t.running());
    }

    // A delivery given up while a tool runs ends that tool, leaves no file of
    // its own behind and tells nothing more; one that passed its time limit
    // says so once. During the trials the render with the trial's figures
    // runs beside them: both end.
    // clang-format off
    void deliveryJobGivenUp_data()
    {
        QTest::addColumn<bool>("trials"); // the plan needs trials: given up while they run
        QTest::addColumn<QString>("how"); // "stop", "time limit" or "destroy"
        QTest::newRow("stopped during the trials") << true << "stop";
        QTest::newRow("time limit during the trials") << true << "time limit";
        QTest::newRow("destroyed during the trials") << true << "destroy";
        QTest::newRow("stopped during the render") << false << "stop";
        QTest::newRow("time limit during the render") << false << "time limit";
        QTest::newRow("destroyed during the render") << false << "destroy";
    }
    // clang-format on
    void deliveryJobGivenUp()
    {
        QFETCH(bool, trials);
        QFETCH(QString, how);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString pidFile = dir.filePath(QStringLiteral("pid"));
        const QString tool = writeStub(
            dir, QStringLiteral("echo $$ >> '%1'; echo 'frame=1 time=00:00:01.00 bitrate=N/A'; "
                                "exec sleep 100")
                     .arg(pidFile));
        auto job = std::make_unique<DeliveryJob>();
        QSignalSpy finished(job.get(), &DeliveryJob::finished);
        DeliveryJob::Request r = stubDelivery(dir, tool);
        r.peaks.limitPeaks = trials;
        job->start(r);
        QVERIFY(job->running());
        QCOMPARE(job->stage(),
                 trials ? DeliveryJob::Stage::PlanningPeaks : DeliveryJob::Stage::Rendering);
        // A trial and the render beside it, or the render alone.
        const int tools = trials ? 2 : 1;
        const auto pids = [&] {
            QList<pid_t> found;
            for (const QByteArray &line : testenv::readFile(pidFile).split('\n'))
                if (!line.trimmed().isEmpty())
                    found << pid_t(line.trimmed().toLongLong());
            return found;
        };
        QVERIFY(testenv::waitUntil([&] { return pids().size() == tools; }, 30000));
        const QStringList spotFiles{QStringLiteral("spot*")};
        QCOMPARE(QDir(dir.path()).entryList(spotFiles, QDir::Files).size(), 1);

        if (how == QLatin1String("stop"))
            job->stop();
        else if (how == QLatin1String("time limit"))
            job->stopForTimeLimit();
        else
            job.reset();
        for (const pid_t pid : pids())
            QVERIFY(testenv::waitUntil([&] { return ::kill(pid, 0) == -1; }, 30000));
        QCoreApplication::processEvents();
        QCOMPARE(QDir(dir.path()).entryList(spotFiles, QDir::Files), QStringList());
        if (how == QLatin1String("time limit")) {
            QCOMPARE(finished.count(), 1);
            const auto result = finished.at(0).at(0).value<DeliveryJob::Result>();
            QCOMPARE(result.kind, DeliveryJob::Result::Kind::TimedOut);
            QCOMPARE(result.stage,
                     trials ? DeliveryJob::Stage::PlanningPeaks : DeliveryJob::Stage::Rendering);
            QVERIFY(result.made.isEmpty());
        } else {
            QCOMPARE(finished.count(), 0);
        }
        if (job)
            QVERIFY(!job->running());
    }

    // A trial that settles nothing ends the delivery with the plan's own
    // words, whatever the render beside it was doing: it is ended, its
    // partial file removed, and nothing of it is told.
    void failedPlanEndsTheRenderBesideIt()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString renderPid = dir.filePath(QStringLiteral("render.pid"));
        // The trial (its output is "-f null -") fails once the render runs;
        // the render runs on.
        const QString tool = writeStub(
            dir, QStringLiteral("case \"$*\" in *' null -'*) "
                                "while [ ! -s '%1' ]; do sleep 0.05; done; exit 1;; esac; "
                                "echo $$ > '%1'; echo 'frame=1 time=00:00:01.00 bitrate=N/A'; "
                                "exec sleep 100")
                     .arg(renderPid));
        qRegisterMetaType<DeliveryJob::Stage>();
        DeliveryJob job;
        QSignalSpy finished(&job, &DeliveryJob::finished);
        QSignalSpy commands(&job, &DeliveryJob::commandLine);
        QSignalSpy fractions(&job, &DeliveryJob::fraction);
        QSignalSpy stages(&job, &DeliveryJob::stageChanged);
        job.start(stubDelivery(dir, tool));
        QVERIFY(finished.wait(30000));
        const auto result = finished.at(0).at(0).value<DeliveryJob::Result>();
        QCOMPARE(result.kind, DeliveryJob::Result::Kind::Failed);
        QCOMPARE(result.stage, DeliveryJob::Stage::PlanningPeaks);
        QCOMPARE(result.message, render::texts::trialFailed());
        const pid_t pid = pid_t(testenv::readFile(renderPid).trimmed().toLongLong());
        QVERIFY(pid > 0);
        QVERIFY(testenv::waitUntil([&] { return ::kill(pid, 0) == -1; }, 30000));
        QCoreApplication::processEvents();
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("spot*")}, QDir::Files), QStringList());
        // The render was never the delivery's: no command line, no bar, no
        // step of its own.
        QCOMPARE(commands.count(), 0);
        QCOMPARE(fractions.count(), 0);
        QCOMPARE(stages.count(), 1);
        QCOMPARE(stages.at(0).at(0).value<DeliveryJob::Stage>(), DeliveryJob::Stage::PlanningPeaks);
    }

    void destroyingARunningJobEndsItsProgram()
    {
        auto job = std::make_unique<ProcessJob>();
        QSignalSpy linesSpy(job.get(), &ProcessJob::linesRead);
        job->start("/bin/sh", {"-c", "echo $$; exec sleep 100"});
        QVERIFY(linesSpy.wait(30000));
        const qint64 pid = allLines(linesSpy).value(0).toLongLong();
        QVERIFY(pid > 0);
        job.reset();
        // The process is gone: signal 0 finds no such process.
        QCOMPARE(::kill(pid_t(pid), 0), -1);
    }
};

QTEST_GUILESS_MAIN(TestTools)
#include "test_tools.moc"
