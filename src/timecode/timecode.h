#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

// Raised by arithmetic whose right operand is neither a Timecode nor an
// integer (only reachable through a QVariant operand; other kinds do not
// compile).
class TimecodeError : public std::runtime_error
{
public:
    explicit TimecodeError(const QString &message);
    QString message() const { return QString::fromStdString(what()); }
};

// Raised when an input cannot become a frame count: timecode text or a packed
// integer that does not read, a rate that is neither known nor a number, a
// count of seconds, samples or frames that is not finite or too large, and
// any text work at the counting-only rate "frames". Deliberately not a
// TimecodeError, so callers can tell bad input from a programming mistake.
class TimecodeParseError : public std::runtime_error
{
public:
    TimecodeParseError(const QString &input, const QString &message);
    QString message() const { return QString::fromStdString(what()); }
    // The input that failed, as text ("0x102030" for a packed integer).
    QString input() const { return m_input; }

private:
    QString m_input;
};

// A frame rate as text ("25", "29.97d", "59.94D", "ms", "frames",
// "30000/1001") or as a numerator/denominator pair. A bare number is not a
// rate: the deleted constructor turns Timecode(25) into a compile error.
class TimecodeRate
{
public:
    TimecodeRate(const QString &text);
    TimecodeRate(const char *text);
    TimecodeRate(const std::string &text);
    TimecodeRate(std::int64_t numerator, std::int64_t denominator);
    template <typename T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
    TimecodeRate(T) = delete;

    bool isPair() const { return m_pair; }
    // The text as given; for a pair "numerator/denominator".
    QString text() const;
    std::int64_t numerator() const { return m_numerator; }
    std::int64_t denominator() const { return m_denominator; }

private:
    QString m_text;
    bool m_pair = false;
    std::int64_t m_numerator = 0;
    std::int64_t m_denominator = 0;
};

// Timecode text, or an integer read as packed decimal digits (0x10203020 is
// 10:20:30:20).
class TimecodeInput
{
public:
    TimecodeInput(const QString &text) : m_text(text) {}
    TimecodeInput(const char *text) : m_text(QString::fromUtf8(text)) {}
    TimecodeInput(const std::string &text) : m_text(QString::fromStdString(text)) {}
    template <typename T,
              std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    TimecodeInput(T value)
        : m_isNumber(true), m_negative(value < 0),
          m_magnitude(value < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(value)
                                : static_cast<std::uint64_t>(value))
    {
    }

    bool isNumber() const { return m_isNumber; }
    // Empty text or the integer zero: the constructor then looks at the next source.
    bool isBlank() const { return m_isNumber ? m_magnitude == 0 : m_text.isEmpty(); }
    // The text, or the integer as "0x..." hexadecimal ("-0x..." when negative).
    QString text() const;

private:
    QString m_text;
    bool m_isNumber = false;
    bool m_negative = false;
    std::uint64_t m_magnitude = 0;
};

// The four fields of a timecode. `frames` is a fraction of a second in
// fractional mode, a frame number otherwise.
struct TimecodeFields
{
    std::int64_t hours = 0;
    std::int64_t minutes = 0;
    std::int64_t seconds = 0;
    double frames = 0;

    bool operator==(const TimecodeFields &o) const
    {
        return hours == o.hours && minutes == o.minutes && seconds == o.seconds &&
               frames == o.frames;
    }
    bool operator!=(const TimecodeFields &o) const { return !(*this == o); }
};

namespace timecode_detail {
struct TextBuffer;
}

// A frame count together with a frame rate. Frame 0 is 00:00:00:00; the text
// forms wrap at 24 hours in both directions.
//
// The count is a double so that div_frames can leave a fraction; every text
// form shows the frame the count lies in (its floor). Counts are kept within
// +-2^53 frames, where a double holds every whole number exactly.
class Timecode
{
public:
    // Rate "25", frame 0; lets a Timecode sit in containers and QVariants.
    Timecode();

    // The count comes from the first source that applies: start_timecode when
    // it is non-empty text or a non-zero integer; else frames (0 included),
    // taken unchanged; else start_seconds (0 included); else samples at
    // samrate; else 00:00:00:00.
    explicit Timecode(const TimecodeRate &framerate,
                      const std::optional<TimecodeInput> &start_timecode = std::nullopt,
                      std::optional<double> start_seconds = std::nullopt,
                      std::optional<double> frames = std::nullopt,
                      std::optional<double> samples = std::nullopt, double samrate = 48000);

    // Named forms of the constructor for the usual single source.
    static Timecode fromTimecode(const TimecodeRate &framerate, const TimecodeInput &timecode);
    static Timecode fromSeconds(const TimecodeRate &framerate, double seconds);
    static Timecode fromFrames(const TimecodeRate &framerate, double frames);
    static Timecode fromSamples(const TimecodeRate &framerate, double samples,
                                double samrate = 48000);

    // The normalised rate text: no drop-frame mark, a fraction reduced to two
    // decimals, "ms" as "1000".
    QString framerate() const { return m_framerate; }
    // Re-reads the rate. Never switches drop-frame or ms mode off and leaves
    // exactFramerate and the count alone.
    void set_framerate(const TimecodeRate &framerate);
    std::int64_t int_framerate() const { return m_intFramerate; }
    // The rate as given to the constructor ("29.97d" keeps its mark).
    QString exactFramerate() const { return m_exactFramerate.text(); }
    bool drop_frame() const { return m_dropFrame; }
    bool ms_frame() const { return m_msFrame; }
    bool fraction_frame() const { return m_fractionFrame; }
    double samrate() const { return m_samrate; }

    void set_fractional(bool on) { m_fractionFrame = on; }
    void set_timecode(const TimecodeInput &timecode);

