#pragma once

#include "checks/conformance.h"
#include "prefs/check_rules.h"

#include <QList>
#include <QString>
#include <QVector>

#include <optional>

// The file checks beyond loudness: what the audio and the picture of a clip
// show that gatekeepers reject or ask about. Each finding says where it is,
// what was measured and which of the window's lists it joins.
namespace fileqc {

enum class Group { Audio, Video };

// The window's list a finding joins: what it takes to fix it, as for the
// delivery checks; Note is information, not an error.
enum class List { Fatal, Minor, Medium, Note };

// One stretch of a clip, seconds from the start of the file.
struct Range
{
    double in = 0;
    double out = 0;
    bool operator==(const Range &o) const { return in == o.in && out == o.out; }
};

struct Finding
{
    Group group = Group::Audio;
    // A stable name for machines: "phase", "dual-mono", "dc-offset",
    // "clipping", "silence-head", "silence-tail", "dropout", "black-head",
    // "black-tail", "black", "freeze-head", "freeze-tail", "freeze",
    // "field-order", "levels", "flash".
    QString kind;
    // Seconds from the start of the file; negative where the finding is of
    // the whole clip rather than a stretch of it.
    double in = -1;
    double out = -1;
    // The measured figure, in the kind's own unit (named in the message).
    double value = 0;
    // How sure the finding is: how far the measured figure is past the
    // threshold that made it a finding, in the threshold's unit; nothing for
    // a finding with no threshold to pass.
    std::optional<double> margin;
    List list = List::Note;
    // The plain-language line for the list, timecodes included.
    QString message;
    // A finding that stands for a kind that repeats (see mergeRepeats):
    // every stretch, in time order; empty for a finding of one stretch.
    QVector<Range> ranges;

    bool operator==(const Finding &o) const
    {
        return group == o.group && kind == o.kind && in == o.in && out == o.out &&
               value == o.value && margin == o.margin && list == o.list && message == o.message &&
               ranges == o.ranges;
    }
};

// A kind found this often in one list is told once, with its ranges: a
// freeze that comes and goes through a scene is one finding, and a long
// file's report stays readable.
inline constexpr int kMergeFrom = 3;
// The ranges a merged finding's message names; the rest are counted.
inline constexpr int kRangesShown = 5;
// The ranges check --json and the JSON report list of one finding; the rest
// are counted in "ranges_more".
inline constexpr int kRangesListed = 100;

// Merges the findings of `kind` in `findings` when one list holds kMergeFrom
// or more of them: one finding takes the place of the first, spanning from
// the first's in to the last's out, with every stretch in `ranges`, the
// largest value, and a message of `title`, the count, the time in all, the
// first kRangesShown stretches ("and N more") and `advice`. The timecodes
// start at `startTimecode` at `rate` frames.
void mergeRepeats(QList<Finding> &findings, const QString &kind, const QString &title,
                  const QString &advice, const QString &startTimecode, const QString &rate);

// A leader before the programme: colour bars, a slate and black at the head
// of the file, seconds; a part that is not there has a negative in.
struct Leader
{
    double end = 0; // where the programme starts
    Range bars{-1, -1};
    Range slate{-1, -1};
    Range black{-1, -1};
};

// One group's checks of one clip.
struct Result
{
    bool ran = false; // the checks ran to their end
    QString notRun;   // why they did not, when they did not
    QList<Finding> findings;
    // The picture's checks: a leader they recognised at the head.
    std::optional<Leader> leader;
};

// "fatal", "minor", "medium" or "note": as check --json names the list.
QString listName(List list);
QString groupName(Group group);

// The clip's timecode `seconds` into the file, from its start timecode
// `startTimecode` (00:00:00:00 when empty or unreadable), at `rate` frames.
QString timecodeAt(double seconds, const QString &startTimecode, const QString &rate);

// Where the programme lies in the file, seconds; negative: from the start,
// to the end.
struct Programme
{
    double from = -1;
    double to = -1;
    bool given() const { return from >= 0 || to >= 0; }
};

// Seconds into the file of `timecode`, a timecode of the clip counted from
// `startTimecode` at `rate`; a timecode before the start is taken as a time
// into the clip. Nothing for text that is no timecode.
std::optional<double> secondsAt(const QString &timecode, const QString &startTimecode,
                                const QString &rate);

// The programme a preset's "ProgrammeFrom" and "ProgrammeTo" members give.
Programme programmeOf(const Json &preset, const QString &startTimecode, const QString &rate);

// The findings the programme answers for: a stretch wholly outside it is
// left out (`frame` seconds of slack), then each check's severity is
// applied (a note check's findings become notes, an off check's go).
QList<Finding> judge(const QList<Finding> &found, const Rules &rules, const Programme &programme,
                     double frame);

// The leader's finding: its parts and their timecodes, whether the bars had
// tone (`tone`: "tone", "sound" or empty for silence), and where the
// programme starts.
Finding leaderFinding(const Leader &leader, const QString &tone, const QString &startTimecode,
                      const QString &rate);

// How a group of checks went, as reports and check --json say it: "off",
// "done", or why it did not run.
QString stateText(bool asked, const Result &result);

} // namespace fileqc
