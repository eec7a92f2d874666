// The picture checks: FFmpeg's output read line by line, and the whole run
// through the program's own job on clips generated with one known fault each.
#include "checks/video_qc.h"
#include "test_clips.h"
#include "tools/video_qc_run.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using fileqc::Finding;
using fileqc::List;

// Registers fileqc::List with Qt's meta-type system, so the data-driven tests can add it as a
// column and QFETCH it back out of a row.
Q_DECLARE_METATYPE(fileqc::List)

namespace {

// The lines FFmpeg prints for one frame of arguments(): the six level
// statistics and the four quarter means, each behind its filter's frame line.
// The lines one frame makes: the levels, the share of the picture beyond the
// allowance (`beyond` < 0: none printed), and the grid's cells, each
// quarter's Y' on its four cells.
QStringList frameLines(int n, double t, const QList<int> &levels, const QList<double> &quarters,
                       double beyond = -1)
{
    // The names of the six level statistics, in the order the `levels` argument is indexed, so
    // `levels` needs at least six entries: Y' min and max, then Cb, then Cr.
    static const char *const keys[6] = {"YMIN", "YMAX", "UMIN", "UMAX", "VMIN", "VMAX"};
    QStringList lines;
    // One frame line shared by every filter instance of this frame, with `n` written as both frame
    // and pts. For example, n = 3 and t = 0.12 give "frame:3 pts:3 pts_time:0.12".
    const QString head = QStringLiteral("frame:%1 pts:%1 pts_time:%2").arg(n).arg(t);
    for (int i = 0; i < 6; ++i) {
        // Each statistic comes from its own metadata instance named after its key, which prints
        // the frame line and then its value line, so this loop makes 12 lines.
        const QString prefix = QStringLiteral("[metadata@%1 @ 0x55d0c8a1b2c0] ").arg(keys[i]);
        lines << prefix + head
              << prefix + QStringLiteral("lavfi.signalstats.%1=%2").arg(keys[i]).arg(levels[i]);
    }
    // The default `beyond` of -1 leaves these lines out, which is what steadyFrames and most rows
    // use, and what kFrameLines counts on.
    if (beyond >= 0)
        for (int c = 0; c < 3; ++c) {
            // Instances A0 to A2 carry one mean per plane, built as 16 plus the range times
            // `beyond`: 219 for Y', 224 for Cb and Cr. With beyond = 0.2 that is 59.8 for Y' and
            // 60.8 for each chroma plane.
            const QString prefix = QStringLiteral("[metadata@A%1 @ 0x55d0c8a1d7c0] ").arg(c);
            lines << prefix + head
                  << prefix + QStringLiteral("lavfi.signalstats.%1AVG=%2")
                                  .arg(QLatin1Char("YUV"[c]))
                                  .arg(16 + (c == 0 ? 219 : 224) * beyond);
        }
    // The 16 cells run row by row over a 4 x 4 grid. Rows 0-1 map to quarters 0 and 1, and rows
    // 2-3 to quarters 2 and 3; columns 0-1 give the even quarter and columns 2-3 the odd one. Cell
    // 6 (row 1, column 2) gives 0 * 2 + 1 = 1, and cell 13 (row 3, column 1) gives 2 + 0 = 2, so
    // each quarter owns four cells.
    for (int cell = 0; cell < 16; ++cell) {
        const int quarter = (cell / 8) * 2 + (cell % 4) / 2;
        for (int c = 0; c < 3; ++c) {
            // The instance name is the cell number padded to two digits plus the plane letter,
            // e.g. "G06Y". Cb and Cr are fixed at 128, so only Y' varies across the grid.
            const QString prefix = QStringLiteral("[metadata@G%1%2 @ 0x55d0c8a1c7c0] ")
                                       .arg(cell, 2, 10, QLatin1Char('0'))
                                       .arg(QLatin1Char("YUV"[c]));
            // 16 cells times 3 planes times 2 lines is 96 lines. With the 12 level lines that
            // makes the 108 lines kFrameLines holds.
            lines << prefix + head
                  << prefix + QStringLiteral("lavfi.signalstats.%1AVG=%2")
                                  .arg(QLatin1Char("YUV"[c]))
                                  .arg(c == 0 ? quarters[quarter] : 128.0);
        }
    }
    return lines;
}

// The lines of one frame made by frameLines without the share beyond.
constexpr int kFrameLines = 12 + 16 * 6;

// `seconds` of 25 fps frames with the given levels and a steady mid grey.
QStringList steadyFrames(double seconds, const QList<int> &levels = {16, 235, 16, 240, 16, 240})
{
    // Frame n is stamped n / 25 s. For example, 5 s gives qRound(125) = 125 frames, the last
    // starting at 4.96 s.
    QStringList lines;
    for (int n = 0; n < qRound(seconds * 25); ++n)
        lines += frameLines(n, n / 25.0, levels, {120, 120, 120, 120});
    return lines;
}

// Joins the kinds in the order found, so a comparison checks order and count as well as names, and
// no findings gives the empty string.
QString kinds(const QList<Finding> &findings)
{
    QStringList k;
    for (const Finding &f : findings)
        k << f.kind;
    return k.join(',');
}

// Returns the first finding of that kind. The pointer points into `findings`, so it is only usable
// while that list lives unchanged; no match gives nullptr.
const Finding *findKind(const QList<Finding> &findings, const QString &kind)
{
    for (const Finding &f : findings)
        if (f.kind == kind)
            return &f;
    return nullptr;
}

// Feeds every line, in order, to a fresh LineReader built with `context`. The default argument is
// a value-initialised Context with no declared field order or duration.
QList<Finding> read(const QStringList &lines, const videoqc::Context &context = {})
{
    videoqc::LineReader reader(context);
    for (const QString &line : lines)
        reader.readLine(line);
    return reader.findings();
}

} // namespace

// The slots up to repeatsAreMerged feed made-up FFmpeg text straight into videoqc::LineReader.
// clips and the slots after it drive VideoQcRun against real files that FFmpeg makes in m_dir.
class TestVideoQc : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void lineReader_data();
    void lineReader();
    void bitDepthFromInput_data();
    void bitDepthFromInput();
    void progressEveryTenSeconds();
    void flashPreScreen_data();
    void flashPreScreen();
    void argumentsMapFirstVideoOnly();
    void outputPastTheClipIsRefused_data();
    void outputPastTheClipIsRefused();
    void rawGridPastTheClipIsRefused();
    void repeatsAreMerged_data();
    void repeatsAreMerged();

    void clips_data();
    void clips();
    void notRun_data();
    void notRun();
    void failedToStart();
    void stopMidRun();