    // Seconds to a frame count (ties to even); the object is not changed.
    std::int64_t float_to_frames(double seconds) const;
    double samples_to_seconds(double samples) const;
    // Fractional text (HH:MM:SS.fff) switches this object to fractional form.
    std::int64_t tc_to_frames(const TimecodeInput &timecode);
    // The four fields as written; the separators ":", ";" and "." are alike.
    static TimecodeFields parse_timecode(const TimecodeInput &timecode);
    TimecodeFields frames_to_tc(double frames) const;
    QString tc_to_string(const TimecodeFields &fields) const;
    QString frame_delimiter() const;

    QString toString() const;
    std::string toStdString() const;
    std::int64_t hrs() const;
    std::int64_t mins() const;
    double frs() const;
    // Elapsed seconds; times 1.001 when the rate as given is text with a ".".
    double secs() const;
    // The fractional text form whatever fraction_frame says.
    QString frac_tc() const;
    double frame_number() const { return m_frames; }
    // The whole frame the count lies in.
    std::int64_t wholeFrames() const;
    // 1-based sample position.
    std::int64_t sam() const;

    Timecode &next();
    Timecode &back();
    Timecode &add_frames(double n);
    Timecode &sub_frames(double n);
    Timecode &mult_frames(double n);
    Timecode &div_frames(double n);

    // Equal rate texts and equal counts; timecodes of different rates are
    // neither equal nor ordered.
    bool operator==(const Timecode &other) const;
    bool operator>=(const Timecode &other) const;
    bool operator<=(const Timecode &other) const;
    // Text is read at this object's rate text, so always as non-drop.
    bool operator==(const QString &text) const;
    bool operator>=(const QString &text) const;
    bool operator<=(const QString &text) const;
    bool operator==(const char *text) const { return *this == QString::fromUtf8(text); }
    bool operator>=(const char *text) const { return *this >= QString::fromUtf8(text); }
    bool operator<=(const char *text) const { return *this <= QString::fromUtf8(text); }
    template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    bool operator==(T count) const
    {
        return compareCount(toInt64(count)) == 0;
    }
    template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    bool operator>=(T count) const
    {
        return compareCount(toInt64(count)) >= 0;
    }
    template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    bool operator<=(T count) const
    {
        return compareCount(toInt64(count)) <= 0;
    }
    // A Timecode, text or integer inside; anything else compares false.
    bool operator==(const QVariant &other) const;
    bool operator>=(const QVariant &other) const;
    bool operator<=(const QVariant &other) const;
    template <typename T> bool operator!=(const T &other) const { return !(*this == other); }
    bool operator!=(const char *text) const { return !(*this == text); }

    // New values; the right operand's rate is ignored. Sums and differences
    // keep exactFramerate, products take the rate text (a drop-frame value
    // gives a non-drop product). No result is fractional.
    Timecode operator+(const Timecode &other) const;
    Timecode operator-(const Timecode &other) const;
    Timecode operator*(const Timecode &other) const;
    template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    Timecode operator+(T n) const
    {
        return added(toInt64(n), false);
    }
    template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    Timecode operator-(T n) const
    {
        return added(toInt64(n), true);
    }
    template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    Timecode operator*(T n) const
    {
        return multiplied(toInt64(n));
    }
    template <typename T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
    Timecode operator+(T) const = delete;
    template <typename T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
    Timecode operator-(T) const = delete;
    template <typename T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
    Timecode operator*(T) const = delete;
    // Throws TimecodeError unless the variant holds a Timecode or an integer.
    Timecode operator+(const QVariant &other) const;
    Timecode operator-(const QVariant &other) const;
    Timecode operator*(const QVariant &other) const;

private:
    struct Counts
    {
        std::int64_t drop = 0;
        std::int64_t perDay = 0;
        std::int64_t perTenMinutes = 0;
        std::int64_t perMinute = 0;
        double floatRate = 0;
    };
    struct RateState
    {
        QString framerate;
        std::int64_t intFramerate = 1;
        bool dropFrame = false;
        bool msFrame = false;
        // Absent at the counting-only rate "frames".
        std::optional<Counts> counts;
    };

    static RateState readRate(const TimecodeRate &rate, bool dropFrame, bool msFrame);
    static RateState cachedRate(const TimecodeRate &rate, bool dropFrame, bool msFrame);
    const Counts &counts() const;
    TimecodeFields fieldsOf(double frames, bool fractional) const;
    timecode_detail::TextBuffer textOf(double frames, bool fractional) const;
    char delimiter() const;
    // A result of value arithmetic: rate and count only, never fractional.
    static Timecode sumOf(const TimecodeRate &rate, double frames);
    std::int64_t countOf(const TimecodeInput &timecode, bool *fractional) const;
    // Compares the count with an integer: -1, 0 or 1.
    int compareCount(std::int64_t count) const;
    // -1, 0 or 1; *comparable is false for a variant that holds nothing usable.
    int compareWith(const QVariant &other, bool *comparable) const;
    Timecode added(std::int64_t n, bool subtract) const;
    Timecode multiplied(std::int64_t n) const;
    Timecode &setCount(double frames);

    // Integers past the int64 range only ever push a count out of range, so
    // clamping them keeps every comparison and every range error exact.
    template <typename T> static std::int64_t toInt64(T n)
    {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
            if (n > static_cast<T>(INT64_MAX))
                return INT64_MAX;
        }
        return static_cast<std::int64_t>(n);
    }

    double m_frames = 0;
    QString m_framerate;
    std::int64_t m_intFramerate = 1;
    TimecodeRate m_exactFramerate;
    bool m_dropFrame = false;
    bool m_msFrame = false;
    bool m_fractionFrame = false;
    double m_samrate = 48000;
    std::optional<Counts> m_counts;
};

Q_DECLARE_METATYPE(Timecode)
