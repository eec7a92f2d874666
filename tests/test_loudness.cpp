/*
 * Tests the loudness measurement path from track choice to verdict. scanTracks turns a track list
 * and a 17-entry patchlist into picked channels. analyzeGraph and analyzeArguments build FFmpeg's
 * filter graph and command line from those picks. LineSplitter cuts raw output bytes into lines,
 * and MeterReader parses them into samples, a summary, progress texts and a measured-or-problem
 * verdict. Captured meter runs are fed in whole and in random chunks; MeasureRun is driven with
 * shell scripts written under the name ffmpeg, and the real-FFmpeg tests skip when no ffmpeg is
 * found.
 */
#include "clip/probe_reader.h"
#include "loudness/ebu_parser.h"
#include "loudness/measure_command.h"
#include "loudness/meter_reader.h"
#include "test_env.h"
#include "tools/analysis_runs.h"
#include "tools/line_splitter.h"
#include "tools/process_job.h"
#include "track_text.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A patchlist of 17 entries with the given positions selected.
QList<bool> patch(const QList<int> &positions)
{
    QList<bool> list;
    // Only indices 0 to 16 are checked, so a position of 17 or more, or a negative one, never
    // shows up; the list always has exactly 17 entries.
    for (int i = 0; i < 17; ++i)
        list.append(positions.contains(i));
    return list;
}

// What one reading of a meter output gave.
struct Reading
{
    // Every sample the reader kept, in the order its lines arrived.
    QVector<LoudnessSample> samples;
    LoudnessSummary summary;
    // Only the texts readLine returned, so lines that give no progress leave no entry here.
    QStringList progress;
};

// Feeds the bytes cut at `cuts` through the line splitter into a reader,
// as the measurement job does with its output.
Reading readChunked(const QByteArray &bytes, const QList<int> &cuts)
{
    LineSplitter splitter;
    // The 0 fills the slot realMeasurement fills with facts.startSecs, and capturedRun expects
    // summary.tc to be 0 from it; "25" is the colorsystem that progressText is given in the
    // progress test.
    MeterReader reader("/spots/Acme_Spot.mxf", 0, "25");
    Reading reading;
    // readLine returns an optional text per line; only present ones are collected, the same way
    // realMeasurement gathers progress from a live job.
    auto take = [&](const QStringList &lines) {
        for (const QString &line : lines)
            if (const auto text = reader.readLine(line))
                reading.progress.append(*text);
    };
    int from = 0;
    // Cuts are absolute byte offsets in rising order, as anyChunkingReadsTheSame builds them; for
    // 10 bytes and cuts {3, 7} the splitter is fed bytes 0-2, 3-6, then 7-9.
    for (int cut : cuts) {
        take(splitter.feed(bytes.mid(from, cut - from)));
        from = cut;
    }
    take(splitter.feed(bytes.mid(from)));
    // Takes whatever the splitter still holds after the last feed, such as a final line with no
    // line end, so no trailing text escapes the reader.
    take(splitter.flush());
    reading.samples = reader.samples();
    reading.summary = reader.summary();
    return reading;
}

Reading readLines(const QStringList &lines)
{
    // The trailing newline ends the last line too, and no cuts means the whole text is fed in one
    // piece.
    return readChunked(lines.join('\n').toUtf8() + '\n', {});
}

// .arg(t) fills %1 first; the two-string .arg then fills the next lowest markers, %2 with the
// momentary value and %3 with the two frame peaks.
QString meterLine(double t, const QString &m = "-23.0", const QString &peaks = "-5.0 -6.0")
{
    return QStringLiteral(
               "[Parsed_ebur128_2 @ 0x5581] t: %1    TARGET:-23 LUFS    M:%2 S: -23.0"
               "     I: -23.0 LUFS       LRA:   0.0 LU  FTPK: %3 dBFS  TPK: -5.0 -6.0 dBFS")
        .arg(t)
        .arg(m, peaks);
}

QStringList summaryBlock(const QString &i, const QString &lra)
{
    // Lines carry no meter prefix here, unlike the prefixed variant in summaryRules; the order
    // matters because summaryRules keeps only the first five lines to cut the block before its
    // range.
    return {"[Parsed_ebur128_2 @ 0x5581] Summary:",
            "",
            "  Integrated loudness:",
            "    I:         " + i + " LUFS",
            "    Threshold: -33.0 LUFS",
            "",
            "  Loudness range:",
            "    LRA:         " + lra + " LU",
            "    Threshold: -43.0 LUFS",
            "    LRA low:   -23.0 LUFS",
            "    LRA high:  -23.0 LUFS",
            "",
            "  True peak:",
            "    Peak:      -23.0 dBFS"};
}

QStringList meterLines(int count)
{
    QStringList lines;
    // Times run 0.1, 0.2 and on up to count × 0.1, so meterLines(6) yields the six samples that
    // summaryRules shows a summary needs before it counts.
    for (int i = 1; i <= count; ++i)
        lines.append(meterLine(i * 0.1));
    return lines;
}

} // namespace

// Qt Test runs each private slot as a test; a slot X_data adds rows, and X reads the current row
// with QFETCH and runs once per row.
class TestLoudness : public QObject
{
    Q_OBJECT

private slots:
    // --- the channel patch and the command ----------------------------------

