#pragma once

#include <QString>

// A theme is a folder <themesDir>/<name> holding palette.json:
//
//   {
//       "style": "Fusion",                      optional widget style
//       "palette": { "Window": "#2d2f33", ... }, colour roles, every group
//       "inactive": { ... },                     optional per-group overrides
//       "disabled": { ... }
//   }
//
// Role names are those of QPalette::ColorRole ("WindowText", "Base", ...);
// colours are anything QColor reads ("#rrggbb", "#aarrggbb", SVG names).
//
// Applies the theme to the running QApplication. The whole file is checked
// before anything is applied, so on failure the application is left as it was
// and *error (when given) says why.
bool loadTheme(const QString &themesDir, const QString &name, QString *error);
