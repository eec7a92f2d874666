// Time from process start to the main window shown, against a minimal Qt
// Widgets program that shows an empty window. Both run as child processes of
// this program, in turns, on the offscreen platform.
#include "app/app_context.h"
#include "app/mywindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Runs inside a child process. It builds either the program's context and main window or a bare
// QMainWindow, shows it, and queues a zero-delay quit so the event loop ends on its first pass.
int showWindowAndQuit(int argc, char **argv, bool full)
{
    if (full) {
        AppContext ctx(argc, argv);
        Mywindow window(ctx);
        window.show();
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return QApplication::exec();
    }
    QApplication app(argc, argv);
    QMainWindow window;
    window.show();
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return QApplication::exec();
}

// Gives one child's wall time in ms from start to exit, so process creation and teardown are
// included. Its output goes to the null device, so no pipe has to be read. Gives -1 after a 60 s
// timeout or a non-zero exit.
double runChild(const QString &program, const QString &mode, const QProcessEnvironment &env)
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.setStandardOutputFile(QProcess::nullDevice());
    child.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    child.start(program, {mode});
    if (!child.waitForFinished(60000) || child.exitCode() != 0) {
        std::fprintf(stderr, "child run %s failed\n", qPrintable(mode));
        return -1;
    }
    return timer.nsecsElapsed() / 1e6;
}

// Works on a copy, so the caller's order stays. It needs at least one value. With 15 values it
// takes index 7, the eighth smallest.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--window") == 0)
        return showWindowAndQuit(argc, argv, true);
    if (argc > 1 && std::strcmp(argv[1], "--bare") == 0)
        return showWindowAndQuit(argc, argv, false);

    QCoreApplication app(argc, argv);
    // Every child shares this empty temporary home through env, so the preferences written by the
    // warm-up start are seen by each measured start.
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    const QString self = QCoreApplication::applicationFilePath();

    // The first start writes the preferences; the runs below are later starts.
    runChild(self, "--window", env);
    const int rounds = 15;
    std::vector<double> window, bare;
    // Each round runs bare then window, so drift over the run touches both sides alike. Any failed
    // child ends the benchmark with exit code 1.
    for (int i = 0; i < rounds; ++i) {
        const double b = runChild(self, "--bare", env);
        const double w = runChild(self, "--window", env);
        if (b < 0 || w < 0)
            return 1;
        bare.push_back(b);
        window.push_back(w);
    }
    const double mw = median(window), mb = median(bare);
    std::printf("start-up to window shown, median of %d runs\n", rounds);
    std::printf("  empty Qt window:  %8.1f ms\n", mb);
    std::printf("  Kestrune window:  %8.1f ms\n", mw);
    // A ratio of medians, e.g. 180 ms against 120 ms gives 1.50x.
    std::printf("  ratio:            %8.2fx (goal: under 1.5x)\n", mw / mb);
    return 0;
}
