#pragma once

#include "clip/clip_facts.h"
#include "clip/probe_reader.h"
#include "prefs/json_form.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The check of a written delivery against what the broadcaster takes: the
// program's own probe and meter run over the file it wrote, and these
// functions judge what they found. A delivery is only called done when
// nothing is found.
namespace verify {

// What the delivery must be.
struct Expectation
{
    double target = -23.0;             // integrated loudness, LUFS
    std::optional<double> diff;        // allowed deviation, LU; none: not checked
    std::optional<double> maxTruePeak; // dBTP; none: not checked
    bool lowLoudness = false;          // intentionally quiet: only "not too loud" counts
    double duration = 0;               // seconds
};

// From the preset, the record's low-loudness switch and the source's length.
Expectation expectationFor(const Json &presetDict, bool lowLoudness, double sourceDuration);

// How long the delivery of a `sourceDuration` clip lasts: cut to whole
// seconds, rounded half to even, but never longer than the source.
double expectedDuration(double sourceDuration);

// What the delivered file showed.
struct Figures
{
    bool probed = false;
    ClipFacts facts;
    QList<probe::StreamInfo> streams;
    bool measured = false;
    std::optional<double> integrated; // LUFS, of the first two audio tracks
    std::optional<double> truePeak;   // dBTP, of the same
    double soundDuration = 0;         // seconds of sound the meter read
    QList<double> silentPeaks;        // each further track's peak, dBFS; -inf when silent
    QString error;                    // why it could not be probed or measured
};

// Everything wrong with the delivery, in words for the user; empty when it
// passes.
QStringList failures(const Expectation &expected, const Figures &found);

// FFmpeg's arguments that measure the delivery: the meter over its first two
// audio tracks as left and right, and the peak of each further track. Nothing
// when the file has fewer than two audio tracks.
std::optional<QStringList> measureArguments(const QString &path,
                                            const QList<probe::StreamInfo> &streams);

// The per-channel peaks that the measurement prints, in order.
QList<double> readPeaks(const QStringList &lines);

} // namespace verify
