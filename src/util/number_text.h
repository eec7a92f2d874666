#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

// The one place where numbers become text and text becomes numbers, so every
// message, report, argument list and file writes them the same way.
namespace numtext {

// Shortest decimal that reads back to the same double; ".0" on whole values;
// exponent form only below 1e-4 in magnitude or from 1e16 up ("1e-05", "1e+16").
std::string format(double value);
QString qformat(double value);
// Seconds for a message: at most two decimals, no trailing zeros ("5",
// "15.52").
QString secondsText(double seconds);

// Integers are written plainly.
std::string format(std::int64_t value);
inline std::string format(int value)
{
    return format(static_cast<std::int64_t>(value));
}

// Rounds to `places` decimals (0: a whole number), choosing the candidate
// nearest the exact value of the double, ties to the even candidate.
double roundHalfEven(double value, int places = 0);

// Truncation toward zero; the result must fit a 64-bit integer.
std::optional<std::int64_t> truncToInt(double value);

// Floor division and a remainder that takes the sign of the divisor.
std::int64_t floorDiv(std::int64_t a, std::int64_t b);
std::int64_t floorMod(std::int64_t a, std::int64_t b);
double floorDiv(double a, double b);
double floorMod(double a, double b);

// Reads a decimal number; surrounding white space is allowed. Empty or
// malformed text gives no value, which callers take as "use the default".
std::optional<double> parse(const QString &text);
std::optional<double> parse(const std::string &text);

} // namespace numtext
