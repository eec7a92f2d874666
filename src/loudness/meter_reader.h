#pragma once

#include "loudness/loudness_types.h"
#include "util/output_bound.h"

#include <QString>
#include <QStringView>
#include <QVector>

#include <optional>

namespace meter {

// One meter line ("... _ebur128_ ... t: 1.2 ... M: -21.1 S: -22.0 ... FTPK:
// -3.0 -inf dBFS ..."), or nothing for a line that is not a complete meter
// line: a missing marker, a value that is not a number, or fewer than two
// values after "FTPK:". A peak token holding "inf" is minus infinity: -70.
// FFmpeg prints "nan" for the loudness of digital silence: M and S read as
// minus infinity then, a peak as -70; no value of a sample is ever NaN.
// A value no meter can print (see the bounds below) makes the line malformed.
std::optional<LoudnessSample> parseLine(QStringView line);

// What a real measurement can give. Loudness below -200 LUFS or above
// +30 LUFS, a range above 100 LU, a peak above +40 dB (a clipped float mix
// stays far below) or below -200 dB, a time past two days: such figures come
// from a broken tool, never from sound. Minus infinity (silence) stays valid
// for loudness and peaks.
inline constexpr double kLowestLoudness = -200;
inline constexpr double kHighestLoudness = 30;
inline constexpr double kHighestRange = 100;
inline constexpr double kLowestPeak = -200;
inline constexpr double kHighestPeak = 40;
inline constexpr double kLongestSeconds = 2 * 24 * 3600;

// A decoded length that ends short of the declared one by more than both of
// these is a truncated file (a cut copy whose header still tells the whole).
inline constexpr double kShortfallSeconds = 0.5;
inline constexpr double kShortfallShare = 0.02;

// Why `decoded` seconds of sound are not the `declared` length of the file;
// nothing when they are close enough, or when `declared` is not known (< 0).
std::optional<QString> truncation(double declared, double decoded);

} // namespace meter

// Reads the loudness meter's output of one measurement, line by line, so the
// result never depends on how the output was cut into chunks. Meter lines
// become samples; the summary block that follows them gives the integrated
// loudness (its "I:" line), the loudness range (its "LRA:" line) and the
// highest true peak of the run (its "Peak:" line).
//
// A summary block that opens while five samples or fewer have been read does
// not count: FFmpeg prints an empty one ("I: -70.0 LUFS") when it sets up the
// filter graph, before any meter line. A later block that counts starts the
// summary afresh, so the last one printed is the measurement.
class MeterReader
{
public:
    // `colorsystem` is the frame rate the progress times are shown at.
    explicit MeterReader(const QString &videoPath = QString(), long long startSamples = 0,
                         const QString &colorsystem = QStringLiteral("25"));

    // Reads one complete line (without its line end). Returns the status
    // text to show when the line's time reaches a ten-second mark of the
    // media ("Scanning loudness at: 00:00:10:00").
    std::optional<QString> readLine(QStringView line);

    const QVector<LoudnessSample> &samples() const { return m_samples; }
    const LoudnessSummary &summary() const { return m_summary; }

    // The length the file declares, seconds, which the sound read must
    // reach (see meter::truncation) and which bounds the output taken (see
    // OutputBound); negative when not known.
    void setDeclaredDuration(double seconds);

    // Why the output was refused as more than the clip can hold, as soon as
    // it was: nothing more is read, and the run should end.
    const std::optional<QString> &refused() const { return m_bound.refused(); }

    // Why the figures read cannot be trusted: output refused, a summary value
    // out of range, sound that ends well short of the declared length, or
    // too little sound for the meter's summary. Asked once the tool has
    // ended well.
    std::optional<QString> problem() const;
    // A summary with the loudness and its range, and no problem.
    bool measured() const { return m_summary.usable() && !problem(); }
    // Meter lines that could not be read, such as values out of range.
    int malformedLines() const { return m_malformed; }

    // The highest true peak of the measured pair, dBTP: the summary's, or,
    // from a meter that printed none, the highest frame peak read.
    std::optional<double> truePeak() const;

    // The progress text for a meter time, or nothing when the time is not
    // at a ten-second mark. The meter stamps each 100-ms block with the time
    // of its last sample (9.99998 at 48 kHz), so the time is taken to the
    // meter's 0.1-s step before it is tested.
    static std::optional<QString> progressText(double T, const QString &colorsystem);

private:
    enum class SummaryState { Waiting, Reading, Peak, Done };

    // Ten meter lines a second of sound, and the odd line of FFmpeg's own.
    static constexpr double kLinesPerSecond = 100;
    static constexpr double kBlocksPerSecond = 10;

    void readSummaryLine(QStringView line);

    QVector<LoudnessSample> m_samples;
    LoudnessSummary m_summary;
    QString m_colorsystem;
    SummaryState m_state = SummaryState::Waiting;
    std::optional<QString> m_absurd; // the first summary value out of range
    double m_declared = -1;
    OutputBound m_bound{-1, kLinesPerSecond};
    int m_malformed = 0;
};
