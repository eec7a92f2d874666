// The loudness measurement with the audio checks in its graph against the
// measurement alone, on the same 60 s stereo spot, both through MeasureRun as
// the program runs them (writing the playback WAV), in turns.
//
// Prints figures with their goal and asserts nothing about time: the
// machines this runs on are shared. Exits non-zero only when something
// fails to run.

#include "bench_support.h"
#include "clip/clip_facts.h"
#include "clip/probe_reader.h"
#include "loudness/measure_command.h"
#include "tools/analysis_runs.h"
#include "tools/process_job.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using bench::Fail;
using bench::fail;
using bench::findTool;
using bench::median;
using bench::runBlocking;

constexpr int kSpotSeconds = 60;
constexpr int kDefaultRounds = 5;
constexpr double kRatioGoal = 1.10;

// A 640x360 MPEG-2 picture with one stereo 24-bit PCM track of pink noise
// (high-passed at 20 Hz, as programme sound is, so it carries no DC),
// left and right uncorrelated: programme-like sound for every check.
QString generateSpot(const QString &ffmpeg, const QString &folder)
{
    const QString path = folder + QStringLiteral("/spot.mov");
    const QString d = QString::number(kSpotSeconds);
    // clang-format off
    runBlocking(ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=25",
                         "-f", "lavfi", "-i", "anoisesrc=c=pink:r=48000:a=0.2:d=" + d,
                         "-f", "lavfi", "-i", "anoisesrc=c=pink:r=48000:a=0.2:seed=7:d=" + d,
                         "-filter_complex", "[1:a][2:a]join=inputs=2:channel_layout=stereo,highpass=f=20[a]",
                         "-map", "0:v", "-map", "[a]", "-t", d, "-c:v", "mpeg2video", "-b:v", "4M",
                         "-c:a", "pcm_s24le", "-y", path});
    // clang-format on
    return path;
}

double timeRun(const MeasureRun::Request &r, bool checks)
{
    MeasureRun run;
    MeasureRun::Request request = r;
    request.audioQc = checks;
    QEventLoop loop;
    QObject::connect(&run, &MeasureRun::finished, &loop, [&loop] { loop.quit(); });
    QObject::connect(&run, &MeasureRun::failedToStart, &loop, [&loop] { loop.quit(); });
    QElapsedTimer timer;
    timer.start();
    run.start(request);
    loop.exec();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (run.outcome() != ToolRun::Outcome::Done || !run.meter().measured())
        fail(QStringLiteral("the measurement failed: %1").arg(run.exitDetail()));
    if (checks != run.audioQc().ran)
        fail(QStringLiteral("the audio checks did not run: %1").arg(run.audioQc().notRun));
    if (checks && !run.audioQc().findings.isEmpty())
        fail(QStringLiteral("the clean spot has findings: %1")
                 .arg(run.audioQc().findings.first().message));
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        const QStringList args = app.arguments();
        const int at = args.indexOf(QStringLiteral("--rounds"));
        const int rounds =
            at >= 0 && at + 1 < args.size() ? qMax(1, args.at(at + 1).toInt()) : kDefaultRounds;
        const QString ffmpeg = findTool("ffmpeg");
        const QString ffprobe = findTool("ffprobe");
        QTemporaryDir folder;
        if (!folder.isValid())
            fail(QStringLiteral("no temporary folder"));
        std::printf("Generating a %d s spot (640x360 MPEG-2, stereo PCM 24-bit pink noise)...\n",
                    kSpotSeconds);
        std::fflush(stdout);
        const QString video = generateSpot(ffmpeg, folder.path());
        ClipFacts facts = ClipFacts::forPath(video);
        if (!probe::read(runBlocking(ffprobe, probe::arguments(video)), facts))
            fail(QStringLiteral("the probe of %1 could not be read").arg(video));

        MeasureRun::Request r;
        r.ffmpeg = ffmpeg;
        r.video = video;
        r.tracklist = facts.tracklist;
        r.patchlist = {true, true};
        r.tempsound = measure::tempSoundPath(folder.path(), video);
        r.startSamples = facts.startSecs;

        // One of each first, so both start from a warm file cache.
        timeRun(r, false);
        timeRun(r, true);
        std::vector<double> alone, with;
        for (int round = 0; round < rounds; ++round) {
            // The order alternates so neither side always runs after the other.
            const bool first = round % 2 == 0;
            const double a = timeRun(r, !first);
            const double b = timeRun(r, first);
            with.push_back(first ? b : a);
            alone.push_back(first ? a : b);
            std::printf("  round %d: with the checks %.1f ms, alone %.1f ms\n", round + 1,
                        with.back(), alone.back());
            std::fflush(stdout);
        }
        const double ratio = median(with) / median(alone);
        std::printf("Loudness analysis of the %d s spot, median of %d rounds (wall time):\n",
                    kSpotSeconds, rounds);
        std::printf("  with the audio checks: %.1f ms\n  alone:                 %.1f ms\n",
                    median(with), median(alone));
        std::printf("  ratio: %.3f (goal: at most %.2f)%s\n", ratio, kRatioGoal,
                    ratio <= kRatioGoal ? "" : "  ABOVE GOAL");
    } catch (const Fail &f) {
        std::fprintf(stderr, "bench_audio_qc: %s\n", qPrintable(f.what));
        return 1;
    }
    return 0;
}
