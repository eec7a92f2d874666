/*
 * Drives EbuParser through Qt Test cases. Each case feeds it loudness blocks, a preset and a
 * measured summary, then checks its report text, marker list, status values and file export
 * against fixed expectations. Helpers build a preset by merging JSON changes over a default, make
 * sample blocks that vary one field, cut the event lines out of a report, and record export writes
 * so that one write can be made to fail. Most cases are data-driven: a _data slot lists rows, and
 * the matching slot fetches each row, builds one parser and checks it. The last case replays
 * captured meter output through MeterReader before judging it, and cleanup resets the platform
 * name that the on-disk export case changes.
 */
#include "loudness/ebu_parser.h"
#include "loudness/meter_reader.h"
#include "prefs/prefs.h"
#include "test_env.h"
#include "util/platform.h"
#include "util/text_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using Samples = QVector<LoudnessSample>;
// Registers the sample type and the vector alias with Qt's meta-type system so that
// QTest::addColumn and QFETCH can carry them as row data.
Q_DECLARE_METATYPE(LoudnessSample)
Q_DECLARE_METATYPE(Samples)

namespace {

// The preset the program writes on a first start.
const char *const kDefaultPreset = R"({"DB": "-23", "M": "", "S": "5", "LRA": "", "TP": "-1.0",
    "DIFF": "0.3", "SilenceThreshold": "-40", "warnMono": false})";

// Returns the default preset with each top-level key of changes overriding or adding to it; an
// empty changes array skips parsing and yields the default unchanged. The merge is shallow, so a
// key set to "" in changes replaces the default value rather than removing the key.
Json preset(const QByteArray &changes = QByteArray())
{
    Json p = Json::parse(kDefaultPreset);
    if (changes.isEmpty())
        return p;
    const Json parsed = Json::parse(changes.toStdString());
    for (const auto &[key, value] : parsed.items())
        p[key] = value;
    return p;
}

// Sets only the preset and the frame-rate text; the export switches are left as EbuSettings
// initialises them, and the tests that need them set them afterwards.
EbuSettings settings(const Json &presetDict, const QString &colorsystem = "25")
{
    EbuSettings s;
    s.presetDict = presetDict;
    s.colorsystem = colorsystem;
    return s;
}

// The start offset is 0, and the default path uses backslashes, so the marker and log paths
// derived from it in workedExample keep Windows separators.
LoudnessSummary summary(double loudness, double lra,
                        const QString &path = "D:\\spots\\Acme_Spot.mxf")
{
    LoudnessSummary s;
    s.fn_in = path;
    s.tc = 0;
    s.loudness = loudness;
    s.lra = lra;
    return s;
}

// An unremarkable block near the target.
LoudnessSample ok(double t)
{
    // The fields are, in order, time, momentary, short-term, left peak and right peak, as the
    // helpers below vary them; this block sits on the -23 target with peaks at -30, well under the
    // -1.0 true-peak limit.
    return {t, -23.0, -23.0, -30.0, -30.0};
}
LoudnessSample silent(double t)
{
    // The loudness is far below the -40 and -45 thresholds the tests set, so these blocks count as
    // silence; their peaks stay under the limit.
    return {t, -120.7, -120.7, -70.0, -70.0};
}
LoudnessSample shortTerm(double t, double S)
{
    // Only the short-term value differs from ok(), so a block from this helper can only add a
    // short-term finding.
    return {t, -23.0, S, -30.0, -30.0};
}
LoudnessSample momentary(double t, double M)
{
    // The default preset has no M limit, so every row that expects a momentary excess sets "M" in
    // its changes.
    return {t, M, -23.0, -30.0, -30.0};
}
LoudnessSample peaks(double t, double left, double right)
{
    // The rows expect a peak above 0 to be reported as clipping, and one below 0 that exceeds the
    // limit after the loudness correction to be reported as a true peak.
    return {t, -23.0, -23.0, left, right};
}

// Counts whole tenths as integers and divides each one, so no error accumulates and both ends are
// included; range(silent, 0.1, 2.0) gives 20 blocks from 0.1 to 2.0.
Samples range(LoudnessSample (*make)(double), double from, double to)
{
    Samples out;
    for (int i = qRound(from * 10); i <= qRound(to * 10); ++i)
        out << make(i / 10.0);
    return out;
}

QStringList lines(const QString &text)
{
    // A final newline leaves a trailing empty string in the list, which the marker count in
    // events() relies on.
    return text.split(QLatin1Char('\n'));
}

// The event lines of a report: between the last empty line and the rule.
QStringList eventLines(const QString &report)
{
    const QStringList all = lines(report);
    const int rule = all.lastIndexOf("------------------------------------------------");
    int start = rule;
    // Walks back from the rule while the line before is not empty, so the slice starts just after
    // the last empty line; with no events the rule follows that empty line directly and the slice
    // is empty.
    while (start > 0 && !all.at(start - 1).isEmpty())
        --start;
    return all.mid(start, rule - start);
}

// Written files, by path, in the order written.
struct Recorder
{
    // Every attempt is recorded in order, and failed ones get the "failed:" prefix, while texts
    // grows only on success, so texts.at(i) matches paths.at(i) only up to the first failure.
    QStringList paths;
    QList<QByteArray> texts;
    // The index of the attempt to fail; -1 never equals a list size, so by default every write
    // succeeds.
    int failAt = -1;
    EbuParser::Writer writer()
    {
        // The writer captures this, so the Recorder must outlive every call made through it; an
        // attempt fails when exactly failAt attempts came before it.
        return [this](const QString &path, const QByteArray &text) {
            if (paths.size() == failAt) {
                paths << "failed:" + path;
                return false;
            }
            paths << path;
            texts << text;
            return true;
        };
    }
};

} // namespace