private:
    // Runs the checks of `path` through VideoQcRun and waits for the end.
    fileqc::Result check(const QString &path, const QString &declared = QString(),
                         double duration = -1, const QString &ffmpeg = "ffmpeg");
    // Makes the clip `name` in m_dir from the FFmpeg arguments `args`, or returns an empty string
    // when making it fails.
    QString clip(const QString &name, const QStringList &args);

    // One temporary directory for the whole run. clip() skips files that already exist, so rows
    // that share a name, such as the three "clean.mov" rows, encode once.
    QTemporaryDir m_dir;
};

void TestVideoQc::initTestCase()
{
    // Every generated clip and scratch file goes under m_dir, so nothing after this can work
    // without it.
    QVERIFY(m_dir.isValid());
}

QString TestVideoQc::clip(const QString &name, const QStringList &args)
{
    const QString path = m_dir.filePath(name);
    // The output path is appended last, after the caller's arguments. On a failed encode the empty
    // return makes the caller's QFile::exists check fail instead of running on a missing file.
    if (!QFile::exists(path) && !testclips::ffmpeg(args + QStringList{path}))
        return QString();
    return path;
}

fileqc::Result TestVideoQc::check(const QString &path, const QString &declared, double duration,
                                  const QString &ffmpeg)
{
    VideoQcRun run;
    // The spy is attached before start() so that a quick finish cannot be missed.
    QSignalSpy finished(&run, &VideoQcRun::finished);
    VideoQcRun::Request r;
    r.ffmpeg = ffmpeg;
    r.video = path;
    r.duration = duration;
    r.declaredFieldOrder = declared;
    const QString command = run.start(r);
    // A command without "idet" means the run did not set up the picture checks; a
    // default-constructed Result comes back rather than waiting.
    if (!command.contains(QLatin1String("idet")))
        return {};
    // Waits up to two minutes. A timeout also yields a default-constructed Result, which the
    // callers' `ran` checks then catch.
    if (!finished.wait(120000))
        return {};
    return run.result();
}

