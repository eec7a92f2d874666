#pragma once

#include "prefs/prefs.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>

// Writing the spot record as its sidecar XML (`createXML`). The bytes are
// fixed to the last one: UTF-8 with a byte-order mark, LF line ends on every
// platform, one tab-indented element per entry, no line feed at the end.
namespace spot {

constexpr const char *kSidecarRoot = "COMMERCIAL_DETAILS";

// The text written for one entry, or nothing when the entry is not written
// (a key containing "VIDEO"; a nested value, which only a hand-edited
// preferences file could hold). Extra-file slots give their file-name part;
// other values equal to false or true (numerically too: 0, 1, 0.0, 1.0) give
// "FALSE" or "TRUE"; texts are written unchanged.
std::optional<QString> writtenValue(const std::string &key, const Json &value);

// The whole sidecar. Keys that are not XML names (hand-edited preferences)
// cannot become elements: they are left out and named in `leftOut`.
QByteArray sidecarBytes(const ClipRecord &record, QStringList *leftOut = nullptr);

// The sidecar's path: the base name + ".xml" in the folder.
QString sidecarPath(const QString &folder, const QString &basename);

// Writes the sidecar atomically (an existing file is replaced only once the
// new one is complete). On failure `error` says why and no file is touched.
bool writeSidecar(const QString &path, const ClipRecord &record, QString *error = nullptr);

} // namespace spot