    // clang-format off
    void graph_data()
    {
        // Tracks are written as label/channel count, a count of 0 marking a video stream, as the
        // videoLabel rows bear out; monoTracks(n) is read in these rows as a video at 0:0 followed
        // by mono tracks 0:1 to 0:n.
        QTest::addColumn<QString>("trackText");
        QTest::addColumn<QList<int>>("positions");
        QTest::addColumn<QString>("graph");

        // Tail shared by every two-channel graph: the two mono pans become FL and FR of one stereo
        // mix, which ebur128 measures with true peak on.
        const QString join = "[left][right]join=inputs=2:channel_layout=stereo:map=0.0-FL|1.0-FR[mix];[mix]ebur128=peak=true";
        QTest::newRow("stereo track, default") << "0:0/0 0:1/2" << QList<int>{0, 1} << "[0:1]pan=mono|c0=c0[left];[0:1]pan=mono|c0=c1[right];" + join;
        QTest::newRow("eight mono tracks, default") << monoTracks(8) << QList<int>{0, 1} << "[0:1]pan=mono|c0=c0[left];[0:2]pan=mono|c0=c0[right];" + join;
        QTest::newRow("one 6-channel track, default") << "0:0/0 0:1/6" << QList<int>{0, 1} << "[0:1]pan=mono|c0=c0[left];[0:1]pan=mono|c0=c1[right];" + join;
        QTest::newRow("two stereo tracks, positions 1 and 2") << "0:0/0 0:1/2 0:2/2" << QList<int>{1, 2} << "[0:1]pan=mono|c0=c1[left];[0:2]pan=mono|c0=c0[right];" + join;
        QTest::newRow("6-channel track, positions 2 and 3") << "0:0/0 0:1/6" << QList<int>{2, 3} << "[0:1]pan=mono|c0=c2[left];[0:1]pan=mono|c0=c3[right];" + join;
        // Only the first two selected positions are measured; position 2 leaves no trace in the
        // graph.
        QTest::newRow("three selected: the third is not measured") << monoTracks(8) << QList<int>{0, 1, 2} << "[0:1]pan=mono|c0=c0[left];[0:2]pan=mono|c0=c0[right];" + join;
        // With a single pick the channel goes to c0 of a stereo pan, so the right side carries
        // nothing.
        QTest::newRow("only one selected: left, the right silent") << "0:0/0 0:1/2" << QList<int>{0} << "[0:1]pan=stereo|c0=c0[mix];[mix]ebur128=peak=true";
        QTest::newRow("selected beyond the clip's channels selects nothing") << "0:0/0 0:1/2" << QList<int>{0, 1, 5} << "[0:1]pan=mono|c0=c0[left];[0:1]pan=mono|c0=c1[right];" + join;
        // Index 16 is the 17th patchlist entry and is not taken even though monoTracks(17) has a
        // channel there.
        QTest::newRow("the 17th entry selects nothing") << monoTracks(17) << QList<int>{0, 1, 16} << "[0:1]pan=mono|c0=c0[left];[0:2]pan=mono|c0=c0[right];" + join;
        QTest::newRow("track from position 14: only 14 and 15 are visited") << monoTracks(14) + " 0:15/4 0:16/2" << QList<int>{14, 15} << "[0:15]pan=mono|c0=c0[left];[0:15]pan=mono|c0=c1[right];" + join;
        QTest::newRow("40 channels in one stream") << "0:0/0 0:1/40" << QList<int>{0, 1} << "[0:1]pan=mono|c0=c0[left];[0:1]pan=mono|c0=c1[right];" + join;
        // Positions count across streams: 0:1 holds 0 and 1, 0:2 holds 2 and 3, 0:3 holds 4 and 5,
        // so position 2 is 0:2 c0 and becomes left, and position 5 is 0:3 c1 and becomes right,
        // whatever order the positions were given in.
        QTest::newRow("left is the lower position, from another stream") << "0:0/0 0:1/2 0:2/2 0:3/2" << QList<int>{5, 2} << "[0:2]pan=mono|c0=c0[left];[0:3]pan=mono|c0=c1[right];" + join;
        QTest::newRow("mono then stereo: each by its own index") << "0:0/0 0:1/1 0:2/2" << QList<int>{0, 1} << "[0:1]pan=mono|c0=c0[left];[0:2]pan=mono|c0=c0[right];" + join;
        // The mono 0:1 takes position 0 and the quad 0:2 takes 1 to 4, so position 2 is its c1 and
        // position 4 its c3.
        QTest::newRow("mono then quad, second and fourth") << "0:0/0 0:1/1 0:2/4" << QList<int>{2, 4} << "[0:2]pan=mono|c0=c1[left];[0:2]pan=mono|c0=c3[right];" + join;
        // Video streams add no positions: 0:0 (one channel) takes position 0 and 0:2 takes 1 and
        // 2, while 0:1 and 0:3 are skipped.
        QTest::newRow("video streams between are not counted") << "0:0/1 0:1/0 0:2/2 0:3/0" << QList<int>{1, 2} << "[0:2]pan=mono|c0=c0[left];[0:2]pan=mono|c0=c1[right];" + join;
        QTest::newRow("only one selected, in the second stream") << "0:0/0 0:1/1 0:2/2" << QList<int>{2} << "[0:2]pan=stereo|c0=c1[mix];[mix]ebur128=peak=true";
        // Position 16 is not taken, so the lone pick is position 15, the mono track 0:16, and the
        // single-channel graph is used.
        QTest::newRow("only the 16th, the last that can select") << monoTracks(17) << QList<int>{15, 16} << "[0:16]pan=stereo|c0=c0[mix];[mix]ebur128=peak=true";
        // An empty graph marks that nothing can be measured; graph() then also expects an empty
        // picked list.
        QTest::newRow("none selected: nothing to measure") << "0:0/0 0:1/2" << QList<int>{} << "";
        QTest::newRow("only beyond the clip's channels: nothing to measure") << "0:0/0 0:1/2" << QList<int>{2, 3} << "";
        QTest::newRow("only the 17th: nothing to measure") << monoTracks(17) << QList<int>{16} << "";
        QTest::newRow("no audio: nothing to measure") << "0:0/0" << QList<int>{0, 1} << "";
    }
    // clang-format on
    void graph()
    {
        QFETCH(QString, trackText);
        QFETCH(QList<int>, positions);
        QFETCH(QString, graph);
        const measure::TrackScan scan = measure::scanTracks(tracks(trackText), patch(positions));
        QCOMPARE(measure::analyzeGraph(scan), graph);
        // Ties the two results together: an empty graph goes with no picks and a non-empty graph
        // with at least one.
        QCOMPARE(scan.picked.isEmpty(), graph.isEmpty());
    }

    // Each picked channel is named by its stream and its index there, counted
    // across the streams: a quad track after fourteen mono ones holds
    // positions 14 to 17.
    // clang-format off
    void pickedChannels_data()
    {
        QTest::addColumn<QString>("trackText");
        QTest::addColumn<QList<int>>("positions");
        QTest::addColumn<QStringList>("picked");
        // The fourteen monos hold positions 0 to 13, so the quad 0:15 starts at position 14 and
        // positions 14 and 15 are its c0 and c1.
        QTest::newRow("quad after fourteen mono") << monoTracks(14) + " 0:15/4 0:16/2" << QList<int>{14, 15} << QStringList{"0:15 c0", "0:15 c1"};
        QTest::newRow("fourteen mono, then the quad's second") << monoTracks(14) + " 0:15/4 0:16/2" << QList<int>{13, 15} << QStringList{"0:14 c0", "0:15 c1"};
        // 0:1 holds positions 0 to 5, the mono 0:2 holds 6, and 0:3 holds 7 and 8, which are its
        // c0 and c1.
        QTest::newRow("stereo after 5.1 and mono") << "0:0/0 0:1/6 0:2/1 0:3/2" << QList<int>{7, 8} << QStringList{"0:3 c0", "0:3 c1"};
        QTest::newRow("one") << "0:0/0 0:1/6" << QList<int>{4} << QStringList{"0:1 c4"};
    }
    // clang-format on
    void pickedChannels()
    {
        QFETCH(QString, trackText);
        QFETCH(QList<int>, positions);
        QFETCH(QStringList, picked);
        QStringList names;
        // Each pick is rendered as its stream label plus its channel index inside that stream.
        for (const measure::PickedChannel &p :
             measure::scanTracks(tracks(trackText), patch(positions)).picked)
            names.append(p.label + " c" + QString::number(p.channel));
        QCOMPARE(names, picked);
    }