// Each private slot is one test, and a slot named X_data supplies the rows that QFETCH reads in
// slot X.
class TestLoudnessEval : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this after every test function, so the system name set in exportFilesOnDisk does
    // not change the line endings expected by later tests.
    void cleanup() { platform::setSystemName(QString()); }

    void workedExample()
    {
        // A short-term excess at 10.1 s whose neighbour merges into it.
        const Samples samples = {ok(9.9999792), shortTerm(10.0999792, -11.7),
                                 shortTerm(10.1999792, -12.0), ok(10.2999792)};
        const EbuParser p(samples, settings(preset()), summary(-18.0, 6.2));

        QVERIFY(p.evaluated());
        QCOMPARE(
            p.report(),
            QString("Current specifications:\n"
                    "Target Integrated Loudness (I): -23.0\n"
                    "Allowed difference +/-: 0.3\n"
                    "Max Momentary Loudness (M): NA\n"
                    "Max Short Term Loudness (S): 5.0\n"
                    "Max Loudness Range (LRA): NA\n"
                    "Max True Peak: -1.0\n"
                    "\n"
                    "Check for mono: No\n"
                    "\n"
                    "D:\\spots\\Acme_Spot.mxf\n"
                    "\n"
                    "Integrated Loudness (I): -18.0 LUFS\n"
                    "Loudness Range (LRA): 6.2 LU\n"
                    "WARNING, Integrated loudness is 5.0 LU to high\n"
                    "WARNING, peaks out of spec found, fix these before overall volume change!\n"
                    "\n"
                    "00:00:10:00 Short peak of 6.3 LU, action: lower volume a couple of seconds "
                    "here by 1.3 dB\n"
                    "------------------------------------------------\n"));
        // The General line carries frame 0. The event shown as 00:00:10:00 lands on frame 250 at
        // the 25 fps that settings() passes by default.
        QCOMPARE(p.markers(),
                 QString("General\t0\tTC1\tRed\tIntegrated loudness is -18.0 LUFS\n"
                         "Trouble\t250\tTC1\tRed\tShort peak of 6.3 LU, action: lower volume a "
                         "couple of seconds here by 1.3 dB\n"));

        const EbuStatus &s = p.status();
        // Level 3 is expected once any event is found, though the loudness being off alone would
        // give level 1.
        QCOMPARE(s.FatalError, 3);
        QCOMPARE(s.I, std::optional<double>(-18.0));
        QCOMPARE(s.LRA, std::optional<double>(6.2));
        QCOMPARE(s.thresh, QString("????"));
        // d = -5: the highest corrected peak is -35; offset = -35 - (-18 + 23).
        QCOMPARE(s.TP, std::optional<double>(-35.0));
        QCOMPARE(s.offset, std::optional<double>(-40.0));
        // The extension of the input name is replaced by _Markers.txt or _Logfile.txt in the same
        // folder.
        QCOMPARE(p.markersPath(), QString("D:\\spots\\Acme_Spot_Markers.txt"));
        QCOMPARE(p.logfilePath(), QString("D:\\spots\\Acme_Spot_Logfile.txt"));
    }

    // clang-format off
    void limits_data()
    {
        // Each row pairs a preset with the eight report lines that follow the "Current
        // specifications:" heading.
        QTest::addColumn<QByteArray>("presetJson");
        QTest::addColumn<QStringList>("header");

        QTest::newRow("default preset") << QByteArray(kDefaultPreset)
                                        << QStringList{"Target Integrated Loudness (I): -23.0",
                                                       "Allowed difference +/-: 0.3",
                                                       "Max Momentary Loudness (M): NA",
                                                       "Max Short Term Loudness (S): 5.0",
                                                       "Max Loudness Range (LRA): NA",
                                                       "Max True Peak: -1.0",
                                                       "",
                                                       "Check for mono: No"};
        // With an empty preset the target still shows -23.0, while every other limit, the
        // tolerance included, shows NA.
        QTest::newRow("empty preset: every fallback, no mono line value")
            << QByteArray("{}")
            << QStringList{"Target Integrated Loudness (I): -23.0",
                           "Allowed difference +/-: NA",
                           "Max Momentary Loudness (M): NA",
                           "Max Short Term Loudness (S): NA",
                           "Max Loudness Range (LRA): NA",
                           "Max True Peak: NA",
                           "",
                           "Check for mono: No"};
        // Limits are accepted both as JSON numbers and as text with surrounding spaces. Text that
        // does not parse gives NA, DIFF keeps the short form 1e-05 instead of one decimal, and
        // warnMono true shows a lowercase "yes".
        QTest::newRow("numbers, spaces, malformed and out-of-range values")
            << QByteArray(R"({"DB": -24, "M": " 8 ", "S": "abc", "LRA": "10", "TP": "-2",
                              "DIFF": "1e-05", "SilenceThreshold": "-45", "warnMono": true})")
            << QStringList{"Target Integrated Loudness (I): -24.0",
                           "Allowed difference +/-: 1e-05",
                           "Max Momentary Loudness (M): 8.0",
                           "Max Short Term Loudness (S): NA",
                           "Max Loudness Range (LRA): 10.0",
                           "Max True Peak: -2.0",
                           "",
                           "Check for mono: yes"};
        // DB -150 and M 100 both show NA, as do a boolean, "inf" and "nan", while DIFF 99.5 is
        // still shown.
        QTest::newRow("a limit of 100 or more, a boolean, a non-finite text")
            << QByteArray(R"({"DB": "-150", "M": "100", "S": true, "LRA": "inf", "TP": "nan",
                              "DIFF": "99.5"})")
            << QStringList{"Target Integrated Loudness (I): NA",
                           "Allowed difference +/-: 99.5",
                           "Max Momentary Loudness (M): NA",
                           "Max Short Term Loudness (S): NA",
                           "Max Loudness Range (LRA): NA",
                           "Max True Peak: NA",
                           "",
                           "Check for mono: No"};
    }
    // clang-format on

    void limits()
    {
        QFETCH(QByteArray, presetJson);
        QFETCH(QStringList, header);
        // No samples are given, since only the header is checked; mid(1, 8) skips the heading
        // line.
        const EbuParser p({}, settings(Json::parse(presetJson.toStdString())), summary(-23.0, 3.0));
        QCOMPARE(lines(p.report()).mid(1, 8), header);
    }

    void silenceThresholdFallback()
    {
        // Without a threshold only the meter's "nan" (minus infinity) is silent.
        Json p = preset();
        // Removing the key leaves the parser with no threshold at all, unlike the default of -40.
        p.erase("SilenceThreshold");
        // The -150 block at 1.0 s is far below the default threshold yet is not reported; only the
        // -qInf() block at 2.0 s is, shown as 00:00:01:23.
        const Samples samples = {ok(0.1), momentary(1.0, -150.0), momentary(2.0, -qInf())};
        const EbuParser parser(samples, settings(p), summary(-23.0, 3.0));
        QCOMPARE(eventLines(parser.report()),
                 QStringList{"00:00:01:23 Silence found, this may or may not be trouble"});
    }

    // clang-format off
    void verdicts_data()
    {
        // Each row gives I, LRA, preset changes and samples, along with the expected level and the
        // report lines from "Integrated Loudness (I): " up to the next empty line.
        QTest::addColumn<double>("loudness");
        QTest::addColumn<double>("lra");
        QTest::addColumn<QByteArray>("changes");
        QTest::addColumn<Samples>("samples");
        QTest::addColumn<int>("level");
        QTest::addColumn<QStringList>("findings");

        const Samples none;
        const Samples event = {ok(0.1), shortTerm(1.0, -10.0)};
        QTest::newRow("on target")
            << -23.0 << 5.0 << QByteArray() << none << 0
            << QStringList{"Integrated Loudness (I): -23.0 LUFS", "Loudness Range (LRA): 5.0 LU",
                           "This file is conform specifications!"};
        // -23.29 is 0.29 from the target and conforms, though it is shown rounded to -23.3, so the
        // check uses the unrounded value.
        QTest::newRow("just inside the tolerance")
            << -23.29 << 5.0 << QByteArray() << none << 0
            << QStringList{"Integrated Loudness (I): -23.3 LUFS", "Loudness Range (LRA): 5.0 LU",
                           "This file is conform specifications!"};
        // In doubles, -23.3 - (-23) is slightly more than 0.3 in magnitude, so the 0.3 tolerance
        // fails although the shown difference is 0.3.
        QTest::newRow("-23.3 is just outside 0.3 as doubles: too low")
            << -23.3 << 5.0 << QByteArray() << none << 1
            << QStringList{"Integrated Loudness (I): -23.3 LUFS", "Loudness Range (LRA): 5.0 LU",
                           "WARNING, Integrated loudness is 0.3 LU to low",
                           "This file is almost conform specifications, only the Integrated "
                           "loudness is off.",
                           "Action to take, just use the 'Render' function to bring it to the "
                           "desired Integrated Loudness"};
        QTest::newRow("-22.7 is too loud")
            << -22.7 << 5.0 << QByteArray() << none << 1
            << QStringList{"Integrated Loudness (I): -22.7 LUFS", "Loudness Range (LRA): 5.0 LU",
                           "WARNING, Integrated loudness is 0.3 LU to high",
                           "This file is almost conform specifications, only the Integrated "
                           "loudness is off.",
                           "Action to take, just use the 'Render' function to bring it to the "
                           "desired Integrated Loudness"};
        // An empty DIFF gives no tolerance, so the value conforms whatever its distance; -23.25 is
        // shown as -23.2.
        QTest::newRow("rounding of the shown values is half to even")
            << -23.25 << 0.05 << QByteArray(R"({"DIFF": ""})") << none << 0
            << QStringList{"Integrated Loudness (I): -23.2 LUFS", "Loudness Range (LRA): 0.1 LU",
                           "This file is conform specifications!"};
        // The LRA excess is printed unrounded, as 12.3 - 10 comes out in doubles, and level 2
        // brings no verdict sentence.
        QTest::newRow("range too high: no verdict sentence")
            << -23.0 << 12.3 << QByteArray(R"({"LRA": "10"})") << none << 2
            << QStringList{"Integrated Loudness (I): -23.0 LUFS", "Loudness Range (LRA): 12.3 LU",
                           "WARNING, Loudness Range (LRA) is 2.3000000000000007 LU too high"};
        // Loudness off alone gives level 1 and range off gives level 2; with both, 2 is expected
        // and both warnings are listed.
        QTest::newRow("range replaces the loudness level")
            << -18.0 << 12.3 << QByteArray(R"({"LRA": "10"})") << none << 2
            << QStringList{"Integrated Loudness (I): -18.0 LUFS", "Loudness Range (LRA): 12.3 LU",
                           "WARNING, Integrated loudness is 5.0 LU to high",
                           "WARNING, Loudness Range (LRA) is 2.3000000000000007 LU too high"};
        // The one short-term excess at 1.0 s (S -10, 8 dB over the limit) raises the level from 2
        // to 3, and the peaks warning follows the range warning.
        QTest::newRow("events replace the range level")
            << -23.0 << 12.3 << QByteArray(R"({"LRA": "10"})") << event << 3
            << QStringList{
                   "Integrated Loudness (I): -23.0 LUFS", "Loudness Range (LRA): 12.3 LU",
                   "WARNING, Loudness Range (LRA) is 2.3000000000000007 LU too high",
                   "WARNING, peaks out of spec found, fix these before overall volume change!"};
        // "x" does not parse, so there is no tolerance and -40 conforms.
        QTest::newRow("without a DIFF any loudness is fine")
            << -40.0 << 5.0 << QByteArray(R"({"DIFF": "x"})") << none << 0
            << QStringList{"Integrated Loudness (I): -40.0 LUFS", "Loudness Range (LRA): 5.0 LU",
                           "This file is conform specifications!"};
        QTest::newRow("the target follows the preset")
            << -24.0 << 5.0 << QByteArray(R"({"DB": "-24"})") << none << 0
            << QStringList{"Integrated Loudness (I): -24.0 LUFS", "Loudness Range (LRA): 5.0 LU",
                           "This file is conform specifications!"};
    }
    // clang-format on

    void verdicts()
    {
        QFETCH(double, loudness);
        QFETCH(double, lra);
        QFETCH(QByteArray, changes);
        QFETCH(Samples, samples);
        QFETCH(int, level);
        QFETCH(QStringList, findings);

        const EbuParser p(samples, settings(preset(changes)), summary(loudness, lra));
        QCOMPARE(p.status().FatalError, level);
        const QStringList all = lines(p.report());
        int from = 0;
        // Finds the findings by their first line's prefix and stops at the next empty line; both
        // loops expect that line and a later empty line to be present.
        while (!all.at(from).startsWith("Integrated Loudness (I): "))
            ++from;
        int to = from;
        while (!all.at(to).isEmpty())
            ++to;
        QCOMPARE(all.mid(from, to - from), findings);
    }

    // clang-format off
    void events_data()
    {
        QTest::addColumn<Samples>("samples");
        QTest::addColumn<double>("loudness");
        QTest::addColumn<QByteArray>("changes");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("level");
        // NaN: no corrected peak at all, as no sample was judged.
        QTest::addColumn<double>("TP");

        // The leading space lets each row put a timecode directly in front of the text.
        const QString silence = " Silence found, this may or may not be trouble";
        const QString clip = " Clipping, this is really bad!";

        QTest::newRow("no samples")
            << Samples() << -23.0 << QByteArray() << QStringList() << 0 << qQNaN();
        // Silent blocks at 0.1 and 0.2 s before the first loud block are not reported, and TP
        // comes from the ok blocks' -30.
        QTest::newRow("leading silence is the lead-in")
            << (range(silent, 0.1, 0.2) + range(ok, 0.3, 1.0)) << -23.0 << QByteArray()
            << QStringList() << 0 << -30.0;
        // With every block silent no event is reported and no TP is set, the same as with no
        // samples.
        QTest::newRow("only silence: no peak at all")
            << range(silent, 0.1, 2.0) << -23.0 << QByteArray() << QStringList() << 0 << qQNaN();
        QTest::newRow("silence from 0.3 s is reported")
            << (range(ok, 0.1, 0.2) + range(silent, 0.3, 0.4) + range(ok, 0.5, 0.6)) << -23.0
            << QByteArray() << QStringList{"00:00:00:06" + silence} << 3 << -30.0;
        QTest::newRow("a long silence is one event at its start")
            << (Samples{ok(0.1)} + range(silent, 1.0, 4.0) + range(ok, 4.1, 4.5)) << -23.0
            << QByteArray() << QStringList{"00:00:00:23" + silence} << 3 << -30.0;
        // The 2.2 s silence is only 0.2 s after the last silent block but 1.2 s after the run
        // began at 1.0 s, and it opens a new event, so the 0.4 s gap is counted from the run's
        // start.
        QTest::newRow("a silence broken by one block is two events")
            << (range(silent, 1.0, 2.0) + Samples{ok(2.1)} + range(silent, 2.2, 3.0)) << -23.0
            << QByteArray() << QStringList{"00:00:00:23" + silence, "00:00:02:03" + silence} << 3
            << -30.0;
        // Silences at 1.0 and 1.2 s, with an ok block between them, become one event at the first.
        QTest::newRow("silences closer than 0.4 s merge")
            << Samples{ok(0.1), silent(1.0), ok(1.1), silent(1.2), ok(1.3)} << -23.0 << QByteArray()
            << QStringList{"00:00:00:23" + silence} << 3 << -30.0;
        // Worked example: the correction is 0. The blocks at 1, 2 and 3 s lie within 3 s of the
        // first and keep the largest value, -15: 8.0 LU over -23 and 3.0 dB over the limit of 5,
        // reported at the first block's time. 4.0 - 1.0 is exactly 3, so the 4 s block opens a
        // second entry.
        QTest::newRow("short-term run: 3 s window from the first, largest excess kept")
            << Samples{shortTerm(1.0, -17.0), shortTerm(2.0, -15.0), shortTerm(3.0, -16.0),
                       shortTerm(4.0, -17.0)}
            << -23.0 << QByteArray()
            << QStringList{"00:00:00:23 Short peak of 8.0 LU, action: lower volume a couple of "
                           "seconds here by 3.0 dB",
                           "00:00:03:23 Short peak of 6.0 LU, action: lower volume a couple of "
                           "seconds here by 1.0 dB"}
            << 3 << -30.0;
        // In doubles 4.1 - 1.1 is just under 3, so both blocks form one entry that keeps the
        // larger -16 (7.0 LU, 2.0 dB) at the first block's time.
        QTest::newRow("times as read: 4.1 - 1.1 is below 3")
            << Samples{shortTerm(1.1, -17.0), shortTerm(4.1, -16.0)} << -23.0 << QByteArray()
            << QStringList{"00:00:01:01 Short peak of 7.0 LU, action: lower volume a couple of "
                           "seconds here by 2.0 dB"}
            << 3 << -30.0;
        // The clipping block is reported but left out of TP, which stays at the ok blocks' -30.
        QTest::newRow("clipping is left out of the highest peak")
            << Samples{ok(0.1), peaks(1.0, 0.2, -0.5), ok(1.1)} << -23.0 << QByteArray()
            << QStringList{"00:00:00:23" + clip} << 3 << -30.0;
        // Worked example: I -28 against the -23 target gives +5. The left peak of -4 becomes 1.0,
        // which is 2.0 dB over the -1.0 limit; the report shows the uncorrected -4.0, and TP
        // becomes 1.0.
        QTest::newRow("true peak over the limit after correction")
            << Samples{ok(0.1), peaks(1.0, -4.0, -30.0), ok(1.1)} << -28.0 << QByteArray()
            << QStringList{"00:00:00:23 True peak of -4.0 dBTP, action: Lower this peak here by "
                           "2.0 dB"}
            << 3 << 1.0;
        // TP takes the higher right channel, -3 + 5 = 2.0, but the event keeps the left channel's
        // -4.0 and its 2.0 dB.
        QTest::newRow("both channels over: the left one stays")
            << Samples{peaks(1.0, -4.0, -3.0)} << -28.0 << QByteArray()
            << QStringList{"00:00:00:23 True peak of -4.0 dBTP, action: Lower this peak here by "
                           "2.0 dB"}
            << 3 << 2.0;
        // The 1.1 s block merges into the 1.0 s entry, which keeps -3.0 (3.0 dB over) while TP
        // still takes -2 + 5 = 3.0; the 1.5 s block is a new entry, -3.5 + 5 = 1.5, which is 2.5
        // dB over.
        QTest::newRow("peaks within 0.2 s: the earlier keeps its own value")
            << Samples{peaks(1.0, -3.0, -30.0), peaks(1.1, -2.0, -30.0), peaks(1.5, -3.5, -30.0)}
            << -28.0 << QByteArray()
            << QStringList{"00:00:00:23 True peak of -3.0 dBTP, action: Lower this peak here by "
                           "3.0 dB",
                           "00:00:01:11 True peak of -3.5 dBTP, action: Lower this peak here by "
                           "2.5 dB"}
            << 3 << 3.0;
        // The clip at 1.5 s ends the short-term run, so the 2.0 s excess becomes its own entry
        // although it lies within 3 s of the first.
        QTest::newRow("another kind in between keeps neighbours apart")
            << Samples{shortTerm(1.0, -16.0), peaks(1.5, 0.5, 0.5), shortTerm(2.0, -15.0)} << -23.0
            << QByteArray()
            << QStringList{"00:00:00:23 Short peak of 7.0 LU, action: lower volume a couple of "
                           "seconds here by 2.0 dB",
                           "00:00:01:11" + clip,
                           "00:00:01:23 Short peak of 8.0 LU, action: lower volume a couple of "
                           "seconds here by 3.0 dB"}
            << 3 << -30.0;
        // This block has M and S at -10, both over their limits, yet only the true peak is
        // reported for it.
        QTest::newRow("a peak hides the loudness excess of its block")
            << Samples{{1.0, -10.0, -10.0, -4.0, -30.0}} << -28.0 << QByteArray(R"({"M": "3"})")
            << QStringList{"00:00:00:23 True peak of -4.0 dBTP, action: Lower this peak here by "
                           "2.0 dB"}
            << 3 << 1.0;
        // M -19 is 4 LU over -23 and 1 dB over the M limit of 3; S -10 is also over its limit, but
        // only the momentary entry is made.
        QTest::newRow("momentary excess before short-term")
            << Samples{{1.0, -19.0, -10.0, -30.0, -30.0}} << -23.0 << QByteArray(R"({"M": "3"})")
            << QStringList{"00:00:00:23 Momentary peak of 4.0 LU, action: lower this peak by 1.0 "
                           "dB"}
            << 3 << -30.0;
        // The 1.0 and 1.2 s blocks form one entry that keeps -17 (6.0 LU, 3.0 dB); the 1.6 s block
        // starts a new one with -18.5 (4.5 LU, 1.5 dB).
        QTest::newRow("momentary run within 0.4 s keeps the largest")
            << Samples{momentary(1.0, -19.0), momentary(1.2, -17.0), momentary(1.6, -18.5)} << -23.0
            << QByteArray(R"({"M": "3"})")
            << QStringList{"00:00:00:23 Momentary peak of 6.0 LU, action: lower this peak by 3.0 "
                           "dB",
                           "00:00:01:13 Momentary peak of 4.5 LU, action: lower this peak by 1.5 "
                           "dB"}
            << 3 << -30.0;
        // Events of different kinds stay separate even 0.2 s apart.
        QTest::newRow("silence then momentary excess do not merge")
            << Samples{ok(0.1), silent(1.0), momentary(1.2, -19.0)} << -23.0
            << QByteArray(R"({"M": "3"})")
            << QStringList{"00:00:00:23" + silence, "00:00:01:03 Momentary peak of 4.0 LU, action: "
                                                    "lower this peak by 1.0 dB"}
            << 3 << -30.0;
        QTest::newRow("momentary excess then silence do not merge")
            << Samples{momentary(1.0, -19.0), silent(1.2)} << -23.0 << QByteArray(R"({"M": "3"})")
            << QStringList{"00:00:00:23 Momentary peak of 4.0 LU, action: lower this peak by 1.0 "
                           "dB",
                           "00:00:01:03" + silence}
            << 3 << -30.0;
        // Unlike the 0.3 s silence that follows ok blocks, a 0.2 s silence that follows a clipping
        // event is dropped, leaving only the clip at 00:00:00:00.
        QTest::newRow("an early silence after another event is not reported")
            << Samples{peaks(0.1, 0.5, -1.0), silent(0.2), ok(0.3)} << -23.0 << QByteArray()
            << QStringList{"00:00:00:00" + clip} << 3 << -30.0;
        // Peaks of -70 still count toward TP, which becomes -70 with no event.
        QTest::newRow("minus infinity takes part in the highest peak")
            << Samples{{1.0, -23.0, -23.0, -70.0, -70.0}} << -23.0 << QByteArray() << QStringList()
            << 0 << -70.0;
    }
    // clang-format on

    void events()
    {
        QFETCH(Samples, samples);
        QFETCH(double, loudness);
        QFETCH(QByteArray, changes);
        QFETCH(QStringList, events);
        QFETCH(int, level);
        QFETCH(double, TP);

        const EbuParser p(samples, settings(preset(changes)), summary(loudness, 3.0));
        QCOMPARE(eventLines(p.report()), events);
        QCOMPARE(p.status().FatalError, level);
        // A NaN in the TP column means no value, and offset must be present exactly when TP is.
        QCOMPARE(p.status().TP, std::isnan(TP) ? std::nullopt : std::optional<double>(TP));
        QCOMPARE(p.status().offset.has_value(), p.status().TP.has_value());
        // The marker list has the same events in the same order.
        const QStringList markers = lines(p.markers());
        // The marker list holds the General line, one line per event and the empty string after
        // the final newline, so it has two more items than there are events.
        QCOMPARE(markers.size(), events.size() + 2);
        // mid(12) drops the 11-character timecode and the space after it, leaving the text the
        // marker line must end with.
        for (int i = 0; i < events.size(); ++i)
            QVERIFY2(markers.at(i + 1).endsWith("\tTC1\tRed\t" + events.at(i).mid(12)),
                     qPrintable(markers.at(i + 1)));
    }

    void mergedEntries()
    {
        // Two channels over the limit in one block, then clipping 0.1 s later:
        // one entry, the left channel's.
        const Samples samples = {peaks(1.0, -4.0, -3.0), peaks(1.1, 0.5, 0.5),
                                 shortTerm(2.0, -16.0), shortTerm(5.5, -15.0)};
        // I -28 gives a +5 correction, and an entry's lu is the corrected value above the target:
        // -16 + 5 = -11 is 12 over -23, and -15 gives 13. The short-term blocks are 3.5 s apart,
        // so they stay separate.
        const EbuParser p(samples, settings(preset()), summary(-28.0, 3.0));
        QCOMPARE(p.entries().size(), 3);
        const TroubleEntry &tpk = p.entries().at(0);
        QCOMPARE(tpk.kind, QString("TPK"));
        QCOMPARE(tpk.time, 1.0);
        QCOMPARE(tpk.tpk, std::optional<double>(-4.0));
        // A peak entry has no loudness value, so its lu kind is Empty.
        QCOMPARE(tpk.luKind, TroubleEntry::Lu::Empty);
        QCOMPARE(p.entries().at(1).kind, QString("S"));
        QCOMPARE(p.entries().at(1).lu, 12.0);
        QCOMPARE(p.entries().at(2).lu, 13.0);
    }

    // clang-format off
    void timeBase_data()
    {
        // Each row runs one clipping block at 10.1 s through a frame rate and a start offset, then
        // checks the shown timecode and the marker frame.
        QTest::addColumn<QString>("colorsystem");
        QTest::addColumn<qlonglong>("tc");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("frame");

        QTest::newRow("25") << "25" << 0LL << "00:00:10:00" << 250;
        // The offset is in samples; 480000 counted as 10 s means 48000 per second, moving the
        // event to 20 s and frame 500.
        QTest::newRow("start offset of 10 s in samples")
            << "25" << 480000LL << "00:00:20:00" << 500;
        QTest::newRow("negative offset reads as 0") << "25" << -48000LL << "00:00:10:00" << 250;
        QTest::newRow("30") << "30" << 0LL << "00:00:10:00" << 300;
        QTest::newRow("29.97") << "29.97" << 0LL << "00:00:10:00" << 300;
        // "29.97d" switches to the drop-frame form with a semicolon before the frames; both 29.97
        // rows count 300 frames for 10 s, as 30 does.
        QTest::newRow("29.97 drop frame") << "29.97d" << 0LL << "00:00:10;00" << 300;
        QTest::newRow("50") << "50" << 0LL << "00:00:10:00" << 500;
        QTest::newRow("a rate that is not one falls back to 25")
            << "bogus" << 0LL << "00:00:10:00" << 250;
        QTest::newRow("counting-only rate falls back to 25")
            << "frames" << 0LL << "00:00:10:00" << 250;
        QTest::newRow("empty rate") << "" << 0LL << "00:00:10:00" << 250;
    }
    // clang-format on

    void timeBase()
    {
        QFETCH(QString, colorsystem);
        QFETCH(qlonglong, tc);
        QFETCH(QString, shown);
        QFETCH(int, frame);

        LoudnessSummary sum = summary(-23.0, 3.0);
        sum.tc = tc;
        const EbuParser p({peaks(10.0999792, 0.5, 0.5)}, settings(preset(), colorsystem), sum);
        QCOMPARE(eventLines(p.report()), QStringList{shown + " Clipping, this is really bad!"});
        QCOMPARE(lines(p.markers()).at(1),
                 QString("Trouble\t%1\tTC1\tRed\tClipping, this is really bad!").arg(frame));
        // summary() returns the offset clamped at 0, so the -48000 row reads back 0.
        QCOMPARE(p.summary().tc, std::max(tc, 0LL));
    }

    // clang-format off
    void unusableSummary_data()
    {
        QTest::addColumn<bool>("hasLoudness");
        QTest::addColumn<bool>("hasLra");
        QTest::newRow("no summary") << false << false;
        QTest::newRow("no range") << true << false;
        QTest::newRow("no loudness") << false << true;
    }
    // clang-format on

    void unusableSummary()
    {
        QFETCH(bool, hasLoudness);
        QFETCH(bool, hasLra);
        // Clearing either optional value makes the summary unusable, and the parser then does no
        // evaluation.
        LoudnessSummary sum = summary(-23.0, 3.0);
        if (!hasLoudness)
            sum.loudness.reset();
        if (!hasLra)
            sum.lra.reset();
        EbuSettings s = settings(preset());
        // Both switches are on so the test shows that an unevaluated parser still writes nothing.
        s.exportLocators = true;
        s.exportTxt = true;
        const EbuParser p(range(ok, 0.1, 1.0), s, sum);
        QVERIFY(!p.evaluated());
        QVERIFY(!p.status().I);
        QVERIFY(!p.status().TP);
        QVERIFY(p.report().isEmpty());
        Recorder rec;
        QVERIFY(p.exportFiles(rec.writer()).isEmpty());
        QVERIFY(rec.paths.isEmpty());
    }

    // clang-format off
    void exportSwitches_data()
    {
        QTest::addColumn<int>("locators"); // -1 absent, 0 false, 1 true
        QTest::addColumn<int>("txt");
        QTest::addColumn<int>("failAt");
        QTest::addColumn<QStringList>("attempts");

        const QString m = "/spots/Acme_Spot_Markers.txt";
        const QString l = "/spots/Acme_Spot_Logfile.txt";
        // The rows expect markers only when exportLocators is true, and the log only when
        // exportTxt is true and exportLocators is set to either value; the markers file always
        // comes first.
        QTest::newRow("nothing set") << -1 << -1 << -1 << QStringList();
        QTest::newRow("log alone writes nothing") << -1 << 1 << -1 << QStringList();
        QTest::newRow("markers off, log absent") << 0 << -1 << -1 << QStringList();
        QTest::newRow("markers off, log off") << 0 << 0 << -1 << QStringList();
        QTest::newRow("markers off, log on") << 0 << 1 << -1 << QStringList{l};
        QTest::newRow("markers on, log absent") << 1 << -1 << -1 << QStringList{m};
        QTest::newRow("markers on, log off") << 1 << 0 << -1 << QStringList{m};
        QTest::newRow("both on") << 1 << 1 << -1 << QStringList{m, l};
        // A failed marker write stops the export, so the log is not attempted.
        QTest::newRow("failed marker write ends the export")
            << 1 << 1 << 0 << QStringList{"failed:" + m};
        QTest::newRow("failed log write") << 1 << 1 << 1 << QStringList{m, "failed:" + l};
    }
    // clang-format on

    void exportSwitches()
    {
        QFETCH(int, locators);
        QFETCH(int, txt);
        QFETCH(int, failAt);
        QFETCH(QStringList, attempts);

        EbuSettings s = settings(preset());
        if (locators >= 0)
            s.exportLocators = locators == 1;
        if (txt >= 0)
            s.exportTxt = txt == 1;
        const EbuParser p({shortTerm(1.0, -10.0)}, s, summary(-23.0, 3.0, "/spots/Acme_Spot.mxf"));
        Recorder rec;
        rec.failAt = failAt;
        // exportFiles returns only the paths whose write succeeded, in attempt order.
        const QStringList written = p.exportFiles(rec.writer());
        QCOMPARE(rec.paths, attempts);
        QStringList succeeded;
        for (const QString &a : attempts)
            if (!a.startsWith("failed:"))
                succeeded << a;
        QCOMPARE(written, succeeded);
        // Each successful text must be the markers or the report as UTF-8, chosen by the path's
        // suffix, under the system name that cleanup leaves behind.
        for (int i = 0; i < rec.texts.size(); ++i)
            QCOMPARE(
                rec.texts.at(i),
                (rec.paths.at(i).endsWith("_Markers.txt") ? p.markers() : p.report()).toUtf8());
    }

    // clang-format off
    void exportFilesOnDisk_data()
    {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::newRow("Linux") << "Linux" << QByteArray("\n");
        QTest::newRow("Windows") << "Windows" << QByteArray("\r\n");
    }
    // clang-format on

    void exportFilesOnDisk()
    {
        QFETCH(QString, system);
        QFETCH(QByteArray, lineEnd);
        // The system name set here decides the line ending this test expects in the written files.
        platform::setSystemName(system);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A folder with a dot and a name with spaces, quotes and non-ASCII letters.
        const QString folder = dir.path() + "/Spots v1.2";
        QVERIFY(QDir().mkpath(folder));
        const QString video = folder + "/Spot 'Ärger' ß.final.mxf";
        const QString markersFile = folder + "/Spot 'Ärger' ß.final_Markers.txt";
        const QString logFile = folder + "/Spot 'Ärger' ß.final_Logfile.txt";
        {
            // An older, longer log is replaced whole.
            QFile old(logFile);
            QVERIFY(old.open(QIODevice::WriteOnly));
            // 10000 bytes of 'x' make any leftover tail show up if the new log did not replace the
            // file whole.
            old.write(QByteArray(10000, 'x'));
        }

        EbuSettings s = settings(preset());
        s.exportLocators = true;
        s.exportTxt = true;
        const EbuParser p({ok(0.1), shortTerm(1.0, -10.0)}, s, summary(-23.0, 3.0, video));
        // Without a writer argument exportFiles writes to disk and returns both paths, markers
        // first.
        QCOMPARE(p.exportFiles(), (QStringList{markersFile, logFile}));

        const auto markers = textfile::readAll(markersFile);
        const auto log = textfile::readAll(logFile);
        QVERIFY(markers && log);
        // Each "\n" of the in-memory text must appear as lineEnd in the file, so the Windows row
        // expects "\r\n" throughout.
        QCOMPARE(*markers, p.markers().toUtf8().replace("\n", lineEnd));
        QCOMPARE(*log, p.report().toUtf8().replace("\n", lineEnd));
        QVERIFY(log->contains(video.toUtf8()));
        QVERIFY(markers->startsWith("General\t0\tTC1\tRed\tIntegrated loudness is -23.0 LUFS" +
                                    lineEnd));
    }

    // clang-format off
    void exportPathNames_data()
    {
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("markersPath");
        // Only what follows the last dot of the file name is replaced: a dot in a folder is
        // ignored, "clip.final.mxf" keeps ".final", a name starting with a dot stays whole, and
        // backslashes count as separators.
        QTest::newRow("plain") << "/a/b/clip.mov"
                               << "/a/b/clip_Markers.txt";
        QTest::newRow("dot in a folder, none in the name") << "/a/v1.2/clip"
                                                           << "/a/v1.2/clip_Markers.txt";
        QTest::newRow("two dots") << "/a/clip.final.mxf"
                                  << "/a/clip.final_Markers.txt";
        QTest::newRow("hidden name") << "/a/.clip"
                                     << "/a/.clip_Markers.txt";
        QTest::newRow("Windows path") << "C:\\x.y\\clip.MXF"
                                      << "C:\\x.y\\clip_Markers.txt";
        QTest::newRow("leading dash") << "-clip.mp4"
                                      << "-clip_Markers.txt";
    }
    // clang-format on

    void exportPathNames()
    {
        QFETCH(QString, video);
        QFETCH(QString, markersPath);
        const EbuParser p({}, settings(preset()), summary(-23.0, 3.0, video));
        QCOMPARE(p.markersPath(), markersPath);
    }

    void exportIntoMissingFolder()
    {
        QTemporaryDir dir;
        EbuSettings s = settings(preset());
        s.exportLocators = true;
        s.exportTxt = true;
        // The folder "gone" does not exist; the export writes nothing, creates no folder and
        // leaves the level at 0.
        const EbuParser p({}, s, summary(-23.0, 3.0, dir.path() + "/gone/clip.mxf"));
        QVERIFY(p.exportFiles().isEmpty());
        QVERIFY(!QFile::exists(dir.path() + "/gone"));
        QCOMPARE(p.status().FatalError, 0);
    }

    // clang-format off
    void settingsFromPrefs_data()
    {
        QTest::addColumn<QByteArray>("values");
        QTest::addColumn<QString>("colorsystem");
        QTest::addColumn<int>("locators");
        QTest::addColumn<int>("txt");

        // Each row stores raw values in prefs. The switches may be numbers or booleans, with -1
        // meaning absent, and a colorsystem that is missing or not text gives "25".
        QTest::newRow("switches absent")
            << QByteArray(R"({"colorsystem": "30"})") << "30" << -1 << -1;
        QTest::newRow("switches stored as numbers")
            << QByteArray(R"({"colorsystem": "25", "exportLocators": 0, "exportTxt": 1})") << "25"
            << 0 << 1;
        QTest::newRow("switches stored as booleans, no rate")
            << QByteArray(R"({"exportLocators": true, "exportTxt": false})") << "25" << 1 << 0;
        QTest::newRow("rate not text") << QByteArray(R"({"colorsystem": 25})") << "25" << -1 << -1;
    }
    // clang-format on

    void settingsFromPrefs()
    {
        QFETCH(QByteArray, values);
        QFETCH(QString, colorsystem);
        QFETCH(int, locators);
        QFETCH(int, txt);

        Prefs prefs;
        const Json parsed = Json::parse(values.toStdString());
        for (const auto &[key, value] : parsed.items())
            prefs.values[key] = value;
        // The preset is taken over as stored, so the S override of 7 must come back as TS 7.0 from
        // fromPreset.
        prefs.values["presetDict"] = preset(R"({"S": "7"})");
        const EbuSettings s = EbuSettings::fromPrefs(prefs);
        QCOMPARE(s.colorsystem, colorsystem);
        QCOMPARE(s.exportLocators.has_value(), locators >= 0);
        if (locators >= 0)
            QCOMPARE(*s.exportLocators, locators == 1);
        QCOMPARE(s.exportTxt.has_value(), txt >= 0);
        if (txt >= 0)
            QCOMPARE(*s.exportTxt, txt == 1);
        QCOMPARE(EbuLimits::fromPreset(s.presetDict).TS, 7.0);
    }

    // The captured meter output of a clip with a lead-in silence, a silence
    // in the middle (3 to 4 s) and a clipped burst (5 to 5.3 s), read by the
    // meter reader and judged against the default preset.
    void capturedMeterOutput()
    {
        MeterReader reader("/spots/events.mov");
        // Each line is trimmed before it is read, and the summary must be usable, or the parser
        // would not evaluate.
        const QString output = QString::fromUtf8(testenv::readData("ebur128_events_7s.txt"));
        for (const QString &line : output.split(QLatin1Char('\n')))
            reader.readLine(QStringView(line).trimmed());
        QVERIFY(reader.summary().usable());

        const EbuParser p(reader.samples(), settings(preset()), reader.summary());
        QCOMPARE(p.status().FatalError, 3);
        QCOMPARE(p.status().I, std::optional<double>(-10.1));
        QCOMPARE(p.status().LRA, std::optional<double>(13.6));
        // The lead-in silence is gone; the middle one starts at 3.4 s; the burst
        // clips from 5.1 s, and again 0.3 s later, past the peak window.
        QCOMPARE(eventLines(p.report()),
                 (QStringList{"00:00:03:08 Silence found, this may or may not be trouble",
                              "00:00:05:00 Clipping, this is really bad!",
                              "00:00:05:08 Clipping, this is really bad!"}));
        // At 25 fps, marker frames 83, 125 and 133 match the timecodes 03:08, 05:00 and 05:08.
        QCOMPARE(p.markers(),
                 QString("General\t0\tTC1\tRed\tIntegrated loudness is -10.1 LUFS\n"
                         "Trouble\t83\tTC1\tRed\tSilence found, this may or may not be trouble\n"
                         "Trouble\t125\tTC1\tRed\tClipping, this is really bad!\n"
                         "Trouble\t133\tTC1\tRed\tClipping, this is really bad!\n"));
        // The loudest block that does not clip peaks at -20 dBFS.
        QCOMPARE(p.status().TP, std::optional<double>((-23.0 - -10.1) + -20.0));
    }
};

// Generates a main that runs this test class without a GUI application.
QTEST_GUILESS_MAIN(TestLoudnessEval)
#include "test_loudness_eval.moc"
