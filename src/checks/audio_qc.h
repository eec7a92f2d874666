#pragma once

#include "checks/file_qc.h"
#include "clip/clip_facts.h"
#include "loudness/measure_command.h"
#include "prefs/check_rules.h"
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
// What is judged where, and how (the thresholds named are the rules' own,
// see check_rules.h, with their defaults):
// - On the measured pair (left and right as the meter hears them):
//   * phase: FFmpeg's per-sample correlation 2LR/(L²+R²) of the 60 Hz-1 kHz
//     band, averaged over blocks of 1920 samples (40 ms at 48 kHz); blocks
//     inside digital silence are left out. The band is where a mix's bass,
//     voice and kick sit in the centre, so a wide mix with reverb still
//     reads positive there while an inverted channel reads negative. Fatal
//     when the clip's mean is below phase.whole (-0.2), or where the mean
//     over a second stays below phase.limit (-0.3) for phase.shortest (1 s);
//     such a stretch reaches out to the blocks that still read negative.
//   * dual mono: every sounding block reads a correlation of 1.000000, which
//     needs left and right equal (the same mix on both sides). A note.
//     Needs at least 1 s of sound.
//   * silence: digital silence is every sample of both channels below
//     1.5 LSB of 16-bit audio (about -87 dBFS). Longer than silence.ends
//     (0.5 s) at the head or the tail: a note with its length.
// - On every channel of every audio stream of the source, each stream in its
//   own branch so streams of different sample rates are read at their own:
//   * drop-out: digital silence of dropout.shortest (1 ms) to
//     dropout.longest (0.2 s) inside sound, with the channel above
//     dropout.around (-30 dBFS) to within 10 ms of the gap on both sides.
//     An editor's cut to silence fades or falls to a low level first, and
//     a longer silence is a pause; a loss inside continuous sound is
//     neither. Fatal; the same gap on several channels is one finding.
//   * DC offset: the mean of the channel, from a running sum sampled every
//     2 s (cheap beside the meter); a note above dc-offset.limit (0.1 % of
//     full scale).
//   * clipping: flat tops at whatever level: in blocks of 4800 samples, the
//     samples at the block's own peak (FFmpeg's Peak_count) and the mean run
//     of equal samples there (its Flat_factor). A block whose peak is at
//     least clipping.level (-20 dBFS) with clipping.count (20) such samples
//     in runs of clipping.run (3) on average is clipped; clipped blocks
//     closer than 1 s are one stretch. Fatal. Known limit: a steady low
//     tone in 16-bit audio has flat tops of its own and reads as clipped.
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
QString branches(const Plan &plan, const fileqc::Rules &rules = fileqc::Rules());

// The measurement's graph with the checks in it; the meter's output and the
// WAV stay as they are without them.
QString measureGraph(const measure::TrackScan &scan, const Plan &plan,
                     const fileqc::Rules &rules = fileqc::Rules());

// Reads FFmpeg's lines of one run; lines that are not the checks' are left.
class Reader
{
public:
    Reader() = default;
    Reader(const Plan &plan, const QString &startTimecode,
           const QString &rate = QStringLiteral("25"),
           const fileqc::Rules &rules = fileqc::Rules());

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
    // One block of a channel's peak statistics, as its values come in.
    struct PeakBlock
    {
        double t = -1;
        double level = -1000; // dBFS
        double flat = -1;     // dB
    };
    // A channel's clipped blocks: where each starts and its mean flat run.
    struct Clipped
    {
        double t = 0;
        double run = 0;
        double level = 0;
    };

    void readPhase(const QString &text);
    void readDc(int source, const QString &text);
    void readSilence(const QString &text);
    void readPeaks(int source, const QString &text);
    // A per-channel silence detector's event: `spans` of that channel.
    void readSpans(int source, const QString &text, QHash<int, QList<Span>> &spans);

    double linesPerSecond() const;
    // Takes one item at `time` against the bound; false when refused.
    bool keep(double time);

    QList<fileqc::Finding> phaseFindings(double end) const;
    QList<fileqc::Finding> silenceFindings(double end) const;
    QList<fileqc::Finding> dropoutFindings(double end) const;
    QList<fileqc::Finding> dcFindings() const;
    QList<fileqc::Finding> clipFindings(double end) const;
    QString at(double seconds) const;
    QString channelName(int channel) const;
    bool silentAt(double from, double to) const;

    Plan m_plan;
    QString m_start;
    QString m_rate = QStringLiteral("25");
    fileqc::Rules m_rules;
    QVector<Block> m_blocks;
    double m_pendingT = -1; // the phase block whose value is still to come
    QList<Span> m_silences; // of the pair
    // Per channel (in the plan's numbering): digital silences, and
    // stretches below the level the sound around a drop-out keeps.
    QHash<int, QList<Span>> m_gaps;
    QHash<int, QList<Span>> m_quiet;
    QVector<double> m_peakFrameT;        // per source: the block its next values belong to
    QVector<double> m_peakBlockLength;   // per source: seconds between two blocks
    QHash<int, PeakBlock> m_peakPending; // per channel
    QHash<int, QVector<Clipped>> m_clipped;
    QVector<DcReading> m_dcFirst;
    QVector<DcReading> m_dcLast;
    QVector<int> m_dcFrame; // the frame each source's next values belong to
    double m_lastTime = 0;
    OutputBound m_bound;
    long long m_kept = 0; // blocks, silences and clipped blocks kept
};

} // namespace audioqc
