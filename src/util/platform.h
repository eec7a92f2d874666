#pragma once

#include <QString>

// The operating system's name as the program's branches test it: "Darwin",
// "Windows" or another name ("Linux"). Tests set it to run the macOS and
// Windows branches on this machine.
namespace platform {

QString systemName();
void setSystemName(const QString &name); // empty text: back to the real one

bool isMac();     // the lower-cased name contains "dar"
bool isWindows(); // the name is "Windows"

// The line end that text files get on this platform.
QByteArray lineEnd();

} // namespace platform
