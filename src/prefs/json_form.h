#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

using Json = nlohmann::ordered_json;

namespace jsonform {

// The file form of the preferences and presets: members in their order,
// 4-space indentation, ASCII only (\u escapes), no line break at the end,
// the platform's line ends.
QByteArray toFileBytes(const Json &value);

// The deepest the parse takes arrays and objects inside each other.
constexpr int kMostNesting = 64;

// How deep arrays and objects outside strings go in JSON text, counting
// stops one past `most`: a reader refuses a text deeper than it takes before
// it parses it.
int nestingDepth(const QByteArray &bytes, int most);

// Parses JSON text; nothing when it is not valid JSON or nests deeper than
// kMostNesting (`error` says why).
std::optional<Json> parse(const QByteArray &bytes, QString *error = nullptr);

// Truth as the stored switches use it: false, 0, "", null and empty
// containers are off, everything else on.
bool truthy(const Json &value);

// The value as text; empty for anything that is not a string.
QString text(const Json &value);
Json fromText(const QString &text);

} // namespace jsonform