void TestVideoQc::lineReader_data()
{
    // Each row gives the text lines, a declared field order, and the expected comma-joined kinds.
    // For the first finding it gives its list and its in and out times, with -1 where no time
    // range is expected; rows expecting nothing never read the last three columns.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("declared");
    QTest::addColumn<QString>("expectedKinds");
    QTest::addColumn<List>("firstList");
    QTest::addColumn<double>("firstIn");
    QTest::addColumn<double>("firstOut");

    const QString black = "[blackdetect @ 0x5598c5f0e8c0] ";
    const QString freeze = "[freezedetect @ 0x5598c5fd0540] ";
    const QString idet = "[Parsed_idet_2 @ 0x5598c5f12a40] ";
    // 125 steady frames, so every row built on it shows a 5 s clip whose last frame starts at 4.96
    // s.
    const QStringList five = steadyFrames(5);
    // Ten seconds of a slide show at one frame a second.
    QStringList slides;
    // Frame n is stamped n seconds, so each frame lasts a whole second; the two 1 fps freeze rows
    // depend on this.
    for (int n = 0; n < 10; ++n)
        slides += frameLines(n, n, {16, 235, 16, 240, 16, 240}, {120, 120, 120, 120});
    // clang-format off
    const QStringList tff = {idet + "Single frame detection: TFF:   110 BFF:     0 Progressive:     2 Undetermined:    13", idet + "Multi frame detection: TFF:   125 BFF:     0 Progressive:     0 Undetermined:     0"};
    // Each idet block is a single-frame summary followed by a multi-frame one, in the format
    // FFmpeg prints at the end.
    const QStringList bff = {idet + "Single frame detection: TFF:     0 BFF:    15 Progressive:     0 Undetermined:     0", idet + "Multi frame detection: TFF:     0 BFF:    15 Progressive:     0 Undetermined:     0"};
    const QStringList mixed = {idet + "Single frame detection: TFF:     9 BFF:    37 Progressive:     5 Undetermined:    74", idet + "Multi frame detection: TFF:    31 BFF:    40 Progressive:     5 Undetermined:    49"};
    // Sharp progressive test pictures: the multi-frame votes lean one way,
    // the frame-by-frame ones do not bear it out.
    const QStringList fooled = {idet + "Single frame detection: TFF:     4 BFF:     9 Progressive:     3 Undetermined:     9", idet + "Multi frame detection: TFF:     1 BFF:    10 Progressive:     5 Undetermined:     9"};
    const QStringList still = {idet + "Single frame detection: TFF:     8 BFF:     0 Progressive:   100 Undetermined:    17", idet + "Multi frame detection: TFF:    10 BFF:     0 Progressive:   100 Undetermined:    15"};
    // Only 9 votes in total; the "too few votes" row expects no finding despite tt being declared.
    const QStringList tooFew = {idet + "Single frame detection: TFF:     0 BFF:     9 Progressive:     0 Undetermined:     0", idet + "Multi frame detection: TFF:     0 BFF:     9 Progressive:     0 Undetermined:     0"};
    // clang-format on

    // clang-format off
    QTest::newRow("clean") << five + tff << "tt" << "" << List::Note << -1.0 << -1.0;
    // The same head stretch is Fatal at 2 s but only a Note at 0.6 s in the next row, so the
    // stretch's length decides the list.
    QTest::newRow("black head 2 s") << five + QStringList{black + "black_start:0 black_end:2 black_duration:2"} << "" << "black-head" << List::Fatal << 0.0 << 2.0;
    QTest::newRow("black head 0.6 s") << five + QStringList{black + "black_start:0 black_end:0.6 black_duration:0.6"} << "" << "black-head" << List::Note << 0.0 << 0.6;
    // A black stretch ending at the clip's end is a tail. Out must be 5.0, the end of the last
    // frame.
    QTest::newRow("black tail 1.2 s") << five + QStringList{black + "black_start:3.8 black_end:5 black_duration:1.2"} << "" << "black-tail" << List::Fatal << 3.8 << 5.0;
    // FFmpeg ends a black stretch that lasts to the end at the last frame's start.
    QTest::newRow("black tail ended at the last frame") << five + QStringList{black + "black_start:3.8 black_end:4.96 black_duration:1.16"} << "" << "black-tail" << List::Fatal << 3.8 << 5.0;
    // With black and freeze both running to the end, only black-tail is expected, starting at 3 s.
    QTest::newRow("black tail, frozen too") << five + QStringList{freeze + "lavfi.freezedetect.freeze_start: 3", black + "black_start:3 black_end:4.96 black_duration:1.96"} << "" << "black-tail" << List::Fatal << 3.0 << 5.0;
    QTest::newRow("black inside") << five + QStringList{black + "black_start:2 black_end:3.5 black_duration:1.5"} << "" << "black" << List::Note << 2.0 << 3.5;
    // 0.2 s of black mid-clip gives no finding at all.
    QTest::newRow("black too short") << five + QStringList{black + "black_start:2 black_end:2.2 black_duration:0.2"} << "" << "" << List::Note << -1.0 << -1.0;
    // A freeze that starts and never ends is expected to run to the clip's end, 5.0.
    QTest::newRow("freeze until the end") << five + QStringList{freeze + "lavfi.freezedetect.freeze_start: 4"} << "" << "freeze-tail" << List::Note << 4.0 << 5.0;
    QTest::newRow("freeze inside") << five + QStringList{freeze + "lavfi.freezedetect.freeze_start: 1", freeze + "lavfi.freezedetect.freeze_duration: 2", freeze + "lavfi.freezedetect.freeze_end: 3"} << "" << "freeze" << List::Note << 1.0 << 3.0;
    // At one frame a second, 3 to 4 s is a single frame and is expected to be ignored; the next
    // row's 3 to 6 s, three frames, is a freeze.
    QTest::newRow("a frame of a 1 fps clip is not a freeze") << slides + QStringList{freeze + "lavfi.freezedetect.freeze_start: 3", freeze + "lavfi.freezedetect.freeze_end: 4"} << "" << "" << List::Note << -1.0 << -1.0;
    QTest::newRow("a 1 fps clip held for three frames") << slides + QStringList{freeze + "lavfi.freezedetect.freeze_start: 3", freeze + "lavfi.freezedetect.freeze_end: 6"} << "" << "freeze" << List::Note << 3.0 << 6.0;
    // 0.6 s of frozen picture is reported and 0.4 s in the next row is not, so the minimum lies
    // between the two.
    QTest::newRow("freeze of 0.6 s") << five + QStringList{freeze + "lavfi.freezedetect.freeze_start: 1", freeze + "lavfi.freezedetect.freeze_end: 1.6"} << "" << "freeze" << List::Note << 1.0 << 1.6;
    QTest::newRow("freeze of 0.4 s") << five + QStringList{freeze + "lavfi.freezedetect.freeze_start: 1", freeze + "lavfi.freezedetect.freeze_end: 1.4"} << "" << "" << List::Note << -1.0 << -1.0;
    // A freeze that lies over a black head is not reported as a second finding.
    QTest::newRow("black is not also frozen") << five + QStringList{freeze + "lavfi.freezedetect.freeze_start: 0", black + "black_start:0 black_end:2 black_duration:2", freeze + "lavfi.freezedetect.freeze_end: 2"} << "" << "black-head" << List::Fatal << 0.0 << 2.0;
    // Content voting bottom first while declared tt is Fatal. Top-first content declared bb, tb or
    // progressive is only Medium.
    QTest::newRow("bff content") << five + bff << "tt" << "field-order" << List::Fatal << -1.0 << -1.0;
    QTest::newRow("tff declared bb") << five + tff << "bb" << "field-order" << List::Medium << -1.0 << -1.0;
    QTest::newRow("tff declared tb") << five + tff << "tb" << "field-order" << List::Medium << -1.0 << -1.0;
    // Top-first content declared "bt" passes, while "tb" in the row above does not.
    QTest::newRow("tff declared bt") << five + tff << "bt" << "" << List::Note << -1.0 << -1.0;
    QTest::newRow("tff declared progressive") << five + tff << "progressive" << "field-order" << List::Medium << -1.0 << -1.0;
    QTest::newRow("tff declared nothing") << five + tff << "" << "" << List::Note << -1.0 << -1.0;
    QTest::newRow("idet undecided") << five + mixed << "tt" << "" << List::Note << -1.0 << -1.0;
    QTest::newRow("mostly still") << five + still << "progressive" << "" << List::Note << -1.0 << -1.0;
    QTest::newRow("progressive that fools the multi-frame votes") << five + fooled << "progressive" << "" << List::Note << -1.0 << -1.0;
    QTest::newRow("too few votes") << five + tooFew << "tt" << "" << List::Note << -1.0 << -1.0;
    // The bff summary then the tff one: only the last summary is weighed, so declared tt matches
    // and nothing is found.
    QTest::newRow("the last idet summary counts") << five + bff + tff << "tt" << "" << List::Note << -1.0 << -1.0;
    // YMAX 255 in every frame gives one Fatal finding spanning the whole clip, 0 to 5 s.
    QTest::newRow("super-white in every frame") << steadyFrames(5, {16, 255, 16, 240, 16, 240}) << "" << "levels" << List::Fatal << 0.0 << 5.0;
    // Every level sits at these values with no finding, so they are within the allowance.
    QTest::newRow("sub-black at the allowance") << steadyFrames(5, {5, 246, 5, 251, 5, 251}) << "" << "" << List::Note << -1.0 << -1.0;
    // YMAX 254 with a beyond share of 0.005 passes; the next row's share of 0.2 is Fatal, so the
    // share and not the peak decides.
    QTest::newRow("a small super-white area is tolerated") << [] { QStringList l; for (int n = 0; n < 125; ++n) l += frameLines(n, n / 25.0, {16, 254, 16, 240, 16, 240}, {120, 120, 120, 120}, 0.005); return l; }() << "" << "" << List::Note << -1.0 << -1.0;
    QTest::newRow("a large super-white area is not") << [] { QStringList l; for (int n = 0; n < 125; ++n) l += frameLines(n, n / 25.0, {16, 254, 16, 240, 16, 240}, {120, 120, 120, 120}, 0.2); return l; }() << "" << "levels" << List::Fatal << 0.0 << 5.0;
    QTest::newRow("chroma beyond") << steadyFrames(5, {16, 235, 16, 252, 16, 240}) << "" << "levels" << List::Fatal << 0.0 << 5.0;
    // Frames 0-99, then frame 100 at 4.0 s with YMIN 4, then frames 101-199 taken from an 8 s run
    // by skipping its first 101 frames of kFrameLines lines each. One bad frame in 200 is a Note
    // spanning 4.0 to 4.04, one 25 fps frame.
    QTest::newRow("one frame in 200 beyond") << steadyFrames(4) + frameLines(100, 4.0, {4, 235, 16, 240, 16, 240}, {120, 120, 120, 120}) + QStringList(steadyFrames(8).mid(101 * kFrameLines)) << "" << "levels" << List::Note << 4.0 << 4.04;
    // Unparsable numbers, out-of-range values, a stretch that ends before it starts, and bracket
    // noise must all be read without any finding.
    QTest::newRow("garbage") << QStringList{"[metadata@YMIN @ 0x1] frame:x pts_time:nan", "[metadata@YMAX @ 0x1] lavfi.signalstats.YMAX=999999", "[blackdetect @ 0x1] black_start:5 black_end:1", "[] ]][[", "lavfi.signalstats.YMIN=3"} << "" << "" << List::Note << -1.0 << -1.0;
    // clang-format on
}

