/*
 * Judges a loudness meter's 100 ms samples against a preset's limits and turns the verdict into a
 * text report and a tab-separated marker list. The constructor runs a fixed pipeline over shared
 * member state. scan collects trouble entries and the highest corrected true peak. merge folds
 * neighbouring entries of one kind, judge sets the verdict level and drops a lead-in silence, and
 * compose writes both texts from the entries that remain. Limits come from the preset JSON with
 * fallbacks, and the frame rate is checked once against timecode text. Files are written only by
 * exportFiles, through a replaceable writer.
 */
#include "loudness/ebu_parser.h"

#include "loudness/measure_command.h"
#include "prefs/prefs.h"
#include "timecode/timecode.h"
#include "util/number_text.h"
#include "util/path_parts.h"
#include "util/text_file.h"

#include <algorithm>
#include <cmath>

namespace {

// Every text of the report and the marker list.
namespace text {
const char *const specsHeader = "Current specifications:";
const char *const target = "Target Integrated Loudness (I): ";
const char *const allowedDiff = "Allowed difference +/-: ";
const char *const maxMomentary = "Max Momentary Loudness (M): ";
const char *const maxShortTerm = "Max Short Term Loudness (S): ";
const char *const maxRange = "Max Loudness Range (LRA): ";
const char *const maxTruePeak = "Max True Peak: ";
const char *const checkMono = "Check for mono: ";
const char *const monoYes = "yes";
const char *const monoNo = "No";
const char *const integrated = "Integrated Loudness (I): ";
const char *const range = "Loudness Range (LRA): ";
const char *const iOffPrefix = "WARNING, Integrated loudness is ";
const char *const iTooHigh = " LU to high";
const char *const iTooLow = " LU to low";
const char *const lraPrefix = "WARNING, Loudness Range (LRA) is ";
const char *const lraSuffix = " LU too high";
const char *const conform = "This file is conform specifications!";
const char *const almost =
    "This file is almost conform specifications, only the Integrated loudness is off.";
const char *const almostAction = "Action to take, just use the 'Render' function to bring it "
                                 "to the desired Integrated Loudness";
const char *const peaksFound =
    "WARNING, peaks out of spec found, fix these before overall volume change!";
const char *const rule = "------------------------------------------------";
const char *const notSet = "NA";
const char *const lufs = " LUFS";
const char *const lu = " LU";
const char *const dB = " dB";
const char *const shortPeak = "Short peak of ";
const char *const shortAction = " LU, action: lower volume a couple of seconds here by ";
const char *const silence = "Silence found, this may or may not be trouble";
const char *const momentaryPeak = "Momentary peak of ";
const char *const momentaryAction = " LU, action: lower this peak by ";
const char *const clipping = "Clipping, this is really bad!";
const char *const truePeak = "True peak of ";
const char *const truePeakAction = " dBTP, action: Lower this peak here by ";
const char *const markerGeneral = "General\t0\tTC1\tRed\tIntegrated loudness is ";
const char *const markerTrouble = "Trouble\t";
const char *const markerFields = "\tTC1\tRed\t";
const char *const markersSuffix = "_Markers.txt";
const char *const logfileSuffix = "_Logfile.txt";
} // namespace text

// Silence and momentary entries share the kind "M" and are told apart only by luKind, so every
// check on kind must also look at luKind.
const char *const kSilence = "M";
const char *const kMomentary = "M";
const char *const kShortTerm = "S";
const char *const kTruePeak = "TPK";
// Stored as tpk for a clipped sample; TroubleEntry::isClipping tests for exactly this value.
const double kClipping = 1000;

// The meter stamps its first block at about 0.1 s: events before the start
// offset shift are shown from there.
const double kFirstBlockSeconds = 0.0999;
// A silence this early is the clip's lead-in, not a fault.
const double kLeadInSeconds = 0.3;

// Leaves luKind Empty and tpk unset; each caller fills in only what its kind needs.
TroubleEntry entry(double time, const char *kind)
{
    TroubleEntry e;
    e.time = time;
    e.kind = QString::fromLatin1(kind);
    return e;
}

TroubleEntry peakEntry(double time, double tpk)
{
    TroubleEntry e = entry(time, kTruePeak);
    e.tpk = tpk;
    return e;
}

TroubleEntry loudnessEntry(double time, const char *kind, double lu)
{
    TroubleEntry e = entry(time, kind);
    e.luKind = TroubleEntry::Lu::Number;
    e.lu = lu;
    return e;
}

QString num(double value)
{
    return numtext::qformat(value);
}

// One decimal, half to even.
QString r1(double value)
{
    return num(numtext::roundHalfEven(value, 1));
}

// A limit, or "NA" where it is not really one.
QString limitText(double value)
{
    // Fallbacks of 100 print as "NA", and so does any limit of magnitude 100 or more. For example,
    // a TLUFS of -23 prints "-23" and a TM of 100 prints "NA".
    return std::abs(value) < 100 ? num(value) : QString::fromLatin1(text::notSet);
}

} // namespace

