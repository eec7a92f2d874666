// The loudness measurement of a 60 s spot: the program's own path (a
// ProcessJob whose lines all go through a MeterReader) against the identical
// FFmpeg command run bare, in turns; then the meter reader's throughput on
// captured meter output, so parsing never shows beside FFmpeg.
//
// Prints figures with their goals and asserts nothing about time: the
// machines this runs on are shared. Exits non-zero only when something
// fails to run (no FFmpeg, a run that fails, a reader that reads nothing).

#include "bench_support.h"
#include "clip/clip_facts.h"
#include "clip/probe_reader.h"
#include "loudness/measure_command.h"
#include "loudness/meter_reader.h"
#include "tools/line_splitter.h"
#include "tools/process_job.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#ifndef KESTRUNE_TEST_DATA_DIR
#error "KESTRUNE_TEST_DATA_DIR must point at tests/data"
#endif

namespace {

using bench::Fail;
using bench::fail;
using bench::findTool;
using bench::median;
using bench::runBlocking;

constexpr int kSpotSeconds = 60;
constexpr int kDefaultRounds = 5;
constexpr double kRatioGoal = 1.05;
constexpr double kLinesPerSecondGoal = 1'000'000;
constexpr int kReplicatedLinesWanted = 300'000;
constexpr int kThroughputRepeats = 5;
// Roughly what one read of a pipe hands over.
constexpr int kChunkBytes = 4096;

double cpuMs()
{
    return 1000.0 * double(std::clock()) / CLOCKS_PER_SEC;
}

// A 640x360 MPEG-2 picture with two mono 24-bit PCM tracks of a 1 kHz tone,
// the layout of a typical delivered spot.
QString generateSpot(const QString &ffmpeg, const QString &folder)
{
    const QString path = folder + QStringLiteral("/spot.mov");
    const QString seconds = QString::number(kSpotSeconds);
    // clang-format off
    runBlocking(ffmpeg,
                {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=25", "-f",
                 "lavfi", "-i",
                 QStringLiteral("sine=frequency=1000:sample_rate=48000:duration=") + seconds,
                 "-t", seconds, "-filter_complex", "[1:a]asplit=2[a0][a1]", "-map", "0:v",
                 "-map", "[a0]", "-map", "[a1]", "-c:v", "mpeg2video", "-b:v", "4M", "-c:a",
                 "pcm_s24le", "-y", path});
    // clang-format on
    return path;
}

// Waits in an event loop until the job ends, as the window does.
int waitForJob(ProcessJob &job, const QString &program, const QStringList &args)
{
    QEventLoop loop;
    QObject::connect(&job, &ProcessJob::finished, &loop,
                     [&loop](int exitCode, QProcess::ExitStatus status) {
                         loop.exit(status == QProcess::NormalExit ? exitCode : -1);
                     });
    QString reason;
    QObject::connect(&job, &ProcessJob::failedToStart, &loop, [&loop, &reason](const QString &why) {
        reason = why;
        loop.exit(-2);
    });
    job.start(program, args);
    const int code = loop.exec();
    if (code == -2)
        fail(QStringLiteral("could not start %1: %2").arg(program, reason));
    return code;
}

ClipFacts probeSpot(const QString &ffprobe, const QString &video)
{
    ProcessJob job;
    job.setKeepOutput(true);
    const int code = waitForJob(job, ffprobe, probe::arguments(video));
    ClipFacts facts = ClipFacts::forPath(video);
    if (code != 0 || !probe::read(job.keptOutput(), facts))
        fail(QStringLiteral("the probe of %1 could not be read").arg(video));
    return facts;
}

struct RunResult
{
    double wallMs = 0;
    double cpuMs = 0; // this process's own CPU time during the run
};

// The program's path: the job, and every line through the meter reader.
RunResult runThroughJob(const QString &ffmpeg, const QStringList &args, const ClipFacts &facts)
{
    MeterReader meter(facts.fullpath, facts.startSecs, QStringLiteral("25"));
    int progressTexts = 0;
    ProcessJob job;
    QObject::connect(&job, &ProcessJob::linesRead,
                     [&meter, &progressTexts](const QStringList &lines) {
                         for (const QString &line : lines)
                             if (meter.readLine(line))
                                 ++progressTexts;
                     });
    const double cpu0 = cpuMs();
    QElapsedTimer timer;
    timer.start();
    const int code = waitForJob(job, ffmpeg, args);
    RunResult r{double(timer.nsecsElapsed()) / 1e6, cpuMs() - cpu0};
    if (code != 0)
        fail(QStringLiteral("the measurement through the job ended with code %1").arg(code));
    // A run that measured nothing would make the comparison meaningless.
    const int expected = kSpotSeconds * 10;
    if (!meter.summary().usable() || meter.samples().size() < expected - 5 || progressTexts == 0)
        fail(QStringLiteral("the measurement read %1 samples, no usable summary or no progress")
                 .arg(meter.samples().size()));
    return r;
}

// The same command bare: output read and thrown away as it comes.
RunResult runBare(const QString &ffmpeg, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    const double cpu0 = cpuMs();
    QElapsedTimer timer;
    timer.start();
    p.start(ffmpeg, args);
    if (!p.waitForStarted(-1))
        fail(QStringLiteral("could not start %1: %2").arg(ffmpeg, p.errorString()));
    while (p.waitForReadyRead(-1))
        p.readAll();
    p.waitForFinished(-1);
    p.readAll();
    RunResult r{double(timer.nsecsElapsed()) / 1e6, cpuMs() - cpu0};
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        fail(QStringLiteral("the bare measurement ended with code %1").arg(p.exitCode()));
    return r;
}

void benchMeasurement(int rounds)
{
    const QString ffmpeg = findTool("ffmpeg");
    const QString ffprobe = findTool("ffprobe");
    QTemporaryDir folder;
    if (!folder.isValid())
        fail(QStringLiteral("no temporary folder: %1").arg(folder.errorString()));

    std::printf("Generating a %d s spot (640x360 MPEG-2, two mono PCM 24-bit tracks)...\n",
                kSpotSeconds);
    std::fflush(stdout);
    const QString video = generateSpot(ffmpeg, folder.path());
    const ClipFacts facts = probeSpot(ffprobe, video);

    // The default channel patch: the first two channels.
    QList<bool> patchlist;
    for (int i = 0; i < 17; ++i)
        patchlist.append(i < 2);
    const measure::TrackScan scan = measure::scanTracks(facts.tracklist, patchlist);
    const QString tempsound = measure::tempSoundPath(folder.path(), video);
    const QStringList args =
        measure::analyzeArguments(video, measure::analyzeGraph(scan), tempsound);
    std::printf("Command: %s %s\n", qPrintable(ffmpeg), qPrintable(args.join(' ')));

    // One run of each first, so both start from a warm file cache.
    runBare(ffmpeg, args);
    runThroughJob(ffmpeg, args, facts);

    std::vector<double> jobWall, bareWall, jobCpu, bareCpu;
    for (int round = 0; round < rounds; ++round) {
        // The order alternates so neither side always runs after the other.
        RunResult job, bare;
        if (round % 2 == 0) {
            job = runThroughJob(ffmpeg, args, facts);
            bare = runBare(ffmpeg, args);
        } else {
            bare = runBare(ffmpeg, args);
            job = runThroughJob(ffmpeg, args, facts);
        }
        std::printf("  round %d: job + reader %.1f ms, bare %.1f ms\n", round + 1, job.wallMs,
                    bare.wallMs);
        std::fflush(stdout);
        jobWall.push_back(job.wallMs);
        bareWall.push_back(bare.wallMs);
        jobCpu.push_back(job.cpuMs);
        bareCpu.push_back(bare.cpuMs);
    }
    const double jobMs = median(jobWall);
    const double bareMs = median(bareWall);
    std::printf("Measurement of the %d s spot, median of %d rounds (wall time):\n", kSpotSeconds,
                rounds);
    std::printf("  through ProcessJob + MeterReader: %.1f ms (own CPU %.1f ms)\n", jobMs,
                median(jobCpu));
    std::printf("  FFmpeg bare:                      %.1f ms (own CPU %.1f ms)\n", bareMs,
                median(bareCpu));
    std::printf("  ratio: %.3f (goal: at most %.2f)%s\n", jobMs / bareMs, kRatioGoal,
                jobMs / bareMs <= kRatioGoal ? "" : "  ABOVE GOAL");
}

QByteArray readFixture()
{
    const QString path = QStringLiteral(KESTRUNE_TEST_DATA_DIR "/ebur128_tone_12s.txt");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1").arg(path));
    QByteArray bytes = file.readAll();
    if (!bytes.endsWith('\n'))
        bytes += '\n';
    return bytes;
}

// Lines per second of the best of a few repeats: the reader's own speed,
// with as little of a busy neighbour in it as can be had.
template <typename Pass> double bestRate(int lineCount, Pass pass)
{
    double bestNs = 0;
    for (int i = 0; i < kThroughputRepeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        pass();
        const double ns = double(timer.nsecsElapsed());
        if (i == 0 || ns < bestNs)
            bestNs = ns;
    }
    return lineCount / (bestNs / 1e9);
}

void printRate(const char *what, int lineCount, double rate)
{
    std::printf("  %s: %.0f lines/s (%d lines; goal: at least %.0f)%s\n", what, rate, lineCount,
                kLinesPerSecondGoal, rate >= kLinesPerSecondGoal ? "" : "  BELOW GOAL");
}

void benchThroughput()
{
    const QByteArray once = readFixture();
    LineSplitter oneSplitter;
    QStringList fixtureLines = oneSplitter.feed(once);
    fixtureLines += oneSplitter.flush();
    if (fixtureLines.isEmpty())
        fail(QStringLiteral("the fixture has no lines"));

    // The samples one copy gives, to check every pass read them all.
    int samplesPerCopy = 0;
    {
        MeterReader reader;
        for (const QString &line : fixtureLines)
            reader.readLine(line);
        samplesPerCopy = reader.samples().size();
    }
    if (samplesPerCopy == 0)
        fail(QStringLiteral("the meter reader read no sample from the fixture"));

    const int copies = (kReplicatedLinesWanted + fixtureLines.size() - 1) / fixtureLines.size();
    QStringList lines;
    lines.reserve(copies * fixtureLines.size());
    QByteArray bytes;
    bytes.reserve(copies * once.size());
    for (int i = 0; i < copies; ++i) {
        lines += fixtureLines;
        bytes += once;
    }
    const int lineCount = lines.size();
    const int expectedSamples = copies * samplesPerCopy;

    int badPasses = 0;
    const double readerRate = bestRate(lineCount, [&] {
        MeterReader reader;
        for (const QString &line : lines)
            reader.readLine(line);
        if (reader.samples().size() != expectedSamples)
            ++badPasses;
    });

    const double splitRate = bestRate(lineCount, [&] {
        MeterReader reader;
        LineSplitter splitter;
        int seen = 0;
        for (int at = 0; at < bytes.size(); at += kChunkBytes) {
            for (const QString &line : splitter.feed(bytes.mid(at, kChunkBytes))) {
                reader.readLine(line);
                ++seen;
            }
        }
        for (const QString &line : splitter.flush()) {
            reader.readLine(line);
            ++seen;
        }
        if (seen != lineCount || reader.samples().size() != expectedSamples)
            ++badPasses;
    });

    if (badPasses)
        fail(QStringLiteral("%1 throughput passes did not read every sample").arg(badPasses));

    std::printf(
        "Meter reader on captured output (%d copies of ebur128_tone_12s.txt), best of %d:\n",
        copies, kThroughputRepeats);
    printRate("MeterReader::readLine", lineCount, readerRate);
    printRate("LineSplitter from bytes + MeterReader::readLine", lineCount, splitRate);
}

int roundsFrom(const QStringList &args)
{
    const int at = args.indexOf(QStringLiteral("--rounds"));
    if (at < 0)
        return kDefaultRounds;
    bool ok = false;
    const int n = at + 1 < args.size() ? args.at(at + 1).toInt(&ok) : 0;
    if (!ok || n < 1)
        fail(QStringLiteral("--rounds needs a positive count"));
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        const int rounds = roundsFrom(app.arguments());
        benchMeasurement(rounds);
        std::fflush(stdout);
        benchThroughput();
    } catch (const Fail &f) {
        std::fprintf(stderr, "bench_analysis: %s\n", qPrintable(f.what));
        return 1;
    }
    return 0;
}