void TestVideoQc::lineReader()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, declared);
    QFETCH(QString, expectedKinds);
    videoqc::Context context;
    context.declaredFieldOrder = declared;
    const QList<Finding> findings = read(lines, context);
    QCOMPARE(kinds(findings), expectedKinds);
    // Rows expecting no findings stop here; their list and time columns hold placeholders.
    if (findings.isEmpty())
        return;
    QFETCH(List, firstList);
    QFETCH(double, firstIn);
    QFETCH(double, firstOut);
    const Finding &f = findings.first();
    // Every finding of these checks is expected in the Video group.
    QCOMPARE(f.group, fileqc::Group::Video);
    QCOMPARE(f.list, firstList);
    // The 0.02 s tolerance is half a frame at 25 fps.
    QVERIFY2(qAbs(f.in - firstIn) < 0.02, qPrintable(QString::number(f.in)));
    QVERIFY2(qAbs(f.out - firstOut) < 0.02, qPrintable(QString::number(f.out)));
    QVERIFY(!f.message.isEmpty());
}

void TestVideoQc::bitDepthFromInput_data()
{
    // Each row gives one Video stream line from FFmpeg's Input section, the bit depth expected
    // from it, the YMAX every frame reports, and whether a levels finding is expected.
    QTest::addColumn<QString>("stream");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("ymax");
    QTest::addColumn<bool>("beyond");

    // clang-format off
    QTest::newRow("8-bit 4:2:2") << "  Stream #0:0: Video: mpeg2video (4:2:2), yuv422p(tv, top first), 1920x1080 [SAR 1:1 DAR 16:9], 50000 kb/s, 25 fps, 25 tbr, 25 tbn" << 8 << 250 << true;
    QTest::newRow("10-bit in range") << "  Stream #0:0: Video: prores (HQ) (apch / 0x68637061), yuv422p10le(tv, bt709, progressive), 1920x1080, 25 fps" << 10 << 940 << false;
    QTest::newRow("10-bit beyond") << "  Stream #0:0[0x1](und): Video: ffv1 (FFV1 / 0x31564646), yuv422p10le, 320x180, 25 fps" << 10 << 990 << true;
    QTest::newRow("12-bit") << "  Stream #0:0: Video: hevc (Main 12), yuv420p12le(tv), 320x180" << 12 << 3900 << false;
    QTest::newRow("8-bit with audio first") << "  Stream #0:1: Video: h264 (High) (avc1 / 0x31637661), yuv420p(progressive), 320x240" << 8 << 235 << false;
    // clang-format on
}

void TestVideoQc::bitDepthFromInput()
{
    QFETCH(QString, stream);
    QFETCH(int, bits);
    QFETCH(int, ymax);
    QFETCH(bool, beyond);
    // The black level for the depth: 16 at 8 bits, 64 at 10, and 64 << 2 = 256 at 12. All minima
    // and chroma maxima are set to it, so only YMAX can trip the levels check.
    const int lo = bits == 8 ? 16 : 64 << (bits - 10);
    // An audio stream comes first and an Output section follows with its own yuv444p video stream.
    // The expected depth shows that the reader takes it from the video stream under Input.
    const QStringList lines = QStringList{"Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'a.mov':",
                                          "  Stream #0:0: Audio: pcm_s24le, 48000 Hz, stereo",
                                          stream, "Output #0, null, to 'pipe:':",
                                          "  Stream #0:0: Video: wrapped_avframe, yuv444p, 2x2"} +
                              steadyFrames(2, {lo, ymax, lo, lo, lo, lo});
    videoqc::LineReader reader;
    for (const QString &line : lines)
        reader.readLine(line);
    QCOMPARE(reader.bitDepth(), bits);
    QCOMPARE(findKind(reader.findings(), "levels") != nullptr, beyond);
}

void TestVideoQc::progressEveryTenSeconds()
{
    videoqc::LineReader reader;
    QStringList texts;
    for (const QString &line : steadyFrames(25))
        if (const auto text = reader.readLine(line))
            texts << *text;
    QCOMPARE(texts,
             (QStringList{"Checking picture at: 00:00:10:00", "Checking picture at: 00:00:20:00"}));
    // 25 s at 25 fps is 625 frames.
    QCOMPARE(reader.frames(), 625);
    // The last frame starts at 24.96 s, so the expected 25.0 counts that frame's own 0.04 s.
    QVERIFY(qAbs(reader.decodedSeconds() - 25.0) < 1e-6);
}

