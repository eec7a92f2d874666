#pragma once

#include "clip/clip_facts.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <optional>

namespace probe {

// FFprobe's arguments for a clip: its format and streams as JSON.
QStringList arguments(const QString &videoPath);

// Reads FFprobe's output (decoded here, once, as UTF-8) into the facts.
// Text before the first "{" is FFprobe's own error lines and is dropped.
// On success `err` becomes 0; output that cannot be read (no JSON object,
// JSON that does not parse, a required field missing or of the wrong kind)
// leaves `err` at 1 with the probe fields at their unread values.
// Returns whether the output was read.
bool read(const QByteArray &output, ClipFacts &facts);

// One stream as FFprobe describes it, for checks that look at every stream
// (the facts keep only what the delivery checks need).
struct StreamInfo
{
    int index = 0;
    QString type;  // "video", "audio", ...
    QString codec; // "mpeg2video", "pcm_s24le", ...
    int channels = 0;
    int sampleRate = 0;
    QString timecode; // the stream's own timecode tag, if any
};

// Every stream of FFprobe's output, in index order; nothing when it cannot
// be read.
std::optional<QList<StreamInfo>> readStreams(const QByteArray &output);

} // namespace probe
