#pragma once

#include "tools/work_limit.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <functional>

// What the command line writes itself: results to standard output, messages
// and progress to standard error.
namespace cliout {

void toStderr(const QString &text);
void toStdout(const QString &text);

// The time limit of one video's work, shared with the jobs layer.
using ::timeLimitText;
using ::WorkLimit;

// "[###.......]  30% label": a bar's text without any cursor movement.
QString barText(double fraction, const QString &label);

// The names the progress gives the videos: each file's name, or where two
// share a name, as much of their folders as tells them apart; the same file
// given twice is counted.
QStringList distinctLabels(const QStringList &paths);

// A progress bar on a terminal; plain lines otherwise.
class Progress
{
public:
    Progress();
    ~Progress() { finish(); }

    void bar(double fraction, const QString &label);
    void line(const QString &text);
    void setFraction(double f) { m_lastFraction = f; }
    void finish();
    bool terminal() const { return m_terminal; }

private:
    bool m_terminal;
    bool m_open = false;
    double m_lastFraction = 0;
};

// An event loop for one step at a time. An end announced before the wait
// begins (a tool that fails inside its start) is kept, so the wait cannot hang.
class StepLoop : public QEventLoop
{
public:
    void end()
    {
        m_ended = true;
        quit();
    }
    void wait()
    {
        if (!m_ended)
            exec();
        m_ended = false;
    }

private:
    bool m_ended = false;
};

} // namespace cliout