void TestVideoQc::flashPreScreen_data()
{
    // Y' of the four quarters per frame, as a pattern repeated over 3 s.
    QTest::addColumn<QList<QList<double>>>("pattern");
    // Each row gives a cycle of per-frame quarter Y' values, and whether a flash finding is
    // expected.
    QTest::addColumn<bool>("hazard");

    const QList<double> white{235, 235, 235, 235}, black{16, 16, 16, 16}, grey{120, 120, 120, 120};
    // clang-format off
    QTest::newRow("full screen 12.5 Hz") << QList<QList<double>>{white, black} << true;
    QTest::newRow("half screen 12.5 Hz") << QList<QList<double>>{{235, 235, 16, 16}, black} << true;
    // Flashing one quarter is not reported, while the half screen in the row above is.
    QTest::newRow("one quarter 12.5 Hz") << QList<QList<double>>{{235, 16, 16, 16}, black} << false;
    // Four frames each way is an 8-frame cycle, 25 / 8 = 3.125 Hz, and is reported. The next row's
    // 10-frame cycle, 2.5 Hz, is not.
    QTest::newRow("3.125 Hz is too fast") << QList<QList<double>>{white, white, white, white, black, black, black, black} << true;
    QTest::newRow("2.5 Hz is allowed") << QList<QList<double>>{white, white, white, white, white, black, black, black, black, black} << false;
    // Each quarter flashes in turn, so the picture as a whole never changes by more than one
    // quarter at a time.
    QTest::newRow("quarters out of step") << QList<QList<double>>{{235, 16, 16, 16}, {16, 235, 16, 16}, {16, 16, 235, 16}, {16, 16, 16, 235}} << false;
    // Swings between 235 and 225, and in the next row between 120 and 125, are not reported.
    QTest::newRow("bright flicker above 160 cd/m²") << QList<QList<double>>{{235, 235, 235, 235}, {225, 225, 225, 225}} << false;
    QTest::newRow("small steps") << QList<QList<double>>{grey, {125, 125, 125, 125}} << false;
    // clang-format on
}

void TestVideoQc::flashPreScreen()
{
    QFETCH(QList<QList<double>>, pattern);
    QFETCH(bool, hazard);
    QStringList lines;
    // 75 frames, 3 s at 25 fps, repeating the pattern with n % pattern.size().
    for (int n = 0; n < 75; ++n)
        lines += frameLines(n, n / 25.0, {16, 235, 16, 240, 16, 240}, pattern[n % pattern.size()]);
    const QList<Finding> findings = read(lines);
    const Finding *flash = findKind(findings, "flash");
    QCOMPARE(flash != nullptr, hazard);

    // The grid as FFmpeg writes it raw (each frame's Y', Cb and Cr planes of
    // 4 x 4 cells), cut anywhere and arriving before or after the frame's
    // lines, finds the same.
    QByteArray raw;
    // Each frame's raw grid is 16 Y' bytes in the cell-to-quarter order frameLines uses, then 32
    // bytes of 128 for the Cb and Cr planes: 48 bytes per frame.
    for (int n = 0; n < 75; ++n) {
        const QList<double> &q = pattern[n % pattern.size()];
        for (int cell = 0; cell < 16; ++cell)
            raw += char(qRound(q[(cell / 8) * 2 + (cell % 4) / 2]));
        raw += QByteArray(32, char(128));
    }
    videoqc::LineReader reader;
    // The negative lookahead drops the G lines, so the quarter values reach this reader only
    // through readGrid.
    const QStringList textOnly = lines.filter(QRegularExpression("^(?!\\[metadata@G)"));
    // textOnly has 75 * 12 = 900 lines. Every third line passes a 7-byte slice, 300 slices or 2100
    // bytes, and the remaining 1500 of the 3600 go after the last line. Since 7 does not divide
    // 48, slices break frames at varying points.
    for (int i = 0, at = 0; i < textOnly.size(); ++i) {
        reader.readLine(textOnly[i]);
        if (i % 3 == 0 && at < raw.size()) {
            reader.readGrid(raw.mid(at, 7));
            at += 7;
        }
        if (i == textOnly.size() - 1)
            reader.readGrid(raw.mid(at));
    }
    QList<Finding> fromRaw = reader.findings();
    // The raw-grid path must give the same kinds, times and messages as the text path.
    QCOMPARE(kinds(fromRaw), kinds(findings));
    for (int i = 0; i < findings.size(); ++i) {
        QCOMPARE(fromRaw[i].in, findings[i].in);
        QCOMPARE(fromRaw[i].out, findings[i].out);
        QCOMPARE(fromRaw[i].message, findings[i].message);
    }
    // A reported flash is Fatal, says it is only a pre-screen, and spans nearly all 3 s: in before
    // 0.2 s and out after 2.8 s.
    if (flash) {
        QCOMPARE(flash->list, List::Fatal);
        QVERIFY(flash->message.contains("pre-screen, not a certificate"));
        QVERIFY(flash->in < 0.2);
        QVERIFY(flash->out > 2.8);
    }
}

void TestVideoQc::argumentsMapFirstVideoOnly()
{
    // The path with a space must stay a single argument right after -i.
    const QStringList args = videoqc::arguments("/spots/a b.mxf");
    QCOMPARE(args.at(args.indexOf("-i") + 1), QString("/spots/a b.mxf"));
    const QString graph = args.at(args.indexOf("-filter_complex") + 1);
    // The graph reads only the first video stream; a second "[0:" would mean another input pad of
    // the file.
    QVERIFY(graph.startsWith("[0:v:0]"));
    QCOMPARE(graph.count("[0:"), 1); // nothing else of the file, no audio
    // The statistics to the null output, the grid raw to standard output
    // with every frame as it comes.
    QCOMPARE(args.mid(args.indexOf("[out]") - 1, 5),
             (QStringList{"-map", "[out]", "-f", "null", "-"}));
    // The raw grid output must be the last seven arguments. It goes to standard output with
    // passthrough timing, so every frame reaches readGrid.
    QCOMPARE(args.mid(args.size() - 7), (QStringList{"-map", "[grid]", "-fps_mode", "passthrough",
                                                     "-f", "rawvideo", "pipe:1"}));
}

