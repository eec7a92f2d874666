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

namespace {

// Stretches closer than this, seconds, touch.
constexpr double kTouching = 0.001;

// "12.5 s", "3 min 20 s", "8 h 40 min": a total told in the unit it needs.
QString lengthText(double seconds)
{
    if (seconds < 60)
        return QString::number(seconds, 'f', seconds < 10 ? 2 : 1) + QStringLiteral(" s");
    const long long whole = (long long)(seconds + 0.5);
    if (whole < 3600)
        return QStringLiteral("%1 min %2 s").arg(whole / 60).arg(whole % 60);
    return QStringLiteral("%1 h %2 min").arg(whole / 3600).arg(whole % 3600 / 60);
}

} // namespace

void mergeRepeats(QList<Finding> &findings, const QString &kind, const QString &title,
                  const QString &advice, const QString &startTimecode, const QString &rate)
{
    for (const List list : {List::Fatal, List::Minor, List::Medium, List::Note}) {
        QVector<int> at;
        for (int i = 0; i < findings.size(); ++i)
            if (findings.at(i).kind == kind && findings.at(i).list == list &&
                findings.at(i).in >= 0)
                at << i;
        if (at.size() < kMergeFrom)
            continue;
        Finding merged = findings.at(at.first());
        merged.ranges.clear();
        double total = 0;
        for (const int i : at) {
            const Finding &f = findings.at(i);
            merged.ranges << Range{f.in, qMax(f.in, f.out)};
            merged.value = qMax(merged.value, f.value);
            total += qMax(0.0, f.out - f.in);
        }
        std::sort(merged.ranges.begin(), merged.ranges.end(),
                  [](const Range &a, const Range &b) { return a.in < b.in; });
        // Stretches that touch are one: the picture did not change between.
        QVector<Range> joined;
        for (const Range &r : qAsConst(merged.ranges)) {
            if (!joined.isEmpty() && r.in <= joined.last().out + kTouching)
                joined.last().out = qMax(joined.last().out, r.out);
            else
                joined << r;
        }
        merged.ranges = joined;
        merged.in = merged.ranges.first().in;
        merged.out = merged.in;
        for (const Range &r : qAsConst(merged.ranges))
            merged.out = qMax(merged.out, r.out);
        QStringList shown;
        for (int i = 0; i < merged.ranges.size() && i < kRangesShown; ++i)
            shown << timecodeAt(merged.ranges.at(i).in, startTimecode, rate) + QLatin1Char('-') +
                         timecodeAt(merged.ranges.at(i).out, startTimecode, rate);
        QString where = shown.join(QStringLiteral(", "));
        if (merged.ranges.size() > kRangesShown)
            where += QStringLiteral(" and %1 more").arg(merged.ranges.size() - kRangesShown);
        const int times = int(merged.ranges.size());
        merged.message = QStringLiteral("%1: %2, %3 in all, from %4 to %5 (%6).")
                             .arg(title, times == 1 ? QStringLiteral("once")
                                                    : QStringLiteral("%1 times").arg(times))
                             .arg(lengthText(total), timecodeAt(merged.in, startTimecode, rate),
                                  timecodeAt(merged.out, startTimecode, rate), where) +
                         (advice.isEmpty() ? QString() : QLatin1Char(' ') + advice);
        for (int k = at.size() - 1; k >= 1; --k)
            findings.removeAt(at.at(k));
        findings[at.first()] = merged;
    }
}

std::optional<double> secondsAt(const QString &timecode, const QString &startTimecode,
                                const QString &rate)
{
    const TimecodeRate r(rate);
    try {
        const Timecode at = Timecode::fromTimecode(r, timecode.trimmed());
        Timecode start = Timecode::fromFrames(r, 0);
        try {
            if (!startTimecode.isEmpty())
                start = Timecode::fromTimecode(r, startTimecode);
        } catch (const std::exception &) {
            // A start in another form counts from zero.
        }
        const double frames = at.frame_number() >= start.frame_number()
                                  ? at.frame_number() - start.frame_number()
                                  : at.frame_number();
        return Timecode::fromFrames(r, frames).secs();
    } catch (const std::exception &) {
        // Parse and range errors alike: text that is no timecode.
        return std::nullopt;
    }
}

Programme programmeOf(const Json &preset, const QString &startTimecode, const QString &rate)
{
    Programme p;
    if (!preset.is_object())
        return p;
    const auto read = [&](const char *key) -> double {
        const auto it = preset.find(key);
        if (it == preset.end() || !it->is_string())
            return -1;
        const QString text = QString::fromStdString(it->get<std::string>());
        return text.trimmed().isEmpty() ? -1 : secondsAt(text, startTimecode, rate).value_or(-1);
    };
    p.from = read("ProgrammeFrom");
    p.to = read("ProgrammeTo");
    if (p.to >= 0 && p.from >= 0 && p.to <= p.from)
        p.to = -1; // an end before the start says nothing usable
    return p;
}

QList<Finding> judge(const QList<Finding> &found, const Rules &rules, const Programme &programme,
                     double frame)
{
    QList<Finding> out;
    for (Finding f : found) {
        if (f.in >= 0 && f.kind != QLatin1String("leader")) {
            const double out = qMax(f.in, f.out);
            if (programme.from >= 0 && out <= programme.from + frame)
                continue;
            if (programme.to >= 0 && f.in >= programme.to - frame)
                continue;
        }
        switch (rules.severity(Rules::checkOf(f.kind))) {
        case Severity::Off:
            continue;
        case Severity::Note:
            f.list = List::Note;
            break;
        case Severity::Fatal:
            break;
        }
        out << f;
    }
    return out;
}

Finding leaderFinding(const Leader &leader, const QString &tone, const QString &startTimecode,
                      const QString &rate)
{
    const auto tc = [&](double s) { return timecodeAt(s, startTimecode, rate); };
    QStringList parts;
    if (leader.bars.in >= 0)
        parts << QStringLiteral("bars %1-%2 %3")
                     .arg(tc(leader.bars.in), tc(leader.bars.out),
                          tone.isEmpty()                  ? QStringLiteral("in silence")
                          : tone == QLatin1String("tone") ? QStringLiteral("with tone")
                                                          : QStringLiteral("with sound"));
    if (leader.slate.in >= 0)
        parts << QStringLiteral("slate %1-%2").arg(tc(leader.slate.in), tc(leader.slate.out));
    if (leader.black.in >= 0)
        parts << QStringLiteral("black %1-%2").arg(tc(leader.black.in), tc(leader.black.out));
    Finding f;
    f.group = Group::Video;
    f.kind = QStringLiteral("leader");
    f.in = 0;
    f.out = leader.end;
    f.value = leader.end;
    f.list = List::Note;
    f.message = QStringLiteral("Leader before the programme: %1 s (%2); the programme starts at "
                               "%3. The file checks leave the leader out; give the programme's "
                               "start (--from %3) to measure the loudness on it alone.")
                    .arg(QString::number(leader.end, 'f', 2), parts.join(QStringLiteral(", ")),
                         tc(leader.end));
    return f;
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
