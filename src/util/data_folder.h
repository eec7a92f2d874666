#pragma once

#include <QString>

// The per-user, non-roaming data folder of the program:
//   Windows: %LOCALAPPDATA%\Ombrelay\Kestrune
//   macOS:   ~/Library/Application Support/Kestrune
//   others:  $XDG_DATA_HOME/Kestrune (default ~/.local/share/Kestrune)
namespace datafolder {

QString path(const QString &appName = QStringLiteral("Kestrune"),
             const QString &author = QStringLiteral("Ombrelay"));

} // namespace datafolder