void TestVideoQc::outputPastTheClipIsRefused_data()
{
    // Each row gives lines that overrun a 5 s clip, and a substring of the reason the reader must
    // give for refusing them.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("reason");

    const QList<int> grey{16, 235, 16, 240, 16, 240};
    // Frames continue to 1999, last stamped 79.96 s, yet the reason names 15.52 s, so reading is
    // expected to stop well before the input runs out.
    QStringList pastTheEnd = steadyFrames(5);
    for (int n = 125; n < 2000; ++n)
        pastTheEnd += frameLines(n, n / 25.0, grey, {120, 120, 120, 120});
    // Frame numbers without end, all inside the clip's length.
    QStringList numbers;
    // 6000 frame numbers, all at 1 s and so inside the clip, overrun the frame bound rather than
    // the time bound.
    for (int n = 0; n < 6000; ++n)
        numbers << QStringLiteral("[metadata@YMIN @ 0x1] frame:%1 pts:%1 pts_time:1").arg(n);
    // Statistics under names the graph never asks for, each new.
    QStringList names;
    // 100000 lines, each from a new instance name, trip the line bound of 72100.
    for (int i = 0; i < 100000; ++i)
        names << QStringLiteral("[metadata@X%1 @ 0x1] frame:0 pts:0 pts_time:1").arg(i);
    QStringList stretches;
    // 400 copies of the same stretch trip the bound of 255 stretches, duplicates included.
    for (int i = 0; i < 400; ++i)
        stretches << QStringLiteral(
            "[blackdetect @ 0x1] black_start:1 black_end:2 black_duration:1");
    // clang-format off
    QTest::newRow("frames past the end") << pastTheEnd << "FFmpeg's output went on past the clip's end (15.52 s of a 5 s clip)";
    QTest::newRow("frame numbers without end") << numbers << "more than 4750 picture frames";
    QTest::newRow("metadata under unknown names") << names << "more than 72100 lines";
    QTest::newRow("black stretches without end") << stretches << "more than 255 black and frozen stretches";
    // clang-format on
}

void TestVideoQc::rawGridPastTheClipIsRefused()
{
    // A grid of more frames than a 5 s clip can hold, raw, in chunks.
    videoqc::Context context;
    // The same 5 s length as the text rows, so the same 4750-frame bound applies to raw bytes.
    context.duration = 5;
    videoqc::LineReader reader(context);
    for (int i = 0; i < 100 && !reader.refused(); ++i)
        reader.readGrid(QByteArray(48 * 100, char(16)));
    QVERIFY(reader.refused());
    QVERIFY2(reader.refused()->contains("more than 4750 picture frames"),
             qPrintable(*reader.refused()));
}

void TestVideoQc::outputPastTheClipIsRefused()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, reason);
    videoqc::Context context;
    context.duration = 5;
    videoqc::LineReader reader(context);
    for (const QString &line : lines)
        reader.readLine(line);
    QVERIFY(reader.refused());
    QVERIFY2(reader.refused()->contains(reason), qPrintable(*reader.refused()));
    // Nothing past the bound was kept.
    QVERIFY(reader.frames() <= 4750);
    QVERIFY(reader.decodedSeconds() <= 15.6);
}

void TestVideoQc::repeatsAreMerged_data()
{
    // Each row gives the number of 2 s freezes, their spacing, the findings expected, the ranges
    // in the merged one, and the start of the first message.
    QTest::addColumn<int>("freezes");
    QTest::addColumn<double>("every"); // seconds from one freeze's start to the next
    QTest::addColumn<int>("findings");
    QTest::addColumn<int>("ranges");
    QTest::addColumn<QString>("message");

    // clang-format off
    QTest::newRow("two stay apart") << 2 << 10.0 << 2 << 0 << "Frozen picture inside the programme: 2.00 s (00:00:10:00 to 00:00:12:00)";
    QTest::newRow("three are one") << 3 << 10.0 << 1 << 3 << "Frozen picture inside the programme: 3 times, 6.00 s in all, from 00:00:10:00 to 00:00:32:00 (00:00:10:00-00:00:12:00, 00:00:20:00-00:00:22:00, 00:00:30:00-00:00:32:00). A still card";
    // Every 2 s with 2 s each, the stretches touch (2-4, 4-6, 6-8) and join into one range, so the
    // message says "once".
    QTest::newRow("touching stretches are one") << 3 << 2.0 << 1 << 1 << "Frozen picture inside the programme: once, 6.00 s in all, from 00:00:02:00 to 00:00:08:00 (00:00:02:00-00:00:08:00).";
    // The message names five ranges and "and 55 more", while the finding's ranges still hold all
    // 60.
    QTest::newRow("sixty are one, five named") << 60 << 10.0 << 1 << 60 << "Frozen picture inside the programme: 60 times, 2 min 0 s in all, from 00:00:10:00 to 00:10:02:00 (00:00:10:00-00:00:12:00, 00:00:20:00-00:00:22:00, 00:00:30:00-00:00:32:00, 00:00:40:00-00:00:42:00, 00:00:50:00-00:00:52:00 and 55 more).";
    // clang-format on
}

void TestVideoQc::repeatsAreMerged()
{
    QFETCH(int, freezes);
    QFETCH(double, every);
    QFETCH(int, findings);
    QFETCH(int, ranges);
    QFETCH(QString, message);
    // A still picture that comes and goes every ten seconds of a long clip.
    const QString freeze = "[freezedetect @ 0x5598c5fd0540] lavfi.freezedetect.";
    QStringList lines;
    // Freeze i starts at i * every and ends 2 s later, with the duration line in between.
    for (int i = 1; i <= freezes; ++i)
        lines << freeze + QStringLiteral("freeze_start: %1").arg(i * every)
              << freeze + QStringLiteral("freeze_duration: 2")
              << freeze + QStringLiteral("freeze_end: %1").arg(i * every + 2);
    videoqc::Context context;
    // 700 s keeps even the sixtieth freeze, 600 to 602 s, inside the clip and off its tail.
    context.duration = 700;
    const QList<Finding> found = read(lines, context);
    QCOMPARE(found.size(), findings);
    // Only the start of the message is compared, so trailing text such as "A still card" may
    // follow.
    QVERIFY2(found.first().message.startsWith(message), qPrintable(found.first().message));
    for (const Finding &f : found)
        QCOMPARE(f.kind, QString("freeze"));
    if (findings > 1)
        return;
    const Finding &f = found.first();
    QCOMPARE(f.ranges.size(), ranges);
    // The merged finding runs from the first start to the last end. Its value is expected to be
    // 2.0 in every row, the length of each stretch, even where touching stretches form one 6 s
    // range.
    QCOMPARE(f.in, every);
    QCOMPARE(f.out, freezes * every + 2);
    QCOMPARE(f.ranges.last().out, freezes * every + 2);
    QCOMPARE(f.value, 2.0);
}

