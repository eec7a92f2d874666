#pragma once

#include "clip/clip_facts.h"
#include "clip/clip_load.h"
#include "prefs/json_form.h"
#include "result/qc_report.h"

#include <QString>

#include <optional>

// One clip's analysis as every front end takes it: the window shows it, the
// command line prints it and exits by it, the watch folder reads it back
// from a check's output, and the reports are written from it. Made once by
// the analysis and not changed after; its JSON read back gives the same value.
struct ClipResult : qc::Report
{
    // Why the clip could not be analysed, as the command line tells it;
    // empty when it was.
    QString failure;
    // The seconds the work on the clip was allowed, when it ran past them
    // and was stopped.
    std::optional<double> timedOut;
    ClipFacts facts;
    // The record's times, as the load's check gave them.
    clipload::RecordTimes times;

    bool analysed() const { return failure.isEmpty(); }
    qc::Verdict verdict() const;
    // The command line's exit code for this verdict.
    int exitCode() const;

    // The object check --json prints.
    Json checkJson() const;
    QByteArray checkJsonLine() const;
    // The QC report's JSON: every member of check --json, then the preset,
    // the facts, the findings, the events and the sample series.
    Json reportJson() const;

    // A check's or a report's JSON read back; nothing, with `error` set,
    // when `o` is neither.
    static std::optional<ClipResult> fromJson(const Json &o, QString *error = nullptr);
};

namespace qc {

// A figure as the reports state it: `decimals` places, so a script reads
// -0.6, not -0.6000000000000001, and never "-0.0".
double rounded(double v, int decimals);
// The members of check --json of any analysis, in their order.
Json checkJson(const CheckFigures &figures);
// As ClipResult::reportJson, of a report without the analysis around it.
Json reportJson(const Report &report);
} // namespace qc
