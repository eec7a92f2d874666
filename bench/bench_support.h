#pragma once

// What every benchmark needs besides its own measurement: a failure that
// ends the run with its reason, the median of the rounds, and the tools it
// sets its clips up with.
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace bench {

// Thrown to end the benchmark; main prints `what` and exits non-zero.
struct Fail
{
    QString what;
};

[[noreturn]] inline void fail(const QString &what)
{
    throw Fail{what};
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline QString findTool(const char *name)
{
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (path.isEmpty())
        fail(QStringLiteral("%1 is not on the PATH").arg(QLatin1String(name)));
    return path;
}

// A set-up step, not measured: a blocking run is fine. Its output, or a
// failure with it when the program did not end well.
inline QByteArray runBlocking(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(-1))
        fail(QStringLiteral("could not start %1: %2").arg(program, p.errorString()));
    p.waitForFinished(-1);
    const QByteArray out = p.readAll();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        fail(QStringLiteral("%1 failed:\n%2").arg(program, QString::fromUtf8(out)));
    return out;
}

// A measured run: its output read as it comes and dropped, its wall time in
// ms. A failure when it does not end normally with an exit code of at most
// `mostExitCode`, with the end of its output.
inline double timedRun(const QString &program, const QStringList &args,
                       const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                       int mostExitCode = 0)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    p.start(program, args);
    if (!p.waitForStarted(-1))
        fail(QStringLiteral("could not start %1: %2").arg(program, p.errorString()));
    QByteArray tail;
    while (p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(1000);
        tail = (tail + p.readAll()).right(4000);
    }
    tail = (tail + p.readAll()).right(4000);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() < 0 || p.exitCode() > mostExitCode)
        fail(QStringLiteral("%1 %2 failed:\n%3")
                 .arg(program, args.join(' '), QString::fromUtf8(tail)));
    return ms;
}

} // namespace bench
