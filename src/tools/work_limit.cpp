#include "tools/work_limit.h"

#include <limits>

QString timeLimitText(const QString &work, double seconds)
{
    return QStringLiteral("%1 took longer than its time limit of %2 s and was stopped")
        .arg(work, QString::number(seconds));
}

WorkLimit::WorkLimit(std::function<double(double)> limitFor, std::function<void()> passed)
    : m_limitFor(std::move(limitFor))
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(passed));
}

void WorkLimit::start()
{
    m_clock.start();
    setClipLength(0);
}

void WorkLimit::setClipLength(double seconds)
{
    m_seconds = m_limitFor(seconds);
    arm();
}

void WorkLimit::arm()
{
    if (m_seconds <= 0) {
        m_timer.stop();
        return;
    }
    // What is left of it: the time already spent counts.
    const double left = m_seconds * 1000 - double(m_clock.elapsed());
    m_timer.start(int(qBound(0.0, left, double(std::numeric_limits<int>::max()))));
}
