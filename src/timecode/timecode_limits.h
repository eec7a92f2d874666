#pragma once

// Limits and overflow-checked arithmetic shared by the timecode's files.

#include <cmath>
#include <cstdint>

namespace timecode_detail {

// Every whole number below 2^53 is exact in a double, and a sum that passes it
// rounds to at least 2^53, so counts stay strictly below it.
constexpr double maxCount = 9007199254740992.0; // 2^53
constexpr std::int64_t maxWholeCount = 9007199254740992;
// Beyond a million frames a second no rate is a video rate, and the derived
// counts (frames per day) must stay exact.
constexpr double maxRate = 1e6;

// Overflow-checked int64 arithmetic; text may hold any number of digits.
inline bool addOk(std::int64_t a, std::int64_t b, std::int64_t &out)
{
    if ((b > 0 && a > INT64_MAX - b) || (b < 0 && a < INT64_MIN - b))
        return false;
    out = a + b;
    return true;
}

inline bool subOk(std::int64_t a, std::int64_t b, std::int64_t &out)
{
    if ((b < 0 && a > INT64_MAX + b) || (b > 0 && a < INT64_MIN + b))
        return false;
    out = a - b;
    return true;
}

inline bool mulOk(std::int64_t a, std::int64_t b, std::int64_t &out)
{
    if (a > 0) {
        if (b > 0 ? a > INT64_MAX / b : b < INT64_MIN / a)
            return false;
    } else if (a < 0) {
        if (b > 0 ? a < INT64_MIN / b : b < INT64_MAX / a)
            return false;
    }
    out = a * b;
    return true;
}

inline bool inCountRange(double value)
{
    return std::isfinite(value) && std::fabs(value) < maxCount;
}
inline bool inCountRange(std::int64_t value)
{
    return value < maxWholeCount && value > -maxWholeCount;
}

} // namespace timecode_detail
