// One clip through every front end: the window, check --json, the report
// check --report writes, and the watch folder. Each shows the same verdict,
// exit code, findings and event timecodes; the loudness report's lines are
// the rule every event timecode follows.
#include "app/loudness_window.h"
#include "cli_process.h"
#include "prefs/prefs.h"
#include "report/loudness_plot.h"
#include "result/qc_report.h"
#include "test_clips.h"
#include "test_env.h"
#include "window_fixture.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>

using testclips::Clip;
// Lets the data table below carry Clip values through QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(Clip)

namespace {

// What one front end showed of a clip.
struct Seen
{
    QString verdict; // "pass", "pass after fixing", "fail": the PDF's word in capitals
    // Stays -1 for the window, which has no exit code, so only the command line and watch folder
    // values are compared.
    int exitCode = -1;
    QStringList fatal, minor, medium, notes;
    QStringList eventTimecodes;
};

// A missing or non-array value gives an empty list, and a non-string item gives an empty string,
// so an absent findings key reads the same as an empty one.
QStringList strings(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &item : v.toArray())
        out << item.toString();
    return out;
}

// The timecodes of the loudness report's event lines, in their order.
QStringList reportLineTimecodes(const QString &report)
{
    QStringList out;
    // Built once and shared across calls. MultilineOption lets ^ match at every line start, so
    // "00:00:12:05 silence" yields "00:00:12:05". The [:;] also accepts the semicolon form before
    // the frame count.
    static const QRegularExpression line("^(\\d\\d:\\d\\d:\\d\\d[:;]\\d\\d) ",
                                         QRegularExpression::MultilineOption);
    auto it = line.globalMatch(report);
    while (it.hasNext())
        out << it.next().captured(1);
    return out;
}

// The word the exit code stands for, as check --json's "result" says it.
QString verdictOfCode(int code)
{
    // The test checks that the code is 0 to 2 before calling this, so the default branch never
    // matches a real verdict there.
    switch (code) {
    case 0:
        return "pass";
    case 1:
        return "pass after fixing";
    case 2:
        return "fail";
    default:
        return "not analysed";
    }
}

void takeLists(Seen &seen, const QJsonObject &o)
{
    seen.fatal = strings(o["fatal"]);
    seen.minor = strings(o["minor"]);
    seen.medium = strings(o["medium"]);
    seen.notes = strings(o["notes"]);
}

} // namespace

// QObject supplies the Qt Test slots, and WindowFixture supplies open, load and the per-test home
// folder used throughout.
class TestWorkflow : public QObject, public WindowFixture
{
    Q_OBJECT

    // Preferences both the window and the command line read.
    void writePrefs(const QString &colorsystem)
    {
        // With an empty colorsystem the key is left out, so the default frame rate applies and the
        // test later expects "25". With "30" the file reads {"version": "...", "colorsystem":
        // "30"}.
        QByteArray json = "{\"version\": \"" + QByteArray(Prefs::kVersion) + "\"";
        if (!colorsystem.isEmpty())
            json += ", \"colorsystem\": \"" + colorsystem.toUtf8() + "\"";
        json += "}";
        testenv::writeFile(home->dataFolder() + "/preferences.json", json);
    }

    // Also stores the window's report-line timecodes in m_windowReportLines, which must happen
    // before the final comparisons read that member.
    Seen throughWindow(const QString &clip)
    {
        Seen seen;
        auto w = open();
        load(*w, clip);
        const qc::Report &r = w->loudness->plot()->report();
        // The report gives the word in capitals; lowering it lets it match check --json's
        // "result".
        seen.verdict = r.verdictWord().toLower();
        seen.fatal = w->problems.fatalError;
        seen.minor = w->problems.minorError;
        seen.medium = w->problems.mediumError;
        seen.notes = w->problems.notes;
        for (const qc::Event &e : r.events)
            seen.eventTimecodes << e.timecodeIn;
        m_windowReportLines = reportLineTimecodes(r.reportText);
        return seen;
    }

    QStringList m_windowReportLines;

private slots:
    // The fixture is built once, while each data row gets a fresh home, so preferences and outputs
    // from one row never reach the next.
    void initTestCase() { setUpFixture(); }
    void cleanupTestCase() { tearDownFixture(); }
    void init() { freshHome(); }
    void cleanup() { dropHome(); }

    // clang-format off
    void sameResultEverywhere_data()
    {
        QTest::addColumn<Clip>("clip");
        QTest::addColumn<QString>("colorsystem");
        QTest::newRow("silences and a clipped burst") << Clip::EventsMov << "";
        // Checks that a hand-set colorsystem reaches the report's frame_rate instead of the
        // default 25.
        QTest::newRow("the same at a hand-set 30 frames") << Clip::EventsMov << "30";
        QTest::newRow("a conforming MXF") << Clip::ConformMxf << "";
        QTest::newRow("a loud H.264 MP4") << Clip::LoudMp4 << "";
        QTest::newRow("a transient in quiet noise") << Clip::SlamMov << "";
        QTest::newRow("black head and inverted channel") << Clip::QcFaultsMov << "";
        QTest::newRow("start timecode 10:00:00:00") << Clip::Tc10Mxf << "";
    }
    // clang-format on