// Renders frame 0 at the rate. Any exception from parsing the rate or rendering the text falls
// back to "25", so a bad preference is caught here rather than at each event.
QString usableRate(const QString &rate)
{
    try {
        Timecode::fromFrames(TimecodeRate(rate), 0).toString();
        return rate;
    } catch (const std::exception &) {
        return QStringLiteral("25");
    }
}

namespace {

// Seconds within which the next event of the same kind is folded into the current one: 3 for "S",
// 0.4 for "M" (both silence and momentary), and 0.2 for "TPK" and anything else.
double mergeWindow(const QString &kind)
{
    if (kind == QLatin1String(kShortTerm))
        return 3;
    if (kind == QLatin1String(kMomentary))
        return 0.4;
    return 0.2;
}

// An absent key gives nullopt rather than false; exportFiles stops at the first absent switch but
// goes on past a false one.
std::optional<bool> optionalSwitch(const Prefs &prefs, prefs::Key key)
{
    if (!prefs.contains(key))
        return std::nullopt;
    return prefs.flag(key);
}

// The path without the extension of its file name. The path is the one FFmpeg
// was given, in the form of the system that ran it: a backslash separates.
QString withoutExtension(const QString &path)
{
    return pathparts::withoutExtension(path, pathparts::Separators::SlashAndBackslash);
}

} // namespace

std::optional<double> presetNumber(const Json &presetDict, const char *key)
{
    if (!presetDict.is_object() || !presetDict.contains(key))
        return std::nullopt;
    const Json &value = presetDict.at(key);
    std::optional<double> number;
    if (value.is_number())
        number = value.get<double>();
    else if (value.is_string())
        number = numtext::parse(value.get<std::string>());
    // NaN or infinity, whether from a JSON number or parsed text, counts as unset, so no limit can
    // become non-finite.
    if (number && !std::isfinite(*number))
        return std::nullopt;
    return number;
}

EbuLimits EbuLimits::fromPreset(const Json &presetDict)
{
    EbuLimits limits;
    // A key that yields nothing keeps the field's fallback, so a partial preset overrides only the
    // limits it names.
    auto read = [&](const char *key, double &limit) {
        if (const auto value = presetNumber(presetDict, key))
            limit = *value;
    };
    read("DB", limits.TLUFS);
    read("M", limits.TM);
    read("S", limits.TS);
    read("LRA", limits.TLRA);
    read("TP", limits.TTP);
    read("DIFF", limits.TDIFF);
    read("SilenceThreshold", limits.TSILTH);
    // True only when the key is present and its value passes jsonform::truthy.
    limits.warnMono = presetDict.is_object() && presetDict.contains("warnMono") &&
                      jsonform::truthy(presetDict.at("warnMono"));
    return limits;
}

