// Number text: the reader every preset value, probe field and meter value
// goes through, and the writer of every number the program shows or saves.
#include "fuzz_check.h"

#include "util/number_text.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

bool same(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

void integers(const std::uint8_t *data, std::size_t size)
{
    if (size < 16)
        return;
    std::int64_t a, b;
    std::memcpy(&a, data, 8);
    std::memcpy(&b, data + 8, 8);
    FUZZ_CHECK(numtext::format(a) == std::to_string(a));
    // The one quotient that does not fit is no input the helpers take.
    if (b == 0 || (a == std::numeric_limits<std::int64_t>::min() && b == -1))
        return;
    const std::int64_t q = numtext::floorDiv(a, b);
    const std::int64_t r = numtext::floorMod(a, b);
    FUZZ_CHECK(r == 0 || (r < 0) == (b < 0));
    // a == q * b + r, in wrapping arithmetic.
    FUZZ_CHECK(std::uint64_t(a) == std::uint64_t(q) * std::uint64_t(b) + std::uint64_t(r));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const auto value = numtext::parse(text);
    // Text that is UTF-8 reads the same through the QString overload.
    const QString qtext = QString::fromUtf8(text.data(), int(text.size()));
    if (qtext.toStdString() == text) {
        const auto viaQt = numtext::parse(qtext);
        FUZZ_CHECK(viaQt.has_value() == value.has_value() && (!value || same(*viaQt, *value)));
    }
    if (value) {
        // What is written reads back to the same number.
        const std::string written = numtext::format(*value);
        const auto back = numtext::parse(written);
        FUZZ_CHECK(back && same(*back, *value));
        FUZZ_CHECK(numtext::qformat(*value) == QString::fromStdString(written));

        for (const int places : {0, 1, 2, 3}) {
            const double rounded = numtext::roundHalfEven(*value, places);
            if (std::isfinite(*value)) {
                const double step = std::pow(10.0, -places);
                FUZZ_CHECK(std::fabs(rounded - *value) <=
                           step / 2 +
                               std::fabs(*value) * 4 * std::numeric_limits<double>::epsilon());
            } else {
                FUZZ_CHECK(same(rounded, *value));
            }
        }
        if (const auto whole = numtext::truncToInt(*value)) {
            FUZZ_CHECK(std::fabs(*value - double(*whole)) < 1.0);
        } else {
            FUZZ_CHECK(!std::isfinite(*value) || std::fabs(*value) >= 9223372036854775808.0);
        }
        numtext::floorDiv(*value, 7.0);
        numtext::floorMod(*value, -3.5);
    }
    integers(data, size);
    return 0;
}
