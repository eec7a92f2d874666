// Stepping, comparison and arithmetic of timecodes.
#include "timecode/timecode.h"
#include "timecode/timecode_limits.h"
#include "util/number_text.h"

#include <QVariant>

#include <cmath>

using namespace timecode_detail;

// ---------------------------------------------------------------------------
// In-place arithmetic

Timecode &Timecode::setCount(double frames)
{
    // The range check comes before the store, so a step that fails throws std::overflow_error and
    // leaves the count as it was. A count of NaN or infinity also fails, because inCountRange
    // demands a finite value.
    if (!inCountRange(frames))
        throw std::overflow_error("Frame count " + numtext::format(frames) + " is out of range.");
    m_frames = frames;
    return *this;
}

// One frame forward. At the top of the range the count becomes 2^53 and is refused, so next()
// cannot step past the largest count.
Timecode &Timecode::next()
{
    return setCount(m_frames + 1);
}
Timecode &Timecode::back()
{
    return setCount(m_frames - 1);
}
Timecode &Timecode::add_frames(double n)
{
    return setCount(m_frames + n);
}
Timecode &Timecode::sub_frames(double n)
{
    return setCount(m_frames - n);
}
Timecode &Timecode::mult_frames(double n)
{
    return setCount(m_frames * n);
}

// A zero divisor is refused on its own, because m_frames / 0 would give an infinity or a NaN.
// Division is where a fraction can appear: 25 frames divided by 2 gives 12.5, and the text forms
// show frame 12.
Timecode &Timecode::div_frames(double n)
{
    if (n == 0.0)
        throw std::domain_error("Division of a frame count by zero.");
    return setCount(m_frames / n);
}

// ---------------------------------------------------------------------------
// Comparisons

int Timecode::compareCount(std::int64_t count) const
{
    // |m_frames| < 2^53, so a larger integer decides by its sign alone and
    // a smaller one converts exactly.
    if (count >= maxWholeCount)
        return -1;
    // For example, a count of 2^53 gives -1, because the stored count always lies below it.
    if (count <= -maxWholeCount)
        return 1;
    // Inside the range the integer converts exactly, so the comparison never rounds.
    const auto c = static_cast<double>(count);
    return m_frames < c ? -1 : (m_frames > c ? 1 : 0);
}

// The normalised rate text is compared, not exactFramerate. A count at "29.97d" therefore equals
// the same count at "29.97", since both read as "29.97".
bool Timecode::operator==(const Timecode &other) const
{
    return m_framerate == other.m_framerate && m_frames == other.m_frames;
}

// With different rates this is false, and so is <=. A false >= therefore does not mean "less
// than".
bool Timecode::operator>=(const Timecode &other) const
{
    return m_framerate == other.m_framerate && m_frames >= other.m_frames;
}

bool Timecode::operator<=(const Timecode &other) const
{
    return m_framerate == other.m_framerate && m_frames <= other.m_frames;
}

// The text is read into a temporary Timecode at this rate, so a parse failure escapes as
// TimecodeParseError rather than as false.
bool Timecode::operator==(const QString &text) const
{
    return *this == Timecode(TimecodeRate(m_framerate), text);
}

bool Timecode::operator>=(const QString &text) const
{
    return *this >= Timecode(TimecodeRate(m_framerate), text);
}

bool Timecode::operator<=(const QString &text) const
{
    return *this <= Timecode(TimecodeRate(m_framerate), text);
}

namespace {

enum class VariantKind { TimecodeValue, Text, Integer, Other };

VariantKind kindOf(const QVariant &v)
{
    // The Timecode type is tested before the switch because its id is registered at run time and
    // cannot be a case label.
    if (v.userType() == qMetaTypeId<Timecode>())
        return VariantKind::TimecodeValue;
    // Only the listed integer types count as integers. Bool, char, floating-point types and every
    // other type fall to Other.
    switch (v.userType()) {
    case QMetaType::QString:
        return VariantKind::Text;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return VariantKind::Integer;
    default:
        return VariantKind::Other;
    }
}

std::int64_t variantInteger(const QVariant &v)
{
    // An unsigned value above INT64_MAX is clamped, as toInt64 does. The clamped value still lies
    // past 2^53, so comparisons and range errors stay exact.
    if (v.userType() == QMetaType::ULongLong) {
        const qulonglong u = v.toULongLong();
        return u > static_cast<qulonglong>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
    }
    return v.toLongLong();
}

QString typeName(const QVariant &v)
{
    // An invalid QVariant has no type name, and the message then says "invalid".
    const char *name = v.typeName();
    return name ? QString::fromLatin1(name) : QStringLiteral("invalid");
}

} // namespace

// An Other variant compares false here, so != with such a variant is true.
bool Timecode::operator==(const QVariant &other) const
{
    switch (kindOf(other)) {
    case VariantKind::TimecodeValue:
        return *this == other.value<Timecode>();
    case VariantKind::Text:
        return *this == other.toString();
    case VariantKind::Integer:
        return compareCount(variantInteger(other)) == 0;
    case VariantKind::Other:
        break;
    }
    return false;
}

