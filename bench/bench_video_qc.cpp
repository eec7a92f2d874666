// The picture checks of a 30 s 1080i25 spot through the program's own run
// (VideoQcRun: FFmpeg with the checks' graph, every line through the reader)
// against a bare FFmpeg decode of the same video stream, in turns, in this
// process.
//
// Prints the figures with their goal and asserts nothing about time: the
// machines this runs on are shared. Exits non-zero only when something fails
// to run (no FFmpeg, a run that fails or checks nothing).

#include "bench_support.h"
#include "tools/video_qc_run.h"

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
using bench::median;

constexpr int kSpotSeconds = 30;
constexpr int kDefaultRounds = 3;
constexpr double kRatioGoal = 1.15;

// The delivery format: 1080i25 MPEG-2 4:2:2 at 50 Mb/s, top field first.
QString generateSpot(const QString &ffmpeg, const QString &folder)
{
    const QString path = folder + QStringLiteral("/spot_1080i25.mxf");
    // clang-format off
    bench::timedRun(ffmpeg, {"-v", "error", "-f", "lavfi", "-i",
                         QStringLiteral("testsrc2=size=1920x1080:rate=50:duration=%1").arg(kSpotSeconds),
                         "-vf", "interlace=scan=tff,setfield=tff", "-c:v", "mpeg2video", "-pix_fmt", "yuv422p",
                         "-b:v", "50M", "-minrate", "50M", "-maxrate", "50M", "-bufsize", "17825792",
                         "-flags", "+ildct+ilme", "-top", "1", "-f", "mxf", "-y", path});
    // clang-format on
    return path;
}

double runChecks(const QString &ffmpeg, const QString &video, int *progressTexts)
{
    VideoQcRun run;
    QEventLoop loop;
    QObject::connect(&run, &VideoQcRun::finished, &loop, &QEventLoop::quit);
    QObject::connect(&run, &VideoQcRun::failedToStart, &loop, &QEventLoop::quit);
    QObject::connect(&run, &VideoQcRun::progress,
                     [progressTexts](const QString &) { ++*progressTexts; });
    VideoQcRun::Request r;
    r.ffmpeg = ffmpeg;
    r.video = video;
    r.duration = kSpotSeconds;
    r.declaredFieldOrder = QStringLiteral("tt");
    QElapsedTimer timer;
    timer.start();
    run.start(r);
    loop.exec();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!run.result().ran)
        fail(QStringLiteral("the picture checks did not run: %1").arg(run.result().notRun));
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : kDefaultRounds;
    try {
        const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        if (ffmpeg.isEmpty())
            fail(QStringLiteral("ffmpeg is not on the PATH"));
        QTemporaryDir folder;
        if (!folder.isValid())
            fail(QStringLiteral("no temporary folder"));
        std::printf("Generating a %d s 1080i25 spot (MPEG-2 4:2:2 50 Mb/s in MXF)...\n",
                    kSpotSeconds);
        std::fflush(stdout);
        const QString video = generateSpot(ffmpeg, folder.path());
        const QStringList bare{"-hide_banner", "-nostdin", "-nostats", "-i",   video,
                               "-map",         "0:v:0",    "-f",       "null", "-"};

        // One of each first, so both start from a warm file cache.
        int progress = 0;
        bench::timedRun(ffmpeg, bare);
        runChecks(ffmpeg, video, &progress);

        std::vector<double> checks, decode;
        for (int round = 0; round < rounds; ++round) {
            // The order alternates so neither side always runs after the other.
            double c = 0, d = 0;
            if (round % 2 == 0) {
                c = runChecks(ffmpeg, video, &progress);
                d = bench::timedRun(ffmpeg, bare);
            } else {
                d = bench::timedRun(ffmpeg, bare);
                c = runChecks(ffmpeg, video, &progress);
            }
            std::printf("  round %d: checks %.1f ms, bare decode %.1f ms\n", round + 1, c, d);
            std::fflush(stdout);
            checks.push_back(c);
            decode.push_back(d);
        }
        if (progress == 0)
            fail(QStringLiteral("the checks showed no progress"));
        const double c = median(checks), d = median(decode);
        std::printf("Picture checks of the %d s 1080i25 spot, median of %d rounds (wall time):\n",
                    kSpotSeconds, rounds);
        std::printf("  through VideoQcRun:  %.1f ms\n", c);
        std::printf("  FFmpeg decode bare:  %.1f ms\n", d);
        std::printf("  ratio: %.3f (goal: at most %.2f)%s\n", c / d, kRatioGoal,
                    c / d <= kRatioGoal ? "" : "  ABOVE GOAL");
    } catch (const Fail &f) {
        std::fprintf(stderr, "bench_video_qc: %s\n", qPrintable(f.what));
        return 1;
    }
    return 0;
}
