/*
 * Converts between doubles and text without locale effects, using to_chars and from_chars. It also
 * supplies the rounding, truncation and floor arithmetic the rest of the program shares. format
 * takes the shortest round-trip digits and exponent from shortestDigits and then places the
 * decimal point itself. parse trims white space, refuses hexadecimal forms and maps out-of-range
 * results to infinity or zero.
 */
#include "number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

namespace numtext {

namespace {

// Digits and decimal exponent of the shortest round-trip form of a finite,
// non-zero magnitude: value = 0.d1d2d3... * 10^(exp10 + 1) with d1 != 0.
void shortestDigits(double magnitude, std::string &digits, int &exp10)
{
    // to_chars is locale-independent and gives the shortest round-trip form.
    char buf[64];
    // One byte is held back for the terminating NUL; 64 bytes are more than a scientific double
    // needs.
    auto res = std::to_chars(buf, buf + sizeof buf - 1, magnitude, std::chars_format::scientific);
    *res.ptr = '\0';
    // buf holds d[.ddd]e[+-]xx
    const char *e = std::strchr(buf, 'e');
    digits.clear();
    for (const char *p = buf; p != e; ++p)
        if (*p != '.')
            digits.push_back(*p);
    // Any trailing zeros are dropped, keeping at least one digit.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    // atoi accepts the sign and leading zero of "-05", giving -5.
    exp10 = std::atoi(e + 1);
}

} // namespace

std::string format(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    if (value == 0.0)
        return std::signbit(value) ? "-0.0" : "0.0";

    std::string digits;
    int exp10 = 0;
    shortestDigits(std::fabs(value), digits, exp10);

    std::string out = value < 0 ? "-" : "";
    // Exponent form: 1.5e-5 has digits "15" and exp10 -5, giving "1.5e-05"; the exponent gets at
    // least two digits.
    if (exp10 < -4 || exp10 >= 16) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        char expText[16];
        std::snprintf(expText, sizeof expText, "e%c%02d", exp10 < 0 ? '-' : '+', std::abs(exp10));
        return out + expText;
    }
    // Small magnitudes: 0.0123 has digits "123" and exp10 -2, so one zero follows "0.", giving
    // "0.0123".
    if (exp10 < 0) {
        out += "0.";
        out.append(static_cast<size_t>(-exp10 - 1), '0');
        return out + digits;
    }
    const size_t intLen = static_cast<size_t>(exp10) + 1;
    // When all digits sit before the point: 1200 has digits "12", exp10 3 and intLen 4, so two
    // zeros pad it to "1200.0".
    if (digits.size() <= intLen) {
        out += digits;
        out.append(intLen - digits.size(), '0');
        return out + ".0";
    }
    // Otherwise the point splits the digits: 12.5 has digits "125" and intLen 2, giving "12.5".
    return out + digits.substr(0, intLen) + "." + digits.substr(intLen);
}

QString qformat(double value)
{
    return QString::fromStdString(format(value));
}

std::string format(std::int64_t value)
{
    return std::to_string(value);
}

double roundHalfEven(double value, int places)
{
    if (!std::isfinite(value))
        return value;
    // to_chars with a precision rounds the exact binary value, ties to even.
    if (places < 0 || places > 340)
        return value;
    // A fixed form has at most 309 integer digits plus the sign, the point and the places, which
    // places + 320 covers.
    std::vector<char> buf(static_cast<size_t>(places) + 320);
    auto res =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, places);
    double rounded = value;
    std::from_chars(buf.data(), res.ptr, rounded);
    // A value that rounds to zero keeps the sign of the input, so -0.004 at two places gives -0.0.
    if (rounded == 0.0)
        rounded = std::copysign(0.0, value);
    return rounded;
}

std::optional<std::int64_t> truncToInt(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double t = std::trunc(value);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (t >= 9223372036854775808.0 || t < -9223372036854775808.0)
        return std::nullopt;
    return static_cast<std::int64_t>(t);
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    // Truncating division rounds toward zero, so when there is a remainder and the signs differ,
    // the quotient is one too high: -7/2 gives -3, corrected to -4.
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

std::int64_t floorMod(std::int64_t a, std::int64_t b)
{
    std::int64_t r = a % b;
    // A remainder whose sign differs from the divisor's is moved into range: -7 % 3 is -1, giving
    // 2.
    if (r != 0 && ((r < 0) != (b < 0)))
        r += b;
    return r;
}

double floorMod(double a, double b)
{
    double r = std::fmod(a, b);
    if (r != 0.0) {
        if ((b < 0) != (r < 0))
            r += b;
    } else {
        // A zero remainder takes the divisor's sign, so floorMod(4.0, -2.0) is -0.0.
        r = std::copysign(0.0, b);
    }
    return r;
}

double floorDiv(double a, double b)
{
    const double mod = std::fmod(a, b);
    double div = (a - mod) / b;
    // As in the integer version, a remainder whose sign differs from the divisor's means the
    // quotient must go one lower.
    if (mod != 0.0 && ((b < 0) != (mod < 0)))
        div -= 1.0;
    // A zero quotient keeps the sign that a / b has, so floorDiv(0.0, -3.0) gives -0.0.
    if (div == 0.0)
        return std::copysign(0.0, a / b);
    const double floored = std::floor(div);
    // The quotient is snapped to a whole number, and a fraction of exactly 0.5 goes down.
    return (div - floored > 0.5) ? floored + 1.0 : floored;
}

std::optional<double> parse(const std::string &text)
{
    size_t begin = 0, end = text.size();
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    if (begin == end)
        return std::nullopt;
    const std::string body = text.substr(begin, end - begin);
    // Hexadecimal floats are not decimal numbers.
    if (body.find_first_of("xXpP") != std::string::npos)
        return std::nullopt;
    // from_chars ignores the locale (Qt sets it from the environment) and
    // takes no leading '+', which the decimal reader accepts.
    const char *first = body.c_str();
    const char *last = first + body.size();
    // A leading '+' is skipped only when more text follows and it is not another sign; "+", "+-1"
    // and "++1" keep it and fail.
    if (*first == '+' && last - first > 1 && first[1] != '-' && first[1] != '+')
        ++first;
    double value = 0.0;
    auto res = std::from_chars(first, last, value);
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow reads as infinity, underflow as zero, like the decimal reader.
        const bool negative = *first == '-';
        const auto exp = body.find_first_of("eE");
        // A '-' after the exponent marker means a tiny magnitude: "1e-999" reads as 0.0 and
        // "-1e999" as -inf.
        const bool tiny = exp != std::string::npos && body.find('-', exp) != std::string::npos;
        value = tiny ? (negative ? -0.0 : 0.0)
                     : (negative ? -std::numeric_limits<double>::infinity()
                                 : std::numeric_limits<double>::infinity());
        res.ptr = last;
        res.ec = std::errc();
    }
    // Characters left unread make the whole text invalid, so "1.5s" gives no value.
    if (res.ec != std::errc() || res.ptr != last)
        return std::nullopt;
    return value;
}

std::optional<double> parse(const QString &text)
{
    return parse(text.toStdString());
}

QString secondsText(double seconds)
{
    // Two fixed decimals, then trailing zeros and a bare point are cut: 5 gives "5.00" and then
    // "5"; 15.5 gives "15.50" and then "15.5".
    QString text = QString::number(seconds, 'f', 2);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

} // namespace numtext
