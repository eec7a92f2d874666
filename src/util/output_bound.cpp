/*
 * Checks one run's output against limits derived from the clip's probed length: a latest time, a
 * line count and per-item counts. The first breach is stored as the reason for refusal. Every
 * later take returns false without counting.
 */
#include "util/output_bound.h"

#include "util/number_text.h"

#include <algorithm>
#include <cmath>

namespace {

const char *const kUntrusted = "its figures are not the clip's; check the FFmpeg set in the "
                               "preferences";

} // namespace

OutputBound::OutputBound(double declared, double linesPerSecond) : m_declared(declared)
{
    const bool known = declared >= 0 && std::isfinite(declared);
    // The limit is the declared length plus ten percent and ten seconds, capped at two days: a 100
    // s clip allows 120 s.
    m_limit = known
                  ? std::min(declared * (1 + kMarginShare) + kMarginSeconds, kUnknownLengthSeconds)
                  : kUnknownLengthSeconds;
    // Lines get the item allowance plus 10000: a 100 s clip at 1000 lines a second allows 120100 +
    // 10000 = 130100 lines.
    m_mostLines = mostItems(linesPerSecond) + 10000;
}

long long OutputBound::mostItems(double perSecond) const
{
    // The count is rounded up and 100 is added, so a short clip still allows some items: a 10 s
    // clip has a 21 s limit, and at 2 a second allows 142.
    return (long long)(std::ceil(m_limit * perSecond)) + 100;
}

bool OutputBound::refuse(const QString &why)
{
    // Only the first reason is kept; later refusals do not replace it.
    if (!m_refused)
        m_refused = why;
    return false;
}

QString OutputBound::clipText() const
{
    return m_declared >= 0 ? QStringLiteral("a %1 s clip").arg(numtext::secondsText(m_declared))
                           : QStringLiteral("a clip of unknown length");
}

bool OutputBound::takeLine()
{
    if (m_refused)
        return false;
    if (++m_lines <= m_mostLines)
        return true;
    return refuse(QStringLiteral("FFmpeg's output went on past what %1 can give (more than "
                                 "%2 lines): %3")
                      .arg(clipText())
                      .arg(m_mostLines)
                      .arg(QLatin1String(kUntrusted)));
}

bool OutputBound::takeTime(double s)
{
    if (m_refused)
        return false;
    // A NaN time compares false and passes, while an infinite one fails and is reported as
    // "endless".
    if (!(s > m_limit))
        return true;
    return refuse(QStringLiteral("FFmpeg's output went on past the clip's end (%1 s of %2): %3")
                      .arg(std::isfinite(s) ? numtext::secondsText(s) : QStringLiteral("endless"),
                           clipText(), QLatin1String(kUntrusted)));
}

bool OutputBound::takeCount(long long count, double perSecond, const char *what)
{
    if (m_refused)
        return false;
    if (count <= mostItems(perSecond))
        return true;
    return refuse(QStringLiteral("FFmpeg's output went on past what %1 can give (more than %2 "
                                 "%3): %4")
                      .arg(clipText())
                      .arg(mostItems(perSecond))
                      .arg(QLatin1String(what), QLatin1String(kUntrusted)));
}
