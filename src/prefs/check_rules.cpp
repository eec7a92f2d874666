/*
 * Holds the tunable rules of the file-quality checks: a fixed table giving each threshold its
 * default and allowed range, the list of checks, and a Rules object that keeps a preset's
 * overrides on top of them. fromPreset fills a Rules from a preset's "checks" map, keeping each
 * valid entry and reporting each bad one without dropping the rest. value and severity fall back
 * to the table and defaultSeverity for anything not overridden. describe and toJson both walk the
 * checks in kChecks order, so they list every check and threshold, defaults included.
 */
#include "prefs/check_rules.h"

#include <cmath>

namespace fileqc {

namespace {

// clang-format off
const QList<Threshold> kThresholds = {
    {"phase", "limit", -0.3, -1, 0, "", "correlation of the 60 Hz-1 kHz band below which a stretch is out of phase"},
    {"phase", "whole", -0.2, -1, 0, "", "mean correlation of that band below which the whole clip is out of phase"},
    {"phase", "shortest", 1.0, 0.1, 60, "s", "shortest out-of-phase stretch told"},
    {"dropout", "shortest", 0.001, 0.001, 1, "s", "shortest digital silence inside sound that is a drop-out"},
    {"dropout", "longest", 0.2, 0.001, 5, "s", "longest; a longer silence is an edit"},
    {"dropout", "around", -30, -90, 0, "dBFS", "level the sound keeps up to the gap on both sides (else the gap is an edit)"},
    {"clipping", "run", 3, 2, 1000, "samples", "mean run of equal samples at a block's peak that is a flat top"},
    {"clipping", "count", 20, 2, 4800, "samples", "samples at the peak in 0.1 s that make the block clipped"},
    {"clipping", "level", -20, -60, 0, "dBFS", "quietest peak judged (quieter blocks are left alone)"},
    {"dc-offset", "limit", 0.1, 0.001, 100, "%", "mean of a channel, of full scale"},
    {"silence", "ends", 0.5, 0.04, 60, "s", "digital silence at the head or the tail that is told"},
    {"black", "shortest", 0.5, 0.04, 60, "s", "shortest black stretch told"},
    {"black", "ends", 1.0, 0.04, 60, "s", "black at the head or the tail from which it is fatal"},
    {"freeze", "shortest", 0.5, 0.08, 60, "s", "shortest frozen stretch told"},
    {"field-order", "majority", 0.8, 0.5, 1, "", "share of a second's votes that decides its field order"},
    {"levels", "area", 1.0, 0, 100, "%", "share of the picture beyond the allowance that makes a frame count"},
    {"levels", "frames", 1.0, 0, 100, "%", "share of frames beyond it from which the finding is fatal"},
    {"flash", "flashes", 3, 1, 25, "per s", "flashes in any one second allowed"},
    {"flash", "area", 25, 1, 100, "%", "share of the screen a flash must cover more than"},
    {"flash", "step", 20, 1, 400, "cd/m2", "change of luminance that is a transition"},
    {"leader", "longest", 60, 0, 600, "s", "how far into the clip a leader is looked for (0: never)"},
};
// clang-format on

const QStringList kChecks = {
    QStringLiteral("phase"),    QStringLiteral("dual-mono"), QStringLiteral("dropout"),
    QStringLiteral("clipping"), QStringLiteral("dc-offset"), QStringLiteral("silence"),
    QStringLiteral("black"),    QStringLiteral("freeze"),    QStringLiteral("field-order"),
    QStringLiteral("levels"),   QStringLiteral("flash"),     QStringLiteral("leader"),
};

// Overrides are kept under one flat key, so the phase check's limit is "phase.limit"; no check or
// threshold name in the table holds a dot.
QString keyOf(const QString &check, const QString &name)
{
    return check + QLatin1Char('.') + name;
}

// A linear scan of the table; the pointer refers to the constant table itself, so it stays valid
// after the call.
const Threshold *findThreshold(const QString &check, const QString &name)
{
    for (const Threshold &t : kThresholds)
        if (check == QLatin1String(t.check) && name == QLatin1String(t.name))
            return &t;
    return nullptr;
}

// The match is exact and case-sensitive: "Fatal" or "OFF" give nothing, which fromPreset then
// reports.
std::optional<Severity> severityFrom(const QString &text)
{
    if (text == QLatin1String("fatal"))
        return Severity::Fatal;
    if (text == QLatin1String("note"))
        return Severity::Note;
    if (text == QLatin1String("off"))
        return Severity::Off;
    return std::nullopt;
}

// Six significant digits in the shortest form, so range limits read as 0.001 or 4800 in messages
// and descriptions.
QString number(double v)
{
    return QString::number(v, 'g', 6);
}

} // namespace

const QList<Threshold> &thresholds()
{
    return kThresholds;
}

QStringList checkNames()
{
    return kChecks;
}

Severity defaultSeverity(const QString &check)
{
    // Five checks default to notes; every other name, including one not in kChecks, defaults to
    // fatal.
    static const QStringList notes = {QStringLiteral("dual-mono"), QStringLiteral("dc-offset"),
                                      QStringLiteral("silence"), QStringLiteral("freeze"),
                                      QStringLiteral("leader")};
    return notes.contains(check) ? Severity::Note : Severity::Fatal;
}

QString severityName(Severity severity)
{
    switch (severity) {
    case Severity::Fatal:
        return QStringLiteral("fatal");
    case Severity::Note:
        return QStringLiteral("note");
    case Severity::Off:
        // Off leaves the switch so that the single return after it serves Off and any value
        // outside the enum.
        break;
    }
    return QStringLiteral("off");
}

Rules Rules::fromPreset(const Json &preset, QStringList *problems)
{
    Rules rules;
    const auto complain = [&](const QString &text) {
        if (problems)
            *problems << text;
    };
    // A preset with no "checks" member gets every default and no complaint; only a "checks" member
    // of the wrong shape is reported.
    if (!preset.is_object() || !preset.contains("checks"))
        return rules;
    const Json &checks = preset["checks"];
    if (!checks.is_object()) {
        complain(QStringLiteral("\"checks\" is not a map of checks; the defaults are used"));
        return rules;
    }
    // Each bad entry is reported and skipped while the entries around it still apply, so one wrong
    // name does not discard the others.
    for (auto it = checks.begin(); it != checks.end(); ++it) {
        const QString check = QString::fromStdString(it.key());
        if (!kChecks.contains(check)) {
            complain(QStringLiteral("unknown check \"%1\"").arg(check));
            continue;
        }
        if (!it.value().is_object()) {
            complain(QStringLiteral("check \"%1\" is not a map").arg(check));
            continue;
        }
        for (auto m = it.value().begin(); m != it.value().end(); ++m) {
            const QString name = QString::fromStdString(m.key());
            // "severity" is the one member that is not a threshold; it must be a string naming
            // fatal, note or off.
            if (name == QLatin1String("severity")) {
                const auto s =
                    m.value().is_string()
                        ? severityFrom(QString::fromStdString(m.value().get<std::string>()))
                        : std::nullopt;
                if (s)
                    rules.setSeverity(check, *s);
                else
                    complain(QStringLiteral("%1: severity must be fatal, note or off").arg(check));
                continue;
            }
            const Threshold *t = findThreshold(check, name);
            if (!t) {
                complain(QStringLiteral("%1: unknown threshold \"%2\"").arg(check, name));
                continue;
            }
            // Numbers as numbers or as the text the preset files hold elsewhere.
            double v = NAN;
            // A value that is neither a number nor a string stays NaN and fails the test below.
            if (m.value().is_number())
                v = m.value().get<double>();
            else if (m.value().is_string())
                v = QString::fromStdString(m.value().get<std::string>()).toDouble();
            // The bounds are inclusive: a clipping count of 4800 is kept, while 4801 is reported
            // as "clipping: count must be a number from 2 to 4800".
            if (!std::isfinite(v) || v < t->low || v > t->high) {
                complain(QStringLiteral("%1: %2 must be a number from %3 to %4")
                             .arg(check, name, number(t->low), number(t->high)));
                continue;
            }
            rules.set(check, name, v);
        }
    }
    return rules;
}

// The override comes first, then the table default: with no override, value("phase", "limit")
// gives -0.3. A pair not in the table reads 0.
double Rules::value(const char *check, const char *name) const
{
    const QString key = keyOf(QLatin1String(check), QLatin1String(name));
    const auto it = m_values.constFind(key);
    if (it != m_values.constEnd())
        return *it;
    const Threshold *t = findThreshold(QLatin1String(check), QLatin1String(name));
    return t ? t->value : 0;
}

Severity Rules::severity(const QString &check) const
{
    // A check never set by the preset takes its default severity, so an empty Rules reports the
    // defaults.
    return m_severity.value(check, defaultSeverity(check));
}

void Rules::set(const QString &check, const QString &name, double value)
{
    m_values.insert(keyOf(check, name), value);
}

void Rules::setSeverity(const QString &check, Severity severity)
{
    m_severity.insert(check, severity);
}

// Maps a finding's kind onto the check whose severity governs it. "silence" needs the dash after
// it, while "black" and "freeze" match any kind that starts with them; any other kind passes
// unchanged and must already be a check name.
QString Rules::checkOf(const QString &kind)
{
    if (kind.startsWith(QLatin1String("silence-")))
        return QStringLiteral("silence");
    if (kind.startsWith(QLatin1String("black")))
        return QStringLiteral("black");
    if (kind.startsWith(QLatin1String("freeze")))
        return QStringLiteral("freeze");
    return kind;
}

QStringList Rules::describe() const
{
    QStringList lines;
    for (const QString &check : kChecks) {
        lines << QStringLiteral("%1: %2").arg(check, severityName(severity(check)));
        for (const Threshold &t : kThresholds) {
            if (check != QLatin1String(t.check))
                continue;
            // An empty unit adds nothing, so a line without a unit ends at the value with no
            // trailing space.
            const QString unit = *t.unit ? QLatin1Char(' ') + QLatin1String(t.unit) : QString();
            // For the default phase limit this gives "  limit = -0.3  (correlation of the 60 Hz-1
            // kHz band ...)", under the line "phase: fatal".
            lines << QStringLiteral("  %1 = %2%3  (%4)")
                         .arg(QLatin1String(t.name), number(value(t.check, t.name)), unit,
                              QLatin1String(t.meaning));
        }
    }
    return lines;
}

Json Rules::toJson() const
{
    Json all = Json::object();
    // A check with no thresholds in the table, such as dual-mono, gets a map holding only its
    // severity. The names and shape are those fromPreset reads.
    for (const QString &check : kChecks) {
        Json one = Json::object();
        one["severity"] = severityName(severity(check)).toStdString();
        for (const Threshold &t : kThresholds)
            if (check == QLatin1String(t.check))
                one[t.name] = value(t.check, t.name);
        all[check.toStdString()] = one;
    }
    return all;
}

} // namespace fileqc
