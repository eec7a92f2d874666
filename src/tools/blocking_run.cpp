#include "tools/blocking_run.h"

#include <QElapsedTimer>
#include <QProcess>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

BlockingRun runBlocking(const QString &program, const QStringList &arguments, int timeLimitMs,
                        bool hideConsole, bool captureOut)
{
    BlockingRun run;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    if (!captureOut)
        process.setStandardOutputFile(QProcess::nullDevice());
#ifdef Q_OS_WIN
    if (hideConsole) {
        process.setCreateProcessArgumentsModifier(
            [](QProcess::CreateProcessArguments *args) { args->flags |= CREATE_NO_WINDOW; });
    }
#else
    Q_UNUSED(hideConsole);
#endif
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForStarted(timeLimitMs)) {
        run.error = process.errorString();
        return run;
    }
    run.started = true;
    // Nothing is typed to it: a program that reads its input sees the end.
    process.closeWriteChannel();
    const int left = int(qMax<qint64>(1, timeLimitMs - clock.elapsed()));
    if (!process.waitForFinished(left)) {
        run.timedOut = process.state() != QProcess::NotRunning;
        run.error = run.timedOut ? QStringLiteral("%1 did not end within %2 ms and was stopped")
                                       .arg(program)
                                       .arg(timeLimitMs)
                                 : process.errorString();
        process.kill();
        process.waitForFinished(5000);
    }
    run.err = process.readAllStandardError();
    if (captureOut)
        run.out = process.readAllStandardOutput();
    run.exitCode = process.exitCode();
    return run;
}
