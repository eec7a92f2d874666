#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// Where the FFmpeg builds come from and how a download shows its progress.
namespace downloads {

// The base addresses of the two build services, read from the shipped
// download_sources.json. Missing or unusable values fall back to the
// public services the paths below belong to.
struct Sources
{
    QString macos;
    QString windows;
};

Sources defaultSources();
// `problem` (when given) says why a value fell back to its default.
Sources readSources(const QByteArray &json, QString *problem = nullptr);

// The paths on the services.
extern const char *const kMacFFprobePath;    // "/ffmpeg/getrelease/ffprobe/zip"
extern const char *const kMacFFmpegPath;     // "/ffmpeg/getrelease/ffmpeg/zip"
extern const char *const kWinEssentialsPath; // "/ffmpeg/builds/ffmpeg-release-essentials.zip"
extern const char *const kWinFullPath;       // "/ffmpeg/builds/ffmpeg-release-full.7z"

// A base address joined with a path (one slash between them).
QString url(const QString &base, const char *path);

// Bytes per chunk read from the body.
constexpr int kChunkSize = 8192;

// "downloading FFmpeg: " for a file ending in "ffmpeg.zip", "downloading
// FFprobe: " for one ending in "ffprobe.zip", else "downloading FFmpeg /
// FFprobe: ".
QString progressPrefix(const QString &filePath);

// The text shown before a chunk is written. `chunksBefore` chunks and
// `bytesBefore` bytes were written before it; `size` is the announced body
// length, 0 when unknown. A known size gives the truncated percentage of
// chunksBefore x 8192 in it; an unknown one gives the amount so far.
QString progressText(const QString &prefix, std::int64_t chunksBefore, std::int64_t size,
                     std::int64_t bytesBefore);

// The content-length header as a size: 0 when absent, none when it is not a
// whole number.
bool readContentLength(const QByteArray &header, bool present, std::int64_t *size);

} // namespace downloads
