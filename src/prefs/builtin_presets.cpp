#include "prefs/builtin_presets.h"

#include "prefs/check_rules.h"

namespace builtinpresets {
namespace {

// The preset files have no member for an absolute short-term maximum; `S` is
// the short-term loudness allowed above the integrated loudness, which is
// the same limit for a spot brought to its target (the render does that).
struct Row
{
    const char *name;
    const char *db;
    const char *s;
    const char *tp;
    const char *diff;
    const char *source;
};

// clang-format off
constexpr Row kRows[] = {
    {"EBU R 128", "-23", "", "-1.0", "1.0", "EBU R 128 version 4.0 (2020): Programme Loudness normalised to -23.0 LUFS, tolerance +/-1.0 LU in production; Maximum True-Peak Level -1 dBTP"},
    {"EBU R 128 s1", "-23", "5", "-1.0", "1.0", "EBU R 128 s1 (2016), loudness parameters for short-form content: Programme Loudness -23.0 LUFS as in EBU R 128; Maximum Short-term Loudness -18 LUFS (+5 LU above target); Maximum True-Peak Level -1 dBTP"},
    {"ATSC A/85", "-24", "", "-2.0", "2.0", "ATSC A/85:2013 Recommended Practice, Techniques for Establishing and Maintaining Audio Loudness for Digital Television: target loudness -24 LKFS, tolerance +/-2 dB; maximum true peak -2 dBTP"},
    {"ARIB TR-B32", "-24", "", "-1.0", "1.0", "ARIB TR-B32 version 1.x (2011), operational guidelines for loudness of digital television programs: target loudness -24 LKFS, tolerance +/-1 dB; maximum true peak -1 dBTP"},
    {"Free TV OP-59", "-24", "", "-2.0", "1.0", "Free TV Australia Operational Practice OP-59 Issue 1 (2010), measurement and management of loudness in soundtracks for television broadcasting: target loudness -24 LKFS, tolerance +/-1 LU; maximum true peak -2 dBTP"},
    {"France CST-RT-017", "-23", "3", "-3.0", "1.0", "CST-RT-017 version 3.0 (2011) with CSA deliberation 2011-29 section III.2: programme loudness -23 LUFS; short programmes and advertising: short-term loudness at most -20 LUFS (+3 LU above target); maximum true peak -3 dBTP"},
};
// clang-format on

Json presetOf(const Row &row)
{
    // The members of a preset file, in its order, then the citation.
    Json preset = Json::object();
    preset["DB"] = row.db;
    preset["M"] = "";
    preset["S"] = row.s;
    preset["LRA"] = "";
    preset["TP"] = row.tp;
    preset["DIFF"] = row.diff;
    preset["SilenceThreshold"] = "-40";
    preset["warnMono"] = false;
    preset["source"] = row.source;
    // The file checks' defaults, spelled out so that a copy of the preset
    // shows what can be set.
    preset["checks"] = fileqc::Rules().toJson();
    return preset;
}

} // namespace

QStringList names()
{
    QStringList list;
    for (const Row &row : kRows)
        list << QLatin1String(row.name);
    return list;
}

std::optional<Json> find(const QString &name)
{
    for (const Row &row : kRows)
        if (name == QLatin1String(row.name))
            return presetOf(row);
    return std::nullopt;
}

QStringList withUserPresets(const QStringList &userNames)
{
    QStringList list = userNames;
    for (const QString &name : names())
        if (!userNames.contains(name))
            list << name;
    return list;
}

} // namespace builtinpresets
