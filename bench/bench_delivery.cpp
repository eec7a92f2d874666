// What proving a delivery costs. Two figures on a generated 30 s spot (1080i
// MPEG-2, two mono tracks of quiet pink noise with one loud transient, so the
// gain would clip it):
//  - the limited delivery (the planner's trials with the render beside
//    them, the check, the sidecar) against the plain-gain delivery of the
//    same spot (`make --peaks keep`), copied and transcoded; goal at most
//    1.5x;
//  - the check of the written delivery against `kestrune-cli check` of the
//    same file; goal at most 1.1x.
// Rounds alternate, in one process; the median of each is compared.
//
// Usage: bench_delivery [rounds]   (3 when not given)
#include "render/delivery_verify.h"
#include "render/encode_command.h"
#include "render/peak_limit.h"
#include "tools/delivery_job.h"
#include "tools/delivery_runs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

bool ffmpeg(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("ffmpeg", QStringList{"-hide_banner", "-v", "error", "-y"} + args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed:\n%s\n", p.readAll().constData());
        return false;
    }
    return true;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One delivery through the program's delivery job, without the preview;
// milliseconds, -1 on failure. Plain gain on this spot fails the check (its
// peaks clip), which is still a whole delivery's work.
double deliverOnce(DeliveryJob::Request request, bool limitPeaks, const QString &folder)
{
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        QFile::remove(QDir(folder).filePath(name));
    request.peaks.limitPeaks = limitPeaks;
    DeliveryJob job;
    QEventLoop loop;
    DeliveryJob::Result result;
    QObject::connect(&job, &DeliveryJob::finished, [&](const DeliveryJob::Result &r) {
        result = r;
        loop.quit();
    });
    QElapsedTimer t;
    t.start();
    job.start(request);
    if (job.running())
        loop.exec();
    const bool done =
        limitPeaks ? result.delivered() : result.kind == DeliveryJob::Result::Kind::Unverified;
    if (!done)
        std::fprintf(stderr, "delivery ended as %d: %s\n", int(result.kind),
                     qPrintable(result.message + result.output.join('\n')));
    return done ? t.nsecsElapsed() / 1e6 : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QTemporaryDir dir;
    const QString spot = dir.filePath("spot.mxf");
    std::printf("making a 30 s 1080i spot...\n");
    // An FFmpeg command line, one option and its value together.
    // clang-format off
    if (!ffmpeg({"-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=25", "-f", "lavfi", "-i",
                 "anoisesrc=color=pink:amplitude=0.1:duration=30:sample_rate=48000:seed=7", "-f",
                 "lavfi", "-i",
                 "aevalsrc=exprs=if(between(t\\,15\\,15.08)\\,0.85*sin(2*PI*1000*t)*exp(-(t-15)*30)"
                 "\\,0):s=48000:d=30",
                 "-t", "30", "-filter_complex",
                 "[1:a][2:a]amix=inputs=2:normalize=0,asplit=2[l][r]", "-map", "0:v", "-map", "[l]",
                 "-map", "[r]", "-c:v", "mpeg2video", "-pix_fmt", "yuv422p", "-b:v", "50M",
                 "-minrate", "50M", "-maxrate", "50M", "-bufsize", "17825792", "-flags",
                 "+ildct+ilme", "-top", "1", "-vf", "setfield=tff", "-c:a", "pcm_s24le",
                 "-timecode", "10:00:00:00", spot}))
        return 1;
    // clang-format on

    // The spot's own figures, as the analysis finds them.
    const double integrated = -29.6;
    const double sourcePeak = -1.3;
    render::RenderRequest request;
    request.source = spot;
    request.tracklist = {{"0:0", 0}, {"0:1", 1}, {"0:2", 1}};
    request.integrated = integrated;
    request.dur = 30;
    request.res = QString("1920x1080");
    render::PeakPlanner::Input input;
    input.integrated = integrated;
    input.sourcePeak = sourcePeak;
    input.diff = 0.3;
    input.maxTruePeak = -1.0;

    DeliveryJob::Request delivery;
    const QString out = dir.filePath("out");
    QDir().mkpath(out);
    delivery.files = render::deliveryFiles(out, "spot");
    delivery.folder = out;
    delivery.render = request;
    delivery.peaks = input;
    delivery.expected.diff = 0.3;
    delivery.expected.maxTruePeak = -1.0;
    delivery.expected.duration = 30;
    delivery.sidecar = "<COMMERCIAL_DETAILS/>";
    delivery.ffmpeg = "ffmpeg";
    delivery.ffprobe = "ffprobe";
    const QString mxf = dir.filePath("delivery.mxf");
    for (bool transcode : {false, true}) {
        delivery.render.forceTranscode = transcode;
        delivery.rewriteGop = !transcode;
        std::vector<double> plain, limited;
        for (int i = 0; i < rounds; ++i) {
            plain.push_back(deliverOnce(delivery, false, out));
            limited.push_back(deliverOnce(delivery, true, out));
            if (plain.back() < 0 || limited.back() < 0) {
                std::fprintf(stderr, "a delivery failed\n");
                return 1;
            }
        }
        QFile::remove(mxf);
        QFile::copy(QDir(out).filePath("spot.mxf"), mxf);
        std::printf("%s delivery, %d rounds (median):\n", transcode ? "transcoded" : "copied",
                    rounds);
        std::printf("  plain gain (--peaks keep):  %8.1f ms\n", median(plain));
        std::printf("  peaks limited:              %8.1f ms\n", median(limited));
        std::printf("  ratio limited/plain:        %8.2f  (goal <= 1.5)\n",
                    median(limited) / median(plain));
    }

    // The check of the last (limited, transcoded) delivery against the
    // command line's check of the same file.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", dir.path() + "/data");
    const QString cli = QCoreApplication::applicationDirPath() + "/kestrune-cli";
    std::vector<double> checks, verifications;
    for (int i = 0; i < rounds; ++i) {
        QProcess p;
        p.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        p.start(cli, {"check", mxf});
        p.waitForFinished(-1);
        checks.push_back(t.nsecsElapsed() / 1e6);

        VerifyRun run;
        QEventLoop loop;
        QObject::connect(&run, &VerifyRun::finished, &loop, &QEventLoop::quit);
        verify::Expectation e;
        e.diff = 0.3;
        e.maxTruePeak = -1.0;
        e.duration = 30;
        t.restart();
        run.start("ffprobe", "ffmpeg", mxf, e);
        loop.exec();
        verifications.push_back(t.nsecsElapsed() / 1e6);
        if (!run.failures().isEmpty())
            std::fprintf(stderr, "the delivery failed its check: %s\n",
                         qPrintable(run.failures().join("; ")));
    }
    std::printf("check of the delivery, %d rounds (median):\n", rounds);
    std::printf("  kestrune-cli check:         %8.1f ms\n", median(checks));
    std::printf("  delivery check:             %8.1f ms\n", median(verifications));
    std::printf("  ratio check/cli:            %8.2f  (goal <= 1.1)\n",
                median(verifications) / median(checks));
    return 0;
}
