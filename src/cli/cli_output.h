#pragma once

#include <QString>

// What the command line writes itself: results to standard output, messages
// and progress to standard error.
namespace cliout {

void toStderr(const QString &text);
void toStdout(const QString &text);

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

} // namespace cliout