void applyStatus(ClipFacts &facts, const EbuStatus &status, std::optional<double> truePeak)
{
    facts.I = status.I;
    facts.thresh = status.thresh;
    facts.TP = status.TP;
    facts.FatalError = status.FatalError;
    facts.truePeak = truePeak;
}

EbuSettings EbuSettings::fromPrefs(const Prefs &prefs)
{
    EbuSettings settings;
    // An empty preference becomes "25" here; the constructor later checks that the rate can make
    // timecode text.
    settings.colorsystem = measure::frameRate(prefs.text(prefs::key::ColorSystem));
    if (prefs.contains(prefs::key::PresetDict))
        settings.presetDict = prefs.get(prefs::key::PresetDict);
    settings.exportLocators = optionalSwitch(prefs, prefs::key::ExportLocators);
    settings.exportTxt = optionalSwitch(prefs, prefs::key::ExportTxt);
    return settings;
}

EbuParser::EbuParser(const QVector<LoudnessSample> &samples, const Prefs &prefs,
                     const LoudnessSummary &summary)
    : EbuParser(samples, EbuSettings::fromPrefs(prefs), summary)
{
}

EbuParser::EbuParser(const QVector<LoudnessSample> &samples, const EbuSettings &settings,
                     const LoudnessSummary &summary)
    : m_settings(settings), m_summary(summary)
{
    // Clamped before any timecode is made, so event times are never counted from before the start
    // of the audio.
    if (m_summary.tc < 0)
        m_summary.tc = 0;
    m_limits = EbuLimits::fromPreset(m_settings.presetDict);
    m_rate = usableRate(m_settings.colorsystem);
    // An unusable summary still leaves limits and rate set, but the report, the markers and the
    // entries stay empty and the status keeps its defaults.
    if (!m_summary.usable())
        return;
    m_evaluated = true;
    m_loudness = *m_summary.loudness;
    m_lra = *m_summary.lra;

    // The order is required: merge needs scan's entries in time order, and compose picks its
    // closing sentence from the level that judge sets.
    scan(samples);
    merge();
    judge();
    compose();

    m_status.I = m_loudness;
    m_status.LRA = m_lra;
    m_status.TP = m_highestPeak;
    // Worked through with target -23, I -20 and a raw peak of -1 dBFS: m_highestPeak is -4, and
    // the offset is -4 - 3 = -7.
    if (m_highestPeak)
        m_status.offset = *m_highestPeak - (m_loudness - m_limits.TLUFS);
}

void EbuParser::scan(const QVector<LoudnessSample> &samples)
{
    const EbuLimits &L = m_limits;
    // The gain that brings the clip to the target.
    const double d = L.TLUFS - m_loudness;
    // A run of silent samples gives a single entry at its first sample; any louder sample ends the
    // run.
    bool silent = false;
    for (const LoudnessSample &s : samples) {
        // Silent samples are handled first, so they are never judged for peaks or loudness and
        // never feed m_highestPeak.
        if (s.M < L.TSILTH) {
            if (!silent) {
                TroubleEntry e = entry(s.T, kSilence);
                e.luKind = TroubleEntry::Lu::Silence;
                m_entries.append(e);
                silent = true;
            }
            continue;
        }
        silent = false;

        // A frame true peak above 0 dBFS is recorded as clipping; such a sample also stays out of
        // m_highestPeak and the loudness checks.
        if (s.FTPL > 0 || s.FTPR > 0) {
            // A clipped sample says nothing about the peak after correction.
            m_entries.append(peakEntry(s.T, kClipping));
            continue;
        }

        bool peaked = false;
        // Both channels feed the highest peak. Each channel over TTP gives its own entry carrying
        // the raw peak, and merge folds two entries at the same time into one.
        for (const double peak : {s.FTPL, s.FTPR}) {
            const double v = d + peak;
            if (!m_highestPeak || v > *m_highestPeak)
                m_highestPeak = v;
            if (v > L.TTP) {
                m_entries.append(peakEntry(s.T, peak));
                peaked = true;
            }
        }
        // A sample that already has a peak entry is not judged for loudness.
        if (peaked)
            continue;

        // The excess is measured against I, not the target. For example, with I -23, M -12 and TM
        // 10, the excess is 11, which is over 10, so an "M" entry with lu 11 is added. Momentary
        // wins, so a sample gives at most one loudness entry.
        if (s.M - m_loudness > L.TM)
            m_entries.append(loudnessEntry(s.T, kMomentary, s.M - m_loudness));
        else if (s.S - m_loudness > L.TS)
            m_entries.append(loudnessEntry(s.T, kShortTerm, s.S - m_loudness));
    }
}