    // clang-format off
    void videoLabel_data()
    {
        QTest::addColumn<QString>("trackText");
        QTest::addColumn<QString>("label");
        QTest::newRow("first stream") << "0:0/0 0:1/2" << "0:0";
        // Among several video streams the label of the last one is kept.
        QTest::newRow("the last video stream wins") << "0:0/0 0:1/2 0:2/0" << "0:2";
        // Without any video stream the label stays empty.
        QTest::newRow("no video") << "0:0/2" << "";
    }
    // clang-format on
    void videoLabel()
    {
        QFETCH(QString, trackText);
        QFETCH(QString, label);
        QCOMPARE(measure::scanTracks(tracks(trackText), patch({0, 1})).videoLabel, label);
    }

    void shortPatchlistSelectsNothingBeyondIt()
    {
        // A one-entry patchlist selects position 0 only; positions 1 to 3 count as unselected, so
        // just 0:1 is measured through the single-channel graph.
        const measure::TrackScan scan = measure::scanTracks(tracks(monoTracks(4)), {true});
        QCOMPARE(measure::analyzeGraph(scan),
                 QStringLiteral("[0:1]pan=stereo|c0=c0[mix];[mix]ebur128=peak=true"));
    }

    void analyzeCommand()
    {
        // Only the last suffix is replaced, so "Acme.Spot" keeps its inner dot.
        QCOMPARE(measure::tempSoundPath("/tmp/run", "/spots/Acme.Spot.mxf"),
                 QStringLiteral("/tmp/run/Acme.Spot.wav"));
        // A name with no suffix simply gets .wav appended.
        QCOMPARE(measure::tempSoundPath("/tmp/run", "/spots/clip"),
                 QStringLiteral("/tmp/run/clip.wav"));
        // Input at index 3 and output at index 10, with the graph after -filter_complex and 24-bit
        // PCM WAV as the output format.
        QCOMPARE(measure::analyzeArguments("/spots/Acme Spot.mxf", "G", "/tmp/run/Acme Spot.wav"),
                 (QStringList{"-hide_banner", "-nostats", "-i", "/spots/Acme Spot.mxf",
                              "-filter_complex", "G", "-acodec", "pcm_s24le", "-f", "wav",
                              "/tmp/run/Acme Spot.wav", "-y"}));
        // A relative name with a leading dash never reads as an option.
        QCOMPARE(measure::analyzeArguments("-spot.mov", "G", "-spot.wav").at(3),
                 QStringLiteral("./-spot.mov"));
        // Index 10 is the output path, which gets the same "./" prefix as the input.
        QCOMPARE(measure::analyzeArguments("-spot.mov", "G", "-spot.wav").at(10),
                 QStringLiteral("./-spot.wav"));
        // Measured only: the mix goes to FFmpeg's null output, no file.
        QCOMPARE(measure::analyzeArguments("/spots/Acme Spot.mxf", "G", QString()),
                 (QStringList{"-hide_banner", "-nostats", "-i", "/spots/Acme Spot.mxf",
                              "-filter_complex", "G", "-vn", "-f", "null", "-"}));
    }

    // --- meter lines ----------------------------------------------------------

    // clang-format off
    void meterLine_data()
    {
        // values holds T, M, S and the two FTPK peaks, in the order meterLine() compares them.
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QList<double>>("values");

        QTest::newRow("real line")
            << "[Parsed_ebur128_2 @ 0x5637] t: 9.99998    TARGET:-23 LUFS    M: -23.0 S:-120.7"
               "     I: -23.0 LUFS       LRA:   0.0 LU  FTPK: -21.1 -20.5 dBFS  TPK: -21.1 -21.1 dBFS"
            << true << QList<double>{9.99998, -23.0, -120.7, -21.1, -20.5};
        // A peak of -inf reads as -70.0, while a momentary value of -120.7 is kept exactly as
        // printed.
        QTest::newRow("minus infinity peaks")
            << "[Parsed_ebur128_2 @ 0x5637] t: 0.199979   TARGET:-23 LUFS    M:-120.7 S:-120.7"
               "     I: -70.0 LUFS       LRA:   0.0 LU  FTPK:  -inf  -inf dBFS  TPK:  -inf  -inf dBFS"
            << true << QList<double>{0.199979, -120.7, -120.7, -70.0, -70.0};
        // Only the infinite peak is floored to -70.0; the finite one stays 1.6.
        QTest::newRow("one channel infinite")
            << "x t: 1 M: -5 S: -6 FTPK: 1.6 -inf dBFS" << true
            << QList<double>{1, -5, -6, 1.6, -70.0};
        QTest::newRow("no space after the markers")
            << "x t:2.5 M:-5 S:-6 FTPK:-1 -2" << true << QList<double>{2.5, -5, -6, -1, -2};
        // nan and -nan loudness read as minus infinity, and a nan peak is floored to -70.0 like
        // -inf.
        QTest::newRow("digital silence: nan loudness")
            << "[Parsed_ebur128_2 @ 0x5637] t: 3.49998    TARGET:-23 LUFS    M:   nan S:  -nan"
               "     I: -20.5 LUFS       LRA:   0.0 LU  FTPK:  -inf   nan dBFS  TPK: -20.0 -20.0 dBFS"
            << true << QList<double>{3.49998, -qInf(), -qInf(), -70.0, -70.0};
        // A time that is not a number makes the whole line unusable, unlike nan in the loudness
        // fields.
        QTest::newRow("time nan") << "x t: nan M: -5 S: -6 FTPK: -1 -2" << false << QList<double>{};
        // FTPK needs two values; a single peak refuses the line.
        QTest::newRow("one peak value only") << "x t: 1 M: -5 S: -6 FTPK: -18.1 dBFS" << false
                                             << QList<double>{};
        QTest::newRow("no peaks") << "x t: 1 M: -5 S: -6" << false << QList<double>{};
        QTest::newRow("no time") << "x M: -5 S: -6 FTPK: -1 -2" << false << QList<double>{};
        QTest::newRow("time not a number") << "x t: 1.2a M: -5 S: -6 FTPK: -1 -2" << false
                                           << QList<double>{};
        // Both halves of a line split in two are refused, which is why bytes must pass through the
        // splitter before the reader sees them.
        QTest::newRow("line cut after the time") << "[Parsed_ebur128_2 @ 0x5637] t: 1.09" << false
                                                 << QList<double>{};
        QTest::newRow("rest of a cut line") << "998    TARGET:-23 LUFS    M: -23.0 S: -23.0" << false
                                            << QList<double>{};
        QTest::newRow("empty") << "" << false << QList<double>{};
        // Values no meter prints: a broken or fuzzed tool's, refused like
        // any malformed line.
        QTest::newRow("time 1e300") << "x t: 1e300 M: -5 S: -6 FTPK: -1 -2" << false
                                    << QList<double>{};
        // 172801 s is refused while 172800 s, two days, is accepted in the last row.
        QTest::newRow("time past two days") << "x t: 172801 M: -5 S: -6 FTPK: -1 -2" << false
                                            << QList<double>{};
        QTest::newRow("time negative") << "x t: -0.1 M: -5 S: -6 FTPK: -1 -2" << false
                                       << QList<double>{};
        QTest::newRow("time infinite") << "x t: inf M: -5 S: -6 FTPK: -1 -2" << false
                                       << QList<double>{};
        QTest::newRow("momentary 1e308") << "x t: 1 M: 1e308 S: -6 FTPK: -1 -2" << false
                                         << QList<double>{};
        QTest::newRow("short-term plus infinity") << "x t: 1 M: -5 S: inf FTPK: -1 -2" << false
                                                  << QList<double>{};
        QTest::newRow("short-term -1e9") << "x t: 1 M: -5 S: -1e9 FTPK: -1 -2" << false
                                         << QList<double>{};
        QTest::newRow("peak 1e308") << "x t: 1 M: -5 S: -6 FTPK: 1e308 -2" << false
                                    << QList<double>{};
        QTest::newRow("peak -1e308") << "x t: 1 M: -5 S: -6 FTPK: -1 -1e308" << false
                                     << QList<double>{};
        // These values are accepted, so the bounds include them; the rows above show what lies
        // past them.
        QTest::newRow("highest values that can be real")
            << "x t: 172800 M: 30 S: -200 FTPK: 40 -200" << true
            << QList<double>{172800, 30, -200, 40, -200};
    }
    // clang-format on
    void meterLine()
    {
        QFETCH(QString, line);
        QFETCH(bool, valid);
        QFETCH(QList<double>, values);
        // parseLine returns an empty optional for a refused line and a sample otherwise.
        const auto sample = meter::parseLine(line);
        QCOMPARE(sample.has_value(), valid);
        if (valid) {
            QCOMPARE(sample->T, values[0]);
            QCOMPARE(sample->M, values[1]);
            QCOMPARE(sample->S, values[2]);
            // FTPL and FTPR take the two FTPK values in the order they were printed.
            QCOMPARE(sample->FTPL, values[3]);
            QCOMPARE(sample->FTPR, values[4]);
        }
    }

