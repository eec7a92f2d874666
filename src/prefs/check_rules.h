#pragma once

#include "prefs/json_form.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// What each file check looks for and how much its findings weigh: its
// thresholds and its severity, as a preset sets them in its "checks" member.
// A preset without it, or without a check or a threshold, keeps the defaults
// below, so older presets judge as they always did.
//
// "checks": {"dropout": {"severity": "note", "longest": 0.1}, "flash": {"severity": "off"}}
namespace fileqc {

// What a check's findings become: as the check judges them (fatal where it
// says so), all notes, or not looked for at all.
enum class Severity { Fatal, Note, Off };

struct Threshold
{
    const char *check; // "dropout"
    const char *name;  // "longest"
    double value;      // the default
    double low;        // the range a preset may set
    double high;
    const char *unit;    // "s", "dBFS", "%", ...
    const char *meaning; // one line for presets --show and the README
};

// Every threshold of every check, with its default, in the order shown.
const QList<Threshold> &thresholds();

// The checks a preset can name, in the order shown; each with its default severity.
QStringList checkNames();
Severity defaultSeverity(const QString &check);

QString severityName(Severity severity);

class Rules
{
public:
    // The defaults.
    Rules() = default;

    // The rules a preset's "checks" member gives; `problems` collects what
    // was refused (an unknown check, a threshold out of range), which keeps
    // its default.
    static Rules fromPreset(const Json &preset, QStringList *problems = nullptr);

    double value(const char *check, const char *name) const;
    Severity severity(const QString &check) const;

    void set(const QString &check, const QString &name, double value);
    void setSeverity(const QString &check, Severity severity);

    // The check a finding's kind belongs to ("black-head" -> "black").
    static QString checkOf(const QString &kind);

    // The lines presets --show prints: each check, its severity and its
    // thresholds with their units.
    QStringList describe() const;

    // The member a built-in preset carries: every check with its severity
    // and thresholds.
    Json toJson() const;

private:
    QMap<QString, double> m_values;     // "check.name"
    QMap<QString, Severity> m_severity; // set ones only
};

} // namespace fileqc
