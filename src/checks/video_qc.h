#pragma once

#include "checks/file_qc.h"
#include "util/output_bound.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// The picture checks of a clip from one FFmpeg run over its first video
// stream: black and frozen stretches, the field order, the video levels and a
// flash pre-screen. The arguments and the reading of FFmpeg's output are here,
// text in and findings out; the run that starts FFmpeg is in the jobs.
namespace videoqc {

// Black: a picture counts as black when 98 % of it is at most 10 % of the
// luma range above black. Stretches of at least kBlackShortest seconds are
// reported; at the head or the tail from kBlackFatal seconds on they are
// fatal (the programme must fill the spot, and no transcode can make it).
inline constexpr double kBlackShortest = 0.5;
inline constexpr double kBlackFatal = 1.0;
// Frozen picture: from kFreezeShortest seconds on, a note (a still end card
// is normal in a commercial; the user should look).
inline constexpr double kFreezeShortest = 1.0;

// Field order, from idet's multi-frame votes over the clip (a fifth of its
// frames): the clip is taken as interlaced when at least kFieldVotesLeast
// frames vote for a field
// order and those votes are at least kFieldInterlacedShare of all decided
// votes; its order is the side holding kFieldMajority of them. The frame-by-
// frame votes must bear it out: the same side holding kFieldMajority of
// them, and no more than kFieldUndecidedShare of frames undecided. Sharp
// synthetic progressive pictures fool the multi-frame votes alone. Anything
// less clear (progressive, still or ambiguous content, where idet guesses)
// gives no field-order finding.
inline constexpr int kFieldVotesLeast = 10;
inline constexpr double kFieldInterlacedShare = 0.5;
inline constexpr double kFieldMajority = 0.8;
inline constexpr double kFieldUndecidedShare = 0.25;

// Levels: the share of frames beyond the allowance above which the finding
// is fatal rather than a note.
inline constexpr double kLevelsFatalShare = 0.01;

// Flash pre-screen: more than three flashes (a flash being a pair of opposing
// changes) in any one second, that is more than kFlashTransitions transitions.
inline constexpr int kFlashTransitions = 6;
// A transition: a change of luminance of at least kFlashStep cd/m² whose
// darker end is below kFlashDark cd/m².
inline constexpr double kFlashStep = 20;
inline constexpr double kFlashDark = 160;

// The levels allowed for one bit depth: Y' and the colour difference signals.
struct LevelLimits
{
    int lumaLow = 0;
    int lumaHigh = 0;
    int chromaLow = 0;
    int chromaHigh = 0;
};

// The allowance for `bits` bits per sample (8 to 16).
LevelLimits levelLimits(int bits);

// Screen luminance, cd/m², of an 8-bit Y' value (narrow range).
double luminance(double y8);

// Why `decoded` seconds of picture are not the `declared` length of the
// file (the loudness measurement's bounds); nothing when close enough or when
// `declared` is not known (< 0).
std::optional<QString> truncation(double declared, double decoded);

// FFmpeg's arguments for the checks of `video`.
QStringList arguments(const QString &video);

// What the reader needs besides FFmpeg's lines.
struct Context
{
    QString startTimecode;      // the findings' timecodes start here; empty: 00:00:00:00
    QString declaredFieldOrder; // "tt", "bb", "tb", "bt", "progressive" or empty
    double duration = -1;       // the declared length, seconds; negative: not known
    QString rate = QStringLiteral("25");
};

// Reads FFmpeg's output of one run of arguments(), line by line, so the
// findings never depend on how the output was cut into chunks.
class LineReader
{
public:
    explicit LineReader(const Context &context = Context());

    // Reads one complete line (without its line end). Returns the status text
    // to show when the line's frame reaches a ten-second mark of the media
    // ("Checking picture at: 00:00:10:00").
    std::optional<QString> readLine(QStringView line);

    // Frames whose statistics were read.
    int frames() const { return m_frames.size(); }
    // Seconds of picture read: the last frame's time plus one frame.
    double decodedSeconds() const;
    // The bit depth of the source's samples, from FFmpeg's description of
    // the input stream; 8 until one was read.
    int bitDepth() const { return m_bits; }
    // FFmpeg's last line that was none of the checks' own, cleaned to show.
    QString lastOther() const { return m_lastOther; }
    // FFmpeg said the file holds no video to map.
    bool noVideo() const { return m_noVideo; }
    // Why the output was refused as more than the clip can hold (see
    // OutputBound), as soon as it was: nothing more is read, and the run
    // should end.
    const std::optional<QString> &refused() const { return m_bound.refused(); }

    // The findings of everything read, in the order of the window's lists:
    // black, frozen, field order, levels, flash.
    QList<fileqc::Finding> findings() const;

private:
    struct Stretch
    {
        double start = -1;
        double end = -1;
    };
    // A black stretch as far as it goes: one that lasts into the last frame
    // reaches the end (FFmpeg ends it at that frame's start).
    Stretch blackReach(Stretch s) const;
    struct Frame
    {
        double t = -1;
        // Y'min, Y'max, Cb min, Cb max, Cr min, Cr max; -1: not read.
        int levels[6] = {-1, -1, -1, -1, -1, -1};
        // The mean Y' of the four quarters (8 bits); -1: not read.
        double quarters[4] = {-1, -1, -1, -1};
    };

    void readMetadata(QStringView name, QStringView rest);
    void readFreeze(QStringView rest);
    void readIdet(QStringView rest);

    QString tc(double seconds) const;
    double frameSeconds() const;
    double endSeconds() const;

    void addBlack(QList<fileqc::Finding> &out) const;
    void addFreeze(QList<fileqc::Finding> &out) const;
    void addFieldOrder(QList<fileqc::Finding> &out) const;
    void addLevels(QList<fileqc::Finding> &out) const;
    void addFlash(QList<fileqc::Finding> &out) const;

    // Twenty lines a frame (a frame line and a value for each statistic) at
    // up to 120 frames a second, and the rest of FFmpeg's lines; frames at up
    // to 300 a second; black and frozen stretches of at least 0.5 s.
    static constexpr double kLinesPerSecond = 4000;
    static constexpr double kFramesPerSecond = 300;
    static constexpr double kStretchesPerSecond = 10;

    bool takeStretch(double start, double end);

    Context m_context;
    OutputBound m_bound;
    QMap<long long, Frame> m_frames;
    // Per metadata filter, the frame its next value belongs to.
    QMap<QString, long long> m_current;
    QList<Stretch> m_black;
    QList<Stretch> m_freeze;
    struct Votes
    {
        int tff = 0, bff = 0, progressive = 0, undetermined = 0;
    };
    Votes m_multi, m_single;
    bool m_idetRead = false;
    bool m_inputDone = false; // past FFmpeg's description of its input
    int m_bits = 8;
    bool m_noVideo = false;
    QString m_lastOther;
    double m_lastT = -1;
    double m_step = -1; // the smallest step between frame times seen
};

} // namespace videoqc
