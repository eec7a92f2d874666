#pragma once

#include "checks/file_qc.h"
#include "prefs/check_rules.h"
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

// The thresholds named below are the rules' own (see check_rules.h), with
// their defaults.
//
// Black: a picture counts as black when 98 % of it is at most 10 % of the
// luma range above black. Stretches of at least black.shortest (0.5 s) are
// reported; at the head or the tail from black.ends (1 s) on they are fatal
// (the programme must fill the spot, and no transcode can make it).
//
// Frozen picture: from freeze.shortest (0.5 s) on, a note (a still end card
// is normal in a commercial; the user should look). Frames count as the
// same when they differ by less than -60 dB on a picture an eighth of the
// size, where a slow push-in and the grain of a dark scene still move.
//
// Field order, from idet's votes on every frame (on the middle quarter of the
// picture's width, which keeps both fields and costs a quarter, and on Y'
// alone): the clip is
// bottom field first when at least kFieldVotesLeast frames vote for a field
// order and those votes are at least kFieldInterlacedShare of all decided
// votes, its side holding field-order.majority (0.8) of them in both the
// multi-frame and the single-frame votes, with no more than
// kFieldUndecidedShare of frames undecided. Sharp synthetic progressive
// pictures fool the multi-frame votes alone. The same vote over every second
// of a clip that is top field first by kFieldStretchBase of its votes
// finds a stretch of bottom field first inside it; the stretch runs from the
// first to the last frame that votes for it.
inline constexpr int kFieldVotesLeast = 10;
inline constexpr double kFieldInterlacedShare = 0.5;
inline constexpr double kFieldUndecidedShare = 0.25;
// Stretches are looked for in a clip whose votes are top field first by
// this share at least.
inline constexpr double kFieldStretchBase = 2.0 / 3.0;
// A stretch covering this share of the clip is the whole clip's order.
inline constexpr double kFieldWholeShare = 0.9;

// Levels: a frame counts as beyond the allowance when more than levels.area
// (1 %) of its small picture is beyond it in Y', Cb or Cr (R 103 leaves
// out excursions of small areas); the finding is fatal when more than
// levels.frames (1 %) of frames count, a note otherwise.
//
// Flash pre-screen on a grid of 4 x 4 cells: a cell makes a transition when
// its screen luminance has moved by flash.step (20 cd/m²) from its last
// turning point with the darker end below kFlashDark cd/m², or its share of
// red has moved by kRedStep with one end a saturated red (red at least
// kRedShare of R+G+B in linear light). A frame is a transition when cells
// covering flash.area (25 %) of the screen make one in the same direction,
// (more than), wherever they lie. More than flash.flashes (3) flashes (pairs of
// transitions) in any one second is a possible hazard.
inline constexpr double kFlashDark = 160;
inline constexpr double kRedShare = 0.8;
inline constexpr double kRedStep = 0.2;
inline constexpr int kGridSide = 4;
inline constexpr int kGridCells = kGridSide * kGridSide;

// Leader: from the first frame, still pictures (colour bars, a slate) and
// black, ending in black or holding bars, within leader.longest (60 s), then
// the programme. Bars are a still picture whose top row of cells holds at
// least three clearly coloured cells of different hues, repeated by the
// row under it (vertical stripes).
inline constexpr double kBarsChroma = 20;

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
QStringList arguments(const QString &video, const fileqc::Rules &rules = fileqc::Rules());

// What the reader needs besides FFmpeg's lines.
struct Context
{
    QString startTimecode;      // the findings' timecodes start here; empty: 00:00:00:00
    QString declaredFieldOrder; // "tt", "bb", "tb", "bt", "progressive" or empty
    double duration = -1;       // the declared length, seconds; negative: not known
    QString rate = QStringLiteral("25");
    fileqc::Rules rules;
    // The programme as given; when it is not, a leader the checks recognise
    // is left out the same way.
    fileqc::Programme programme;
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

    // Reads the grid's cells as FFmpeg writes them on standard output: for
    // each frame in order, its 4 x 4 Y', Cb and Cr planes, one byte a
    // sample. The bytes may be cut anywhere.
    void readGrid(const QByteArray &bytes);

    // The latest frame time read, seconds; negative before the first.
    double lastTime() const { return m_lastT; }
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

    // The leader at the head of the clip, when there is one.
    std::optional<fileqc::Leader> leader() const;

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
        // The share of the small picture beyond the allowance in Y', Cb and
        // Cr, 0-1; -1: not read.
        float beyond[3] = {-1, -1, -1};
        // The mean Y', Cb, Cr of each cell of the grid (8 bits); -1: not read.
        short grid[kGridCells][3];
        // idet's votes for the frame: 't', 'b', 'p', 'u'; 0: not read.
        char single = 0;
        char multi = 0;
        Frame() { std::fill(&grid[0][0], &grid[0][0] + kGridCells * 3, short(-1)); }
        bool gridRead() const;
    };

    void readMetadata(QStringView name, QStringView rest);
    // The frame's cells from the raw grid, once they have come.
    void takeGrid(long long frame, Frame &f) const;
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
    bool barsAt(const Frame &f) const;
    // The programme the findings are about: as given, else after a leader,
    // else the whole clip; `to` is always set.
    fileqc::Programme scope() const;
    bool inScope(double t) const;
    bool frozenAt(double t) const;

    // 22 lines a frame (a frame line and a value for each statistic) at
    // up to 120 frames a second, and the rest of FFmpeg's lines; frames at up
    // to 300 a second; black and frozen stretches of at least 0.1 s.
    static constexpr double kLinesPerSecond = 4000;
    static constexpr double kFramesPerSecond = 300;
    static constexpr double kStretchesPerSecond = 10;

    bool takeStretch(double start, double end);

    Context m_context;
    OutputBound m_bound;
    QMap<long long, Frame> m_frames;
    // The raw grid as read; frame n's cells are at n * kGridBytes.
    QByteArray m_grid;
    static constexpr int kGridBytes = kGridCells * 3;
    // Per metadata filter, the frame its next value belongs to.
    QMap<QString, long long> m_current;
    QList<Stretch> m_black;
    QList<Stretch> m_freeze;
    struct Votes
    {
        int tff = 0, bff = 0, progressive = 0, undetermined = 0;
    };
    Votes m_multi, m_single;
    mutable fileqc::Programme m_scope; // set while findings() runs
    bool m_idetRead = false;
    bool m_inputDone = false; // past FFmpeg's description of its input
    int m_bits = 8;
    bool m_noVideo = false;
    QString m_lastOther;
    double m_lastT = -1;
    double m_step = -1; // the smallest step between frame times seen
};

} // namespace videoqc
