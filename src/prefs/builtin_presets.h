#pragma once

#include "prefs/json_form.h"

#include <QString>
#include <QStringList>

#include <optional>

// The regional loudness presets the program carries itself. They are never
// written to the presets folder (first start writes only the default preset),
// cannot be edited, and a preset file of the user's with the same name takes
// their place. Each is a preset map in the preset files' member order, with a
// `source` member that cites the standard it was taken from.
namespace builtinpresets {

// The names, in the order they are offered.
QStringList names();

// The preset of that name; nothing when there is none.
std::optional<Json> find(const QString &name);

// The user's preset names followed by the built-in ones that no user preset
// of the same name shadows.
QStringList withUserPresets(const QStringList &userNames);

} // namespace builtinpresets
