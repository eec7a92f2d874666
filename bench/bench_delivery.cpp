// What proving a delivery costs. Two figures on a generated 30 s spot (1080i
// MPEG-2, two mono tracks of quiet pink noise with one loud transient, so the
// gain would clip it):
//  - the limited render (the planner's trials, then the render with the
//    limiter) against the plain-gain render of the same spot, copied and
//    transcoded; goal at most 1.5x;
//  - the check of the written delivery against `kestrune-cli check` of the
//    same file; goal at most 1.1x.
// Rounds alternate, in one process; the median of each is compared.
//
// Usage: bench_delivery [rounds]   (3 when not given)
#include "render/delivery_verify.h"
#include "render/encode_command.h"
#include "render/peak_limit.h"
#include "tools/delivery_runs.h"
#include "tools/encode_run.h"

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

// One render through the program's encode run; milliseconds, -1 on failure.
double renderOnce(const render::RenderRequest &request, const QString &mxf)
{
    QFile::remove(mxf);
    EncodeRun run;
    render::RenderRequest partial = request;
    if (const auto path = run.createPartial(mxf, nullptr))
        partial.output = *path;
    const auto args = render::renderArguments(partial);
    if (!args || partial.output.isEmpty())
        return -1;
    QEventLoop loop;
    int code = -1;
    QObject::connect(&run, &EncodeRun::finished, [&](int c) {
        code = c;
        loop.quit();
    });
    QElapsedTimer t;
    t.start();
    run.setRewriteGopTimecodes(!request.forceTranscode);
    run.start("ffmpeg", *args);
    loop.exec();
    return code == 0 ? t.nsecsElapsed() / 1e6 : -1;
}

// The planner's trials; milliseconds, and the plan.
double plan(const render::RenderRequest &request, const render::PeakPlanner::Input &input,
            render::PeakPlan *out)
{
    PeakPlanRun run;
    QEventLoop loop;
    QObject::connect(&run, &PeakPlanRun::finished, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    run.start("ffmpeg", request, input);
    loop.exec();
    *out = run.planner().plan();
    return run.planner().state() == render::PeakPlanner::State::Done ? t.nsecsElapsed() / 1e6 : -1;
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

    const QString mxf = dir.filePath("delivery.mxf");
    for (bool transcode : {false, true}) {
        request.forceTranscode = transcode;
        std::vector<double> plain, limited, trials;
        for (int i = 0; i < rounds; ++i) {
            render::RenderRequest p = request;
            p.plan.reset();
            plain.push_back(renderOnce(p, mxf));
            render::PeakPlan planned;
            const double planMs = plan(request, input, &planned);
            render::RenderRequest l = request;
            l.plan = planned;
            const double renderMs = renderOnce(l, mxf);
            if (plain.back() < 0 || planMs < 0 || renderMs < 0) {
                std::fprintf(stderr, "a run failed\n");
                return 1;
            }
            trials.push_back(planMs);
            limited.push_back(planMs + renderMs);
        }
        std::printf("%s render, %d rounds (median):\n", transcode ? "transcoded" : "copied",
                    rounds);
        std::printf("  plain gain:                 %8.1f ms\n", median(plain));
        std::printf("  limited (trials + render):  %8.1f ms  (trials %.1f ms)\n", median(limited),
                    median(trials));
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
