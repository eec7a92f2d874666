#pragma once

#include "loudness/loudness_types.h"
#include "prefs/json_form.h"
#include "timecode/timecode.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

#include <functional>
#include <optional>

class Prefs;
struct ClipFacts;

// A preset value read as a decimal number: a JSON number, or text that reads
// as one. Missing keys, empty or malformed text and anything else give
// nothing, which every reader takes as "this limit is not set".
std::optional<double> presetNumber(const Json &presetDict, const char *key);

// The limits of one loudness preset, each with its fallback. A fallback of
// 100 never triggers in practice and is shown as "NA".
struct EbuLimits
{
    double TLUFS = -23.0;  // DB: target integrated loudness, LUFS
    double TM = 100;       // M: highest momentary loudness above I, LU
    double TS = 100;       // S: highest short-term loudness above I, LU
    double TLRA = 100;     // LRA: highest loudness range, LU
    double TTP = 100;      // TP: highest true peak after correction, dBTP
    double TDIFF = 100;    // DIFF: allowed deviation of I from the target, LU
    double TSILTH = -200;  // SilenceThreshold: momentary loudness of silence, LUFS
    bool warnMono = false; // only printed

    static EbuLimits fromPreset(const Json &presetDict);
};

// What the evaluation reads from the preferences. The two export switches
// are written by hand into the preferences file: unset means absent, which
// differs from false.
struct EbuSettings
{
    QString colorsystem = QStringLiteral("25");
    Json presetDict = Json::object();
    std::optional<bool> exportLocators;
    std::optional<bool> exportTxt;

    static EbuSettings fromPrefs(const Prefs &prefs);
};

// One out-of-spec event of the clip.
struct TroubleEntry
{
    enum class Lu { Empty, Silence, Number };

    double time = 0; // the sample's T, seconds
    QString kind;    // "M" (also silence), "S" or "TPK"
    Lu luKind = Lu::Empty;
    double lu = 0;             // the excess over I, LU, when luKind is Number
    std::optional<double> tpk; // "TPK": the measured peak, or 1000 for clipping

    bool isSilence() const { return luKind == Lu::Silence; }
    bool isClipping() const { return tpk && *tpk == 1000; }
    bool operator==(const TroubleEntry &o) const
    {
        return time == o.time && kind == o.kind && luKind == o.luKind &&
               (luKind != Lu::Number || lu == o.lu) && tpk == o.tpk;
    }
};

// The result handed back to the clip facts.
struct EbuStatus
{
    std::optional<double> I;   // "NA" until evaluated
    std::optional<double> LRA; // "NA" until evaluated
    QString thresh = QStringLiteral("????");
    // The highest corrected true peak, from the samples above the silence
    // threshold; none when no sample was judged (a clip quieter than the
    // threshold throughout), never a stand-in figure.
    std::optional<double> TP;
    std::optional<double> offset; // TP - (I - target), when TP is known
    int FatalError = 0;           // 0 conform, 1 I off, 2 LRA too high, 3 events found
};

// The frame rate times are shown at for the preference `rate`; one that
// cannot make timecode text falls back to the default, 25.
QString usableRate(const QString &rate);

// The timecode of a meter sample at `seconds`, at `rate`, counted from the
// measured audio's start `startSamples` and shifted back by the meter's first
// block (about 0.1 s), so an event shows where it begins. The one rule for
// every event timecode: the report, the markers, the graph and the QC report.
Timecode ebuTimecode(double seconds, double startSamples, const QString &rate);

// Puts a measurement's verdict into the clip's facts, for the checks that
// follow: I, thresh, TP and FatalError from `status`, and the meter's own
// true peak.
void applyStatus(ClipFacts &facts, const EbuStatus &status, std::optional<double> truePeak);

// Judges one loudness measurement against the current preset: finds the
// silences, clippings, true peaks and loudness excesses of the samples,
// merges neighbouring events, sets the verdict level and composes the report
// and the marker list. All work is done by the constructor; writing the two
// files is the separate step exportFiles(), so the evaluation itself never
// touches the disk.
//
// A summary without both the integrated loudness and the range cannot be
// evaluated: evaluated() is then false, the status keeps its "NA" values
// and there is no report and nothing to export.
class EbuParser
{
public:
    EbuParser(const QVector<LoudnessSample> &samples, const EbuSettings &settings,
              const LoudnessSummary &summary);
    EbuParser(const QVector<LoudnessSample> &samples, const Prefs &prefs,
              const LoudnessSummary &summary);

    bool evaluated() const { return m_evaluated; }
    const EbuStatus &status() const { return m_status; }
    const EbuLimits &limits() const { return m_limits; }
    // The summary as evaluated: a negative start offset reads as 0.
    const LoudnessSummary &summary() const { return m_summary; }
    // The events after the merge and the removal of a leading silence.
    const QList<TroubleEntry> &entries() const { return m_entries; }
    // Texts with "\n" line ends.
    const QString &report() const { return m_report; }
    const QString &markers() const { return m_markers; }

    // "<video path without extension>_Markers.txt" and "_Logfile.txt".
    QString markersPath() const;
    QString logfilePath() const;

    // Writes a text file; false when it could not.
    using Writer = std::function<bool(const QString &path, const QByteArray &utf8Text)>;
    // The platform's line ends, UTF-8, replaced whole or not at all.
    static bool writeTextFile(const QString &path, const QByteArray &utf8Text);

    // Writes the marker list when exportLocators is true and then the log
    // when exportTxt is true. The first switch that is absent, or the first
    // write that fails, ends the export; nothing is reported. Returns the
    // paths written.
    QStringList exportFiles(const Writer &write = &EbuParser::writeTextFile) const;

    // The report's sentence for one of the events: what it is and what to do.
    QString sentence(const TroubleEntry &entry) const;

    // The frame rate the times are shown at: the settings' own, or the
    // default when it cannot make timecode text.
    const QString &rate() const { return m_rate; }
    // Where a sample at `seconds` is shown, as the report and the markers
    // show every event: see ebuTimecode.
    Timecode timecodeAt(double seconds) const;

private:
    void scan(const QVector<LoudnessSample> &samples);
    void merge();
    void judge();
    void compose();

    EbuSettings m_settings;
    LoudnessSummary m_summary;
    EbuLimits m_limits;
    QString m_rate;
    bool m_evaluated = false;
    double m_loudness = 0;
    double m_lra = 0;
    std::optional<double> m_highestPeak;
    QList<TroubleEntry> m_entries;
    EbuStatus m_status;
    QString m_report;
    QString m_markers;
};
