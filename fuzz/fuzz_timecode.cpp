// Timecode text at a frame rate, as a preset, a probe or a person gives them.
// The input is the rate on the first line and the timecode after it; without
// a line break the whole input is timecode at 25 frames a second.
#include "fuzz_check.h"

#include "timecode/timecode.h"
#include "util/number_text.h"

#include <cmath>

namespace {

// The count modulo a day, which is what the text forms show. A day is the
// float rate's frames per hour, rounded, times 24: at "29.97" that is 2589408
// frames, not the 2592000 labels of a day.
double dayFrame(double frames, const Timecode &at)
{
    const double perHour = numtext::roundHalfEven(*numtext::parse(at.framerate()) * 3600);
    return numtext::floorMod(std::floor(frames), perHour * 24);
}

void roundTrip(const QString &rate, const QString &text)
{
    Timecode tc;
    try {
        tc = Timecode::fromTimecode(rate, text);
    } catch (const TimecodeParseError &) {
        return;
    }
    // What it shows reads back, at the same rate, as the same frame of the day.
    QString shown;
    try {
        shown = tc.toString();
    } catch (const TimecodeParseError &) {
        return; // the counting-only rate has no text
    }
    const Timecode back = Timecode::fromTimecode(rate, shown);
    // Three decimals of a second tell the frames apart only at video rates
    // whose fraction reads at the rate it is written at.
    static const QStringList videoRates = {QStringLiteral("23.976"), QStringLiteral("24"),
                                           QStringLiteral("25"),     QStringLiteral("29.97"),
                                           QStringLiteral("30"),     QStringLiteral("50"),
                                           QStringLiteral("59.94"),  QStringLiteral("60")};
    if (tc.fraction_frame() && !videoRates.contains(tc.framerate()))
        return;
    // Drop-frame counts add up only where the float rate's frames per ten
    // minutes are the labels left after the drops, as at the NTSC rates; any
    // other rate with the mark ("11d") takes the same rule and wraps its
    // labels inside the minute.
    if (tc.drop_frame() && tc.framerate() != QLatin1String("29.97") &&
        tc.framerate() != QLatin1String("59.94"))
        return;
    FUZZ_CHECK(back.toString() == shown);
    FUZZ_CHECK(back.frame_number() == dayFrame(tc.frame_number(), tc));
    tc.hrs();
    tc.secs();
    tc.frac_tc();
}

void fields(const QString &text)
{
    TimecodeFields f;
    try {
        f = Timecode::parse_timecode(text);
    } catch (const TimecodeParseError &) {
        return;
    }
    // The fields, written out, read back as the same fields.
    const Timecode plain(TimecodeRate("25"), std::nullopt, std::nullopt, 0.0);
    QString written;
    try {
        written = plain.tc_to_string(f);
    } catch (const TimecodeParseError &) {
        return; // a frame field past the 64-bit range cannot be written
    }
    FUZZ_CHECK(Timecode::parse_timecode(written) == f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString input = QString::fromUtf8(fuzz::bytes(data, size));
    const int newline = input.indexOf(QLatin1Char('\n'));
    const QString rate = newline < 0 ? QStringLiteral("25") : input.left(newline);
    const QString text = newline < 0 ? input : input.mid(newline + 1);

    roundTrip(rate, text);
    fields(text);

    // The same text as a packed integer where it reads as one.
    bool ok = false;
    const qlonglong packed = text.toLongLong(&ok, 16);
    if (ok) {
        try {
            Timecode::fromTimecode(rate, packed).toString();
        } catch (const TimecodeParseError &) {
        }
    }
    return 0;
}
