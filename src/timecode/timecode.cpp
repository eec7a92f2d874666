/*
 * Turns timecode text, or a packed hexadecimal number, into a frame count at a chosen rate, and
 * turns counts back into timecode text. readRate normalises the rate from text or a
 * numerator/denominator pair and derives the day, ten-minute, minute and drop-label counts;
 * cachedRate keeps those results per thread. A Timecode takes exactly one start source in a fixed
 * priority order and keeps the count as a double in m_frames. Output passes through fieldsOf,
 * which wraps at one day and puts the dropped labels back, and then through fieldsText, which
 * writes into a fixed stack buffer. Reading a text with one dot switches the object to
 * fractional-seconds output.
 */
#include "timecode/timecode.h"

#include "timecode/timecode_limits.h"
#include "util/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

// Timecode text is built on the stack: a subtitle file makes hundreds of
// thousands of them. Big enough for any fields, even a fractional second
// field of 1e308.
struct timecode_detail::TextBuffer
{
    // put and append do no bounds checks, so every writer must stay within these 448 bytes. The
    // fractional branch of fieldsText writes two int64 fields of at most 20 characters each, two
    // colons and at most 400 characters: 442 in all.
    char data[448];
    int size = 0;

    void put(char c) { data[size++] = c; }
    void append(const char *from, const char *to)
    {
        std::memcpy(data + size, from, static_cast<size_t>(to - from));
        size += static_cast<int>(to - from);
    }
};

using namespace timecode_detail;