    void sameResultEverywhere()
    {
        QFETCH(Clip, clip);
        QFETCH(QString, colorsystem);
        // Written before any front end starts, because the window and the command line both read
        // it on start.
        writePrefs(colorsystem);
        const QString source = testclips::path(clip);
        const QString name = QFileInfo(source).fileName();
        const QString folder = home->root() + "/clips";
        QVERIFY(QDir().mkpath(folder));
        const QString video = folder + "/" + name;
        // The window and check use this copy, so both see the same file name that the watch folder
        // copy below has.
        QVERIFY(QFile::copy(source, video));

        const Seen window = throughWindow(video);

        // check --json and the report it writes, in one run.
        const QString reportPath = home->root() + "/report.json";
        const testcli::Run run =
            testcli::run({"check", "--json", "--report", reportPath, "--", video});
        // Any other exit code, including a crash, fails here and shows the command's stderr.
        QVERIFY2(run.code >= 0 && run.code <= 2, run.err.constData());
        const QJsonObject check =
            QJsonDocument::fromJson(run.out.trimmed().split('\n').last()).object();
        Seen cli;
        cli.exitCode = run.code;
        cli.verdict = check["result"].toString();
        QCOMPARE(cli.verdict, verdictOfCode(run.code));
        takeLists(cli, check);
        const QStringList textLines = reportLineTimecodes(check["report"].toString());

        const QJsonObject report = QJsonDocument::fromJson(testenv::readFile(reportPath)).object();
        Seen file;
        // Takes the text before the first ": " and lowers it, so "FAIL: ..." becomes "fail".
        file.verdict = report["verdict_text"].toString().section(": ", 0, 0).toLower();
        QCOMPARE(report["result"].toString(), file.verdict);
        takeLists(file, report["findings"].toObject());
        for (const QJsonValue &e : report["events"].toArray())
            file.eventTimecodes << e.toObject()["timecode_in"].toString();
        QCOMPARE(report["facts"].toObject()["frame_rate"].toString(),
                 colorsystem.isEmpty() ? QString("25") : colorsystem);

        // The watch folder, one clip, until its journal line is written.
        const QString in = home->root() + "/in", out = home->root() + "/out";
        QVERIFY(QDir().mkpath(in));
        QVERIFY(QFile::copy(source, in + "/" + name));
        QProcess watcher;
        // Settle and poll of 0.5 seconds keep the wait short once the copied clip is in place.
        watcher.start(KESTRUNE_BIN_DIR "/kestrune-cli",
                      {"watch", in, "--out", out, "--settle", "0.5", "--poll", "0.5"});
        QVERIFY(watcher.waitForStarted());
        const QString log = out + "/kestrune-watch.log";
        // Waits up to 180000 ms, three minutes, for the journal to get a line. On timeout the
        // watcher's stderr is shown.
        QVERIFY2(testenv::waitUntil([&] { return !testenv::readFile(log).isEmpty(); }, 180000),
                 watcher.readAllStandardError().constData());
        ::kill(pid_t(watcher.processId()), SIGTERM);
        QVERIFY(watcher.waitForFinished(60000));
        // The journal line is tab-separated; field 2 is the verdict, and more than five fields
        // must be present.
        const QStringList journal = QString::fromUtf8(testenv::readFile(log)).trimmed().split('\t');
        QVERIFY2(journal.size() > 5, qPrintable(journal.join('|')));
        // Any clip not in passed is looked up in failed. The check below requires that only "fail"
        // goes to failed, so "pass after fixing" must land in passed.
        const QString bucket = QFileInfo::exists(out + "/passed/" + name) ? "passed" : "failed";
        const QJsonObject watched =
            QJsonDocument::fromJson(
                testenv::readFile(out + "/" + bucket + "/" + name + ".report.json"))
                .object();
        Seen watch;
        watch.verdict = journal[2];
        QCOMPARE(watched["verdict"].toString(), watch.verdict);
        // A missing check_exit reads as -1, which cannot equal the command line's 0 to 2.
        watch.exitCode = watched["check_exit"].toInt(-1);
        takeLists(watch, watched["check"].toObject());

        // One verdict and exit code.
        QCOMPARE(cli.verdict, window.verdict);
        QCOMPARE(file.verdict, window.verdict);
        QCOMPARE(watch.verdict, window.verdict);
        QCOMPARE(watch.exitCode, cli.exitCode);
        QCOMPARE(bucket, QString(window.verdict == "fail" ? "failed" : "passed"));

        // One list of findings, in the same texts and order.
        for (const Seen *other : {&cli, &file, &watch}) {
            QCOMPARE(other->fatal, window.fatal);
            QCOMPARE(other->minor, window.minor);
            QCOMPARE(other->medium, window.medium);
            QCOMPARE(other->notes, window.notes);
        }

        // Every event where the loudness report's lines put it.
        QCOMPARE(m_windowReportLines, textLines);
        // The watch folder's events are not compared; only the window's and the written report's
        // are.
        QCOMPARE(window.eventTimecodes, textLines);
        QCOMPARE(file.eventTimecodes, textLines);
        // Keeps the event comparisons from passing trivially on empty lists for the clip known to
        // contain events.
        if (clip == Clip::EventsMov)
            QVERIFY2(textLines.size() >= 2, qPrintable(check["report"].toString()));
    }
};

// Generates main. The moc include is needed because the Q_OBJECT class is declared in this source
// file.
QTEST_MAIN(TestWorkflow)
#include "test_workflow.moc"