void TestVideoQc::clips_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("declared");
    // The kinds, and for the first: its list and its timecodes in and out.
    QTest::addColumn<QString>("expectedKinds");
    QTest::addColumn<List>("firstList");
    QTest::addColumn<double>("firstIn");
    QTest::addColumn<double>("firstOut");

    // Small 25 fps clips keep the encodes quick. sd50 is the 50 fps source that the interlace
    // filter turns into 25 fps of fields.
    const QString small = "testsrc2=size=320x180:rate=25";
    // testsrc draws in RGB, which FFmpeg brings into 16-235 and 16-240.
    const QString sd50 = "testsrc=size=720x576:rate=50";
    const QStringList mpeg2 = {"-c:v", "mpeg2video", "-q:v", "2"};
    // Interlaced MPEG-2 coding with "-top 1", marking the stream top field first.
    const QStringList interlaced = {"-c:v",   "mpeg2video",  "-b:v", "8M",
                                    "-flags", "+ildct+ilme", "-top", "1"};
    // A moving test pattern inside 16-235, top field first as delivered.
    const QStringList clean = QStringList{"-f", "lavfi", "-i",  sd50,
                                          "-t", "4",     "-vf", "interlace=scan=tff,setfield=tff"} +
                              interlaced;
    // A box of Y' 255 in the middle, in every frame or in one frame only.
    const QString whiteBox = "geq=lum='if(between(X\\,120\\,200)*between(Y\\,60\\,120)%1\\,255\\,"
                             "lum(X\\,Y))':cb='cb(X\\,Y)':cr='cr(X\\,Y)'";

    // clang-format off
    QTest::newRow("clean interlaced") << "clean.mov" << clean << "tt" << "" << List::Note << -1.0 << -1.0;
    // The same clean clip, declared bottom first or progressive, is expected to give a Medium
    // field-order finding.
    QTest::newRow("clean, declared bottom first") << "clean.mov" << clean << "bb" << "field-order" << List::Medium << -1.0 << -1.0;
    QTest::newRow("clean, declared progressive") << "clean.mov" << clean << "progressive" << "field-order" << List::Medium << -1.0 << -1.0;
    QTest::newRow("2 s black at the head") << "black_head.mov" << QStringList{"-f", "lavfi", "-i", small, "-t", "5", "-vf", "drawbox=enable='lt(t,2)':x=0:y=0:w=iw:h=ih:color=black:t=fill"} + mpeg2 << "" << "black-head" << List::Fatal << 0.0 << 2.0;
    QTest::newRow("2 s black at the tail") << "black_tail2.mov" << QStringList{"-f", "lavfi", "-i", small, "-t", "6", "-vf", "drawbox=enable='gte(t,4)':x=0:y=0:w=iw:h=ih:color=black:t=fill"} + mpeg2 << "" << "black-tail" << List::Fatal << 4.0 << 6.0;
    QTest::newRow("1 s black at the tail") << "black_tail1.mov" << QStringList{"-f", "lavfi", "-i", small, "-t", "5", "-vf", "drawbox=enable='gte(t,4)':x=0:y=0:w=iw:h=ih:color=black:t=fill"} + mpeg2 << "" << "black-tail" << List::Fatal << 4.0 << 5.0;
    // A 4 s source padded by cloning its last frame for 1 s, giving a frozen last second.
    QTest::newRow("frozen last second") << "frozen_tail.mov" << QStringList{"-f", "lavfi", "-i", small + ":duration=4", "-vf", "tpad=stop_mode=clone:stop_duration=1"} + mpeg2 << "" << "freeze-tail" << List::Note << 4.0 << 5.0;
    // Fields woven bottom first but flagged top first: the content contradicts the declared tt, so
    // Fatal.
    QTest::newRow("bottom first flagged top first") << "bff.mov" << QStringList{"-f", "lavfi", "-i", sd50, "-t", "3", "-vf", "interlace=scan=bff,setfield=tff"} + interlaced << "tt" << "field-order" << List::Fatal << -1.0 << -1.0;
    QTest::newRow("super-white box") << "white_box.mov" << QStringList{"-f", "lavfi", "-i", small, "-t", "3", "-vf", whiteBox.arg("")} + mpeg2 << "" << "levels" << List::Fatal << 0.0 << 3.0;
    // 8 s at 25 fps is 200 frames; frame 100 starts at 4.0 s, and one frame ends at 4.04.
    QTest::newRow("super-white in one frame of 200") << "white_frame.mov" << QStringList{"-f", "lavfi", "-i", small, "-t", "8", "-vf", whiteBox.arg("*eq(N\\,100)")} + mpeg2 << "" << "levels" << List::Note << 4.0 << 4.04;
    QTest::newRow("10-bit in range") << "ten_bit.mkv" << QStringList{"-f", "lavfi", "-i", "testsrc=size=320x180:rate=25", "-t", "2", "-pix_fmt", "yuv422p10le", "-c:v", "ffv1"} << "" << "" << List::Note << -1.0 << -1.0;
    // A full-range JPEG-style picture is expected to give no levels finding.
    QTest::newRow("full-range picture, white at 255") << "full_range.mov" << QStringList{"-f", "lavfi", "-i", "testsrc=size=320x180:rate=25", "-t", "2", "-vf", "format=yuvj422p", "-c:v", "mjpeg", "-q:v", "2"} << "" << "" << List::Note << -1.0 << -1.0;
    // Black from 1 s to 2.99 s, with white over it for the first 0.05 s of every 0.1 s, makes ten
    // flashes a second.
    QTest::newRow("10 Hz black and white flash") << "flash.mov" << QStringList{"-f", "lavfi", "-i", small, "-t", "4", "-vf", "drawbox=enable='between(t,1,2.99)':x=0:y=0:w=iw:h=ih:color=black:t=fill,drawbox=enable='between(t,1,2.99)*lt(mod(t,0.1),0.05)':x=0:y=0:w=iw:h=ih:color=white:t=fill"} + mpeg2 << "" << "flash" << List::Fatal << 1.0 << 3.0;
    // clang-format on
}

