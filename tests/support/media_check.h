#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// What FFprobe and FFmpeg themselves say of a file, so tests check the
// program's outputs with tools other than the program's own readers.
namespace mediacheck {

// A tool's whole merged output; empty when it did not end with code 0.
QByteArray runTool(const QString &program, const QStringList &args);

// FFprobe's streams and format of a file.
QJsonObject ffprobe(const QString &path);

// FFmpeg's report on the audio made by `graph` (ending in a meter).
QString meterOutput(const QString &path, const QString &graph);

// The first group of the pattern's last match: a meter reports once more for
// FFmpeg's trial run of the graph, and the last report is the measurement.
QString lastCapture(const QString &text, const QString &pattern);

// Integrated loudness of a stereo mix, as FFmpeg's loudnorm measures it (two
// decimals). `mix` leads to the stereo pair: "[0:1]" or
// "[0:1][0:2]amerge=inputs=2,". NaN when it cannot be read.
double loudnessOf(const QString &path, const QString &mix);

// Integrated loudness of a whole audio file as ebumeter's `ebur128 --lufs`
// measures it (one decimal), a meter apart from FFmpeg's. NaN when it cannot
// be read.
double ebumeterLoudness(const QString &path);

// Peak level in dBFS of the audio `mix` leads to, -inf for digital silence.
double peakOf(const QString &path, const QString &mix);

// Integrated loudness of `path`'s first two audio streams as left and right,
// by ebumeter's meter (one decimal), on a WAV that FFmpeg extracts. NaN when
// it cannot be read.
double ebumeterPairLoudness(const QString &path, const QString &left = "0:1",
                            const QString &right = "0:2");

// The highest true peak in dBTP of the audio `mix` leads to, as FFmpeg's own
// meter reads it.
double truePeakOf(const QString &path, const QString &mix);

// MediaInfo's first track of `type` ("General", "Video", "Audio", "Other"); empty when none.
QJsonObject mediaInfoTrack(const QString &path, const QString &type);

// The MD5 of FFmpeg's decoding of one stream ("0:1"): equal sums mean equal pictures or sound.
QString decodedMd5(const QString &path, const QString &stream);

// The time code of every MPEG-2 GOP header of the first video stream, in stream order, as
// FFmpeg's decoder reads them.
QStringList gopTimecodes(const QString &path);

} // namespace mediacheck