// Neighbouring events of one kind within the kind's window become one, kept
// at the time of the first and with the largest excess. A silence and a
// momentary excess are different events even though both are "M".
void EbuParser::merge()
{
    // The next entry is removed and cur stays as the anchor, so the window counts from the group's
    // first event. For example, "S" entries at 0, 2 and 4 give two groups, at 0 and at 4. Only a
    // Number entry takes the larger lu; every other field stays that of the first.
    int i = 0;
    while (i + 1 < m_entries.size()) {
        TroubleEntry &cur = m_entries[i];
        const TroubleEntry &next = m_entries.at(i + 1);
        const bool sameKind = cur.kind == next.kind && cur.luKind == next.luKind;
        if (sameKind && next.time - cur.time < mergeWindow(cur.kind)) {
            if (cur.luKind == TroubleEntry::Lu::Number && next.lu > cur.lu)
                cur.lu = next.lu;
            m_entries.removeAt(i + 1);
        } else {
            ++i;
        }
    }
}

// The levels are not combined: a later check overrides an earlier one. A range excess hides a
// deviation of I, and any remaining entry gives 3.
void EbuParser::judge()
{
    int level = 0;
    const double e = m_limits.TLUFS - m_loudness;
    if (std::abs(e) > m_limits.TDIFF)
        level = 1;
    if (m_lra > m_limits.TLRA)
        level = 2;
    // Only the first entry is tested. A silence before 0.3 s is the lead-in; removing it here
    // keeps it from raising the level to 3.
    if (!m_entries.isEmpty() && m_entries.first().isSilence() &&
        m_entries.first().time < kLeadInSeconds)
        m_entries.removeFirst();
    if (!m_entries.isEmpty())
        level = 3;
    m_status.FatalError = level;
}

// For example, an "S" excess of 12.3 with TS 10 advises lowering by 2.3 dB.
QString EbuParser::sentence(const TroubleEntry &entry) const
{
    const EbuLimits &L = m_limits;
    if (entry.kind == QLatin1String(kShortTerm))
        return text::shortPeak + r1(entry.lu) + text::shortAction + r1(std::abs(L.TS - entry.lu)) +
               text::dB;
    if (entry.kind == QLatin1String(kMomentary)) {
        if (entry.isSilence())
            return QString::fromLatin1(text::silence);
        return text::momentaryPeak + r1(entry.lu) + text::momentaryAction +
               r1(std::abs(L.TM - entry.lu)) + text::dB;
    }
    if (entry.isClipping())
        return QString::fromLatin1(text::clipping);
    // A true peak's advice adds the gain to the target. Take tpk 0.5, TTP -1, target -23 and I
    // -25: (0.5 + 1) + 2 gives 3.5 dB.
    const double tpk = entry.tpk.value_or(0);
    return text::truePeak + r1(tpk) + text::truePeakAction +
           r1((tpk - L.TTP) + (L.TLUFS - m_loudness)) + text::dB;
}

Timecode ebuTimecode(double seconds, double startSamples, const QString &rate)
{
    const TimecodeRate r(rate);
    const Timecode start = Timecode::fromSamples(r, startSamples);
    const Timecode offset = start - Timecode::fromSeconds(r, kFirstBlockSeconds);
    return Timecode::fromSeconds(r, seconds) + offset;
}