    // --- whole captured runs --------------------------------------------------

    // clang-format off
    void capturedRun_data()
    {
        QTest::addColumn<QString>("capture");
        QTest::addColumn<int>("sampleCount");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<double>("loudness");
        QTest::addColumn<double>("lra");
        QTest::addColumn<QStringList>("progress");

        // Only one sample of this run falls on a progress mark, giving the single text at ten
        // seconds.
        QTest::newRow("12-second tone at -23 LUFS")
            << "ebur128_tone_12s.txt" << 120 << true << -23.0 << 0.0
            << QStringList{"Scanning loudness at: 00:00:10:00"};
        QTest::newRow("silences and a clipped burst")
            << "ebur128_events_7s.txt" << 70 << true << -10.1 << 13.6 << QStringList{};
        // Five samples fall short of the six that summaryRules shows are needed, so the run's
        // summary does not count.
        QTest::newRow("half a second: five samples, no usable summary")
            << "ebur128_short_0.5s.txt" << 5 << false << 0.0 << 0.0 << QStringList{};
    }
    // clang-format on
    void capturedRun()
    {
        QFETCH(QString, capture);
        QFETCH(int, sampleCount);
        QFETCH(bool, usable);
        QFETCH(double, loudness);
        QFETCH(double, lra);
        QFETCH(QStringList, progress);

        // No cuts: the capture is fed in one piece.
        const Reading reading = readChunked(testenv::readData(capture), {});
        QCOMPARE(reading.samples.size(), sampleCount);
        QCOMPARE(reading.summary.usable(), usable);
        // fn_in echoes the path the reader was built with, not anything from the capture.
        QCOMPARE(reading.summary.fn_in, QStringLiteral("/spots/Acme_Spot.mxf"));
        QCOMPARE(reading.summary.tc, 0LL);
        if (usable) {
            QCOMPARE(*reading.summary.loudness, loudness);
            QCOMPARE(*reading.summary.lra, lra);
        } else {
            // FFmpeg's empty summary at set-up never stands in for a measurement.
            QVERIFY(!reading.summary.loudness);
        }
        QCOMPARE(reading.progress, progress);
    }

    void capturedSamplesAsMeasured()
    {
        const Reading reading = readChunked(testenv::readData("ebur128_events_7s.txt"), {});
        const LoudnessSample &first = reading.samples.first();
        // Samples come every tenth of a second, so the first is stamped just under 0.1 s; its
        // peaks were -inf and read as -70.0.
        QCOMPARE(first.T, 0.0999792);
        QCOMPARE(first.M, -120.7);
        QCOMPARE(first.FTPL, -70.0);
        QCOMPARE(first.FTPR, -70.0);
        // The middle silence: FFmpeg printed "M: nan" there.
        const LoudnessSample &silent = reading.samples.at(34);
        // Index 34 is the 35th sample, so about 3.5 s at ten samples a second.
        QCOMPARE(silent.T, 3.49998);
        QCOMPARE(silent.M, -qInf());
        QCOMPARE(silent.S, -20.8);
        // Index 51 lands at about 5.2 s, where the burst's frame peaks exceed 0 dBFS.
        const LoudnessSample &burst = reading.samples.at(51);
        QCOMPARE(burst.T, 5.19998);
        QCOMPARE(burst.M, -1.4);
        QCOMPARE(burst.S, -9.9);
        QCOMPARE(burst.FTPL, 1.6);
        QCOMPARE(burst.FTPR, 1.6);
    }

