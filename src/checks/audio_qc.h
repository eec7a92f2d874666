#pragma once

#include "checks/file_qc.h"
#include "clip/clip_facts.h"
#include "loudness/measure_command.h"
#include "util/output_bound.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVector>

#include <optional>

// The audio checks beyond loudness, run in the measurement's own FFmpeg
// graph so the sound is decoded once. This part
// builds those branches and reads FFmpeg's lines back into findings; it
// touches no process and no file, so it runs on captured output.
//
// What is judged where, and how:
// - On the measured pair (left and right as the meter hears them):
//   * phase: FFmpeg's per-sample correlation 2LR/(L²+R²), averaged over
//     blocks of 4800 samples (100 ms at 48 kHz); blocks inside digital
//     silence are left out. Fatal when the mean of the clip is below -0.95,
//     or when blocks stay below -0.5 for at least 1 s.
//   * dual mono: every sounding block reads a correlation of 1.000000, which
//     needs left and right equal to within 60 dB (the same mix on both
//     sides). A note. Needs at least 1 s of sound.
//   * silence: digital silence is every sample of both channels below
//     1.5 LSB of 16-bit audio (about -87 dBFS). Longer than 0.5 s at the head
//     or the tail: a note with its length. A drop-out is such silence of at
//     least 5 ms and less than 0.4 s with sound on both sides: fatal. Judged
//     on the pair rather than per source channel, because stems and
//     dialogue tracks fall to digital zero between words by design; the
//     programme that goes on air going silent is the fault.
// - On every channel of every audio stream of the source, each stream in its
//   own branch so streams of different sample rates are read at their own:
//   * DC offset: the mean of the channel, from a running sum sampled every
//     2 s (cheap beside the meter); a note above 0.1 % of full scale.
//   * clipping: samples at full scale, to within 2 LSB of 16-bit audio.
//     A broadcast delivery peaks well below full scale (true peak -1 dBTP or
//     lower), so one such sample already marks a clip; runs closer than
//     10 ms are one stretch, and stretches closer than 1 s are one message.
//     At most five messages per channel, the last counting the rest. A note.
namespace audioqc {

// One audio stream of the source and where its channels start in the
// findings' numbering of all channels (streams one after another from 0).
struct Source
{
    QString label; // "0:1"
    int channels = 0;
    int first = 0;

    bool operator==(const Source &o) const
    {
        return label == o.label && channels == o.channels && first == o.first;
    }
};

struct Plan
{
    QList<Source> sources;
    bool pair = false;  // two channels are measured: phase and dual mono apply
    bool mixed = false; // anything is measured at all
};

Plan plan(const QList<TrackEntry> &tracklist, const measure::TrackScan &scan);

// The checks on the measured mix: filters that pass the sound through
// unchanged, for the meter's own chain. Empty when nothing is measured.
QString onMix(const Plan &plan);

// The checks on the source streams, read by their labels: chains that each
// end in a sink, beside the meter. Empty when nothing is measured.
QString branches(const Plan &plan);

// The measurement's graph with the checks in it; the meter's output and the
// WAV stay as they are without them.
QString measureGraph(const measure::TrackScan &scan, const Plan &plan);

// Reads FFmpeg's lines of one run; lines that are not the checks' are left.
class Reader
{
public:
    Reader() = default;
    Reader(const Plan &plan, const QString &startTimecode,
           const QString &rate = QStringLiteral("25"));

    // The length the file declares, seconds, which bounds the output taken
    // (see OutputBound); negative when not known.
    void setDeclaredDuration(double seconds);

    // True when the line was the checks' own (and is no business of others).
    bool readLine(const QString &line);

    // Why the checks' output was refused as more than the clip can hold, as
    // soon as it was: nothing more of it is kept, and the run should end.
    const std::optional<QString> &refused() const { return m_bound.refused(); }

    // The findings, once FFmpeg has ended well; `programmeEnd` is the length
    // of the measured sound in seconds (negative: from the checks' own lines).
    QList<fileqc::Finding> findings(double programmeEnd) const;

private:
    struct Block
    {
        double t = 0;
        double phase = 0;
    };
    struct Span
    {
        double in = 0;
        double out = -1; // negative: still running at the end
    };
    struct DcReading
    {
        int frame = -1;
        QHash<int, double> sums; // channel (in the plan's numbering) -> mean of the running sum
    };

    void readPhase(const QString &text);
    void readDc(int source, const QString &text);
    void readSilence(const QString &text);
    void readClip(int source, const QString &text);

    double linesPerSecond() const;
    // Takes one item at `time` against the bound; false when refused.
    bool keep(double time);

    QList<fileqc::Finding> phaseFindings(double end) const;
    QList<fileqc::Finding> silenceFindings(double end) const;
    QList<fileqc::Finding> dcFindings() const;
    QList<fileqc::Finding> clipFindings(double end) const;
    QList<Span> clipSpans(int channel, double end) const;
    QString at(double seconds) const;
    QString channelName(int channel) const;
    bool silentAt(double from, double to) const;

    Plan m_plan;
    QString m_start;
    QString m_rate = QStringLiteral("25");
    QVector<Block> m_blocks;
    double m_pendingT = -1; // the phase block whose value is still to come
    QList<Span> m_silences; // of the pair
    // Per channel: where stretches short of full scale begin (false) and end
    // (true), in the order printed; sorted when read, as the streams' lines
    // interleave.
    QHash<int, QVector<QPair<double, bool>>> m_clipEvents;
    QVector<DcReading> m_dcFirst;
    QVector<DcReading> m_dcLast;
    QVector<int> m_dcFrame; // the frame each source's next values belong to
    double m_lastTime = 0;
    OutputBound m_bound;
    long long m_kept = 0; // blocks, silences and clip events kept
};

} // namespace audioqc
