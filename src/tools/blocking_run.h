#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A program run to its end on the calling thread, with a time limit. Only
// for the window's FFmpeg set-up, whose answers are needed before it goes on:
// the checks of ffmpeg_check.h (at start-up, after an install and for the
// menu's pick) and the 7-Zip extraction of an install. Nothing else uses it:
// every other FFmpeg, FFprobe or VLC run is a ToolRun (tool_run.h).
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
