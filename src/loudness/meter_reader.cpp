#include "loudness/meter_reader.h"

#include "timecode/timecode.h"
#include "util/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <string>

namespace {

// Plain ASCII markers; the search is a simple scan, several times faster on
// these short lines than the general one, which matters at the meter's rate.
struct Marker
{
    const char *text;
    int size;
};
constexpr Marker kMeterMark{"_ebur128_", 9};
constexpr Marker kSummaryMark{"Summary:", 8};
constexpr Marker kTime{"t:", 2};
constexpr Marker kMomentary{"M:", 2};
constexpr Marker kShortTerm{"S:", 2};
constexpr Marker kPeaks{"FTPK:", 5};
// The meter's summary is read only after this many 100-ms blocks.
constexpr int kBlocksBeforeSummary = 6;

int find(QStringView line, Marker marker)
{
    const QChar *data = line.data();
    const int last = int(line.size()) - marker.size;
    const QChar first = QLatin1Char(marker.text[0]);
    for (int i = int(line.indexOf(first)); i >= 0 && i <= last;
         i = int(line.indexOf(first, i + 1))) {
        int k = 1;
        while (k < marker.size && data[i + k].unicode() == ushort(uchar(marker.text[k])))
            ++k;
        if (k == marker.size)
            return i;
    }
    return -1;
}

bool holds(QStringView line, Marker marker)
{
    return find(line, marker) >= 0;
}

bool isBlank(QChar c)
{
    return c.isSpace();
}

// The whitespace-delimited token that starts at or after `from`.
QStringView tokenAt(QStringView line, int from)
{
    const int size = line.size();
    while (from < size && isBlank(line[from]))
        ++from;
    int end = from;
    while (end < size && !isBlank(line[end]))
        ++end;
    return line.mid(from, end - from);
}

// The token after the first occurrence of `marker`; empty when it is missing.
QStringView tokenAfter(QStringView line, Marker marker, int *end = nullptr)
{
    const int at = find(line, marker);
    if (at < 0)
        return QStringView();
    const QStringView token = tokenAt(line, at + marker.size);
    if (end)
        *end = int(token.data() - line.data()) + token.size();
    return token;
}

std::optional<double> number(QStringView token)
{
    char ascii[64];
    const int size = int(token.size());
    if (size == 0 || size > int(sizeof ascii))
        return size == 0 ? std::nullopt : numtext::parse(token.toString());
    for (int i = 0; i < size; ++i) {
        const ushort c = token[i].unicode();
        if (c > 0x7f)
            return std::nullopt;
        ascii[i] = char(c);
    }
    // The common plain decimal reads directly; anything else (a sign, an
    // overflow, a malformed token) goes through the one general reader.
    double value = 0;
    const auto res = std::from_chars(ascii, ascii + size, value);
    if (res.ec == std::errc() && res.ptr == ascii + size)
        return value;
    return numtext::parse(std::string(ascii, size_t(size)));
}

// Loudness of digital silence: the meter's running energy sum can end a hair
// below zero there, and FFmpeg then prints "nan" for M and S. No energy is
// minus infinity, which keeps every comparison of the evaluation meaningful.
std::optional<double> loudness(QStringView token)
{
    const auto value = number(token);
    if (value && std::isnan(*value))
        return -std::numeric_limits<double>::infinity();
    return value;
}

// A peak holding "inf" is minus infinity, written as -70; so is "nan".
std::optional<double> peak(QStringView token)
{
    if (token.contains(QLatin1String("inf")))
        return -70.0;
    const auto value = number(token);
    if (value && std::isnan(*value))
        return -70.0;
    return value;
}

// Minus infinity (silence) or a finite value within the bounds.
bool within(double value, double lowest, double highest)
{
    return value == -std::numeric_limits<double>::infinity() ||
           (value >= lowest && value <= highest);
}

bool isLoudnessLevel(double value)
{
    return within(value, meter::kLowestLoudness, meter::kHighestLoudness);
}

bool isPeakLevel(double value)
{
    return within(value, meter::kLowestPeak, meter::kHighestPeak);
}

} // namespace

namespace meter {

std::optional<LoudnessSample> parseLine(QStringView line)
{
    const auto T = number(tokenAfter(line, kTime));
    if (!T || !(*T >= 0 && *T <= kLongestSeconds))
        return std::nullopt;
    const auto M = loudness(tokenAfter(line, kMomentary));
    if (!M || !isLoudnessLevel(*M))
        return std::nullopt;
    const auto S = loudness(tokenAfter(line, kShortTerm));
    if (!S || !isLoudnessLevel(*S))
        return std::nullopt;
    int end = 0;
    const QStringView left = tokenAfter(line, kPeaks, &end);
    if (left.isEmpty())
        return std::nullopt;
    const auto FTPL = peak(left);
    const auto FTPR = peak(tokenAt(line, end));
    if (!FTPL || !FTPR || !isPeakLevel(*FTPL) || !isPeakLevel(*FTPR))
        return std::nullopt;
    return LoudnessSample{*T, *M, *S, *FTPL, *FTPR};
}

std::optional<QString> truncation(double declared, double decoded)
{
    if (!(declared >= 0))
        return std::nullopt;
    const double shortBy = declared - decoded;
    if (!(shortBy > kShortfallSeconds && shortBy > kShortfallShare * declared))
        return std::nullopt;
    return QStringLiteral("the file is truncated or damaged: its sound ends after %1 s, but the "
                          "file says it lasts %2 s. Use a complete copy of the clip.")
        .arg(numtext::secondsText(std::max(decoded, 0.0)), numtext::secondsText(declared));
}

} // namespace meter