    // The output of one run, cut into chunks at random places (inside lines,
    // inside the summary, inside multi-byte letters of the echoed file name),
    // always reads the same.
    // clang-format off
    void anyChunkingReadsTheSame_data()
    {
        QTest::addColumn<QString>("capture");
        QTest::newRow("tone") << "ebur128_tone_12s.txt";
        QTest::newRow("events") << "ebur128_events_7s.txt";
        QTest::newRow("short") << "ebur128_short_0.5s.txt";
    }
    // clang-format on
    void anyChunkingReadsTheSame()
    {
        QFETCH(QString, capture);
        const QByteArray bytes = testenv::readData(capture);
        // The unchunked reading is the reference every round must match.
        const Reading whole = readChunked(bytes, {});
        QVERIFY(!whole.samples.isEmpty());
        // Seeding from the capture's name gives each row the same cut positions on every run, so a
        // failing round repeats.
        QRandomGenerator rng(quint32(qHash(capture)));
        // Each gap is 1 to limit bytes, since bounded(limit) returns 0 to limit - 1; a limit of 2
        // splits nearly every letter, while 4096 spans many lines.
        const int maxChunks[] = {2, 16, 300, 4096};
        for (int round = 0; round < 200; ++round) {
            QList<int> cuts;
            const int limit = maxChunks[round % 4];
            int at = 0;
            // The loop stops at the first offset at or past the end, so cuts rise strictly, stay
            // inside the bytes and leave a non-empty last piece.
            while (true) {
                at += 1 + int(rng.bounded(limit));
                if (at >= bytes.size())
                    break;
                cuts.append(at);
            }
            const Reading chunked = readChunked(bytes, cuts);
            // Samples, summary and progress must all be equal, so a chunk edge may neither drop
            // nor change any of them.
            QCOMPARE(chunked.samples, whole.samples);
            QCOMPARE(chunked.summary, whole.summary);
            QCOMPARE(chunked.progress, whole.progress);
        }
    }

    // --- the summary rules ----------------------------------------------------

    // clang-format off
    void summaryRules_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<double>("loudness");
        QTest::addColumn<double>("lra");

