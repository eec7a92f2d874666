#pragma once

#include "checks/conformance.h"
#include "cli/cli_options.h"
#include "clip/clip_facts.h"
#include "clip/clip_load.h"
#include "loudness/ebu_parser.h"
#include "prefs/prefs.h"
#include "render/delivery_verify.h"
#include "render/encode_command.h"
#include "render/peak_limit.h"
#include "render/staged_files.h"
#include "report/qc_report.h"

#include <QString>
#include <QVector>

#include <functional>
#include <optional>

// The result of analysing one video, as the window would judge it.
struct CliAnalysis : qc::CheckFigures
{
    QString failure; // the window's message when the video could not be analysed
    // The seconds the work on the video was allowed, when it ran past them
    // and was stopped.
    std::optional<double> timedOut;
    ClipFacts facts;
    // The record's times, as the load's check gave them.
    clipload::RecordTimes times;
    // For the QC report: the meter's samples and their evaluation.
    QVector<LoudnessSample> samples;
    std::optional<EbuParser> ebu;

    bool analysed() const { return failure.isEmpty(); }
    int exitCode() const;
    Json jsonObject() const;
    QByteArray json() const;
};

// Runs the commands. Results go to standard output, progress and messages to
// standard error.
class CliRunner
{
public:
    // `shippedFolder` holds the program's shipped files.
    explicit CliRunner(const QString &shippedFolder);

    int run(const CliOptions &options);

    // Stops the run at once (a signal): the tool running is ended, its
    // partial and temporary files removed, and no further step starts.
    void interrupt();
    bool interrupted() const { return m_interrupted; }

private:
    bool loadPrefs(const QString &preset);
    CliAnalysis analyse(const QString &video);
    int check(const CliOptions &options);
    int make(const CliOptions &options);
    int presets();
    int selftest();
    int watch(const CliOptions &options);

    QString m_shippedFolder;
    Prefs m_prefs;
    bool m_interrupted = false;
    // make: the seconds of the time limit that stopped the run; 0 when none did.
    double m_timeLimitPassed = 0;
};
