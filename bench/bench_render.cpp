// Wall time of the delivery render (transcode and scale) and of the preview
// of a generated 30 s spot, run through the program's own job class with the
// program's argument lists, against the identical FFmpeg commands run bare,
// in turns. The encoders do the work; the job layer should add next to nothing.
//
// Usage: bench_render [rounds]   (3 when not given)
#include "clip/probe_reader.h"
#include "render/encode_command.h"
#include "tools/process_job.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

const QString kFfmpeg = QStringLiteral("ffmpeg");

// A tool run to its end; its merged output, or nothing when it failed.
std::optional<QByteArray> runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s %s failed:\n%s\n", qPrintable(program), qPrintable(args.join(' ')),
                     p.readAll().constData());
        return std::nullopt;
    }
    return p.readAll();
}

// The command through a ProcessJob, with the window's per-line work: the
// progress text and the run-wide output kept for an error box. Milliseconds,
// or -1 on failure.
double viaJob(const QStringList &args)
{
    ProcessJob job;
    QString error;
    QString status;
    int exitCode = -1;
    QEventLoop loop;
    QObject::connect(&job, &ProcessJob::linesRead, [&](const QStringList &lines) {
        for (const QString &line : lines) {
            error += line + QLatin1Char('\n');
            if (auto text = render::progressText(line))
                status = *text;
        }
    });
    QObject::connect(&job, &ProcessJob::finished, [&](int code) {
        exitCode = code;
        loop.quit();
    });
    QObject::connect(&job, &ProcessJob::failedToStart, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    job.start(kFfmpeg, args);
    loop.exec();
    const double ms = timer.nsecsElapsed() / 1e6;
    if (exitCode != 0) {
        std::fprintf(stderr, "job failed:\n%s\n", qPrintable(error));
        return -1;
    }
    return ms;
}

// The same command run bare: a QProcess waited on.
double bare(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    p.start(kFfmpeg, args);
    const bool ok =
        p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!ok) {
        std::fprintf(stderr, "bare run failed:\n%s\n", p.readAll().constData());
        return -1;
    }
    return ms;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Timing
{
    std::vector<double> job;
    std::vector<double> bare;
};

// Runs both ways in turns, alternating which goes first, after one untimed
// run that writes the output file for the first time and fills the caches.
bool measure(const QStringList &args, int rounds, Timing &t)
{
    if (bare(args) < 0)
        return false;
    for (int i = 0; i < rounds; ++i) {
        const bool jobFirst = i % 2 == 0;
        const double a = jobFirst ? viaJob(args) : bare(args);
        const double b = jobFirst ? bare(args) : viaJob(args);
        if (a < 0 || b < 0)
            return false;
        t.job.push_back(jobFirst ? a : b);
        t.bare.push_back(jobFirst ? b : a);
    }
    return true;
}

void report(const char *what, const Timing &t)
{
    const double j = median(t.job), b = median(t.bare);
    std::printf("%s, median of %zu runs\n", what, t.job.size());
    std::printf("  bare FFmpeg:        %9.1f ms\n", b);
    std::printf("  through ProcessJob: %9.1f ms\n", j);
    std::printf("  ratio:              %9.3fx (goal: at most 1.05x)\n", j / b);
    // Each round's pair, so a machine busy with other work shows as such.
    for (size_t i = 0; i < t.job.size(); ++i)
        std::printf("  round %zu: bare %.1f ms, job %.1f ms (%s first)\n", i + 1, t.bare[i],
                    t.job[i], i % 2 == 0 ? "job" : "bare");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;

    QTemporaryDir work;
    const QString spot = work.filePath(QStringLiteral("spot.mp4"));
    // 720p H.264 with a stereo tone about 7 LU too loud: the render scales,
    // transcodes and corrects the gain.
    if (!runTool(kFfmpeg, {"-hide_banner",
                           "-v",
                           "error",
                           "-y",
                           "-f",
                           "lavfi",
                           "-i",
                           "testsrc2=size=1280x720:rate=25",
                           "-f",
                           "lavfi",
                           "-i",
                           "sine=frequency=1000:sample_rate=48000:duration=30",
                           "-t",
                           "30",
                           "-af",
                           "volume=5dB",
                           "-ac",
                           "2",
                           "-c:v",
                           "libx264",
                           "-preset",
                           "ultrafast",
                           "-pix_fmt",
                           "yuv420p",
                           "-c:a",
                           "aac",
                           "-b:a",
                           "192k",
                           spot}))
        return 1;

    ClipFacts facts = ClipFacts::forPath(spot);
    const auto probed = runTool(QStringLiteral("ffprobe"), probe::arguments(spot));
    if (!probed || !probe::read(*probed, facts)) {
        std::fprintf(stderr, "could not probe the spot\n");
        return 1;
    }
    const auto meter = runTool(kFfmpeg, {"-hide_banner", "-nostats", "-i", spot, "-filter_complex",
                                         "[0:1]ebur128", "-f", "null", "-"});
    // The meter prints an empty summary for FFmpeg's trial run of the graph
    // first; the last summary is the measurement.
    const QString meterText = meter ? QString::fromUtf8(*meter) : QString();
    const QRegularExpressionMatch integrated =
        QRegularExpression(QStringLiteral("I:\\s+(-?[0-9.]+) LUFS"))
            .match(meterText, std::max(0, meterText.lastIndexOf(QStringLiteral("Summary:"))));
    if (!integrated.hasMatch()) {
        std::fprintf(stderr, "could not measure the spot\n");
        return 1;
    }

    const QString name = QStringLiteral("Mars_Mars-Delight_20_1_01-01-2000_HD");
    render::RenderRequest request;
    request.source = spot;
    request.output = render::deliveryPath(work.path(), name);
    request.tracklist = facts.tracklist;
    request.target = -23.0;
    request.integrated = integrated.captured(1).toDouble();
    request.dur = facts.dur;
    request.res = facts.res;
    request.forceTranscode = true;
    const std::optional<QStringList> renderArgs = render::renderArguments(request);
    if (!renderArgs) {
        std::fprintf(stderr, "no render for the spot\n");
        return 1;
    }
    const QStringList previewArgs =
        render::previewArguments(request.output, false, render::previewPath(work.path(), name));

    std::printf("30 s spot, 1280x720 H.264 + stereo, %d rounds\n", rounds);
    std::printf("render: %s\n", qPrintable(renderArgs->join(' ')));
    std::printf("preview: %s\n", qPrintable(previewArgs.join(' ')));
    std::fflush(stdout);

    Timing renderTime, previewTime;
    if (!measure(*renderArgs, rounds, renderTime))
        return 1;
    report("render (transcode, scale)", renderTime);
    std::fflush(stdout);
    if (!measure(previewArgs, rounds, previewTime))
        return 1;
    report("preview MP4", previewTime);
    return 0;
}