MeterReader::MeterReader(const QString &videoPath, long long startSamples,
                         const QString &colorsystem)
    : m_colorsystem(colorsystem)
{
    m_summary.fn_in = videoPath;
    m_summary.tc = startSamples;
}

void MeterReader::setDeclaredDuration(double seconds)
{
    m_declared = seconds;
    m_bound = OutputBound(seconds, kLinesPerSecond);
}

std::optional<QString> MeterReader::readLine(QStringView line)
{
    if (!m_bound.takeLine())
        return std::nullopt;
    if (holds(line, kMeterMark)) {
        if (holds(line, kSummaryMark)) {
            if (m_samples.size() >= kBlocksBeforeSummary) {
                m_state = SummaryState::Reading;
                m_summary.loudness.reset();
                m_summary.lra.reset();
                m_summary.truePeak.reset();
            }
            return std::nullopt;
        }
        if (const auto sample = meter::parseLine(line)) {
            if (!m_bound.takeTime(sample->T) ||
                !m_bound.takeCount(m_samples.size() + 1, kBlocksPerSecond, "meter blocks"))
                return std::nullopt;
            m_samples.append(*sample);
            return progressText(sample->T, m_colorsystem);
        }
        if (holds(line, kTime))
            ++m_malformed;
        // FFmpeg versions that prefix every summary line with the meter's
        // name still have their summary read.
    }
    if (m_state == SummaryState::Reading || m_state == SummaryState::Peak)
        readSummaryLine(line);
    return std::nullopt;
}

void MeterReader::readSummaryLine(QStringView line)
{
    int pos = 0;
    while (pos < line.size()) {
        const QStringView token = tokenAt(line, pos);
        if (token.isEmpty())
            return;
        pos = int(token.data() - line.data()) + token.size();
        const bool isI = m_state == SummaryState::Reading && token == QLatin1String("I:");
        const bool isLra = m_state == SummaryState::Reading && token == QLatin1String("LRA:");
        const bool isPeak = m_state == SummaryState::Peak && token == QLatin1String("Peak:");
        if (!isI && !isLra && !isPeak)
            continue;
        const QStringView valueToken = tokenAt(line, pos);
        auto value = number(valueToken);
        if (!valueToken.isEmpty())
            pos = int(valueToken.data() - line.data()) + valueToken.size();
        // Digital silence has no peak at all.
        if (isPeak && valueToken.contains(QLatin1String("inf")))
            value = -std::numeric_limits<double>::infinity();
        if (!value || std::isnan(*value))
            continue;
        const bool valid = isI     ? std::isfinite(*value) && isLoudnessLevel(*value)
                           : isLra ? *value >= 0 && *value <= meter::kHighestRange
                                   : isPeakLevel(*value);
        if (!valid) {
            if (!m_absurd)
                m_absurd = QStringLiteral("FFmpeg's loudness meter gave an impossible %1 of %2; "
                                          "check the FFmpeg set in the preferences.")
                               .arg(isI     ? QStringLiteral("integrated loudness")
                                    : isLra ? QStringLiteral("loudness range")
                                            : QStringLiteral("true peak"),
                                    valueToken.toString());
            continue;
        }
        if (isI) {
            m_summary.loudness = value;
        } else if (isLra) {
            m_summary.lra = value;
            // The true peak follows the range in the block.
            m_state = SummaryState::Peak;
            return;
        } else {
            m_summary.truePeak = value;
            m_state = SummaryState::Done;
            return;
        }
    }
}

std::optional<QString> MeterReader::problem() const
{
    if (m_bound.refused())
        return m_bound.refused();
    if (m_absurd)
        return m_absurd;
    const double decoded = m_samples.isEmpty() ? 0.0 : m_samples.last().T;
    if (!m_summary.usable()) {
        if (m_samples.size() >= kBlocksBeforeSummary)
            return std::nullopt;
        // Too little sound for a summary: a cut-off file, or a clip too short.
        if (auto cut = meter::truncation(m_declared, decoded))
            return cut;
        return QStringLiteral(
                   "the clip's sound lasts about %1 s; the loudness meter needs at least "
                   "%2 s")
            .arg(numtext::secondsText(decoded), numtext::secondsText(kBlocksBeforeSummary / 10.0));
    }
    return meter::truncation(m_declared, decoded);
}

std::optional<double> MeterReader::truePeak() const
{
    if (m_summary.truePeak)
        return m_summary.truePeak;
    std::optional<double> highest;
    for (const LoudnessSample &s : m_samples)
        highest = std::max({highest.value_or(s.FTPL), s.FTPL, s.FTPR});
    return highest;
}

std::optional<QString> MeterReader::progressText(double T, const QString &colorsystem)
{
    // Most lines are nowhere near a mark; the exact test is for those that are.
    if (!(std::fabs(T - 10.0 * std::round(T / 10.0)) < 0.1))
        return std::nullopt;
    const double step = numtext::roundHalfEven(T, 1);
    if (!std::isfinite(step) || step < 0 || numtext::floorMod(step, 10.0) != 0.0)
        return std::nullopt;
    try {
        return QStringLiteral("Scanning loudness at: ") +
               Timecode::fromSeconds(colorsystem, T).toString();
    } catch (const std::exception &) {
        // A frame rate the times cannot be shown at: no progress text.
        return std::nullopt;
    }
}
