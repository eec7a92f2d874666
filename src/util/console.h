#pragma once

#include <QString>
#include <QStringList>

// Diagnostics, command lines and tool output go to standard output, one line
// at a time. Tests capture the lines instead.
namespace console {

void print(const QString &line);

// While a capture list is set, lines are appended to it as well.
void setCapture(QStringList *lines);

// Where the lines go: standard output (the default), or standard error for
// a program whose standard output is its result.
void useStandardError(bool toStderr);

} // namespace console
