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

// One event of the evaluation, with the stretch of samples it covers.
struct Event
{
    QString kind;                // "silence", "clipping", "peak" or "loudness"
    QString meter;               // the evaluation's own kind: "M", "S" or "TPK"
    double in = 0;               // seconds from the start of the measured audio
    double out = 0;              // the last sample still out of the limit
    std::optional<double> value; // the excess (LU) or the peak (dBTP)
    QString action;              // the evaluation's sentence for it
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
    std::optional<int> verdict;
    ProblemLists lists;
    bool forceTranscode = false;
    bool lowLoudness = false;
    QString reportText;
    QString markers;
    QString startTimecode; // the clip's own, 00:00:00:00 when it has none

    // The file checks beyond loudness: their findings, audio then picture,
    // and how each group went.
    QList<fileqc::Finding> qc;
    QString audioQc = QStringLiteral("off"); // "off", "done" or why it did not run
    QString videoQc = QStringLiteral("off"); // also "running" while it runs
};

struct Report : CheckFigures
{
    QString path;   // its absolute path
    QString date;   // the day the report was made, yyyy-MM-dd
    QString preset; // the preset's name
    EbuLimits limits;

    // The facts.
    double duration = -1;
    QString videoFormat; // empty for a clip without picture
    QStringList audioTracks;

    QVector<LoudnessSample> samples;
    QList<Event> events;

    // Only a measured clip has something to show or report.
    bool measured() const { return integrated.has_value() && !samples.isEmpty(); }
    // The clip's timecode at `seconds` into the measured audio, 25 frames.
    QString timecodeAt(double seconds) const;
    // "PASS", "PASS AFTER FIXING" or "FAIL", and a sentence on the loudness.
    QString verdictWord() const;
    QString verdictText() const;
};

// The evaluation's figures, report and markers, when it evaluated the clip.
void takeEvaluation(CheckFigures &figures, const EbuParser &ebu);

// The frame rate of every timecode shown: the clip's own axis at 25 frames.
inline const char *const kRate = "25";

// Everything but the check results, which the caller adds.
Report build(const QString &shownFile, const ClipFacts &facts, const QString &preset,
             const EbuParser &ebu, const QVector<LoudnessSample> &samples);

// The events of `ebu` with where each ends in `samples`.
QList<Event> events(const EbuParser &ebu, const QVector<LoudnessSample> &samples);

} // namespace qc
