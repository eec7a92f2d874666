#include "checks/file_qc.h"

#include "checks/check_texts.h"
#include "timecode/timecode.h"

#include <QtGlobal>

#include <algorithm>

namespace fileqc {

QString listName(List list)
{
    switch (list) {
    case List::Fatal:
        return QStringLiteral("fatal");
    case List::Minor:
        return QStringLiteral("minor");
    case List::Medium:
        return QStringLiteral("medium");
    case List::Note:
        break;
    }
    return QStringLiteral("note");
}

QString groupName(Group group)
{
    return group == Group::Audio ? QStringLiteral("audio") : QStringLiteral("video");
}

QString timecodeAt(double seconds, const QString &startTimecode, const QString &rate)
{
    const TimecodeRate r(rate);
    Timecode start = Timecode::fromFrames(r, 0);
    if (!startTimecode.isEmpty()) {
        try {
            start = Timecode::fromTimecode(r, startTimecode);
        } catch (const TimecodeParseError &) {
            // A start given in another form counts from zero.
        } catch (const TimecodeError &) {
        }
    }
    return (start + Timecode::fromSeconds(r, qMax(0.0, seconds))).toString();
}

void appendTo(ProblemLists &lists, const QList<Finding> &findings)
{
    for (const Finding &f : findings) {
        switch (f.list) {
        case List::Fatal:
            lists.fatalError << f.message;
            break;
        case List::Minor:
            lists.minorError << f.message;
            break;
        case List::Medium:
            lists.mediumError << f.message;
            break;
        case List::Note:
            lists.notes << f.message;
            break;
        }
    }
}

bool join(ProblemLists &lists, const QList<Finding> &findings, bool forceTranscode)
{
    appendTo(lists, findings);
    const bool transcodeFixes =
        std::any_of(findings.cbegin(), findings.cend(),
                    [](const Finding &f) { return f.list == List::Medium; });
    if (!transcodeFixes || forceTranscode)
        return forceTranscode;
    if (!lists.mediumError.contains(checks::texts::forceOn()))
        lists.mediumError << checks::texts::forceOn();
    return true;
}

QString stateText(bool asked, const Result &result)
{
    if (!asked)
        return QStringLiteral("off");
    if (result.ran)
        return QStringLiteral("done");
    return result.notRun.isEmpty() ? QStringLiteral("not run") : result.notRun;
}

} // namespace fileqc
