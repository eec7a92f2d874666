/*
 * Runs an FFmpeg or FFprobe program once on the calling thread and judges its standard error by
 * one of two fixed recipes chosen by Kind. passes() first clears the macOS quarantine mark, then
 * runs the program through runBlocking with the recipe's arguments and console and capture flags.
 * A run that did not start, timed out or wrote invalid UTF-8 fails; otherwise the decoded text
 * goes to the recipe's judge, then to its report.
 */
#include "tools/ffmpeg_check.h"

#include "tools/blocking_run.h"
#include "util/console.h"
#include "util/find_ffmpeg_rules.h"
#include "util/platform.h"

#include <QStringList>

namespace ffcheck {
namespace {

// How each kind runs the program and reads its answer.
struct Way
{
    QStringList arguments;
    bool hideConsole;
    bool captureOut;
    bool (*judge)(const QString &stderrText);
    // What the kind prints once the answer is judged.
    void (*report)(const QString &stderrText, bool passed);
};

void reportStartup(const QString &stderrText, bool)
{
    // Prints its own test for "version" rather than the judge's verdict, which it ignores.
    console::print(stderrText.contains(QLatin1String("version")) ? QStringLiteral("True")
                                                                 : QStringLiteral("False"));
    console::print(QStringLiteral("-------"));
}

void reportMenu(const QString &, bool passed)
{
    if (passed)
        console::print(QString::fromUtf8(ffrules::kSwresampleNote));
}

const Way &way(Kind kind)
{
    static const Way startup{{}, false, true, &ffrules::startupCheckPasses, &reportStartup};
    static const Way menu{
        {QStringLiteral("-hide_banner")}, true, false, &ffrules::menuCheckPasses, &reportMenu};
    // Any Kind other than Startup gets the menu recipe.
    return kind == Kind::Startup ? startup : menu;
}

} // namespace

void clearQuarantine(const QString &path, int timeLimitMs)
{
    if (platform::isMac())
        runBlocking(QStringLiteral("xattr"), ffrules::xattrArguments(path), timeLimitMs, false,
                    true);
}

bool passes(Kind kind, const QString &path, int timeLimitMs)
{
    const Way &w = way(kind);
    clearQuarantine(path, timeLimitMs);
    const BlockingRun run =
        runBlocking(path, w.arguments, timeLimitMs, w.hideConsole, w.captureOut);
    // A program that could not start fails without a message; only a timeout prints runBlocking's
    // reason.
    if (!run.started || run.timedOut) {
        if (run.timedOut)
            console::print(run.error);
        return false;
    }
    const std::optional<QString> err = ffrules::strictUtf8(run.err);
    if (!err)
        return false;
    const bool passed = w.judge(*err);
    w.report(*err, passed);
    return passed;
}

} // namespace ffcheck
