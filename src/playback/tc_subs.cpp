#include "playback/tc_subs.h"

#include "timecode/timecode.h"
#include "util/number_text.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tcsubs {

QString path(const QString &tempFolder)
{
    return QDir(tempFolder).filePath(QStringLiteral("_tcsubs.srt"));
}

std::optional<qint64> cueCount(double dur)
{
    if (!std::isfinite(dur) || dur < 0)
        return std::nullopt;
    const auto n = numtext::truncToInt(dur * 25);
    if (!n)
        return std::nullopt;
    return static_cast<qint64>(*n);
}

double boundedDuration(double declared, std::optional<double> decodedEnd)
{
    if (!decodedEnd || !std::isfinite(*decodedEnd) || *decodedEnd < 0)
        return declared;
    return std::min(declared, *decodedEnd + 0.1);
}

QByteArray text(const QString &startTimecode, double dur)
{
    const std::optional<qint64> count = cueCount(dur);
    if (!count)
        throw std::invalid_argument("no usable duration for the timecode subtitles");

    const Timecode start(TimecodeRate("25"), TimecodeInput(startTimecode));
    const qint64 s = start.wholeFrames();

    // One object per text form, fed frame numbers directly: building a
    // Timecode per cue would read the rate 90,000 times for an hour.
    Timecode fractional = Timecode::fromFrames("25", 0);
    fractional.set_fractional(true);
    const Timecode plain = Timecode::fromFrames("25", 0);
    auto fracText = [&fractional](qint64 frame) {
        return fractional.tc_to_string(fractional.frames_to_tc(double(frame))).toLatin1();
    };

    QByteArray out;
    // A cue is at most about 70 bytes ("90000\n" plus two 12-character
    // times, the arrow and an 11-character timecode).
    out.reserve(int(qMin<qint64>(*count * 64, 1 << 30)));
    QByteArray from = fracText(0);
    for (qint64 i = 0; i < *count; ++i) {
        const QByteArray to = fracText(i + 1);
        out += QByteArray::number(i + 1);
        out += '\n';
        out += from;
        out += " --> ";
        out += to;
        out += '\n';
        out += plain.tc_to_string(plain.frames_to_tc(double(s + i))).toLatin1();
        out += "\n\n";
        from = to;
    }
    return out;
}

} // namespace tcsubs
