// kestrune-cli check against the bare tool runs it stands for, on 30 s
// 1080-line spots, in turns, median of the rounds:
//  - the loudness with the audio checks (picture checks off), two and eight
//    mono tracks, against a bare FFprobe and the bare meter;
//  - every check, MPEG-2 50 Mb/s 1080i, ProRes 422 HQ and H.264, against a
//    bare FFprobe, the bare meter and a bare decode of the picture run one
//    after the other.
// And the processor time of `check` with every check on a 60-minute clip (a
// small picture, so the clip is made in a minute), against the same bare
// runs. Process start is included on both sides. Prints the figures with their
// goals and asserts nothing about time: the machines this runs on are shared.
// Exits non-zero only when something fails to run.

#include "bench_support.h"
#include "clip/clip_facts.h"
#include "clip/probe_reader.h"
#include "loudness/measure_command.h"
#include "prefs/prefs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The processor time (user and system) of what `run` started and waited
// for, its children's children included, ms.
double cpuOf(const std::function<void()> &run)
{
    auto used = [] {
        rusage u{};
        getrusage(RUSAGE_CHILDREN, &u);
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
               (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
    };
    const double before = used();
    run();
    return used() - before;
}

using bench::Fail;
using bench::fail;
using bench::median;

constexpr int kSeconds = 30;
constexpr int kDefaultRounds = 5;

struct Spot
{
    QString name;
    QString path;
    int tracks = 2; // mono tracks
};

// A spot with `tracks` mono tracks of programme-like sound (tone and noise
// near -23 LUFS) and a moving picture in the given coding.
Spot makeSpot(const QString &folder, const QString &name, const QStringList &videoCodec,
              const QString &file, int tracks, const QString &audioCodec)
{
    Spot s{name, QDir(folder).filePath(file), tracks};
    // clang-format off
    QStringList args{"-v", "error", "-y",
                     "-f", "lavfi", "-i", QStringLiteral("testsrc2=size=1920x1080:rate=25:duration=%1").arg(kSeconds),
                     "-f", "lavfi", "-i",
                     QStringLiteral("aevalsrc=0.08*sin(2*PI*440*t)+0.05*(random(0)-0.5):s=48000:d=%1").arg(kSeconds),
                     "-map", "0:v"};
    // clang-format on
    for (int i = 0; i < tracks; ++i)
        args << QStringLiteral("-map") << QStringLiteral("1:a");
    args << videoCodec << "-c:a" << audioCodec << s.path;
    bench::runBlocking(bench::findTool("ffmpeg"), args);
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : kDefaultRounds;
    try {
        const QString ffmpeg = bench::findTool("ffmpeg");
        const QString ffprobe = bench::findTool("ffprobe");
        const QString cli = QCoreApplication::applicationDirPath() + "/kestrune-cli";
        QTemporaryDir dir;
        if (!dir.isValid())
            fail(QStringLiteral("no temporary folder"));
        // Two homes: one with the picture checks off, one with every check.
        auto home = [&](const QString &name, bool picture) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            const QString h = dir.filePath(name);
            QDir().mkpath(h + "/data/Kestrune");
            QFile prefs(h + "/data/Kestrune/preferences.json");
            if (!prefs.open(QIODevice::WriteOnly))
                fail(QStringLiteral("could not write %1").arg(prefs.fileName()));
            prefs.write(QStringLiteral("{\"version\": \"%1\", \"AudioQC\": true, \"VideoQC\": %2}")
                            .arg(QLatin1String(Prefs::kVersion),
                                 picture ? QStringLiteral("true") : QStringLiteral("false"))
                            .toUtf8());
            prefs.close();
            env.insert("HOME", h);
            env.insert("XDG_DATA_HOME", h + "/data");
            return env;
        };
        const QProcessEnvironment soundOnly = home("sound", false);
        const QProcessEnvironment every = home("every", true);

        std::printf("Generating 30 s spots (MPEG-2 1080i with 2 and 8 tracks, ProRes 422 HQ, "
                    "H.264)...\n");
        std::fflush(stdout);
        // clang-format off
        const QStringList mpeg2{"-vf", "interlace=scan=tff,setfield=tff", "-r", "25", "-c:v", "mpeg2video",
                                "-pix_fmt", "yuv422p", "-b:v", "50M", "-minrate", "50M", "-maxrate", "50M",
                                "-bufsize", "17825792", "-flags", "+ildct+ilme", "-top", "1"};
        // clang-format on
        const Spot m2 = makeSpot(dir.path(), "MPEG-2, 2 tracks", mpeg2, "m2.mxf", 2, "pcm_s24le");
        const Spot m8 = makeSpot(dir.path(), "MPEG-2, 8 tracks", mpeg2, "m8.mxf", 8, "pcm_s24le");
        const Spot pr =
            makeSpot(dir.path(), "ProRes 422 HQ",
                     {"-c:v", "prores_ks", "-profile:v", "3", "-pix_fmt", "yuv422p10le"}, "pr.mov",
                     2, "pcm_s24le");
        const Spot h4 = makeSpot(
            dir.path(), "H.264",
            {"-c:v", "libx264", "-preset", "veryfast", "-b:v", "20M", "-pix_fmt", "yuv420p"},
            "h4.mp4", 2, "aac");

        // The bare work: the program's own probe command and the meter over
        // the first two tracks, as the default patch measures them.
        const QString wav = dir.filePath("bare.wav");
        auto probeAndMeter = [&](const Spot &s) {
            double ms = bench::timedRun(ffprobe, probe::arguments(s.path), soundOnly);
            QList<TrackEntry> tracks{{QStringLiteral("0:0"), 0}};
            for (int i = 0; i < s.tracks; ++i)
                tracks.append({QStringLiteral("0:%1").arg(i + 1), 1});
            QList<bool> patch;
            for (int i = 0; i < 17; ++i)
                patch << (i < 2);
            const measure::TrackScan scan = measure::scanTracks(tracks, patch);
            ms += bench::timedRun(
                ffmpeg, measure::analyzeArguments(s.path, measure::analyzeGraph(scan), {}),
                soundOnly);
            return ms;
        };
        auto decode = [&](const Spot &s) {
            return bench::timedRun(ffmpeg,
                                   {"-hide_banner", "-nostdin", "-nostats", "-i", s.path, "-map",
                                    "0:v:0", "-f", "null", "-"},
                                   soundOnly);
        };
        auto check = [&](const Spot &s, const QProcessEnvironment &env) {
            // check exits 0-2 with a verdict; 3 and up is no analysis.
            return bench::timedRun(cli, {"check", "--json", s.path}, env, 2);
        };

        struct Row
        {
            QString what;
            std::vector<double> program, bare;
            double goal;
        };
        std::vector<Row> rows;
        auto pair = [&](const QString &what, double goal, const std::function<double()> &prog,
                        const std::function<double()> &bare) {
            // One of each first, for a warm file cache.
            prog();
            bare();
            Row row{what, {}, {}, goal};
            for (int r = 0; r < rounds; ++r) {
                // The order alternates so neither side always runs after the other.
                if (r % 2 == 0) {
                    row.program.push_back(prog());
                    row.bare.push_back(bare());
                } else {
                    row.bare.push_back(bare());
                    row.program.push_back(prog());
                }
            }
            const double p = median(row.program), b = median(row.bare);
            std::printf("  %-52s %8.1f ms vs %8.1f ms: ratio %.3f (goal: at most %.2f)%s\n",
                        qPrintable(what), p, b, p / b, goal, p / b <= goal ? "" : "  ABOVE GOAL");
            std::fflush(stdout);
            rows.push_back(row);
        };

        std::printf("check against the bare runs, median of %d rounds (wall time):\n", rounds);
        for (const Spot *s : {&m2, &m8})
            pair(
                QStringLiteral("loudness + audio checks, %1").arg(s->name), 1.10,
                [&, s] { return check(*s, soundOnly); }, [&, s] { return probeAndMeter(*s); });
        for (const Spot *s : {&m2, &pr, &h4})
            pair(
                QStringLiteral("every check, %1").arg(s->name), 1.00,
                [&, s] { return check(*s, every); },
                [&, s] { return probeAndMeter(*s) + decode(*s); });

        std::printf("Generating a 60-minute clip (MPEG-2 320x180, 2 tracks)...\n");
        std::fflush(stdout);
        Spot hour{QStringLiteral("60 minutes"), dir.filePath("hour.mxf"), 2};
        // clang-format off
        bench::runBlocking(ffmpeg, {"-v", "error", "-y",
                                    "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=3600",
                                    "-f", "lavfi", "-i", "aevalsrc=0.08*sin(2*PI*440*t)+0.05*(random(0)-0.5):s=48000:d=3600",
                                    "-map", "0:v", "-map", "1:a", "-map", "1:a", "-c:v", "mpeg2video", "-q:v", "8",
                                    "-c:a", "pcm_s24le", hour.path});
        // clang-format on
        std::vector<double> program, bare;
        for (int r = 0; r < rounds; ++r) {
            program.push_back(cpuOf([&] { check(hour, every); }));
            bare.push_back(cpuOf([&] {
                probeAndMeter(hour);
                decode(hour);
            }));
        }
        const double p = median(program), b = median(bare);
        std::printf("check of a 60-minute clip, processor time, median of %d rounds:\n", rounds);
        std::printf("  %-52s %8.1f s vs %8.1f s: ratio %.3f (goal: at most 1.05)%s\n",
                    "every check against probe + meter + decode", p / 1e3, b / 1e3, p / b,
                    p / b <= 1.05 ? "" : "  ABOVE GOAL");
    } catch (const Fail &f) {
        std::fprintf(stderr, "bench_check: %s\n", qPrintable(f.what));
        return 1;
    }
    return 0;
}
