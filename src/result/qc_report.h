#pragma once

#include "checks/conformance.h"
#include "checks/file_qc.h"
#include "loudness/ebu_parser.h"
#include "loudness/loudness_types.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

struct ClipFacts;

// What a finished analysis shows and reports: the same content for the
// loudness graph, the client's PDF and the machines' JSON, built once from
// the evaluation so the three cannot disagree.
namespace qc {

// The frame rate of a clip whose preferences name none.
inline const char *const kDefaultRate = "25";

// One event of the evaluation, with the stretch of samples it covers.
struct Event
{
    QString kind;                // "silence", "clipping", "peak" or "loudness"
    QString meter;               // the evaluation's own kind: "M", "S" or "TPK"
    double in = 0;               // seconds from the start of the measured audio
    double out = 0;              // the last sample still out of the limit
    std::optional<double> value; // the excess (LU) or the peak (dBTP)
    QString action;              // the evaluation's sentence for it
    // Where it begins and ends, by the rule of the loudness report's lines.
    QString timecodeIn;
    QString timecodeOut;
};

// What a clip comes to, for every front end: the one verdict.
enum class Verdict {
    Pass,            // nothing to fix
    PassAfterFixing, // only what "Make!" fixes
    Fail,            // something that cannot be fixed
    NotAnalysed,     // the clip could not be measured
};

// The verdict of an analysed clip with these findings.
Verdict verdictOf(const ProblemLists &lists);

// The verdict as every front end words it for people and scripts: "pass",
// "pass after fixing", "fail" or "not analysed" (the PDF in capitals).
QString resultWord(Verdict verdict);

// The program and its version, as reports name their maker.
QString toolName();

// One line of the findings box: the list it is in, its text, and for a file
// check beyond loudness what it measured.
struct Finding
{
    fileqc::List list = fileqc::List::Note;
    QString text;
    std::optional<fileqc::Finding> check;

    bool operator==(const Finding &o) const
    {
        return list == o.list && text == o.text && check == o.check;
    }
};

// The members of check --json: what the command line prints of a clip, and
// what every report starts with.
struct CheckFigures
{
    QString file; // the clip's name as the user gave it
    std::optional<double> integrated;
    std::optional<double> lra;
    // The measured pair's highest true peak as the meter measured it, dBTP.
    std::optional<double> truePeak;
    // The highest true peak once the clip is brought to the target, dBTP;
    // none when no sample was loud enough to be judged.
    std::optional<double> correctedPeak;
    // The loudness evaluation's level: 0 conform, 1 only the integrated
    // loudness off, 2 range too high, 3 events found; none when not measured.
    std::optional<int> loudnessVerdict;
    // Every finding, in the order found. `lists` and `qc` are read from it:
    // add findings only through the add functions below.
    QList<Finding> findings;
    // The findings box's lists, texts in their order.
    ProblemLists lists;
    bool forceTranscode = false;
    bool lowLoudness = false;
    QString reportText;
    QString markers;
    QString startTimecode; // the clip's own, 00:00:00:00 when it has none
    // The frame rate every timecode is shown at: the clip's own, as the
    // preferences set it.
    QString rate = QString::fromLatin1(kDefaultRate);

    // The file checks beyond loudness: their findings, audio then picture,
    // and how each group went.
    QList<fileqc::Finding> qc;
    QString audioQc = QStringLiteral("off"); // "off", "done" or why it did not run
    QString videoQc = QStringLiteral("off"); // also "running" while it runs

    // The delivery checks' findings, as their lists give them.
    void addChecks(const ProblemLists &found);
    // The file checks' findings; one that a transcode fixes turns the
    // transcode on, saying so once, as the delivery checks do.
    void addFileChecks(const QList<fileqc::Finding> &found);

    // One finding at the end of its list.
    void add(const Finding &finding);
};

struct Report : CheckFigures
{
    QString path;   // its absolute path
    QString date;   // the day the report was made, yyyy-MM-dd
    QString preset; // the preset's name
    EbuLimits limits;
    // The file checks' thresholds and severities, as the preset set them.
    fileqc::Rules rules;

    // The facts.
    double duration = -1;
    QString videoFormat; // empty for a clip without picture
    QStringList audioTracks;

    QVector<LoudnessSample> samples;
    QList<Event> events;
    // Where the measured audio starts, in samples: the events' timecodes
    // count from it.
    double startSamples = 0;
    // The spot's details when a front end knows them (the window's form, a
    // sidecar), as label and value in the order shown: product, title,
    // version, advertiser, agency, date.
    QList<QPair<QString, QString>> details;

    // Only a measured clip has something to show or report.
    bool measured() const { return integrated.has_value() && !samples.isEmpty(); }
    // The timecode of the meter's sample at `seconds`, by the events' rule.
    QString timecodeAt(double seconds) const;
    // "PASS", "PASS AFTER FIXING" or "FAIL", and a sentence on the loudness.
    QString verdictWord() const;
    QString verdictText() const;
    // What the verdict means for the delivery, in a sentence that agrees
    // with it (the loudness sentence above is only the loudness).
    QString conclusion() const;
    // The report's own reference: the same clip, figures and findings on the
    // same day give the same id.
    QString reportId() const;
};

// The evaluation's figures, report and markers, when it evaluated the clip.
void takeEvaluation(CheckFigures &figures, const EbuParser &ebu);

// Everything but the check results, which the caller adds.
Report build(const QString &shownFile, const ClipFacts &facts, const QString &preset,
             const EbuParser &ebu, const QVector<LoudnessSample> &samples);

// The clip's picture in plain words: "MPEG-2, 1920 × 1080, interlaced, top
// field first, 50 Mb/s".
QString videoWords(const ClipFacts &facts);

// The events of `ebu` with where each ends in `samples`.
QList<Event> events(const EbuParser &ebu, const QVector<LoudnessSample> &samples);

} // namespace qc