bool Timecode::operator>=(const QVariant &other) const
{
    switch (kindOf(other)) {
    case VariantKind::TimecodeValue:
        return *this >= other.value<Timecode>();
    case VariantKind::Text:
        return *this >= other.toString();
    case VariantKind::Integer:
        return compareCount(variantInteger(other)) >= 0;
    case VariantKind::Other:
        break;
    }
    return false;
}

bool Timecode::operator<=(const QVariant &other) const
{
    switch (kindOf(other)) {
    case VariantKind::TimecodeValue:
        return *this <= other.value<Timecode>();
    case VariantKind::Text:
        return *this <= other.toString();
    case VariantKind::Integer:
        return compareCount(variantInteger(other)) <= 0;
    case VariantKind::Other:
        break;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Value arithmetic

namespace {

bool isWhole(double v)
{
    return v == std::floor(v);
}

[[noreturn]] void countOutOfRange()
{
    throw std::overflow_error("Frame count out of range.");
}

} // namespace

// Integer operands are worked in integers while the count is whole, so an
// operand that is not exact as a double still gives the exact result.
Timecode Timecode::added(std::int64_t n, bool subtract) const
{
    // A whole count converts exactly to int64, because its size is below 2^53. A sum such as 100 +
    // INT64_MAX fails in addOk and throws rather than wrapping.
    double sum = 0;
    if (isWhole(m_frames)) {
        const auto frames = static_cast<std::int64_t>(m_frames);
        std::int64_t total = 0;
        if (!(subtract ? subOk(frames, n, total) : addOk(frames, n, total)) || !inCountRange(total))
            countOutOfRange();
        sum = static_cast<double>(total);
    } else {
        // The operand is range-checked before it becomes a double, so a huge integer is refused
        // instead of rounded. The sum of two in-range values is checked again in sumOf. For
        // example, 12.5 + 3 gives 15.5.
        if (!inCountRange(n))
            countOutOfRange();
        sum = subtract ? m_frames - static_cast<double>(n) : m_frames + static_cast<double>(n);
    }
    // The sum is built at exactFramerate, so a drop-frame value keeps its drop-frame mark.
    return sumOf(m_exactFramerate, sum);
}

// The product is built at the normalised rate text, so it is never drop-frame. For example, frame
// 25 times 3 gives frame 75.
Timecode Timecode::multiplied(std::int64_t n) const
{
    double product = 0;
    if (isWhole(m_frames)) {
        std::int64_t total = 0;
        if (!mulOk(static_cast<std::int64_t>(m_frames), n, total) || !inCountRange(total))
            countOutOfRange();
        product = static_cast<double>(total);
    } else {
        if (!inCountRange(n))
            countOutOfRange();
        product = m_frames * static_cast<double>(n);
    }
    return sumOf(TimecodeRate(m_framerate), product);
}

// Every value result is checked here, so each out-of-range case throws the same
// std::overflow_error. The result is a new object, so it is never fractional.
Timecode Timecode::sumOf(const TimecodeRate &rate, double frames)
{
    if (!inCountRange(frames))
        countOutOfRange();
    // Only the frames source is given, so the constructor takes the count unchanged.
    return Timecode(rate, std::nullopt, std::nullopt, frames);
}

// The right operand's rate is ignored. A count of 10 at "25" plus a count of 10 at "30" gives a
// count of 20 at "25".
Timecode Timecode::operator+(const Timecode &other) const
{
    return sumOf(m_exactFramerate, m_frames + other.m_frames);
}

Timecode Timecode::operator-(const Timecode &other) const
{
    return sumOf(m_exactFramerate, m_frames - other.m_frames);
}

Timecode Timecode::operator*(const Timecode &other) const
{
    return sumOf(TimecodeRate(m_framerate), m_frames * other.m_frames);
}

namespace {

[[noreturn]] void unsupported(const QVariant &v)
{
    throw TimecodeError(QStringLiteral("Type %1 not supported for arithmetic.").arg(typeName(v)));
}

} // namespace

// Text inside the variant is refused for arithmetic, though comparisons accept it.
Timecode Timecode::operator+(const QVariant &other) const
{
    switch (kindOf(other)) {
    case VariantKind::TimecodeValue:
        return *this + other.value<Timecode>();
    case VariantKind::Integer:
        return added(variantInteger(other), false);
    default:
        // unsupported never returns, so the switch needs no return after it.
        unsupported(other);
    }
}

Timecode Timecode::operator-(const QVariant &other) const
{
    switch (kindOf(other)) {
    case VariantKind::TimecodeValue:
        return *this - other.value<Timecode>();
    case VariantKind::Integer:
        return added(variantInteger(other), true);
    default:
        unsupported(other);
    }
}

Timecode Timecode::operator*(const QVariant &other) const
{
    switch (kindOf(other)) {
    case VariantKind::TimecodeValue:
        return *this * other.value<Timecode>();
    case VariantKind::Integer:
        return multiplied(variantInteger(other));
    default:
        unsupported(other);
    }
}
