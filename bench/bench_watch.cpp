// The watcher's cost while nothing arrives: kestrune-cli watch on an empty
// folder with its default poll, its processor time over one minute read from
// /proc, as a share of one core. The baseline, measured the same way in the
// same run, is the program's own start and end (kestrune-cli --version), so
// the ratio says how many start-ups an idle minute costs. Goal: under 1 %.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// User and system time of a process in clock ticks, from /proc/<pid>/stat;
// -1 when it cannot be read.
long long cpuTicks(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // "pid (name) state ppid ...": the name may hold blanks.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 here.
    if (fields.size() < 14)
        return -1;
    return fields.at(11).toLongLong() + fields.at(12).toLongLong();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString cli = QCoreApplication::applicationDirPath() + "/kestrune-cli";
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 60;
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    QDir().mkpath(home.path() + "/in");
    const double tick = double(::sysconf(_SC_CLK_TCK));

    // The baseline: one start and end of the program, children included.
    QProcess version;
    version.setProcessEnvironment(env);
    version.start(cli, {"--version"});
    version.waitForStarted();
    const qint64 versionPid = version.processId();
    long long startTicks = 0;
    // Read until it ends (waitForFinished also notices the end without an
    // event loop).
    do {
        const long long t = cpuTicks(versionPid);
        if (t >= 0)
            startTicks = t; // the last reading before it ends
    } while (!version.waitForFinished(1) && version.state() != QProcess::NotRunning);
    const double startSeconds = qMax(1.0, double(startTicks)) / tick;

    QProcess watcher;
    watcher.setProcessEnvironment(env);
    watcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    watcher.start(cli, {"watch", home.path() + "/in", "--out", home.path() + "/out"});
    if (!watcher.waitForStarted(30000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(cli));
        return 1;
    }
    // Past its start, then one quiet stretch.
    QThread::sleep(3);
    const long long before = cpuTicks(watcher.processId());
    QElapsedTimer clock;
    clock.start();
    QThread::sleep(unsigned(seconds));
    const long long after = cpuTicks(watcher.processId());
    const double wall = clock.elapsed() / 1000.0;
    ::kill(pid_t(watcher.processId()), SIGTERM);
    watcher.waitForFinished(30000);
    if (before < 0 || after < 0) {
        std::fprintf(stderr, "cannot read the watcher's processor time\n");
        return 1;
    }
    const double idle = double(after - before) / tick;
    const double share = 100.0 * idle / wall;
    std::printf("watcher idle: %.2f s of processor time in %.0f s = %.3f %% of a core "
                "(goal under 1 %%: %s)\n",
                idle, wall, share, share < 1.0 ? "met" : "missed");
    std::printf("one start-up of kestrune-cli: %.2f s of processor time; an idle minute "
                "costs %.2f start-ups\n",
                startSeconds, idle * 60.0 / wall / startSeconds);
    return 0;
}
