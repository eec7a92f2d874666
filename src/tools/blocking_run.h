#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A program run to its end on the calling thread, with a time limit.
struct BlockingRun
{
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QString error; // why it did not start or did not end
};

// Runs `program` and waits for it, at most `timeLimitMs` (then it is
// killed). `hideConsole` keeps a console window from appearing on Windows;
// standard output is captured only when `captureOut` is set.
BlockingRun runBlocking(const QString &program, const QStringList &arguments, int timeLimitMs,
                        bool hideConsole, bool captureOut);