Timecode EbuParser::timecodeAt(double seconds) const
{
    return ebuTimecode(seconds, double(m_summary.tc), m_rate);
}

void EbuParser::compose()
{
    const EbuLimits &L = m_limits;

    QStringList lines;
    // Limits go through limitText, so fallbacks read "NA"; measured values are rounded to one
    // decimal.
    lines << QString::fromLatin1(text::specsHeader) << text::target + limitText(L.TLUFS)
          << text::allowedDiff + limitText(L.TDIFF) << text::maxMomentary + limitText(L.TM)
          << text::maxShortTerm + limitText(L.TS) << text::maxRange + limitText(L.TLRA)
          << text::maxTruePeak + limitText(L.TTP) << QString()
          << text::checkMono + QString::fromLatin1(L.warnMono ? text::monoYes : text::monoNo)
          << QString() << m_summary.fn_in << QString()
          << text::integrated + r1(m_loudness) + text::lufs << text::range + r1(m_lra) + text::lu;

    const double e = L.TLUFS - m_loudness;
    if (std::abs(e) > L.TDIFF)
        lines << text::iOffPrefix + r1(std::abs(e)) + (e < 0 ? text::iTooHigh : text::iTooLow);
    if (m_lra > L.TLRA)
        lines << text::lraPrefix + num(m_lra - L.TLRA) + text::lraSuffix;
    // Level 2 adds no closing sentence; the range warning above stands for it.
    switch (m_status.FatalError) {
    case 0:
        lines << QString::fromLatin1(text::conform);
        break;
    case 1:
        lines << QString::fromLatin1(text::almost) << QString::fromLatin1(text::almostAction);
        break;
    case 3:
        lines << QString::fromLatin1(text::peaksFound);
        break;
    default:
        break;
    }
    lines << QString();

    // The first marker line carries the unrounded integrated loudness at position 0. Each event
    // then adds a "Trouble" line carrying its whole frame count.
    m_markers = text::markerGeneral + num(m_loudness) + text::lufs + QLatin1Char('\n');
    for (const TroubleEntry &entry : qAsConst(m_entries)) {
        // Any silence before the lead-in limit that judge left in place is kept out of both texts,
        // though it still counted toward level 3.
        if (entry.isSilence() && entry.time < kLeadInSeconds)
            continue;
        const QString what = sentence(entry);
        const Timecode at = timecodeAt(entry.time);
        lines << at.toString() + QLatin1Char(' ') + what;
        m_markers += text::markerTrouble + QString::number(at.wholeFrames()) + text::markerFields +
                     what + QLatin1Char('\n');
    }
    lines << QString::fromLatin1(text::rule);
    // The joined report ends with a line break after the rule.
    m_report = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString EbuParser::markersPath() const
{
    return withoutExtension(m_summary.fn_in) + text::markersSuffix;
}

QString EbuParser::logfilePath() const
{
    return withoutExtension(m_summary.fn_in) + text::logfileSuffix;
}

bool EbuParser::writeTextFile(const QString &path, const QByteArray &utf8Text)
{
    return textfile::writeText(path, utf8Text);
}

QStringList EbuParser::exportFiles(const Writer &write) const
{
    QStringList written;
    // When evaluation failed or exportLocators is absent, nothing is written, even if exportTxt is
    // set.
    if (!m_evaluated || !m_settings.exportLocators)
        return written;
    // A false locator switch skips the marker list but still goes on to the log.
    if (*m_settings.exportLocators) {
        if (!write(markersPath(), m_markers.toUtf8()))
            return written;
        written << markersPath();
    }
    if (!m_settings.exportTxt)
        return written;
    if (*m_settings.exportTxt) {
        if (!write(logfilePath(), m_report.toUtf8()))
            return written;
        written << logfilePath();
    }
    return written;
}