void TestVideoQc::clips()
{
    QFETCH(QString, name);
    QFETCH(QStringList, args);
    QFETCH(QString, declared);
    QFETCH(QString, expectedKinds);
    // Clips are made on first use and reused by later rows of the same name.
    const QString path = clip(name, args);
    QVERIFY(QFile::exists(path));
    const fileqc::Result result = check(path, declared);
    // A run that did not happen fails here, printing its reason.
    QVERIFY2(result.ran, qPrintable(result.notRun));
    QStringList messages;
    for (const Finding &f : result.findings)
        messages << f.message;
    // All messages are printed on a mismatch, so the failure shows what was found.
    QVERIFY2(kinds(result.findings) == expectedKinds, qPrintable(messages.join('\n')));
    if (result.findings.isEmpty())
        return;
    QFETCH(List, firstList);
    QFETCH(double, firstIn);
    QFETCH(double, firstOut);
    const Finding &f = result.findings.first();
    QCOMPARE(f.list, firstList);
    // Within a frame or two of where the fault was put.
    QVERIFY2(qAbs(f.in - firstIn) <= 0.081, qPrintable(f.message));
    QVERIFY2(qAbs(f.out - firstOut) <= 0.081, qPrintable(f.message));
    // Rows without a time range carry -1 and have no timecode to look for.
    if (firstIn >= 0) {
        // The message carries the timecodes, from 00:00:00:00.
        const QString in = fileqc::timecodeAt(f.in, QString(), "25");
        QVERIFY2(f.message.contains(in), qPrintable(f.message));
    }
}

void TestVideoQc::notRun_data()
{
    // Each row gives the kind of broken input to make, and a substring the reason must contain.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no video") << "audio"
                              << "no video stream";
    QTest::newRow("garbage bytes") << "garbage"
                                   << "exit code";
    QTest::newRow("cut before its index") << "cut_mov"
                                          << "exit code";
    QTest::newRow("garbled picture data") << "garbled"
                                          << "damaged";
    QTest::newRow("cut stream") << "cut_ts"
                                << "truncated";
}

void TestVideoQc::notRun()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QString path;
    double duration = -1;
    // A file with no video stream at all.
    if (kind == "audio") {
        path = testclips::path(testclips::Clip::AudioOnlyWav);
    } else if (kind == "garbage") {
        path = m_dir.filePath("garbage.mxf");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 200000 bytes of one repeated value, with no container structure.
        f.write(QByteArray(200000, '\x5a'));
    } else {
        const bool ts = kind == "cut_ts";
        // A 6 s MPEG-2 source in MOV or MPEG-TS, made once per container and left whole for the
        // later rows.
        const QString whole = clip(ts ? "whole.ts" : "whole.mov",
                                   {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-t", "6",
                                    "-c:v", "mpeg2video"});
        QFile in(whole);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray bytes = in.readAll();
        if (kind == "garbled") {
            // Keep the container, scramble the coded pictures: every byte of
            // the media data after the first kilobyte.
            const int mdat = bytes.indexOf("mdat");
            QVERIFY(mdat > 0);
            // Zeroes every byte from 1 KiB after "mdat" up to the next "moov", keeping the
            // container's boxes but blanking the coded pictures.
            for (int i = mdat + 1024; i < bytes.indexOf("moov", mdat); ++i)
                bytes[i] = char(0);
        } else {
            // Cutting the file to half its size loses the second half of the pictures.
            bytes.truncate(bytes.size() / 2);
        }
        // The whole clip's 6 s is passed as the expected length, longer than what the damaged copy
        // still holds.
        duration = 6;
        path = m_dir.filePath(kind + (ts ? ".ts" : ".mov"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    const fileqc::Result result = check(path, QString(), duration);
    // A refused run has no findings, and its reason carries the fixed prefix plus the cause.
    QVERIFY(!result.ran);
    QVERIFY(result.findings.isEmpty());
    QVERIFY2(result.notRun.startsWith("the picture could not be checked: "),
             qPrintable(result.notRun));
    QVERIFY2(result.notRun.contains(reason), qPrintable(result.notRun));
}

void TestVideoQc::failedToStart()
{
    VideoQcRun run;
    QSignalSpy failed(&run, &VideoQcRun::failedToStart);
    QSignalSpy finished(&run, &VideoQcRun::finished);
    VideoQcRun::Request r;
    // An executable path inside m_dir that is never created, so the process cannot start.
    r.ffmpeg = m_dir.filePath("no-such-ffmpeg");
    r.video = testclips::path(testclips::Clip::NoAudioMov);
    run.start(r);
    // A failed start reports through failedToStart, leaves a not-run result with the same prefix
    // as notRun, and never emits finished.
    QVERIFY(failed.wait(10000));
    QVERIFY(!run.result().ran);
    QVERIFY(run.result().notRun.startsWith("the picture could not be checked: "));
    QCOMPARE(finished.count(), 0);
}

void TestVideoQc::stopMidRun()
{
    // Held by a unique_ptr, so the run object lives until the end of this function and beyond
    // stop().
    auto run = std::make_unique<VideoQcRun>();
    QSignalSpy progress(run.get(), &VideoQcRun::progress);
    QSignalSpy finished(run.get(), &VideoQcRun::finished);
    VideoQcRun::Request r;
    r.ffmpeg = "ffmpeg";
    r.video = testclips::path(testclips::Clip::LongMov);
    run->start(r);
    // The first progress report is expected at the 10 s mark.
    QVERIFY(progress.wait(60000));
    QCOMPARE(progress.first().at(0).toString(), QString("Checking picture at: 00:00:10:00"));
    // How far it has come, for the progress bars: past the mark it told.
    QVERIFY2(run->position() >= 10.0 && run->position() < 60.0,
             qPrintable(QString::number(run->position())));
    QVERIFY(run->running());
    // stop() takes effect at once: running() is false on return and the outcome is Stopped.
    run->stop();
    QVERIFY(!run->running());
    QCOMPARE(run->outcome(), ToolRun::Outcome::Stopped);
    // After stop, no further progress or finished signals arrive, even over three seconds of
    // running the event loop.
    const int seen = progress.count();
    // Whatever FFmpeg still printed never arrives.
    QVERIFY(!finished.wait(3000));
    QCOMPARE(progress.count(), seen);
    QCOMPARE(finished.count(), 0);
}

// Runs the tests with a QCoreApplication, so the signal waits have an event loop without a GUI.
QTEST_GUILESS_MAIN(TestVideoQc)
#include "test_video_qc.moc"
