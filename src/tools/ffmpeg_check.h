#pragma once

#include <QString>

// Whether a stored or picked FFmpeg / FFprobe runs and is what it claims.
namespace ffcheck {

enum class Kind {
    // At start-up and after an install: run without arguments, "version" on
    // standard error; prints what it saw.
    Startup,
    // The menu's pick: run with -hide_banner, "Hyper fast" on standard
    // error, no console window on Windows.
    Menu,
};

// Runs the program (at most `timeLimitMs`) and judges its standard error.
// A program that does not start, does not end in time or writes invalid
// UTF-8 fails.
bool passes(Kind kind, const QString &path, int timeLimitMs);

// macOS marks downloaded programs as quarantined; clearing the mark is
// best effort and its result is not looked at. Nothing elsewhere.
void clearQuarantine(const QString &path, int timeLimitMs);

} // namespace ffcheck
