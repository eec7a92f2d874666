// kestrune-cli check on ten generated 30 s spots, against the same ten bare
// FFprobe and FFmpeg meter runs, in turns. Process start is included: each
// spot is one run of the command line, as a watch folder would start it.
// Then the ten spots in one run with --jobs 2, against the ten runs one
// after another.
#include "clip/probe_reader.h"
#include "loudness/measure_command.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

bool runQuiet(const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(30000))
        return false;
    while (p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(1000);
        p.readAll();
    }
    p.readAll();
    return p.exitStatus() == QProcess::NormalExit;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.path());
    env.insert("XDG_DATA_HOME", dir.path() + "/data");
    const QString cli = QCoreApplication::applicationDirPath() + "/kestrune-cli";

    QStringList spots;
    for (int i = 0; i < 10; ++i) {
        const QString spot = dir.filePath(QString("spot%1.mov").arg(i));
        // clang-format off
        const QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i",
                               "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                               QString("sine=frequency=%1:sample_rate=48000:duration=30").arg(500 + 50 * i),
                               "-t", "30", "-ac", "2", "-c:v", "mpeg2video", "-c:a", "pcm_s24le", spot};
        // clang-format on
        if (!runQuiet("ffmpeg", args, env)) {
            std::fprintf(stderr, "could not make %s\n", qPrintable(spot));
            return 1;
        }
        spots << spot;
    }

    // The bare work: the same probe and the same meter command per spot.
    auto bare = [&]() {
        for (const QString &spot : spots) {
            if (!runQuiet("ffprobe", probe::arguments(spot), env))
                return false;
            measure::TrackScan scan = measure::scanTracks({{"0:0", 0}, {"0:1", 2}}, {true, true});
            if (!runQuiet("ffmpeg",
                          measure::analyzeArguments(spot, measure::analyzeGraph(scan),
                                                    dir.filePath("bare.wav")),
                          env))
                return false;
        }
        return true;
    };
    auto program = [&]() {
        for (const QString &spot : spots)
            if (!runQuiet(cli, {"check", "--json", spot}, env))
                return false;
        return true;
    };

    auto parallel = [&]() {
        return runQuiet(cli, QStringList{"check", "--json", "--jobs", "2"} + spots, env);
    };

    const int rounds = 3;
    std::vector<double> tBare, tCli, tParallel;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        if (!bare())
            return 1;
        tBare.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        if (!program())
            return 1;
        tCli.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        if (!parallel())
            return 1;
        tParallel.push_back(t.nsecsElapsed() / 1e6);
    }
    const double mb = median(tBare), mc = median(tCli);
    std::printf("ten 30 s spots checked, median of %d rounds\n", rounds);
    std::printf("  bare ffprobe + ffmpeg meter: %8.1f ms\n", mb);
    std::printf("  kestrune-cli check:          %8.1f ms\n", mc);
    std::printf("  ratio:                       %8.3fx (goal: at most 1.10)\n", mc / mb);
    const double mp = median(tParallel);
    std::printf("  kestrune-cli check --jobs 2 over all ten, one run: %8.1f ms\n", mp);
    std::printf("  ratio to the ten checks one after another: %8.3fx (goal: at most 1.00)\n",
                mp / mc);
    return 0;
}
