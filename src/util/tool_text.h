#pragma once

#include <QString>
#include <QStringView>

// Text that comes from an outside program or the system, made fit to show:
// a tool's own words cleaned before they reach a message, a report or the
// JSON, and how a program ended or why the system refused, told in words.
namespace tooltext {

// The most of a tool's line that a message quotes.
inline constexpr int kQuotedChars = 300;

// `text` with every control character (NUL, escape, backspace, C1 codes...)
// and every unpaired surrogate turned into '?', tabs and line ends into
// spaces, trimmed, and cut to `maxChars` with "..." when longer. A tool
// that prints raw bytes cannot so move a terminal's cursor, end a C string
// early or break a report.
QString clean(QStringView text, int maxChars = kQuotedChars);

// The name of signal `number` in lower case ("killed", "segmentation
// fault"); "unknown signal" for one the system does not name.
QString signalName(int number);

// How `program` ended, for a message: "FFmpeg ended with exit code 1", or
// "FFmpeg ended by signal 9 (killed)" when `signal` is not 0; followed by
// " (`lastWords`)" when the program's last words are given.
QString ended(const QString &program, int exitCode, int signal,
              const QString &lastWords = QString());

// The system's words for error number `errnum` ("No space left on
// device"); never empty.
QString systemError(int errnum);

} // namespace tooltext
