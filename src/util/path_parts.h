#pragma once

#include <QString>

// The parts of a path as text: its folder, its file name, and the file name's
// stem and extension. Paths reach the program from file dialogs, the command
// line, the preferences and tool output, so the rules live here once.
namespace pathparts {

// What ends a folder in a path. A backslash is an ordinary character in a
// file name on macOS and Linux, so whether it separates is the caller's
// choice: always (paths written the Windows way by the user or a tool, such
// as the stored tool paths), or only when the platform is Windows.
enum class Separators { Slash, SlashAndBackslash, Platform };

// Where the file name starts: just after the last separator, 0 without one.
int nameStart(const QString &path, Separators separators);

// The file name: all after the last separator.
QString fileName(const QString &path, Separators separators);

// The folder without its trailing separator ("/usr/bin" of "/usr/bin/ffmpeg");
// the root keeps its separator ("/" of "/ffmpeg"); empty for a bare name.
QString folder(const QString &path, Separators separators);

// The extension of a file name with its dot (".mxf"), from its last dot;
// empty without one. Dots that only lead the name (".profile") start no
// extension; a trailing dot is an extension of its own (".").
QString extension(const QString &fileName);

// The file name without its extension.
QString stem(const QString &fileName);

// The path without the extension of its file name; a dot in a folder's name
// is no extension.
QString withoutExtension(const QString &path, Separators separators);

} // namespace pathparts
