#pragma once

#include "loudness/loudness_types.h"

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
std::optional<LoudnessSample> parseLine(QStringView line);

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

    void readSummaryLine(QStringView line);

    QVector<LoudnessSample> m_samples;
    LoudnessSummary m_summary;
    QString m_colorsystem;
    SummaryState m_state = SummaryState::Waiting;
};
