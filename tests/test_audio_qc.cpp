// The audio checks beside the loudness measurement: the reader on FFmpeg's
// own lines, and real FFmpeg on generated clips, each made with one known
// fault at a known place, run through MeasureRun as the program runs them.

#include "checks/audio_qc.h"
#include "clip/probe_reader.h"
#include "loudness/measure_command.h"
#include "test_clips.h"
#include "test_env.h"
#include "tools/analysis_runs.h"
#include "tools/process_job.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString tool(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// 0.3 of a 440 Hz tone and 0.1 of 1234 Hz: sound with no DC and no full scale.
const QString kSound = QStringLiteral("(0.3*sin(2*PI*440*t)+0.1*sin(2*PI*1234*t))");
// A different sound, uncorrelated with the first over any 100 ms.
const QString kOther = QStringLiteral("(0.3*sin(2*PI*554*t)+0.1*sin(2*PI*1789*t))");

QString kinds(const QList<fileqc::Finding> &findings)
{
    QStringList k;
    for (const auto &f : findings)
        k << f.kind + QLatin1Char('/') + fileqc::listName(f.list);
    return k.join(QLatin1Char(' '));
}

QString messages(const QList<fileqc::Finding> &findings)
{
    QStringList m;
    for (const auto &f : findings)
        m << f.message;
    return m.join(QLatin1Char('\n'));
}

audioqc::Plan stereoPlan()
{
    audioqc::Plan p;
    p.sources = {{"0:0", 2, 0}};
    p.pair = true;
    p.mixed = true;
    return p;
}

} // namespace

class TestAudioQc : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_ffmpeg;
    QString m_ffprobe;

    // A clip of 48 kHz 24-bit PCM, 6 s unless told, with `left` and `right`
    // as aevalsrc expressions.
    QString makeClip(const QString &name, const QString &left, const QString &right,
                     const QString &seconds = QStringLiteral("6"))
    {
        const QString path = m_dir.filePath(name + QStringLiteral(".wav"));
        if (!testclips::ffmpeg(
                {"-v", "error", "-f", "lavfi", "-i",
                 QStringLiteral("aevalsrc=exprs=%1|%2:s=48000:d=%3").arg(left, right, seconds),
                 "-c:a", "pcm_s24le", "-y", path}))
            return QString();
        return path;
    }

    ClipFacts probeClip(const QString &video)
    {
        ClipFacts facts = ClipFacts::forPath(video);
        ProcessJob job;
        job.setKeepOutput(true);
        QSignalSpy done(&job, &ProcessJob::finished);
        job.start(m_ffprobe, probe::arguments(video));
        if (!done.wait(60000) || !probe::read(job.keptOutput(), facts))
            facts.err = 1;
        return facts;
    }

    MeasureRun::Request request(const QString &video, const ClipFacts &facts, bool checks)
    {
        MeasureRun::Request r;
        r.ffmpeg = m_ffmpeg;
        r.video = video;
        r.tracklist = facts.tracklist;
        r.patchlist = {true, true};
        r.startSamples = facts.startSecs;
        r.audioQc = checks;
        r.startTimecode = facts.tc.value_or(QString());
        return r;
    }

    // An FFmpeg that runs the real one, except for a command line matching
    // one of `cases` (shell case patterns with their action).
    QString stubFfmpeg(const QString &name, const QString &cases)
    {
        const QString stub = m_dir.filePath(name);
        const bool written = testenv::writeFileMode(
            stub,
            QStringLiteral("#!/bin/sh\ncase \"$*\" in %1 esac\nexec '%2' \"$@\"\n")
                .arg(cases, m_ffmpeg)
                .toUtf8(),
            0755);
        return written ? stub : QString();
    }

    // The run as the program makes it; an empty result when it failed.
    bool measure(MeasureRun &run, const MeasureRun::Request &r)
    {
        QSignalSpy finished(&run, &MeasureRun::finished);
        run.start(r);
        return finished.wait(120000) && finished.at(0).at(0).toInt() == 0 &&
               run.outcome() == ToolRun::Outcome::Done && run.meter().measured();
    }

    // The same run with the tracks' checks in an FFmpeg of their own
    // (checksApart) finds exactly what the one graph found.
    void sameApart(const MeasureRun::Request &oneGraph, const fileqc::Result &found)
    {
        MeasureRun::Request r = oneGraph;
        r.checksApart = true;
        MeasureRun run;
        QVERIFY(measure(run, r));
        QVERIFY(!run.besideCommandLine().isEmpty());
        const fileqc::Result &qc = run.audioQc();
        QVERIFY2(qc.ran, qPrintable(qc.notRun));
        QCOMPARE(messages(qc.findings), messages(found.findings));
        QCOMPARE(kinds(qc.findings), kinds(found.findings));
        for (int k = 0; k < found.findings.size(); ++k) {
            QCOMPARE(qc.findings[k].in, found.findings[k].in);
            QCOMPARE(qc.findings[k].out, found.findings[k].out);
            QCOMPARE(qc.findings[k].value, found.findings[k].value);
        }
    }

