// The memory of kestrune-cli check fed by an FFmpeg that never stops
// printing: times far past a 5 s clip's end, one time without end, picture
// frames past the end, and lines of no use. The program must refuse each
// flood and end with the reason, its resident memory staying as flat as for
// the same check fed FFmpeg's real output, the baseline. Peak resident
// memory is the process's own VmHWM from /proc, read until it ends.
// Goal: under 100 MB in every case, whatever the tool prints.
#include "bench_support.h"
#include "prefs/prefs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <sys/stat.h>

namespace {

constexpr double kBoundMb = 100;

struct Peak
{
    double mb = 0;
    double ms = 0;
    int code = -1;
    QByteArray output; // standard output and error: check --json is small
};

// The process's peak resident set so far, MB; -1 once it is gone.
double highWaterMb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

Peak check(const QString &cli, const QString &clip, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    p.start(cli, {"check", "--json", clip});
    if (!p.waitForStarted(30000))
        bench::fail(QStringLiteral("cannot start %1").arg(cli));
    Peak peak;
    // VmHWM only grows: the last reading before the end is the peak, less
    // what the last few milliseconds added.
    while (p.state() != QProcess::NotRunning) {
        const double mb = highWaterMb(p.processId());
        peak.mb = qMax(peak.mb, mb);
        if (clock.elapsed() > 120000) {
            p.kill();
            p.waitForFinished();
            bench::fail(QStringLiteral("the check did not end within 120 s"));
        }
        p.waitForFinished(5);
    }
    peak.ms = clock.nsecsElapsed() / 1e6;
    peak.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    peak.output = p.readAllStandardOutput() + p.readAllStandardError();
    return peak;
}

QString writeStub(const QString &path, const QByteArray &body)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write("#!/bin/sh\n" + body + "\n") < 0)
        bench::fail(QStringLiteral("cannot write %1").arg(path));
    f.close();
    ::chmod(QFile::encodeName(path).constData(), 0755);
    return path;
}

void usePreferences(const QString &data, const QString &ffmpeg, const QString &ffprobe)
{
    QDir().mkpath(data);
    QFile f(data + "/preferences.json");
    if (!f.open(QIODevice::WriteOnly))
        bench::fail(QStringLiteral("cannot write the preferences"));
    // The preferences file of this version; the rest are the defaults.
    f.write("{\"version\": \"" + QByteArray(Prefs::kVersion) + "\", \"FFmpeg\": \"" +
            ffmpeg.toUtf8() + "\", \"FFprobe\": \"" + ffprobe.toUtf8() + "\"}");
}

int run()
{
    const QString cli = QCoreApplication::applicationDirPath() + "/kestrune-cli";
    const QString ffmpeg = bench::findTool("ffmpeg");
    const QString ffprobe = bench::findTool("ffprobe");
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.path());
    env.insert("XDG_DATA_HOME", dir.path() + "/data");
    const QString data = dir.path() + "/data/Kestrune";

    const QString clip = dir.filePath("spot.mov");
    // clang-format off
    bench::runBlocking(ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                                "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-t", "5",
                                "-ac", "2", "-c:v", "mpeg2video", "-c:a", "pcm_s24le", clip});
    const QByteArray meter = "[Parsed_ebur128_0 @ 0x1] t: %.1f TARGET:-23 LUFS M: -23.0 S: -23.0 I: -23.0 LUFS LRA: 0.0 LU FTPK: -3.0 -3.0 dBFS TPK: -3.0 -3.0 dBFS\\n";
    struct Flood { const char *name; QByteArray marker; QByteArray body; };
    const QList<Flood> floods{
        {"meter times past the end", "ebur128", "exec awk 'BEGIN { for (i = 1; ; i++) printf \"" + meter + "\", i / 10 }'"},
        {"one meter time without end", "ebur128", "exec awk 'BEGIN { for (;;) printf \"" + meter + "\", 1 }'"},
        {"lines of no use", "ebur128", "exec yes 'frame=  100 fps=0.0 q=-0.0 size=N/A time=00:00:04.00'"},
        {"picture frames past the end", "freezedetect", "exec awk 'BEGIN { for (i = 0; ; i++) printf \"[metadata@YMIN @ 0x1] frame:%d pts:%d pts_time:%.2f\\n[metadata@YMIN @ 0x1] lavfi.signalstats.YMIN=16\\n\", i, i, i / 25 }'"},
        {"endless metadata", "freezedetect", "exec awk 'BEGIN { for (i = 0; ; i++) printf \"[metadata@X%d @ 0x1] frame:0 pts:0 pts_time:1\\n\", i }'"},
    };
    // clang-format on

    usePreferences(data, ffmpeg, ffprobe);
    const Peak normal = check(cli, clip, env);
    if (normal.code == 3 || normal.code < 0)
        bench::fail(QStringLiteral("the normal check failed:\n%1").arg(QString(normal.output)));
    std::printf("kestrune-cli check of a 5 s clip, peak resident memory (VmHWM)\n");
    std::printf("  %-32s %7.1f MB %8.0f ms (baseline: FFmpeg's real output)\n", "normal output",
                normal.mb, normal.ms);
    bool ok = normal.mb < kBoundMb;
    for (const Flood &f : floods) {
        const QString stub = writeStub(dir.filePath("ffmpeg-flood"),
                                       "case \"$*\" in *" + f.marker + "*) " + f.body +
                                           ";; esac\nexec '" + ffmpeg.toUtf8() + "' \"$@\"");
        usePreferences(data, stub, ffprobe);
        const Peak flooded = check(cli, clip, env);
        // The measurement's refusal fails the check; the picture's is told
        // in qc_checks, the loudness standing.
        const bool refused = flooded.output.contains("FFmpeg's output went on past");
        const bool within = flooded.mb < kBoundMb;
        ok = ok && refused && within;
        std::printf("  %-32s %7.1f MB %8.0f ms  ratio %5.2fx  %s%s\n", f.name, flooded.mb,
                    flooded.ms, flooded.mb / normal.mb, refused ? "refused" : "NOT REFUSED",
                    within ? "" : "  OVER THE BOUND");
    }
    std::printf("  goal: every peak under %.0f MB, every flood refused: %s\n", kBoundMb,
                ok ? "met" : "MISSED");
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        return run();
    } catch (const bench::Fail &f) {
        std::fprintf(stderr, "bench_flood: %s\n", qPrintable(f.what));
        return 1;
    }
}