        QTest::newRow("after six samples")
            << meterLines(6) + summaryBlock("-18.0", "6.2") << true << -18.0 << 6.2;
        // Five samples before the summary, one short of the six that count.
        QTest::newRow("after five samples it does not count")
            << meterLines(5) + summaryBlock("-18.0", "6.2") << false << 0.0 << 0.0;
        // The -70.0 block comes with no meter line before it, so it is ignored, and the later
        // block after eight samples is taken.
        QTest::newRow("the empty set-up summary, then the measurement")
            << summaryBlock("-70.0", "0.0") + meterLines(8) + summaryBlock("-20.5", "3.1") << true
            << -20.5 << 3.1;
        // Both blocks follow at least six samples, and the later one replaces the earlier.
        QTest::newRow("a later summary replaces an earlier one")
            << meterLines(6) + summaryBlock("-30.0", "1.0") + meterLines(3) +
                   summaryBlock("-24.0", "2.0")
            << true << -24.0 << 2.0;
        // mid(0, 5) keeps the block through the integrated threshold only, so the LRA line never
        // comes and the summary stays unusable.
        QTest::newRow("summary cut before its range")
            << meterLines(6) + summaryBlock("-18.0", "6.2").mid(0, 5) << false << 0.0 << 0.0;
        // Meter lines that come after a taken summary leave its values unchanged.
        QTest::newRow("meter lines after the summary do not touch it")
            << meterLines(6) + summaryBlock("-18.0", "6.2") + meterLines(2) << true << -18.0 << 6.2;
        // Summary lines that carry the meter's bracket prefix are still read.
        QTest::newRow("summary lines that carry the meter's prefix")
            << meterLines(6) + QStringList{"[Parsed_ebur128_0 @ 0x1] Summary:",
                                           "[Parsed_ebur128_0 @ 0x1]     I:         -19.5 LUFS",
                                           "[Parsed_ebur128_0 @ 0x1]     LRA:         4.0 LU"}
            << true << -19.5 << 4.0;
        // A value that does not parse leaves the summary unusable even though LRA parsed.
        QTest::newRow("a value that is not a number is not taken")
            << meterLines(6) + summaryBlock("nan?", "6.2") << false << 0.0 << 0.0;
    }
    // clang-format on
    void summaryRules()
    {
        QFETCH(QStringList, lines);
        QFETCH(bool, usable);
        QFETCH(double, loudness);
        QFETCH(double, lra);
        const Reading reading = readLines(lines);
        QCOMPARE(reading.summary.usable(), usable);
        if (usable) {
            QCOMPARE(*reading.summary.loudness, loudness);
            QCOMPARE(*reading.summary.lra, lra);
        }
    }

    // A summary figure out of all physical range fails the measurement with
    // a reason; the meter's own silence figures still measure.
    // clang-format off
    void absurdSummary_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("measured");
        QTest::addColumn<QString>("reason");

        QTest::newRow("integrated 1e308") << "I:         -23.0 LUFS" << "I:         1e308 LUFS" << false << "integrated loudness of 1e308";
        QTest::newRow("integrated -1e308") << "I:         -23.0 LUFS" << "I:         -1e308 LUFS" << false << "integrated loudness of -1e308";
        QTest::newRow("integrated infinite") << "I:         -23.0 LUFS" << "I:         inf LUFS" << false << "integrated loudness of inf";
        QTest::newRow("range 1e308") << "LRA:         0.0 LU" << "LRA:         1e308 LU" << false << "loudness range of 1e308";
        QTest::newRow("range negative") << "LRA:         0.0 LU" << "LRA:         -5.0 LU" << false << "loudness range of -5.0";
        QTest::newRow("true peak 1e308") << "Peak:      -23.0 dBFS" << "Peak:      1e308 dBFS" << false << "true peak of 1e308";
        // -70.0 LUFS is what a silent run reports for integrated loudness, and it still counts as
        // measured.
        QTest::newRow("silence: lowest integrated") << "I:         -23.0 LUFS" << "I:         -70.0 LUFS" << true << "";
        QTest::newRow("silence: no peak") << "Peak:      -23.0 dBFS" << "Peak:      -inf dBFS" << true << "";
        // Empty from and to skip the replacement, so the capture is read unchanged.
        QTest::newRow("as captured") << "" << "" << true << "";
    }
    // clang-format on
    void absurdSummary()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, measured);
        QFETCH(QString, reason);
        QByteArray bytes = testenv::readData("ebur128_tone_12s.txt");
        if (!from.isEmpty()) {
            // The text to be replaced must be present, or a row could pass without the capture
            // ever being changed.
            QVERIFY(bytes.contains(from.toUtf8()));
            // QByteArray::replace changes every occurrence of from, not just the first.
            bytes.replace(from.toUtf8(), to.toUtf8());
        }
        LineSplitter splitter;
        MeterReader reader("/spots/Acme_Spot.mxf");
        // The whole capture is fed at once, and flush is appended so a last line with no line end
        // is read too.
        for (const QString &line : splitter.feed(bytes) + splitter.flush())
            reader.readLine(line);
        QCOMPARE(reader.measured(), measured);
        // A refused summary leaves the 120 samples untouched; only the verdict changes.
        QCOMPARE(reader.samples().size(), 120);
        if (measured) {
            QVERIFY(!reader.problem());
        } else {
            QVERIFY(reader.problem());
            QVERIFY2(reader.problem()->contains(reason), qPrintable(*reader.problem()));
        }
    }

    // A meter line whose time is out of all range (found by fuzzing) used to
    // reach the evaluation, whose timecode text threw through every caller.
    // clang-format off
    void outOfRangeTimeNeverReachesTheEvaluation_data()
    {
        QTest::addColumn<QString>("time");
        QTest::newRow("1e300") << "1e300";
        QTest::newRow("1e18") << "1e18";
        QTest::newRow("2^63") << "9223372036854775808";
    }
    // clang-format on
    void outOfRangeTimeNeverReachesTheEvaluation()
    {
        QFETCH(QString, time);
        // The bad line goes in at index 4, so good samples sit on both sides of it.
        QStringList lines = meterLines(8);
        // A clipped peak and a momentary excess: events the report would time.
        lines.insert(4, QStringLiteral("[Parsed_ebur128_2 @ 0x5581] t: %1    TARGET:-23 LUFS    "
                                       "M: -3.0 S: -3.0 I: -23.0 LUFS  LRA: 0.0 LU  FTPK: 3.0 "
                                       "2.0 dBFS  TPK: 3.0 2.0 dBFS")
                            .arg(time));
        LineSplitter splitter;
        MeterReader reader("/spots/Acme_Spot.mxf");
        for (const QString &line :
             splitter.feed((lines + summaryBlock("-23.0", "1.0")).join('\n').toUtf8()) +
                 splitter.flush())
            reader.readLine(line);
        // Only the eight good lines become samples; the inserted line with its out-of-range time
        // is counted once as malformed.
        QCOMPARE(reader.samples().size(), 8);
        QCOMPARE(reader.malformedLines(), 1);
        // One malformed line does not stop the run from counting as measured.
        QVERIFY(reader.measured());
        EbuSettings settings;
        // A preset is given so that EbuParser evaluates the samples and writes a report.
        settings.presetDict = Json{{"DB", "-23"}, {"TP", "-1"}, {"M", "8"}};
        const EbuParser ebu(reader.samples(), settings, reader.summary());
        // Evaluation must finish and produce report text when the refused line never became a
        // sample.
        QVERIFY(ebu.evaluated());
        QVERIFY(!ebu.report().isEmpty());
    }

    // Sound that ends well short of the length the file declares is a
    // truncated file.
    // clang-format off
    void truncation_data()
    {
        QTest::addColumn<double>("declared");
        QTest::addColumn<double>("decoded");
        QTest::addColumn<bool>("truncated");

        // 1.52 s decoded of 10 s declared is far short, so the file counts as truncated.
        QTest::newRow("1 MB head of a 10 s MXF") << 10.0 << 1.52 << true;
        QTest::newRow("header claiming 2,000,000 s") << 2000000.0 << 1.2 << true;
        QTest::newRow("whole: last block just before the end") << 10.0 << 9.99998 << false;
        QTest::newRow("sound a little longer") << 10.0 << 10.1 << false;
        // These rows set the allowed shortfall: at 10 s, 0.5 s short passes and 0.6 s fails; at
        // 3600 s, 60 s short (1.7 %) passes and 100 s (2.8 %) fails.
        QTest::newRow("half a second short: tolerated") << 10.0 << 9.5 << false;
        QTest::newRow("0.6 s short of 10 s") << 10.0 << 9.4 << true;
        QTest::newRow("1 min short of an hour: within 2 %") << 3600.0 << 3540.0 << false;
        QTest::newRow("100 s short of an hour") << 3600.0 << 3500.0 << true;
        // A declared length of -1 means none is known, so nothing is compared.
        QTest::newRow("no declared length") << -1.0 << 1.0 << false;
    }
    // clang-format on
    void truncation()
    {
        QFETCH(double, declared);
        QFETCH(double, decoded);
        QFETCH(bool, truncated);
        // truncation returns a reason text when the decoded sound is too short and an empty
        // optional otherwise.
        const auto why = meter::truncation(declared, decoded);
        QCOMPARE(why.has_value(), truncated);
        if (truncated)
            QVERIFY2(why->contains("truncated"), qPrintable(*why));
    }

    // clang-format off
    void readerComparesTheDeclaredLength_data()
    {
        QTest::addColumn<double>("declared");
        QTest::addColumn<bool>("measured");
        QTest::newRow("12 s declared, 12 s decoded") << 12.0 << true;
        // -1 turns the comparison off, so the 12 s capture still counts as measured.
        QTest::newRow("not compared") << -1.0 << true;
        // 12 s of sound against 40 s declared goes well past the allowed shortfall.
        QTest::newRow("40 s declared, 12 s decoded") << 40.0 << false;
    }
    // clang-format on
    void readerComparesTheDeclaredLength()
    {
        QFETCH(double, declared);
        QFETCH(bool, measured);
        LineSplitter splitter;
        MeterReader reader("/spots/Acme_Spot.mxf");
        reader.setDeclaredDuration(declared);
        for (const QString &line :
             splitter.feed(testenv::readData("ebur128_tone_12s.txt")) + splitter.flush())
            reader.readLine(line);
        // A length mismatch fails the measurement but leaves the summary itself usable.
        QVERIFY(reader.summary().usable());
        QCOMPARE(reader.measured(), measured);
        if (!measured)
            QVERIFY(reader.problem()->contains("ends after 12 s, but the file says it lasts 40 s"));
    }

    // --- progress -------------------------------------------------------------

    // clang-format off
    void progress_data()
    {
        QTest::addColumn<double>("T");
        QTest::addColumn<QString>("colorsystem");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << 0.0 << "25" << "Scanning loudness at: 00:00:00:00";
        QTest::newRow("whole 20 s") << 20.0 << "25" << "Scanning loudness at: 00:00:20:00";
        // 9.99998 s is shown as 00:00:10:00, on the ten-second mark.
        QTest::newRow("meter stamp just before 10 s") << 9.99998 << "25"
                                                      << "Scanning loudness at: 00:00:10:00";
        // Just past ten seconds is not a progress mark, so no text is given.
        QTest::newRow("just after 10 s") << 10.0999792 << "25" << "";
        QTest::newRow("5 s") << 4.99998 << "25" << "";
        // The drop-frame rate writes a semicolon before the frames, giving 00:00:59;28.
        QTest::newRow("one minute at 29.97 drop frame")
            << 59.99998 << "29.97d" << "Scanning loudness at: 00:00:59;28";
        // A colorsystem of "frames" gives no progress text at any time.
        QTest::newRow("a rate that shows no times") << 10.0 << "frames" << "";
    }
    // clang-format on
    void progress()
    {
        QFETCH(double, T);
        QFETCH(QString, colorsystem);
        QFETCH(QString, text);
        // value_or turns "no text" into an empty string so it can be compared with the empty rows.
        QCOMPARE(MeterReader::progressText(T, colorsystem).value_or(QString()), text);
    }

    // --- the real measurement on a clip made here ------------------------------

    void realMeasurement()
    {
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        const QString ffprobe = QStandardPaths::findExecutable("ffprobe");
        // The test needs both tools and skips rather than fails when either is missing.
        if (ffmpeg.isEmpty() || ffprobe.isEmpty())
            QSKIP("FFmpeg is not installed");
        QTemporaryDir dir;
        // A file name with a space, quotes and a multi-byte UTF-8 letter checks that paths pass to
        // both tools unharmed.
        const QString video = dir.filePath(QString::fromUtf8("Spot \xc3\x84rger 'v1'.mov"));
        {
            // Eight mono tracks of a tone at about -23 LUFS, 11 seconds.
            QProcess gen;
            gen.start(ffmpeg, {"-v",
                               "error",
                               "-f",
                               "lavfi",
                               "-i",
                               "testsrc=size=160x120:rate=25",
                               "-f",
                               "lavfi",
                               "-i",
                               "sine=frequency=1000:sample_rate=48000",
                               "-t",
                               "11",
                               "-filter_complex",
                               "[1:a]volume=-4.9dB,asplit=8[a0][a1][a2][a3][a4][a5][a6][a7]",
                               "-map",
                               "0:v",
                               "-map",
                               "[a0]",
                               "-map",
                               "[a1]",
                               "-map",
                               "[a2]",
                               "-map",
                               "[a3]",
                               "-map",
                               "[a4]",
                               "-map",
                               "[a5]",
                               "-map",
                               "[a6]",
                               "-map",
                               "[a7]",
                               "-c:v",
                               "mpeg2video",
                               "-c:a",
                               "pcm_s24le",
                               "-y",
                               video});
            // Generation must end within two minutes and exit with 0 before the clip is used.
            QVERIFY(gen.waitForFinished(120000));
            QCOMPARE(gen.exitCode(), 0);
        }

        // forPath sets up the facts for the file, and probe::read below fills in the rest from
        // ffprobe's output.
        ClipFacts facts = ClipFacts::forPath(video);
        {
            ProcessJob probeJob;
            // Output is kept so keptOutput() still holds the probe text after the job finishes.
            probeJob.setKeepOutput(true);
            // The spy is made before start so a quick finish cannot be missed.
            QSignalSpy done(&probeJob, &ProcessJob::finished);
            probeJob.start(ffprobe, probe::arguments(video));
            QVERIFY(done.wait(60000));
            QVERIFY(probe::read(probeJob.keptOutput(), facts));
        }
        // Eight mono audio tracks give eight channels in total.
        QCOMPARE(facts.numchan, 8);

        const measure::TrackScan scan = measure::scanTracks(facts.tracklist, patch({0, 1}));
        const QString tempsound = measure::tempSoundPath(dir.path(), video);
        ProcessJob job;
        // The clip's probed start time and the 25 rate shape the progress texts collected below.
        MeterReader reader(video, facts.startSecs, "25");
        QStringList progress;
        // Each batch of lines from the job goes to the reader in arrival order, the same path
        // readChunked follows in the tests above.
        connect(&job, &ProcessJob::linesRead, this, [&](const QStringList &lines) {
            for (const QString &line : lines)
                if (const auto text = reader.readLine(line))
                    progress.append(*text);
        });
        QSignalSpy done(&job, &ProcessJob::finished);
        job.start(ffmpeg, measure::analyzeArguments(video, measure::analyzeGraph(scan), tempsound));
        QVERIFY(done.wait(120000));
        // The first argument of finished is the exit code; 0 means FFmpeg succeeded.
        QCOMPARE(done.at(0).at(0).toInt(), 0);
        QVERIFY(reader.summary().usable());
        // The tone was set to land near -23 LUFS; up to 0.3 LU off is accepted.
        QVERIFY2(qAbs(*reader.summary().loudness + 23.0) <= 0.3,
                 qPrintable(QString::number(*reader.summary().loudness)));
        // 11 s at ten samples a second gives about 110 samples; at least 100 are required.
        QVERIFY(reader.samples().size() >= 100);
        QCOMPARE(progress, QStringList{"Scanning loudness at: 00:00:10:00"});
        // 11 s × 48000 frames × 6 bytes (two 24-bit channels) is 3,168,000 bytes, so the WAV must
        // hold more than the bare samples of the whole clip.
        QVERIFY(QFileInfo(tempsound).size() > 11 * 48000 * 6);
    }

    // With no channel to measure no FFmpeg is started (the path here would
    // fail to start with another reason); the run says so from the event
    // loop, and a stopped run never does.
    // A meter that floods text without line ends is stopped by the stall
    // limit with a reason, and its flood never piles up in memory.
    void floodingMeterIsStopped()
    {
        QTemporaryDir dir;
        const QString stub = dir.filePath("ffmpeg");
        // The script prints an endless stream of "y" with every line end deleted, so no complete
        // line ever reaches the reader.
        QVERIFY(testenv::writeFileMode(stub, "#!/bin/sh\nyes | tr -d '\\n'\n", 0755));
        MeasureRun run;
        // 1500 ms is the limit the failure text reports as 1.5 s.
        run.setStallLimit(1500);
        MeasureRun::Request request;
        request.ffmpeg = stub;
        request.video = "/spots/Acme_Spot.mxf";
        // One video stream and one stereo stream, so positions 0 and 1 are picked and a graph is
        // built and the tool is started.
        request.tracklist = {{"0:0", 0}, {"0:1", 2}};
        request.patchlist = patch({0, 1});
        request.tempsound = dir.filePath("sound.wav");
        QSignalSpy finished(&run, &MeasureRun::finished);
        run.start(request);
        QVERIFY(finished.wait(30000));
        // finished reports -1 for a run the stall limit stopped.
        QCOMPARE(finished.at(0).at(0).toInt(), -1);
        QVERIFY2(run.failure().contains("printed no complete line for 1.5 s"),
                 qPrintable(run.failure()));
        // No line was ever complete, so the reader holds no samples and the run is not measured.
        QVERIFY(run.meter().samples().isEmpty());
        QVERIFY(!run.meter().measured());
    }

    // A tool that prints more than the probed clip can hold (times far past
    // its end, one time without end, lines of no use without end) is
    // stopped as soon as the reader refuses it: the run fails with the
    // reason, and what was kept stays within what a 5-s clip needs.
    // clang-format off
    void outputPastTheClipIsRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("audioQc");
        QTest::addColumn<QString>("reason");
        // The doubled backslash leaves \n in the script text, which awk's printf turns into a line
        // end; %.1f gets each time.
        const QByteArray meter = "[Parsed_ebur128_0 @ 0x1] t: %.1f TARGET:-23 LUFS M: -23.0 S: -23.0 I: -23.0 LUFS LRA: 0.0 LU FTPK: -3.0 -3.0 dBFS TPK: -3.0 -3.0 dBFS\\n";
        // Times rise by 0.1 s without end, so the reader refuses once they pass the 5 s clip; the
        // reason reports 15.6 s.
        QTest::newRow("meter times past the end") << "exec awk 'BEGIN { for (i = 1; ; i++) printf \"" + meter + "\", i / 10 }'" << false << "FFmpeg's output went on past the clip's end (15.6 s of a 5 s clip)";
        // The time stays at 1 s forever, so the reader refuses once it has more than 255 meter
        // blocks.
        QTest::newRow("one meter time without end") << "exec awk 'BEGIN { for (;;) printf \"" + meter + "\", 1 }'" << false << "more than 255 meter blocks";
        // Endless progress lines carry no meter data and are refused once more arrive than a 5 s
        // clip can give.
        QTest::newRow("lines of no use without end") << QByteArray("exec yes 'frame=  100 fps=0.0 q=-0.0 size=N/A'") << false << "FFmpeg's output went on past what a 5 s clip can give";
        // With audioQc on, phase-meter blocks whose times run past the clip are refused the same
        // way as meter lines.
        QTest::newRow("phase blocks past the end") << QByteArray("exec awk 'BEGIN { for (i = 0; ; i++) printf \"[ametadata@qcphase @ 0x1] frame:%d pts:%d pts_time:%.1f\\n[ametadata@qcphase @ 0x1] lavfi.aphasemeter.phase=1.0\\n\", i, i * 4800, i / 10 }'") << true << "FFmpeg's output went on past the clip's end (15.6 s of a 5 s clip)";
    }
    // clang-format on
    void outputPastTheClipIsRefused()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, audioQc);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString stub = dir.filePath("ffmpeg");
        // The body of each row becomes the script's only command after the shell line.
        QVERIFY(testenv::writeFileMode(stub, "#!/bin/sh\n" + body + "\n", 0755));
        MeasureRun run;
        MeasureRun::Request request;
        request.ffmpeg = stub;
        request.video = "/spots/Acme_Spot.mxf";
        request.tracklist = {{"0:0", 0}, {"0:1", 2}};
        request.patchlist = patch({0, 1});
        // The declared 5 s is what the limits and reasons above are measured against.
        request.declaredDuration = 5;
        request.audioQc = audioQc;
        QSignalSpy finished(&run, &MeasureRun::finished);
        run.start(request);
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.at(0).at(0).toInt(), -1);
        // A refused flood is reported as OutputFlood, not as an ordinary tool failure.
        QCOMPARE(run.outcome(), ToolRun::Outcome::OutputFlood);
        QVERIFY2(run.failure().contains(reason), qPrintable(run.failure()));
        // At most 255 samples are kept, the limit the second row's reason names.
        QVERIFY(run.meter().samples().size() <= 255);
        QVERIFY(!run.meter().measured());
        // The phase check reports that it did not run, even in the row with audioQc on.
        QVERIFY(!run.audioQc().ran);
    }

    void nothingSelectedIsToldFromTheEventLoop()
    {
        MeasureRun::Request request;
        request.ffmpeg = "/no/such/ffmpeg";
        request.video = "/spots/Acme_Spot.mov";
        request.tracklist = tracks("0:0/0 0:1/2");
        // Position 2 lies beyond the stereo track's two channels, so nothing is selected and no
        // graph can be built.
        request.patchlist = patch({2});
        request.tempsound = "/tmp/Acme_Spot.wav";

        // This run is started and stopped at once; its queued report must never arrive.
        MeasureRun stopped;
        QSignalSpy stoppedFailed(&stopped, &MeasureRun::failedToStart);
        // start returns an empty string, so the failure is not given from start itself.
        QCOMPARE(stopped.start(request), QString());
        stopped.stop();

        MeasureRun run;
        QSignalSpy failed(&run, &MeasureRun::failedToStart);
        QSignalSpy finished(&run, &MeasureRun::finished);
        QCOMPARE(run.start(request), QString());
        // Right after start no signal has come yet and the run is not running: the report waits
        // for the event loop.
        QVERIFY(failed.isEmpty());
        QVERIFY(!run.running());
        // The one failedToStart signal arrives once the event loop runs, within ten seconds.
        QVERIFY(failed.wait(10000));
        QCOMPARE(failed.size(), 1);
        // The first argument names the program, the second the reason.
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("/no/such/ffmpeg"));
        QCOMPARE(failed.at(0).at(1).toString(),
                 QStringLiteral("no audio channel is selected for the loudness measurement"));
        // The stopped run's report was queued first and would have come first.
        QVERIFY(stoppedFailed.isEmpty());
        // A run that never started never emits finished.
        QVERIFY(finished.isEmpty());
    }

    void realMeasurementOfANonVideo()
    {
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        if (ffmpeg.isEmpty())
            QSKIP("FFmpeg is not installed");
        QTemporaryDir dir;
        // Plain text under a .mov name, so FFmpeg cannot read it as a clip.
        const QString video = dir.filePath("notes.mov");
        QFile file(video);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a video\n");
        file.close();

        ProcessJob job;
        MeterReader reader(video);
        connect(&job, &ProcessJob::linesRead, this, [&](const QStringList &lines) {
            for (const QString &line : lines)
                reader.readLine(line);
        });
        QSignalSpy done(&job, &ProcessJob::finished);
        // The two-channel graph is built as if the file had one stereo track, so FFmpeg is started
        // and fails on the input.
        const measure::TrackScan scan = measure::scanTracks(tracks("0:0/0 0:1/2"), patch({0, 1}));
        job.start(ffmpeg, measure::analyzeArguments(video, measure::analyzeGraph(scan),
                                                    dir.filePath("notes.wav")));
        QVERIFY(done.wait(60000));
        // FFmpeg must exit with a non-zero code for a file it cannot read.
        QVERIFY(done.at(0).at(0).toInt() != 0);
        // No meter line appears, so there are no samples and no usable summary.
        QVERIFY(!reader.summary().usable());
        QVERIFY(reader.samples().isEmpty());
    }
};

// Runs the tests with a non-GUI application object, enough for the event loop that signals and
// processes use.
QTEST_GUILESS_MAIN(TestLoudness)
#include "test_loudness.moc"