private slots:
    void initTestCase()
    {
        m_ffmpeg = tool("ffmpeg");
        m_ffprobe = tool("ffprobe");
        if (m_ffmpeg.isEmpty() || m_ffprobe.isEmpty())
            QSKIP("FFmpeg is not on the PATH");
        QVERIFY(m_dir.isValid());
    }

    // The reader on lines as FFmpeg prints them; the expected findings come
    // from where the lines put the events.
    void reader_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<double>("end");
        QTest::addColumn<QString>("expectedKinds");
        QTest::addColumn<QString>("expectedText");

        const auto phase = [](double t, double v) {
            return QStringList{
                QStringLiteral(
                    "[ametadata@qcphase @ 0x55d0c0a1b2c0] frame:%1    pts:%2   pts_time:%3")
                    .arg(qRound(t * 10))
                    .arg(qRound(t * 48000))
                    .arg(t),
                QStringLiteral("[ametadata@qcphase @ 0x55d0c0a1b2c0] lavfi.aphasemeter.phase=%1")
                    .arg(v, 0, 'f', 6)};
        };
        const auto blocks = [&](double from, double to, double v) {
            QStringList l;
            for (int i = qRound(from * 10); i < qRound(to * 10); ++i)
                l << phase(i / 10.0, v);
            return l;
        };

        // clang-format off
        QTest::newRow("nothing but other lines") << QStringList{"[Parsed_ebur128_4 @ 0x5] t: 0.1  TARGET:-23 LUFS    M:-120.7 S:-120.7", "size=N/A time=00:00:01.00", "[silencedetect @ 0x55d0c0] channel: 0 | silence_start: 0", "[aphasemeter @ 0x1] whatever"} << 6.0 << "" << "";
        QTest::newRow("whole clip out of phase") << blocks(0, 6, -1.0) << 6.0 << "phase/fatal" << "over the whole clip (mean correlation -1.00";
        QTest::newRow("one second out of phase") << blocks(0, 2, 0.1) + blocks(2, 3, -0.8) + blocks(3, 6, 0.1) << 6.0 << "phase/fatal" << "from 00:00:02:00 to 00:00:03:00";
        QTest::newRow("0.9 s out of phase is not enough") << blocks(0, 2, 0.1) + blocks(2, 2.9, -0.8) + blocks(2.9, 6, 0.1) << 6.0 << "" << "";
        QTest::newRow("a silent head leaves the mean alone") << QStringList{"[silencedetect @ 0x55] silence_start: 0", "[silencedetect @ 0x55] silence_end: 1 | silence_duration: 1"} + blocks(0, 1, 1.0) + blocks(1, 6, -0.99) << 6.0 << "phase/fatal silence-head/note" << "mean correlation -0.99";
        QTest::newRow("identical") << blocks(0, 6, 1.0) << 6.0 << "dual-mono/note" << "Left and right are identical";
        QTest::newRow("nearly identical") << blocks(0, 3, 1.0) + phase(3, 0.999990) + blocks(3.1, 6, 1.0) << 6.0 << "" << "";
        QTest::newRow("silence only is no dual mono") << QStringList{"[silencedetect @ 0x55] silence_start: 0"} + blocks(0, 6, 1.0) << 6.0 << "silence-head/note" << "digital silence throughout (6.00 s)";
        QTest::newRow("unreadable phase values") << QStringList{"[ametadata@qcphase @ 0x5] frame:0 pts:0 pts_time:0", "[ametadata@qcphase @ 0x5] lavfi.aphasemeter.phase=nan", "[ametadata@qcphase @ 0x5] lavfi.aphasemeter.phase=-1.000000", "[ametadata@qcphase @ 0x5] frame:1 pts:4800 pts_time:oops", "[ametadata@qcphase @ 0x5] lavfi.aphasemeter.phase=-1.000000"} << 6.0 << "" << "";
        QTest::newRow("drop-out on both channels is one") << QStringList{"[ametadata@qcgap0 @ 0x7] lavfi.silence_start.1=2.48", "[ametadata@qcgap0 @ 0x7] lavfi.silence_start.2=2.48", "[ametadata@qcgap0 @ 0x7] lavfi.silence_end.1=2.53", "[ametadata@qcgap0 @ 0x7] lavfi.silence_end.2=2.53"} << 6.0 << "dropout/fatal" << "from 00:00:02:12 to 00:00:02:13 (50 ms of digital silence) on Track 0:0 channel 1, Track 0:0 channel 2";
        QTest::newRow("drop-out with the quiet stretch no wider") << QStringList{"[ametadata@qcquiet0 @ 0x7] lavfi.silence_start.2=2.478", "[ametadata@qcgap0 @ 0x7] lavfi.silence_start.2=2.48", "[ametadata@qcgap0 @ 0x7] lavfi.silence_end.2=2.482", "[ametadata@qcquiet0 @ 0x7] lavfi.silence_end.2=2.484"} << 6.0 << "dropout/fatal" << "(2 ms of digital silence) on Track 0:0 channel 2";
        QTest::newRow("an edit falls quiet before its silence") << QStringList{"[ametadata@qcquiet0 @ 0x7] lavfi.silence_start.1=2.3", "[ametadata@qcgap0 @ 0x7] lavfi.silence_start.1=2.48", "[ametadata@qcgap0 @ 0x7] lavfi.silence_end.1=2.53", "[ametadata@qcquiet0 @ 0x7] lavfi.silence_end.1=2.531"} << 6.0 << "" << "";
        QTest::newRow("a longer silence is a pause") << QStringList{"[ametadata@qcgap0 @ 0x7] lavfi.silence_start.1=2", "[ametadata@qcgap0 @ 0x7] lavfi.silence_end.1=2.3"} << 6.0 << "" << "";
        QTest::newRow("silence at the head is no drop-out") << QStringList{"[ametadata@qcgap0 @ 0x7] lavfi.silence_start.1=0", "[ametadata@qcgap0 @ 0x7] lavfi.silence_end.1=0.05"} << 6.0 << "" << "";
        QTest::newRow("a silence event is no drop-out") << QStringList{"[silencedetect @ 0x55] silence_start: 2", "[silencedetect @ 0x55] silence_end: 2.4 | silence_duration: 0.4"} << 6.0 << "" << "";
        QTest::newRow("tail left open") << QStringList{"[silencedetect @ 0x55] silence_start: 5.2"} << 6.0 << "silence-tail/note" << "Sound ends 0.80 s before the end: digital silence at the tail from 00:00:05:05";
        QTest::newRow("tail closed at the end") << QStringList{"[silencedetect @ 0x55] silence_start: 5.2", "[silencedetect @ 0x55] silence_end: 6 | silence_duration: 0.8"} << 6.0 << "silence-tail/note" << "0.80 s before the end";
        QTest::newRow("short head is fine") << QStringList{"[silencedetect @ 0x55] silence_start: 0", "[silencedetect @ 0x55] silence_end: 0.3 | silence_duration: 0.3"} << 6.0 << "" << "";
        QTest::newRow("flat tops below full scale") << QStringList{"[ametadata@qcclip0 @ 0x7] frame:30 pts:144000 pts_time:3", "[ametadata@qcclip0 @ 0x7] lavfi.astats.2.Peak_level=-0.500000", "[ametadata@qcclip0 @ 0x7] lavfi.astats.2.Flat_factor=12.000000", "[ametadata@qcclip0 @ 0x7] lavfi.astats.2.Peak_count=80.000000", "[ametadata@qcclip0 @ 0x7] frame:31 pts:148800 pts_time:3.1"} << 6.0 << "clipping/fatal" << "Track 0:0 channel 2 is clipped from 00:00:03:00 to 00:00:03:03 (flat tops at -0.5 dBFS, runs of 4.0 equal samples)";
        QTest::newRow("clipped blocks within a second are one") << QStringList{"[ametadata@qcclip0 @ 0x7] frame:10 pts:48000 pts_time:1", "[ametadata@qcclip0 @ 0x7] lavfi.astats.1.Peak_level=-3", "[ametadata@qcclip0 @ 0x7] lavfi.astats.1.Flat_factor=10", "[ametadata@qcclip0 @ 0x7] lavfi.astats.1.Peak_count=30", "[ametadata@qcclip0 @ 0x7] frame:11 pts:52800 pts_time:1.1", "[ametadata@qcclip0 @ 0x7] frame:19 pts:91200 pts_time:1.9", "[ametadata@qcclip0 @ 0x7] lavfi.astats.1.Peak_level=-3", "[ametadata@qcclip0 @ 0x7] lavfi.astats.1.Flat_factor=10", "[ametadata@qcclip0 @ 0x7] lavfi.astats.1.Peak_count=30"} << 6.0 << "clipping/fatal" << "clipped from 00:00:01:00 to 00:00:02:00";
        QTest::newRow("a quiet block's flat peak is left alone") << QStringList{"[ametadata@qcclip0 @ 0x7] frame:10 pts:48000 pts_time:1", "[ametadata@qcclip0 @ 0x7] lavfi.astats.1.Peak_level=-30", "[ametadata@qcclip0 @ 0x7] lavfi.astats.1.Flat_factor=12", "[ametadata@qcclip0 @ 0x7] lavfi.astats.1.Peak_count=80"} << 6.0 << "" << "";
        QTest::newRow("many single peaks are no flat top") << QStringList{"[ametadata@qcclip0 @ 0x7] frame:10 pts:48000 pts_time:1", "[ametadata@qcclip0 @ 0x7] lavfi.astats.1.Peak_level=-1", "[ametadata@qcclip0 @ 0x7] lavfi.astats.1.Flat_factor=0", "[ametadata@qcclip0 @ 0x7] lavfi.astats.1.Peak_count=50"} << 6.0 << "" << "";
        QTest::newRow("silent blocks are not judged") << QStringList{"[ametadata@qcclip0 @ 0x7] frame:10 pts:48000 pts_time:1", "[ametadata@qcclip0 @ 0x7] lavfi.astats.1.Peak_level=-inf", "[ametadata@qcclip0 @ 0x7] lavfi.astats.1.Flat_factor=inf", "[ametadata@qcclip0 @ 0x7] lavfi.astats.1.Peak_count=4800"} << 6.0 << "" << "";
        QTest::newRow("dc from two readings") << QStringList{"[ametadata@qcdc0 @ 0x9] frame:0    pts:0       pts_time:0", "[ametadata@qcdc0 @ 0x9] lavfi.astats.1.DC_offset=24.005000", "[ametadata@qcdc0 @ 0x9] lavfi.astats.2.DC_offset=0.000000", "[ametadata@qcdc0 @ 0x9] frame:1    pts:96000   pts_time:2", "[ametadata@qcdc0 @ 0x9] lavfi.silence_start.1=0", "[ametadata@qcdc0 @ 0x9] lavfi.astats.1.DC_offset=984.005000", "[ametadata@qcdc0 @ 0x9] lavfi.astats.2.DC_offset=0.100000"} << 6.0 << "dc-offset/note" << "Track 0:0 channel 1 has a DC offset of 1.00 % of full scale";
        QTest::newRow("dc from one reading") << QStringList{"[ametadata@qcdc0 @ 0x9] frame:0    pts:0       pts_time:0", "[ametadata@qcdc0 @ 0x9] lavfi.astats.1.DC_offset=0.000000", "[ametadata@qcdc0 @ 0x9] lavfi.astats.2.DC_offset=-12.002500"} << 1.0 << "dc-offset/note" << "Track 0:0 channel 2 has a DC offset of -0.50 %";
        QTest::newRow("dc of an unknown source") << QStringList{"[ametadata@qcdc7 @ 0x9] frame:0    pts:0       pts_time:0", "[ametadata@qcdc7 @ 0x9] lavfi.astats.1.DC_offset=1000"} << 1.0 << "" << "";
        // clang-format on
    }

    void reader()
    {
        QFETCH(QStringList, lines);
        QFETCH(double, end);
        QFETCH(QString, expectedKinds);
        QFETCH(QString, expectedText);
        audioqc::Reader r(stereoPlan(), QString());
        for (const QString &line : lines)
            r.readLine(line);
        const auto found = r.findings(end);
        QCOMPARE(kinds(found), expectedKinds);
        QVERIFY2(messages(found).contains(expectedText), qPrintable(messages(found)));
    }

    // Only the checks' own lines are taken, so the meter and the last-line
    // detail never see them, and nobody else's line is swallowed.
    void readerTakesOnlyItsLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("taken");
        // clang-format off
        QTest::newRow("meter") << "[Parsed_ebur128_5 @ 0x55] t: 0.4  TARGET:-23 LUFS    M: -20.1 S:-120.7     I: -20.1 LUFS       LRA:   0.0 LU  FTPK: -10.0 -10.0 dBFS  TPK: -10.0 -10.0 dBFS" << false;
        QTest::newRow("silence") << "[silencedetect @ 0x55d0c0] silence_start: 1" << true;
        QTest::newRow("phase") << "[ametadata@qcphase @ 0x55d0c0] lavfi.aphasemeter.phase=0.5" << true;
        QTest::newRow("dc") << "[ametadata@qcdc0 @ 0x55d0c0] frame:0 pts:0 pts_time:0" << true;
        QTest::newRow("another metadata printer") << "[ametadata@other @ 0x55d0c0] frame:0" << false;
        QTest::newRow("an error") << "Error while filtering: No space left on device" << false;
        QTest::newRow("a file name like a tag") << "[silencedetect] silence_start: 1" << false;
        // clang-format on
    }

    void readerTakesOnlyItsLines()
    {
        QFETCH(QString, line);
        QFETCH(bool, taken);
        audioqc::Reader r(stereoPlan(), QString());
        QCOMPARE(r.readLine(line), taken);
    }

    // The start timecode of the clip moves every timecode.
    void readerCountsFromTheStartTimecode()
    {
        audioqc::Reader r(stereoPlan(), QStringLiteral("10:00:00:00"));
        r.readLine("[ametadata@qcgap0 @ 0x7] lavfi.silence_start.1=2.48");
        r.readLine("[ametadata@qcgap0 @ 0x7] lavfi.silence_end.1=2.53");
        QCOMPARE(messages(r.findings(6)),
                 QStringLiteral("Sound drops out from 10:00:02:12 to 10:00:02:13 (50 ms of digital "
                                "silence) on Track 0:0 channel 1"));
    }

    // Every stream has its own detectors, named by its place in the plan.
    void graphNamesEveryStream()
    {
        const QList<TrackEntry> tracks{{"0:0", 0}, {"0:1", 2}, {"0:2", 1}};
        const auto scan = measure::scanTracks(tracks, {true, true});
        const auto plan = audioqc::plan(tracks, scan);
        QCOMPARE(plan.sources, (QList<audioqc::Source>{{"0:1", 2, 0}, {"0:2", 1, 2}}));
        const QString graph = audioqc::measureGraph(scan, plan);
        QVERIFY2(graph.startsWith(measure::stereoPair({"0:1", 0}, {"0:1", 1}) +
                                  "[mix];[mix]silencedetect="),
                 qPrintable(graph));
        QVERIFY2(graph.contains(",ebur128=peak=true;[0:1]silencedetect="), qPrintable(graph));
        // No stream is widened to number its channels (FFmpeg has no layout
        // for most widths); the events come under the stream's own name.
        QVERIFY2(graph.contains(";[0:2]silencedetect=") && !graph.contains("pan=3c"),
                 qPrintable(graph));
        QVERIFY(graph.contains("ametadata@qcclip0=") && graph.contains("ametadata@qcclip1="));
        QVERIFY(graph.contains("ametadata@qcdc0=") && graph.contains("ametadata@qcdc1="));
        // A single measured channel has no pair to compare.
        const auto one = measure::scanTracks(tracks, {true});
        QVERIFY(!audioqc::measureGraph(one, audioqc::plan(tracks, one)).contains("aphasemeter"));
    }

    // Without the checks the run's command is exactly the measurement's.
    void withoutChecksTheCommandIsUnchanged()
    {
        const QString video = makeClip("plain", kSound, kOther);
        QVERIFY(!video.isEmpty());
        const ClipFacts facts = probeClip(video);
        QCOMPARE(facts.err, 0);
        MeasureRun run;
        QSignalSpy finished(&run, &MeasureRun::finished);
        const QString command = run.start(request(video, facts, false));
        QCOMPARE(command,
                 m_ffmpeg + " -hide_banner -nostats -i " + video +
                     " -filter_complex [0:0]pan=mono|c0=c0[left];[0:0]pan=mono|c0=c1[right];"
                     "[left][right]join=inputs=2:channel_layout=stereo:map=0.0-FL|1.0-FR[mix];"
                     "[mix]ebur128=peak=true -vn -f null -");
        QVERIFY(finished.wait(60000));
        QVERIFY(!run.audioQc().ran);
        QVERIFY(run.audioQc().notRun.isEmpty());
        QVERIFY(run.audioQc().findings.isEmpty());
    }

    // The checks ride along: the meter's figures and the WAV for playback
    // are what they are without them. The clip ends inside a phase block,
    // whose short rest must not come out padded.
    void checksLeaveTheMeterAndTheWavAlone()
    {
        const QString video = makeClip("alone", kSound, kOther, QStringLiteral("5.97"));
        const ClipFacts facts = probeClip(video);
        QByteArray wav[2];
        std::optional<double> loudness[2], peak[2];
        int samples[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            MeasureRun run;
            MeasureRun::Request r = request(video, facts, k == 1);
            r.tempsound = m_dir.filePath(QStringLiteral("alone%1.wav").arg(k));
            QVERIFY(measure(run, r));
            QCOMPARE(run.audioQc().ran, k == 1);
            wav[k] = QCryptographicHash::hash(testenv::readFile(r.tempsound),
                                              QCryptographicHash::Sha256);
            loudness[k] = run.meter().summary().loudness;
            peak[k] = run.meter().summary().truePeak;
            samples[k] = run.meter().samples().size();
            QVERIFY(run.exitDetail().isEmpty());
        }
        QCOMPARE(wav[1], wav[0]);
        QVERIFY(loudness[0].has_value());
        QCOMPARE(loudness[1], loudness[0]);
        QCOMPARE(peak[1], peak[0]);
        QCOMPARE(samples[1], samples[0]);
    }

    // One clip per fault, each made where the fault is known; a clean clip
    // must show nothing. Timecodes at 25 frames from 00:00:00:00.
    void clips_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<QString>("expectedKinds");
        QTest::addColumn<QStringList>("expectedTexts");
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("out");

        const QString s = kSound;
        // clang-format off
        QTest::newRow("clean") << s << kOther << "" << QStringList{} << -1.0 << -1.0;
        QTest::newRow("right inverted") << s << "-" + s << "phase/fatal" << QStringList{"Sound is out of phase over the whole clip (mean correlation -1.00; left and right cancel in mono)"} << -1.0 << -1.0;
        QTest::newRow("right inverted from 2 s to 4 s") << s << QStringLiteral("if(between(t\\,2\\,4)\\,-%1\\,%1)").arg(s) << "phase/fatal" << QStringList{"Sound is out of phase from 00:00:02:00 to 00:00:04:00"} << 2.0 << 4.0;
        QTest::newRow("dual mono") << s << s << "dual-mono/note" << QStringList{"Left and right are identical (a mono mix sent as stereo)"} << -1.0 << -1.0;
        QTest::newRow("dc offset on the left") << s + "+0.01" << kOther << "dc-offset/note" << QStringList{"Track 0:0 channel 1 has a DC offset of 1.00 % of full scale"} << -1.0 << -1.0;
        QTest::newRow("clipped burst on the right") << s << QStringLiteral("if(between(t\\,3\\,3.2)\\,1.5*sin(2*PI*1000*t)\\,%1)").arg(kOther) << "clipping/fatal" << QStringList{"Track 0:0 channel 2 is clipped from 00:00:03:00 to 00:00:03:0"} << 3.0 << 3.2;
        QTest::newRow("50 ms drop-out") << QStringLiteral("if(between(t\\,2.48\\,2.53)\\,0\\,%1)").arg(s) << QStringLiteral("if(between(t\\,2.48\\,2.53)\\,0\\,%1)").arg(kOther) << "dropout/fatal" << QStringList{"Sound drops out from 00:00:02:12 to 00:00:02:13 (50 ms of digital silence)"} << 2.48 << 2.53;
        QTest::newRow("silent head and tail") << QStringLiteral("if(between(t\\,1\\,5)\\,%1\\,0)").arg(s) << QStringLiteral("if(between(t\\,1\\,5)\\,%1\\,0)").arg(kOther) << "silence-head/note silence-tail/note" << QStringList{"Sound starts after 1.00 s of digital silence at the head (until 00:00:01:00)", "Sound ends 1.00 s before the end: digital silence at the tail from 00:00:05:00"} << 0.0 << 1.0;
        // clang-format on
    }

    void clips()
    {
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(QString, expectedKinds);
        QFETCH(QStringList, expectedTexts);
        QFETCH(double, in);
        QFETCH(double, out);
        const QString video =
            makeClip(QStringLiteral("clip%1").arg(qHash(QTest::currentDataTag())), left, right);
        QVERIFY(!video.isEmpty());
        const ClipFacts facts = probeClip(video);
        QCOMPARE(facts.err, 0);
        MeasureRun run;
        QVERIFY(measure(run, request(video, facts, true)));
        const fileqc::Result &qc = run.audioQc();
        QVERIFY(qc.ran);
        QVERIFY(qc.notRun.isEmpty());
        QCOMPARE(kinds(qc.findings), expectedKinds);
        for (int k = 0; k < expectedTexts.size(); ++k)
            QVERIFY2(qc.findings.at(k).message.startsWith(expectedTexts.at(k)),
                     qPrintable(messages(qc.findings)));
        for (const auto &f : qc.findings)
            QCOMPARE(f.group, fileqc::Group::Audio);
        if (in >= 0) {
            // Sample-exact faults; blocks of 100 ms for phase.
            QVERIFY2(qAbs(qc.findings.first().in - in) < 0.011,
                     qPrintable(QString::number(qc.findings.first().in)));
            QVERIFY2(qAbs(qc.findings.first().out - out) < 0.011,
                     qPrintable(QString::number(qc.findings.first().out)));
        }
        sameApart(request(video, facts, true), qc);
    }

    // Two streams, a fault in the second: each stream is read at its own
    // sample rate and with its own channel numbers, and the finding names it.
    // clang-format off
    void laterStreamsAreReadAsThemselves_data()
    {
        QTest::addColumn<QString>("first");  // the first stream's aevalsrc
        QTest::addColumn<QString>("second"); // the second's, with DC and a clipped burst
        QTest::addColumn<QString>("channel");
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("out");
        const QString burst = QStringLiteral("if(between(t\\,%1\\,%2)\\,1.5*sin(2*PI*700*t)\\,%3)+0.005");
        const QString eight = QStringList{kSound, kOther, kOther, kOther, kOther, kOther, kOther, kOther}.join('|');
        QTest::newRow("different sample rates") << QStringLiteral("exprs=%1|%2:s=48000:d=6").arg(kSound, kOther) << QStringLiteral("exprs=%1:s=44100:d=6").arg(burst.arg("4", "4.5", kOther)) << "Track 0:1 channel 1" << 4.0 << 4.5;
        // FFmpeg has no channel layout for most widths past eight.
        QTest::newRow("more than eight channels in all") << QStringLiteral("exprs=%1:s=48000:d=6").arg(eight) << QStringLiteral("exprs=%1|%2:s=48000:d=6").arg(kOther, burst.arg("2", "2.3", kOther)) << "Track 0:1 channel 2" << 2.0 << 2.3;
    }
    // clang-format on
    void laterStreamsAreReadAsThemselves()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, channel);
        QFETCH(double, in);
        QFETCH(double, out);
        const QString video =
            m_dir.filePath(QStringLiteral("streams%1.mov").arg(qHash(QTest::currentDataTag())));
        QVERIFY(testclips::ffmpeg({"-v", "error", "-f", "lavfi", "-i", "aevalsrc=" + first, "-f",
                                   "lavfi", "-i", "aevalsrc=" + second, "-map", "0:a", "-map",
                                   "1:a", "-c:a", "pcm_s24le", "-y", video}));
        const ClipFacts facts = probeClip(video);
        QCOMPARE(facts.err, 0);
        QCOMPARE(facts.tracklist.size(), 2);
        MeasureRun run;
        QVERIFY(measure(run, request(video, facts, true)));
        const fileqc::Result &qc = run.audioQc();
        QVERIFY2(qc.ran, qPrintable(qc.notRun));
        const auto &f = qc.findings;
        QCOMPARE(kinds(f), QStringLiteral("dc-offset/note clipping/fatal"));
        // 0.5 % put in; the clipped burst takes a little of it back.
        QVERIFY2(f.at(0).message.startsWith(channel + " has a DC offset of 0."),
                 qPrintable(messages(f)));
        QVERIFY2(qAbs(f.at(0).value - 0.5) < 0.05, qPrintable(QString::number(f.at(0).value)));
        // Clipping is judged in blocks of 4800 samples: the stretch is the
        // blocks that hold the burst, at the stream's own rate.
        QVERIFY2(f.at(1).message.startsWith(channel + " is clipped from "),
                 qPrintable(messages(f)));
        const double block = 4800.0 / (channel.endsWith("channel 1") ? 44100 : 48000);
        QVERIFY2(f.at(1).in <= in + 1e-6 && f.at(1).in > in - block,
                 qPrintable(QString::number(f.at(1).in)));
        QVERIFY2(f.at(1).out >= out - 1e-6 && f.at(1).out < out + block,
                 qPrintable(QString::number(f.at(1).out)));
        sameApart(request(video, facts, true), qc);
    }

    // The checks apart fail (an FFmpeg that refuses their graph): the
    // loudness stands, finished comes once, and the checks say why.
    void checksApartThatFailLeaveTheLoudness()
    {
        const QString stub = stubFfmpeg(
            "apart-fails",
            "*ebur128*) ;; *qcgap0*) echo \"No such filter: 'aintegral'\" >&2; exit 1;;");
        QVERIFY(!stub.isEmpty());
        const QString video = makeClip("apartfails", kSound, kOther);
        const ClipFacts facts = probeClip(video);
        MeasureRun::Request r = request(video, facts, true);
        r.ffmpeg = stub;
        r.checksApart = true;
        MeasureRun run;
        QSignalSpy finished(&run, &MeasureRun::finished);
        run.start(r);
        QVERIFY(finished.wait(60000));
        QVERIFY(!finished.wait(1000));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), 0);
        QVERIFY(run.meter().measured());
        QVERIFY(!run.audioQc().ran);
        QVERIFY2(run.audioQc().notRun.contains("No such filter: 'aintegral'"),
                 qPrintable(run.audioQc().notRun));
    }

    // Stopped while the meter and the checks apart run: both FFmpeg end and
    // nothing more arrives.
    void stopEndsTheChecksApart()
    {
        const QString video = testclips::path(testclips::Clip::LongMov);
        const ClipFacts facts = probeClip(video);
        MeasureRun::Request r = request(video, facts, true);
        r.checksApart = true;
        MeasureRun run;
        QSignalSpy finished(&run, &MeasureRun::finished);
        QSignalSpy progress(&run, &MeasureRun::progress);
        run.start(r);
        QVERIFY(!run.besideCommandLine().isEmpty());
        QVERIFY(progress.wait(60000));
        const QString self = QString::number(QCoreApplication::applicationPid());
        auto children = [&](const char *mark) {
            return QProcess::execute("pgrep", {"-P", self, "-f", mark}) == 0;
        };
        QVERIFY(children("qcgap0"));
        run.stop();
        QVERIFY(!run.running());
        QTRY_VERIFY_WITH_TIMEOUT(!children("qcgap0") && !children("ebur128"), 15000);
        QVERIFY(!finished.wait(2000));
    }

    // An FFmpeg that cannot build the checks' graph still measures: the run
    // goes again without them and says why they did not run.
    void checksThatCannotRunLeaveTheMeasurement()
    {
        const QString stub = stubFfmpeg(
            "old-ffmpeg", "*aphasemeter*) echo \"No such filter: 'aphasemeter'\" >&2; exit 1;;");
        QVERIFY(!stub.isEmpty());
        const QString video = makeClip("old", kSound, kSound);
        const ClipFacts facts = probeClip(video);
        MeasureRun::Request r = request(video, facts, true);
        r.ffmpeg = stub;
        MeasureRun run;
        QSignalSpy finished(&run, &MeasureRun::finished);
        QSignalSpy restarted(&run, &MeasureRun::restarted);
        const QString first = run.start(r);
        QVERIFY(first.contains("aphasemeter"));
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), 0);
        // The command shown for the run that measured is the second one.
        QCOMPARE(restarted.size(), 1);
        const QString second = restarted.at(0).at(0).toString();
        QVERIFY2(second.contains("ebur128=peak=true") && !second.contains("aphasemeter"),
                 qPrintable(second));
        QVERIFY(run.meter().measured());
        QVERIFY(!run.audioQc().ran);
        QVERIFY2(run.audioQc().notRun.contains("No such filter: 'aphasemeter'"),
                 qPrintable(run.audioQc().notRun));
        QVERIFY(run.exitDetail().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAudioQc)
#include "test_audio_qc.moc"
