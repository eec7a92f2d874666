#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace textfile {

// Replaces each "\n" with the platform's line end.
QByteArray withPlatformLineEnds(const QByteArray &text);

// Writes the bytes through a temporary file that replaces the target only
// when everything was written, so a crash or a full disk never leaves a
// truncated file. On failure `error` says why and the old file is untouched.
bool writeAtomic(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// A text file: "\n" in `text` becomes the platform's line end.
bool writeText(const QString &path, const QByteArray &text, QString *error = nullptr);

// The whole file, or nothing when it cannot be opened or read.
std::optional<QByteArray> readAll(const QString &path, QString *error = nullptr);

} // namespace textfile
