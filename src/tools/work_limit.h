#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <functional>

// A clip's work ended by its time limit: "<work> took longer than its time
// limit of N s and was stopped".
QString timeLimitText(const QString &work, double seconds);

// The time the work on one video may take, counted from start(): the limit
// for a clip of unknown length first, set again once its length is known.
// `passed` is called from the event loop when it runs out, once.
class WorkLimit
{
public:
    // `limitFor` gives the seconds for a clip length (0 while not known); 0
    // means no limit.
    WorkLimit(std::function<double(double clipSeconds)> limitFor, std::function<void()> passed);

    void start();
    void setClipLength(double seconds);
    void stop() { m_timer.stop(); }
    // The limit in force, in seconds; 0 for none.
    double seconds() const { return m_seconds; }

private:
    void arm();

    std::function<double(double)> m_limitFor;
    double m_seconds = 0;
    QElapsedTimer m_clock;
    QTimer m_timer;
};