namespace {

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Every text-parse failure ends here, so the exception carries the raw input along with the
// readable message.
[[noreturn]] void parseFailure(const QString &input, const QString &why)
{
    throw TimecodeParseError(
        input, QStringLiteral("Cannot read timecode %1: %2.").arg(quoted(input), why));
}

QString numberText(double value)
{
    return numtext::qformat(value);
}

// The two overloads let readField and parseText run unchanged over QChar data from a QString and
// over Latin-1 bytes. Going through unsigned char keeps bytes above 127 as the codes 128 to 255
// instead of negative numbers.
int code(char c)
{
    return static_cast<unsigned char>(c);
}
int code(QChar c)
{
    return c.unicode();
}

bool isSpace(int c)
{
    // Accepts space and the codes 9 to 13 (tab through carriage return), the same set as C's
    // isspace in the C locale.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A field of timecode text: optional surrounding white space, an optional
// sign and decimal digits, like an integer typed by a person.
template <typename Ch> bool readField(const Ch *begin, const Ch *end, std::int64_t &out, bool &huge)
{
    huge = false;
    while (begin < end && isSpace(code(*begin)))
        ++begin;
    while (end > begin && isSpace(code(end[-1])))
        --end;
    bool negative = false;
    if (begin < end && (code(*begin) == '+' || code(*begin) == '-')) {
        negative = code(*begin) == '-';
        ++begin;
    }
    // A field that is blank or only a sign, such as " + ", fails here instead of reading as zero.
    if (begin == end)
        return false;
    std::int64_t value = 0;
    for (const Ch *p = begin; p < end; ++p) {
        const int c = code(*p);
        if (c < '0' || c > '9')
            return false;
        const int digit = c - '0';
        // Accumulate toward the sign so INT64_MIN reads too.
        if (negative ? value < (INT64_MIN + digit) / 10 : value > (INT64_MAX - digit) / 10) {
            huge = true;
            return false;
        }
        // Worked bound: with value 922337203685477580 and digit 8, the limit (INT64_MAX - 8) / 10
        // is 922337203685477579, so huge is set. Digit 7 meets the limit exactly and gives
        // INT64_MAX.
        value = value * 10 + (negative ? -digit : digit);
    }
    out = value;
    return true;
}

bool isSeparator(int c)
{
    return c == ':' || c == ';' || c == '.';
}

struct ParsedText
{
    TimecodeFields fields;
    int dots = 0;
    int lastDot = -1;
};

// Counts the separators first, so a text with fewer than three fails before any field is read. The
// pass at i == size acts as a final separator that closes the last field.
template <typename Ch> ParsedText parseText(const Ch *data, int size, const QString &original)
{
    ParsedText parsed;
    int separators = 0;
    for (int i = 0; i < size; ++i)
        separators += isSeparator(code(data[i])) ? 1 : 0;
    if (separators < 3)
        parseFailure(original, QStringLiteral("it has fewer than four fields"));
    std::int64_t values[4] = {0, 0, 0, 0};
    int pieces = 0;
    int start = 0;
    for (int i = 0; i <= size; ++i) {
        const int c = i < size ? code(data[i]) : 0;
        // Every dot is counted and the last one remembered. When there is exactly one, countOf
        // reads the text after it again as a fraction of a second.
        if (i < size && c == '.') {
            ++parsed.dots;
            parsed.lastDot = i;
        }
        if (i < size && !isSeparator(c))
            continue;
        // Only the first four pieces are read. A fifth one, as in "1:2:3:4:5", is passed over
        // without being checked.
        if (pieces < 4) {
            bool huge = false;
            if (!readField(data + start, data + i, values[pieces], huge))
                parseFailure(original, huge ? QStringLiteral("a field is too large")
                                            : QStringLiteral("a field is not a whole number"));
        }
        ++pieces;
        start = i + 1;
    }
    // The frame field travels as a double so that countOf can replace it with a rounded fraction.
    parsed.fields = {values[0], values[1], values[2], static_cast<double>(values[3])};
    return parsed;
}

// Packed decimal: the hexadecimal text of the integer, cut into pairs after
// the "0x" prefix. A negative number's "-0x" prefix leaves an "x" in the
// first pair, so it never reads.
TimecodeFields parsePacked(const QString &hex)
{
    // Pairs start at index 2, 4, 6 and 8, and digits past the eighth are ignored. "0x10203" gives
    // "10", "20" and "3", and the fourth pair is empty, so it fails. A pair holding a-f fails
    // readField.
    const QByteArray text = hex.toLatin1();
    std::int64_t values[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const int from = 2 + 2 * i;
        const int to = std::min(from + 2, static_cast<int>(text.size()));
        bool huge = false;
        if (from >= to ||
            !readField(text.constData() + from, text.constData() + to, values[i], huge))
            parseFailure(hex, QStringLiteral("it is not packed decimal"));
    }
    return {values[0], values[1], values[2], static_cast<double>(values[3])};
}

using timecode_detail::TextBuffer;

// Appends v zero-padded to `width` digits, with a leading "-" when negative
// (as printf's %0*lld does).
void appendPadded(TextBuffer &out, std::int64_t v, int width)
{
    // Fast path for the usual two-digit field from 0 to 99.
    if (width == 2 && v >= 0 && v < 100) {
        out.put(static_cast<char>('0' + v / 10));
        out.put(static_cast<char>('0' + v % 10));
        return;
    }
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    const int len = static_cast<int>(res.ptr - buf);
    const bool negative = v < 0;
    if (negative)
        out.put('-');
    const int digits = negative ? len - 1 : len;
    // The width includes the sign: -5 gives "-5" at width 2 and "-05" at width 3. A value longer
    // than the width is never cut, so 123 at width 2 stays "123".
    for (int i = digits; i < width - (negative ? 1 : 0); ++i)
        out.put('0');
    out.append(buf + (negative ? 1 : 0), buf + len);
}

// The rate text for pure frame counting: readRate gives it no float rate, so it has no Counts and
// no timecode text.
const QString countingOnly = QStringLiteral("frames");

[[noreturn]] void refuseRate(const QString &rate, const QString &why)
{
    throw TimecodeParseError(
        rate, QStringLiteral("Cannot use frame rate %1: %2.").arg(quoted(rate), why));
}

} // namespace

TimecodeError::TimecodeError(const QString &message) : std::runtime_error(message.toStdString()) {}

TimecodeParseError::TimecodeParseError(const QString &input, const QString &message)
    : std::runtime_error(message.toStdString()), m_input(input)
{
}

TimecodeRate::TimecodeRate(const QString &text) : m_text(text) {}
TimecodeRate::TimecodeRate(const char *text) : m_text(QString::fromUtf8(text)) {}
TimecodeRate::TimecodeRate(const std::string &text) : m_text(QString::fromStdString(text)) {}
TimecodeRate::TimecodeRate(std::int64_t numerator, std::int64_t denominator)
    : m_pair(true), m_numerator(numerator), m_denominator(denominator)
{
}

// A pair prints as "n/d". This text is also the key that cachedRate compares.
QString TimecodeRate::text() const
{
    if (!m_pair)
        return m_text;
    return QString::number(m_numerator) + QLatin1Char('/') + QString::number(m_denominator);
}

QString TimecodeInput::text() const
{
    if (!m_isNumber)
        return m_text;
    // A packed number prints its magnitude in hexadecimal after "0x" or "-0x". parsePacked cuts
    // this form into pairs.
    return QLatin1String(m_negative ? "-0x" : "0x") + QString::number(m_magnitude, 16);
}

// ---------------------------------------------------------------------------
// Rate

Timecode::RateState Timecode::readRate(const TimecodeRate &rate, bool dropFrame, bool msFrame)
{
    // Works in order: any d/D moves into the drop flag, a fraction becomes a number rounded to two
    // places, known texts map to an integer rate, and anything else is parsed as a number.
    RateState state;
    state.dropFrame = dropFrame;
    state.msFrame = msFrame;
    const QString given = rate.text();
    auto refuse = [&given](const QString &why) { refuseRate(given, why); };

    QString text = rate.isPair() ? QString() : given;
    if (!rate.isPair() && (text.contains(QLatin1Char('d')) || text.contains(QLatin1Char('D')))) {
        state.dropFrame = true;
        text.remove(QLatin1Char('d')).remove(QLatin1Char('D'));
    }

    std::optional<double> numerator, denominator;
    bool fraction = false;
    if (rate.isPair()) {
        numerator = static_cast<double>(rate.numerator());
        denominator = static_cast<double>(rate.denominator());
        fraction = true;
    } else if (text.contains(QLatin1Char('/'))) {
        const QStringList sides = text.split(QLatin1Char('/'));
        if (sides.size() != 2)
            refuse(QStringLiteral("more than one \"/\""));
        // A side left empty, as in "30/", skips the fraction step, so the "/" stays in the text
        // for the number parse below.
        if (!sides[0].isEmpty() && !sides[1].isEmpty()) {
            numerator = numtext::parse(sides[0]);
            denominator = numtext::parse(sides[1]);
            if (!numerator || !denominator)
                refuse(QStringLiteral("the fraction is not made of numbers"));
            fraction = true;
        }
    }
    if (fraction) {
        if (*denominator == 0.0)
            refuse(QStringLiteral("the denominator is zero"));
        // 30000/1001 is 29.97002997…; rounded half-even to two places it is 29.97, which meets the
        // table row with integer rate 30.
        const double value = numtext::roundHalfEven(*numerator / *denominator, 2);
        if (!std::isfinite(value))
            refuse(QStringLiteral("the fraction is not a finite number"));
        // A whole result prints without decimals, so "50/1" becomes "50" and matches the table.
        // The maxCount bound keeps the int64 cast in range.
        if (value == std::floor(value) && std::fabs(value) < maxCount)
            text = QString::number(static_cast<std::int64_t>(value));
        else
            text = numtext::qformat(value);
    }

    static const struct
    {
        const char *text;
        std::int64_t rate;
    } table[] = {{"29.97", 30}, {"59.94", 60},  {"47.952", 48}, {"48", 48},     {"50", 50},
                 {"60", 60},    {"23.976", 24}, {"ms", 1000},   {"1000", 1000}, {"frames", 1}};
    std::optional<std::int64_t> intRate;
    for (const auto &row : table) {
        if (text == QLatin1String(row.text)) {
            intRate = row.rate;
            break;
        }
    }
    // "ms" and "1000" both force millisecond frames and share the text "1000", so the frame field
    // is later printed with three digits.
    if (text == QLatin1String("ms") || text == QLatin1String("1000")) {
        state.msFrame = true;
        text = QStringLiteral("1000");
    }
    std::optional<double> floatRate;
    // "frames" skips the number parse and Counts, and keeps integer rate 1 from the table.
    if (text != countingOnly) {
        floatRate = numtext::parse(text);
        if (!floatRate)
            refuse(QStringLiteral("it is neither a known rate nor a number"));
        if (!intRate)
            intRate = numtext::truncToInt(*floatRate);
        // Written as !(r <= maxRate) so that a NaN rate is refused too.
        if (!intRate || *intRate < 1 || !(*floatRate <= maxRate))
            refuse(QStringLiteral("it is not between 1 and 1000000 frames a second"));
    }
    state.framerate = text;
    state.intFramerate = *intRate;

    if (floatRate) {
        const double r = *floatRate;
        Counts c;
        c.floatRate = r;
        // At 29.97, r × 0.066666 rounds to 2 drop labels, and at 59.94 to 4; they count only when
        // drop-frame is on. For 29.97 drop-frame, perMinute is 30 × 60 − 2 = 1798, perTenMinutes
        // is 17982 and perDay is 107892 × 24 = 2589408.
        c.drop =
            state.dropFrame ? static_cast<std::int64_t>(numtext::roundHalfEven(r * 0.066666)) : 0;
        c.perDay = static_cast<std::int64_t>(numtext::roundHalfEven(r * 3600)) * 24;
        c.perTenMinutes = static_cast<std::int64_t>(numtext::roundHalfEven(r * 600));
        c.perMinute = static_cast<std::int64_t>(numtext::roundHalfEven(r)) * 60 - c.drop;
        state.counts = c;
    }
    return state;
}

const Timecode::Counts &Timecode::counts() const
{
    // Only a rate whose text reduces to "frames" leaves m_counts empty, so every conversion that
    // needs Counts throws for it.
    if (!m_counts)
        throw TimecodeParseError(m_framerate,
                                 QStringLiteral("The rate \"frames\" counts frames only; it has "
                                                "no timecode text."));
    return *m_counts;
}

Timecode::RateState Timecode::cachedRate(const TimecodeRate &rate, bool dropFrame, bool msFrame)
{
    // Callers build many values at one or two rates (a subtitle file makes
    // three per cue), and reading the rate text is most of that work.
    struct Entry
    {
        QString text;
        bool pair;
        bool dropFrame;
        bool msFrame;
        RateState state;
    };
    // Each thread has its own cache, so no lock is needed. It holds at most 16 entries and is
    // emptied whole when full; no single entry is evicted.
    thread_local std::vector<Entry> cache;
    const QString text = rate.text();
    for (const Entry &e : cache) {
        // The pair flag is part of the key because a pair and a rate text that print alike are
        // read by different paths in readRate.
        if (e.pair == rate.isPair() && e.dropFrame == dropFrame && e.msFrame == msFrame &&
            e.text == text)
            return e.state;
    }
    RateState state = readRate(rate, dropFrame, msFrame);
    if (cache.size() >= 16)
        cache.clear();
    cache.push_back({text, rate.isPair(), dropFrame, msFrame, state});
    return state;
}

void Timecode::set_framerate(const TimecodeRate &framerate)
{
    // The current flags go in, so a rate text can turn drop-frame or millisecond mode on but never
    // off. All five members are replaced together, so m_counts always matches m_intFramerate.
    RateState state = cachedRate(framerate, m_dropFrame, m_msFrame);
    m_framerate = state.framerate;
    m_intFramerate = state.intFramerate;
    m_dropFrame = state.dropFrame;
    m_msFrame = state.msFrame;
    m_counts = state.counts;
}

// ---------------------------------------------------------------------------
// Construction

Timecode::Timecode() : Timecode(TimecodeRate("25"), std::nullopt, std::nullopt, 0.0) {}

// The rate is set first because every conversion depends on it. Sources are tried in order: a
// non-blank timecode, then frames, seconds, samples; with none of them the count is zero.
Timecode::Timecode(const TimecodeRate &framerate,
                   const std::optional<TimecodeInput> &start_timecode,
                   std::optional<double> start_seconds, std::optional<double> frames,
                   std::optional<double> samples, double samrate)
    : m_exactFramerate(framerate), m_samrate(samrate)
{
    set_framerate(framerate);
    if (start_timecode && !start_timecode->isBlank()) {
        m_frames = static_cast<double>(tc_to_frames(*start_timecode));
    } else if (frames) {
        // Frames are range-checked but kept unrounded. The seconds and samples paths round through
        // float_to_frames instead.
        if (!inCountRange(*frames))
            throw TimecodeParseError(
                numberText(*frames),
                QStringLiteral("Frame count %1 is out of range.").arg(numberText(*frames)));
        m_frames = *frames;
    } else if (start_seconds) {
        m_frames = static_cast<double>(float_to_frames(*start_seconds));
    } else if (samples) {
        // Uses m_samrate, which the initialiser list has set before this body runs.
        m_frames = static_cast<double>(float_to_frames(samples_to_seconds(*samples)));
    } else {
        m_frames = static_cast<double>(tc_to_frames(QStringLiteral("00:00:00:00")));
    }
}

// Each factory fills one source of the main constructor and leaves the others empty, so the
// priority order there never decides between them.
Timecode Timecode::fromTimecode(const TimecodeRate &framerate, const TimecodeInput &timecode)
{
    return Timecode(framerate, timecode);
}

Timecode Timecode::fromSeconds(const TimecodeRate &framerate, double seconds)
{
    return Timecode(framerate, std::nullopt, seconds);
}

Timecode Timecode::fromFrames(const TimecodeRate &framerate, double frames)
{
    return Timecode(framerate, std::nullopt, std::nullopt, frames);
}

Timecode Timecode::fromSamples(const TimecodeRate &framerate, double samples, double samrate)
{
    return Timecode(framerate, std::nullopt, std::nullopt, std::nullopt, samples, samrate);
}

// ---------------------------------------------------------------------------
// Conversions

void Timecode::set_timecode(const TimecodeInput &timecode)
{
    // Replaces only the count; the rate and the flags stay as they are, so the text is read at the
    // current rate.
    m_frames = static_cast<double>(tc_to_frames(timecode));
}

std::int64_t Timecode::float_to_frames(double seconds) const
{
    // Looks at the normalised rate text, where "30000/1001" became "29.97";
    // secs() looks at the rate as given.
    const double divisor = m_framerate.contains(QLatin1Char('.')) ? 1.001 : 1.0;
    // At 29.97, 10 seconds becomes 10 / 1.001 × 30 = 299.7, which rounds half-even to 300 frames.
    const double frames =
        numtext::roundHalfEven(seconds / divisor * static_cast<double>(m_intFramerate));
    if (!inCountRange(frames))
        throw TimecodeParseError(
            numberText(seconds),
            QStringLiteral("%1 seconds is out of range.").arg(numberText(seconds)));
    return static_cast<std::int64_t>(frames);
}

double Timecode::samples_to_seconds(double samples) const
{
    return samples / m_samrate;
}

TimecodeFields Timecode::parse_timecode(const TimecodeInput &timecode)
{
    // Returns the fields only, with no rate or range check. The frame field of a one-dot text
    // stays as written here.
    if (timecode.isNumber())
        return parsePacked(timecode.text());
    const QString text = timecode.text();
    return parseText(text.constData(), text.size(), text).fields;
}

std::int64_t Timecode::countOf(const TimecodeInput &timecode, bool *fractional) const
{
    const Counts &c = counts();
    *fractional = false;
    TimecodeFields f;
    const QString text = timecode.text();
    if (timecode.isNumber()) {
        f = parsePacked(text);
    } else {
        const ParsedText parsed = parseText(text.constData(), text.size(), text);
        f = parsed.fields;
        // One dot outside millisecond mode means fractional seconds. At 25 fps, "00:00:01.5" reads
        // the fraction 0.5, and 0.5 × 25 = 12.5 rounds half-even to frame 12, which replaces the
        // field 5.
        if (parsed.dots == 1 && !m_msFrame) {
            const std::optional<double> fraction =
                numtext::parse(QStringLiteral("0.") + text.mid(parsed.lastDot + 1));
            if (!fraction)
                parseFailure(text, QStringLiteral("the fraction of a second is not a number"));
            f.frames = numtext::roundHalfEven(*fraction * c.floatRate);
            if (!inCountRange(f.frames))
                parseFailure(text, QStringLiteral("the fraction of a second is too large"));
            *fractional = true;
        }
    }

    // The frame field came from up to 19 digits through a double: one near
    // 2^63 would not convert back.
    if (!inCountRange(f.frames))
        parseFailure(text, QStringLiteral("a field is too large"));
    const std::int64_t r = m_intFramerate;
    const auto F = static_cast<std::int64_t>(f.frames);
    // Drop example at 29.97: "00:10:00;00" is 10 × 60 × 30 = 18000 nominal frames; t is 10, tens
    // is 10 − 1 = 9, dropped is 2 × 9 = 18, so the count is 17982.
    std::int64_t hours, minutes, seconds, total, t, tens, dropped, count;
    // Each step is a checked multiply, add or subtract, so overflow is reported as "too large"
    // rather than wrapping.
    bool ok = mulOk(f.hours, 3600 * r, hours) && mulOk(f.minutes, 60 * r, minutes) &&
              mulOk(f.seconds, r, seconds) && addOk(hours, minutes, total) &&
              addOk(total, seconds, total) && addOk(total, F, total);
    // Drop-frame skips D labels every minute except each tenth.
    ok = ok && mulOk(f.hours, 60, t) && addOk(t, f.minutes, t) &&
         subOk(t, numtext::floorDiv(t, std::int64_t(10)), tens) && mulOk(c.drop, tens, dropped) &&
         subOk(total, dropped, count);
    if (!ok || !inCountRange(count))
        parseFailure(text, QStringLiteral("it is too large"));
    return count;
}

std::int64_t Timecode::tc_to_frames(const TimecodeInput &timecode)
{
    bool fractional = false;
    const std::int64_t count = countOf(timecode, &fractional);
    // The flag is sticky: after one fractional text, toString and frames_to_tc use the
    // seconds-with-decimals form. Nothing in this file resets it.
    if (fractional)
        m_fractionFrame = true;
    return count;
}

TimecodeFields Timecode::fieldsOf(double frames, bool fractional) const
{
    const Counts &c = counts();
    if (!std::isfinite(frames))
        throw TimecodeParseError(
            numberText(frames),
            QStringLiteral("Frame count %1 is not a number.").arg(numberText(frames)));
    // Wrapping at 24 hours in both directions; fmod is exact, so any double
    // lands on the right frame of the day.
    auto n = static_cast<std::int64_t>(
        numtext::floorMod(std::floor(frames), static_cast<double>(c.perDay)));
    // Puts back the labels countOf removed. Frame 17982 gives d = 1 and m = 0, so n = 18000 and
    // the text is "00:10:00;00". Frame 1800 gives m = 1800, and n += 2 × (1798 / 1798), giving
    // 1802, "00:01:00;02".
    if (c.drop > 0) {
        const std::int64_t d = n / c.perTenMinutes;
        const std::int64_t m = n % c.perTenMinutes;
        n += c.drop * 9 * d;
        if (m > c.drop)
            n += c.drop * ((m - c.drop) / c.perMinute);
    }
    const std::int64_t r = m_intFramerate;
    TimecodeFields f;
    const std::int64_t frameField = n % r;
    // In fractional mode the frame field becomes a fraction of a second to three places: 12 of 25
    // gives 0.48. The divisor is the integer rate, so at 29.97 it is 30.
    f.frames = fractional ? numtext::roundHalfEven(static_cast<double>(frameField) / r, 3)
                          : static_cast<double>(frameField);
    const std::int64_t wholeSeconds = n / r;
    f.seconds = wholeSeconds % 60;
    f.minutes = (wholeSeconds / 60) % 60;
    f.hours = wholeSeconds / 3600;
    return f;
}

TimecodeFields Timecode::frames_to_tc(double frames) const
{
    return fieldsOf(frames, m_fractionFrame);
}

char Timecode::delimiter() const
{
    // Drop-frame takes priority, so a drop-frame value prints ";" even in millisecond or
    // fractional mode.
    if (m_dropFrame)
        return ';';
    if (m_msFrame || m_fractionFrame)
        return '.';
    return ':';
}

QString Timecode::frame_delimiter() const
{
    return QString(QLatin1Char(delimiter()));
}

namespace {

TextBuffer fieldsText(const TimecodeFields &f, bool fractional, char delimiter, bool ms)
{
    TextBuffer out;
    appendPadded(out, f.hours, 2);
    out.put(':');
    appendPadded(out, f.minutes, 2);
    out.put(':');
    // Seconds 1 with fraction 0.48 gives "1.480", which is padded to "01.480". Six characters hold
    // two digits of seconds, the dot and three decimals.
    if (fractional) {
        // Seconds plus the fraction, three decimals, zero-padded to six characters.
        char buf[400];
        auto res = std::to_chars(buf, buf + sizeof buf, static_cast<double>(f.seconds) + f.frames,
                                 std::chars_format::fixed, 3);
        const auto len = static_cast<int>(res.ptr - buf);
        const bool negative = buf[0] == '-';
        if (negative)
            out.put('-');
        for (int i = len; i < 6; ++i)
            out.put('0');
        out.append(buf + (negative ? 1 : 0), res.ptr);
        return out;
    }
    appendPadded(out, f.seconds, 2);
    out.put(delimiter);
    // A frame field that the integer conversion cannot hold is refused, with its value in the
    // message.
    const std::optional<std::int64_t> frame = numtext::truncToInt(f.frames);
    if (!frame)
        throw TimecodeParseError(
            numberText(f.frames),
            QStringLiteral("Frame field %1 is out of range.").arg(numberText(f.frames)));
    // Millisecond mode pads to three digits, so frame 7 prints as "007".
    appendPadded(out, *frame, ms ? 3 : 2);
    return out;
}

QString latin1(const TextBuffer &text)
{
    return QString::fromLatin1(text.data, text.size);
}

} // namespace

QString Timecode::tc_to_string(const TimecodeFields &fields) const
{
    return latin1(fieldsText(fields, m_fractionFrame, delimiter(), m_msFrame));
}

TextBuffer Timecode::textOf(double frames, bool fractional) const
{
    // The fractional form has no frame field, so the delimiter only matters without it.
    return fieldsText(fieldsOf(frames, fractional), fractional, delimiter(), m_msFrame);
}

QString Timecode::toString() const
{
    return latin1(textOf(m_frames, m_fractionFrame));
}

std::string Timecode::toStdString() const
{
    // Builds the std::string straight from the stack buffer, without the QString that toString
    // makes.
    const TextBuffer text = textOf(m_frames, m_fractionFrame);
    return std::string(text.data, static_cast<size_t>(text.size));
}

// hrs, mins and frs each run the full conversion again. A caller needing several fields can call
// frames_to_tc once.
std::int64_t Timecode::hrs() const
{
    return frames_to_tc(m_frames).hours;
}
std::int64_t Timecode::mins() const
{
    return frames_to_tc(m_frames).minutes;
}
double Timecode::frs() const
{
    return frames_to_tc(m_frames).frames;
}

QString Timecode::frac_tc() const
{
    // Forces the fractional form whatever m_fractionFrame holds. That form has no frame field and
    // no delimiter.
    return latin1(textOf(m_frames, true));
}

double Timecode::secs() const
{
    // Reads the rate as given, unlike float_to_frames: "30000/1001" has no ".".
    const bool ntsc =
        !m_exactFramerate.isPair() && m_exactFramerate.text().contains(QLatin1Char('.'));
    // At "29.97", 300 frames give 300 / 30 × 1.001 = 10.01 seconds. For the pair 30000/1001 the
    // factor stays 1.0, giving 10.0.
    return m_frames / static_cast<double>(m_intFramerate) * (ntsc ? 1.001 : 1.0);
}

std::int64_t Timecode::wholeFrames() const
{
    // Rounds down, so -0.5 frames gives -1, not 0.
    return static_cast<std::int64_t>(std::floor(m_frames));
}

std::int64_t Timecode::sam() const
{
    const bool ntsc =
        !m_exactFramerate.isPair() && m_exactFramerate.text().contains(QLatin1Char('.'));
    // At "29.97" and 48000 Hz, 300 frames give 10 × 1001 × 48 + 1 = 480481 before truncation. The
    // added 1 maps frame 0 to sample 1.
    const double position = m_frames / static_cast<double>(m_intFramerate) *
                                (ntsc ? 1001.0 : 1000.0) * m_samrate / 1000.0 +
                            1.0;
    const std::optional<std::int64_t> whole = numtext::truncToInt(position);
    if (!whole)
        throw std::overflow_error("Sample position " + numtext::format(position) +
                                  " is out of range.");
    return *whole;
}
