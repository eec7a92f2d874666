#pragma once

#include <QString>

#include <optional>

// What a tool's output about one clip can hold, from the clip's probed
// length. FFmpeg reports times, frames and events of the clip it reads; a
// time far past the clip's end, or more lines than the clip can give, is a
// fault of the tool's output (a broken or hostile program), not more clip.
// The readers stop taking output at these bounds, so their memory stays
// within what the clip itself needs whatever a tool prints, and the run fails
// with the reason.
class OutputBound
{
public:
    // FFmpeg's last blocks and frames may end a little after the declared
    // length, and a stream may run longer than the container says.
    static constexpr double kMarginSeconds = 10;
    static constexpr double kMarginShare = 0.1;
    // With no length known: the longest time a reader accepts, two days.
    static constexpr double kUnknownLengthSeconds = 2 * 24 * 3600;

    // `declared`: the probed length in seconds; negative when not known.
    // `linesPerSecond`: the most lines the run prints for a second of the
    // clip, generously counted.
    explicit OutputBound(double declared = -1, double linesPerSecond = 1000);

    // The latest time, seconds, that the clip can have.
    double limitSeconds() const { return m_limit; }
    // The most items that come at most `perSecond` times a second of the
    // clip (frames, blocks, events) that the clip can have.
    long long mostItems(double perSecond) const;

    // Takes one line; false once there were more than the clip can give.
    bool takeLine();
    // Takes a time the tool reports; false when it is past the clip's end.
    bool takeTime(double seconds);
    // Takes the count of items kept so far; false when past mostItems().
    bool takeCount(long long count, double perSecond, const char *what);

    // Why the output was refused, once it was; each take then answers false.
    const std::optional<QString> &refused() const { return m_refused; }

private:
    bool refuse(const QString &why);
    QString clipText() const;

    double m_declared;
    double m_limit;
    long long m_mostLines;
    long long m_lines = 0;
    std::optional<QString> m_refused;
};
