// The QC report written by kestrune-cli check --report / --report-dir, run
// as a user would. The PDF is read with poppler's pdftotext, pdfinfo and
// pdfimages, the loudness checked against ebumeter, the JSON against
// check --json.
#include "media_check.h"
#include "prefs/json_form.h"
#include "prefs/prefs.h"
#include "result/clip_result.h"
#include "test_clips.h"
#include "test_env.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>
#include <memory>
#include <unistd.h>

using testclips::Clip;

Q_DECLARE_METATYPE(testclips::Clip)

namespace {

struct Run
{
    int code = -1;
    QByteArray out;
    QByteArray err;
};

Run cli(const QStringList &args)
{
    QProcess p;
    p.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    p.start(QStringLiteral(KESTRUNE_BIN_DIR "/kestrune-cli"), args);
    Run r;
    if (!p.waitForFinished(120000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The PDF's text with every run of white space made one blank, so words
// that a table cell wrapped still read as one phrase.
QString pdfText(const QString &pdf)
{
    const QString text = QString::fromUtf8(mediacheck::runTool("pdftotext", {pdf, "-"}));
    return text.simplified();
}

int pdfPages(const QString &pdf)
{
    const QString info = QString::fromUtf8(mediacheck::runTool("pdfinfo", {pdf}));
    return QRegularExpression("Pages:\\s+(\\d+)").match(info).captured(1).toInt();
}

// Images the PDF holds, from pdfimages' list (two heading lines first).
int pdfImages(const QString &pdf)
{
    const QString list = QString::fromUtf8(mediacheck::runTool("pdfimages", {"-list", pdf}));
    return list.split('\n', Qt::SkipEmptyParts).size() - 2;
}

// Seconds of every "hh:mm:ss:ff" (25 frames) in `text`.
QList<double> timecodes(const QString &text)
{
    QList<double> found;
    static const QRegularExpression tc("\\b(\\d\\d):(\\d\\d):(\\d\\d):(\\d\\d)\\b");
    auto it = tc.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        found << m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toInt() +
                     m.captured(4).toInt() / 25.0;
    }
    return found;
}

bool anyWithin(const QList<double> &values, double low, double high)
{
    for (double v : values)
        if (v >= low && v <= high)
            return true;
    return false;
}

QJsonObject parse(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning() << "not JSON:" << error.errorString();
    return doc.object();
}

} // namespace

class TestReport : public QObject
{
    Q_OBJECT

    std::unique_ptr<testenv::TempHome> home;
    std::unique_ptr<QTemporaryDir> work;
    QString events; // the generated clip with a silence (3-4 s) and a clipped burst (5-5.3 s)

    QJsonObject checkJson(const QString &clip, int *code = nullptr)
    {
        const Run r = cli({"check", "--json", clip});
        if (code)
            *code = r.code;
        return parse(r.out);
    }

private slots:
    void initTestCase() { events = testclips::path(Clip::EventsMov); }
    void init()
    {
        home = std::make_unique<testenv::TempHome>();
        work = std::make_unique<QTemporaryDir>();
    }
    void cleanup()
    {
        work.reset();
        home.reset();
    }

    // The PDF for the client, at a path with letters beyond ASCII.
    void pdfReport()
    {
        int checkCode = -1;
        const QJsonObject check = checkJson(events, &checkCode);
        const QString pdf = work->filePath("Bericht é 報告.pdf");
        const Run r = cli({"check", "--report", pdf, events});
        // Written although the clip fails its checks; the exit code is check's.
        QCOMPARE(r.code, checkCode);
        QVERIFY(checkCode != 0);
        QVERIFY2(QFileInfo(pdf).size() > 1000, r.err.constData());
        const int pages = pdfPages(pdf);
        QVERIFY2(pages == 1 || pages == 2, qPrintable(QString::number(pages)));
        const QString text = pdfText(pdf);

        // The integrated loudness, as ebumeter measures the clip's audio (in
        // float, so the burst over full scale is not cut).
        const QString wav = work->filePath("events.wav");
        QVERIFY(testclips::ffmpeg(
            {"-v", "error", "-i", events, "-map", "0:a", "-c:a", "pcm_f32le", wav}));
        const double meter = mediacheck::ebumeterLoudness(wav);
        QVERIFY(std::isfinite(meter));
        const auto m = QRegularExpression("Integrated loudness (-?\\d+\\.\\d) LUFS").match(text);
        QVERIFY2(m.hasMatch(), qPrintable(text));
        QVERIFY2(std::abs(m.captured(1).toDouble() - meter) <= 0.5,
                 qPrintable(m.captured(1) + " vs " + QString::number(meter)));

        // The verdict and every finding of check.
        const bool fatal = !check["fatal"].toArray().isEmpty();
        QVERIFY(text.contains(fatal ? "Verdict: FAIL" : "Verdict: PASS"));
        for (const char *list : {"fatal", "minor", "medium"})
            for (const QJsonValue &finding : check[list].toArray())
                QVERIFY2(text.contains(finding.toString().simplified()),
                         qPrintable(finding.toString()));

        // The events at their timecodes: the silence from 3 s (the 400-ms
        // window lags it), the clipping from 5 s.
        QVERIFY(text.contains("silence"));
        QVERIFY(text.contains("clipping"));
        const QString list = text.mid(text.indexOf("Events ("));
        QVERIFY2(anyWithin(timecodes(list), 3.0, 3.8), qPrintable(list));
        QVERIFY2(anyWithin(timecodes(list), 4.9, 5.6), qPrintable(list));
    }

    // What the client reads: the spot's details from the sidecar beside the
    // clip, the tool and its version, a report id, the picture in plain
    // words, a conclusion that agrees with the verdict, what to do about
    // each fault, and the file checks' stretches among the timed events;
    // never the path on our disks.
    void pdfForTheClient()
    {
        const QString clip = work->filePath("Choco spot.mov");
        QVERIFY(QFile::copy(testclips::path(Clip::QcFaultsMov), clip));
        testenv::writeFile(work->filePath("Choco spot.xml"),
                           "<COMMERCIAL_DETAILS><PRODUCT>Choco</PRODUCT><TITLE>Choco Bar</TITLE>"
                           "<VERSION>2</VERSION><ADVERTISER>Sweet Co</ADVERTISER>"
                           "<AGENCY>Bright Ads</AGENCY></COMMERCIAL_DETAILS>");
        const QString pdf = work->filePath("client.pdf");
        const Run r = cli({"check", "--report", pdf, clip});
        QCOMPARE(r.code, 2);
        const QString text = pdfText(pdf);
        for (const char *said : {"Product Choco", "Title Choco Bar", "Version 2",
                                 "Advertiser Sweet Co", "Agency Bright Ads", "Choco spot.mov"})
            QVERIFY2(text.contains(said), qPrintable(QString(said) + " in: " + text));
        // The first-start examples are not the spot's.
        QVERIFY2(!text.contains("Mars") && !text.contains("Acme"), qPrintable(text));
        QVERIFY2(text.contains(QString("Kestrune ") + Prefs::kVersion), qPrintable(text));
        QVERIFY2(QRegularExpression("Report KQC-\\d{8}-[0-9A-F]{8}").match(text).hasMatch(),
                 qPrintable(text));
        QVERIFY2(!text.contains(work->path()), qPrintable(text));
        // The picture as people say it, not as FFprobe does.
        QVERIFY2(text.contains("progressive") && !text.contains("mpeg2video"), qPrintable(text));
        // FAIL, and the sentence under it says so.
        const int verdict = text.indexOf("Verdict: FAIL");
        QVERIFY2(verdict >= 0, qPrintable(text));
        QVERIFY2(text.mid(verdict, 40).contains("will be rejected"), qPrintable(text.mid(verdict)));
        QVERIFY2(text.contains("What to do: Re-edit so that the programme fills the spot"),
                 qPrintable(text));
        // Two seconds of black at the head against the one second that makes
        // it fatal: how sure the finding is.
        QVERIFY2(text.simplified().contains("(margin 1.00 past its threshold)"), qPrintable(text));
        // The black head in the timed list at its timecode.
        QVERIFY2(!text.contains("No events"), qPrintable(text));
        const QString list = text.mid(text.indexOf("Events ("));
        QVERIFY2(list.contains("00:00:00:00 00:00:02:00 black-head"), qPrintable(list));
    }

    // A check's output and a report, read back into a result and written
    // again, are the same bytes: the watch folder and any other reader of
    // them see what the check saw, verdict and exit code included.
    // clang-format off
    void readBack_data()
    {
        QTest::addColumn<Clip>("clip");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("report");
        QTest::addColumn<bool>("analysed");
        QTest::newRow("check of silences and a clipped burst") << Clip::EventsMov << QStringList{} << false << true;
        QTest::newRow("check with file-check findings") << Clip::QcFaultsMov << QStringList{} << false << true;
        QTest::newRow("check of a clip refused") << Clip::NoAudioMov << QStringList{} << false << false;
        QTest::newRow("check that ran out of time") << Clip::LongMov << QStringList{"--time-limit", "0.2"} << false << false;
        QTest::newRow("report with events") << Clip::EventsMov << QStringList{} << true << true;
        QTest::newRow("report at 10:00:00:00") << Clip::Tc10Mxf << QStringList{} << true << true;
    }
    // clang-format on

    void readBack()
    {
        QFETCH(Clip, clip);
        QFETCH(QStringList, options);
        QFETCH(bool, report);
        QFETCH(bool, analysed);
        const QString path = work->filePath("report.json");
        QStringList args{"check", "--json"};
        if (report)
            args << "--report" << path;
        const Run r = cli(args + options + QStringList{"--", testclips::path(clip)});
        QVERIFY2(r.code >= 0 && r.code <= 3, r.err.constData());
        const QByteArray bytes = report ? testenv::readFile(path) : r.out.trimmed();
        const auto written = jsonform::parse(bytes);
        QVERIFY2(written && written->is_object(), bytes.constData());
        QString error;
        const auto read = ClipResult::fromJson(*written, &error);
        QVERIFY2(read, qPrintable(error));
        const Json again = report ? read->reportJson() : read->checkJson();
        QCOMPARE(QString::fromStdString(again.dump(1)), QString::fromStdString(written->dump(1)));
        QCOMPARE(read->exitCode(), r.code);
        QCOMPARE(read->analysed(), analysed);
        QCOMPARE(r.code == 3, !analysed);
    }

    // The JSON for machines: check --json's members, and more.
    void jsonReport()
    {
        const QJsonObject check = checkJson(events);
        const QString path = work->filePath("report.json");
        const Run r = cli({"check", "--report", path, events});
        QVERIFY2(QFileInfo(path).isFile(), r.err.constData());
        const QJsonObject report = parse(testenv::readFile(path));
        for (auto it = check.begin(); it != check.end(); ++it)
            QVERIFY2(report.value(it.key()) == it.value(), qPrintable(it.key()));

        // The facts, against ffprobe.
        const QJsonObject probe = mediacheck::ffprobe(events);
        const double duration = probe["format"].toObject()["duration"].toString().toDouble();
        const QJsonObject facts = report["facts"].toObject();
        QVERIFY(std::abs(facts["duration"].toDouble() - duration) < 0.05);
        QCOMPARE(facts["start_timecode"].toString(), QString("00:00:00:00"));
        QCOMPARE(facts["audio_tracks"].toArray().size(), 1);
        QVERIFY(!report["preset"].toObject()["name"].toString().isEmpty());

        // A sample every 100 ms over the clip, in time order.
        const QJsonObject samples = report["samples"].toObject();
        const QJsonArray t = samples["time"].toArray();
        QCOMPARE(samples["M"].toArray().size(), t.size());
        QCOMPARE(samples["S"].toArray().size(), t.size());
        QVERIFY2(std::abs(t.size() - duration * 10) <= 3, qPrintable(QString::number(t.size())));
        QVERIFY(t.first().toDouble() <= 0.2);
        QVERIFY(t.last().toDouble() >= duration - 0.3);

        // The events, each with its timecodes and action; the two the clip
        // was made with among them.
        QStringList kinds;
        for (const QJsonValue &v : report["events"].toArray()) {
            const QJsonObject e = v.toObject();
            kinds << e["kind"].toString();
            QVERIFY(!e["action"].toString().isEmpty());
            QVERIFY(e["time_out"].toDouble() >= e["time_in"].toDouble());
            const QList<double> in = timecodes(e["timecode_in"].toString());
            QCOMPARE(in.size(), 1);
            // As the loudness report's lines place it: the meter's first
            // block (0.1 s) before the sample's time.
            QVERIFY2(std::abs(in.first() - (e["time_in"].toDouble() - 0.1)) <= 0.045,
                     qPrintable(e["timecode_in"].toString()));
        }
        QVERIFY2(kinds.contains("silence") && kinds.contains("clipping"),
                 qPrintable(kinds.join(',')));
    }

    // The file checks beyond loudness on a clip made with two faults: 2 s of
    // black at the head and the right channel the left inverted. Each group
    // can be switched off; the delivery checks' findings stay first.
    // clang-format off
    void fileChecks_data()
    {
        QTest::addColumn<bool>("audio");
        QTest::addColumn<bool>("video");
        QTest::newRow("both, by default") << true << true;
        QTest::newRow("audio only") << true << false;
        QTest::newRow("picture only") << false << true;
    }
    // clang-format on
    void fileChecks()
    {
        QFETCH(bool, audio);
        QFETCH(bool, video);
        const QString clip = testclips::path(Clip::QcFaultsMov);
        const QByteArray version = "\"version\": \"" + QByteArray(Prefs::kVersion) + "\"";
        testenv::writeFile(home->dataFolder() + "/preferences.json",
                           "{" + version + ", \"AudioQC\": false, \"VideoQC\": false}");
        const QJsonObject off = checkJson(clip);
        QCOMPARE(off["qc"].toArray().size(), 0);
        QCOMPARE(off["qc_checks"].toObject()["audio"].toString(), QString("off"));
        QCOMPARE(off["qc_checks"].toObject()["video"].toString(), QString("off"));

        if (audio && video) {
            // An older preference file, without the switches: both on.
            testenv::writeFile(home->dataFolder() + "/preferences.json", "{" + version + "}");
        } else {
            testenv::writeFile(home->dataFolder() + "/preferences.json",
                               "{" + version + ", \"AudioQC\": " + (audio ? "true" : "false") +
                                   ", \"VideoQC\": " + (video ? "true" : "false") + "}");
        }
        int code = -1;
        const QJsonObject on = checkJson(clip, &code);
        QCOMPARE(code, 2); // a fault that cannot be fixed
        const QJsonObject states = on["qc_checks"].toObject();
        QCOMPARE(states["audio"].toString(), QString(audio ? "done" : "off"));
        QCOMPARE(states["video"].toString(), QString(video ? "done" : "off"));

        QStringList kinds, fatal;
        for (const QJsonValue &v : on["qc"].toArray()) {
            const QJsonObject f = v.toObject();
            kinds << f["kind"].toString();
            QVERIFY(!f["message"].toString().isEmpty());
            if (f["list"].toString() == "fatal")
                fatal << f["message"].toString();
            const QString group = f["group"].toString();
            QVERIFY2(group == (audio ? "audio" : "video") || group == (video ? "video" : "audio"),
                     qPrintable(group));
            if (f["kind"].toString() == "black-head") {
                QCOMPARE(f["list"].toString(), QString("fatal"));
                QCOMPARE(f["timecode_in"].toString(), QString("00:00:00:00"));
                const QList<double> out = timecodes(f["timecode_out"].toString());
                QCOMPARE(out.size(), 1);
                QVERIFY2(std::abs(out.first() - 2.0) <= 0.08,
                         qPrintable(f["timecode_out"].toString()));
            }
            if (f["kind"].toString() == "phase") {
                QCOMPARE(f["list"].toString(), QString("fatal"));
                QVERIFY2(f["value"].toDouble() < -0.9,
                         qPrintable(QString::number(f["value"].toDouble())));
            }
        }
        QCOMPARE(kinds.contains("phase"), audio);
        QCOMPARE(kinds.contains("black-head"), video);
        QVERIFY2(!kinds.contains("flash") && !kinds.contains("levels") &&
                     !kinds.contains("field-order"),
                 qPrintable(kinds.join(',')));

        // The delivery checks' findings as before, the file checks' after them.
        QStringList expected;
        for (const QJsonValue &v : off["fatal"].toArray())
            expected << v.toString();
        expected += fatal;
        QStringList got;
        for (const QJsonValue &v : on["fatal"].toArray())
            got << v.toString();
        QCOMPARE(got, expected);
        for (const char *list : {"minor", "medium"})
            QCOMPARE(on[list].toArray(), off[list].toArray());

        // The client's report says how the checks went and lists their findings.
        const QString pdf = work->filePath("qc.pdf");
        const Run r = cli({"check", "--report", pdf, clip});
        QVERIFY2(r.code == 2, r.err.right(3000).constData());
        const QString text = pdfText(pdf);
        QVERIFY2(text.contains(
                     QString("Audio checks: %1. Picture checks: %2.")
                         .arg(audio ? "done" : "switched off", video ? "done" : "switched off")),
                 qPrintable(text));
        for (const QString &message : qAsConst(fatal))
            QVERIFY2(text.contains(message.simplified()), qPrintable(message));
    }

    // A quiet spot (about -43 LUFS, every block below the preset's silence
    // threshold of -40) has its true peak measured like any other: the
    // figure is the one FFmpeg's own meter gives the pair, and the peak
    // after correction, which no sample was loud enough to have, is null
    // and "not measured", never a stand-in number.
    void quietClipsTruePeakIsMeasured()
    {
        const QString clip = work->filePath("quiet.mov");
        // clang-format off
        QVERIFY(testclips::ffmpeg({"-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                                   "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-t", "5",
                                   "-filter_complex", "[1:a]volume=-25dB,asplit=2[l][r]", "-map", "0:v",
                                   "-map", "[l]", "-map", "[r]", "-c:v", "mpeg2video", "-c:a", "pcm_s24le", clip}));
        // clang-format on
        const double measured = mediacheck::truePeakOf(clip, "[0:1][0:2]amerge=inputs=2,");
        QVERIFY2(measured < -40 && measured > -46, qPrintable(QString::number(measured)));

        const QJsonObject check = checkJson(clip);
        QVERIFY(check["low_loudness"].toBool());
        QVERIFY2(std::abs(check["true_peak"].toDouble(-100) - measured) <= 0.2,
                 qPrintable(QString::number(check["true_peak"].toDouble())));
        QVERIFY(check["true_peak_corrected"].isNull());

        const QString pdf = work->filePath("quiet.pdf");
        const Run r = cli({"check", "--report", pdf, clip});
        QVERIFY2(QFileInfo(pdf).isFile(), r.err.constData());
        const QString text = pdfText(pdf);
        QVERIFY2(text.contains(QString("Highest true peak %1 dBTP").arg(measured, 0, 'f', 1)),
                 qPrintable(text));
        QVERIFY2(text.contains("after correction (not measured)"), qPrintable(text));
        QVERIFY2(!text.contains("-100"), qPrintable(text));
    }

    // Ten minutes of a tiny picture at one frame a second, still for ten
    // seconds in every twenty: the freeze that comes and goes is one finding
    // with its ranges, in the JSON and in a report that stays short.
    void repeatingFreezeIsOneFinding()
    {
        const QString clip = work->filePath("long.mp4");
        // clang-format off
        QVERIFY(testclips::ffmpeg({"-v", "error", "-f", "lavfi", "-i",
                                   "nullsrc=size=64x36:rate=1,geq=lum='if(lt(mod(T\\,20)\\,10)\\,128\\,60+mod(T*37\\,150))':cb=128:cr=128",
                                   "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-t", "600", "-ac", "2",
                                   "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-b:a", "64k", clip}));
        // clang-format on
        const QString json = work->filePath("long.json");
        const QString pdf = work->filePath("long.pdf");
        Run r = cli({"check", "--report", json, clip});
        QVERIFY2(QFileInfo(json).isFile(), r.err.constData());
        r = cli({"check", "--report", pdf, clip});
        QVERIFY2(QFileInfo(pdf).isFile(), r.err.constData());

        const QJsonObject report = parse(testenv::readFile(json));
        QJsonObject freeze;
        int freezes = 0;
        for (const QJsonValue &v : report["qc"].toArray())
            if (v.toObject()["kind"].toString() == "freeze") {
                freeze = v.toObject();
                ++freezes;
            }
        QCOMPARE(freezes, 1);
        const QJsonArray ranges = freeze["ranges"].toArray();
        // Thirty still stretches, the first told as the head's.
        QVERIFY2(ranges.size() == 29, qPrintable(QString::number(ranges.size())));
        QCOMPARE(freeze["ranges_more"].toInt(-1), 0);
        double last = -1;
        for (const QJsonValue &v : ranges) {
            const QJsonObject range = v.toObject();
            const double in = range["time_in"].toDouble(), out = range["time_out"].toDouble();
            QVERIFY(in > last && out > in);
            // Each still stretch lies in the still half of its twenty seconds.
            QVERIFY2(std::fmod(in, 20.0) < 1.5 && out - in >= 8 && out - in <= 11,
                     qPrintable(QString("%1-%2").arg(in).arg(out)));
            last = out;
        }
        QCOMPARE(freeze["time_in"].toDouble(), ranges.first().toObject()["time_in"].toDouble());
        const QString message = freeze["message"].toString();
        QVERIFY2(message.contains(
                     QString("Frozen picture inside the programme: %1 times, ").arg(ranges.size())),
                 qPrintable(message));
        QVERIFY2(message.contains(QString(" and %1 more).").arg(ranges.size() - 5)),
                 qPrintable(message));

        const QString text = pdfText(pdf);
        QVERIFY2(text.contains(message.simplified()), qPrintable(text));
        QVERIFY2(pdfPages(pdf) <= 2, qPrintable(QString::number(pdfPages(pdf))));
    }

    // A list of findings longer than the first page goes on over the pages
    // after the graph, every finding on them: twenty tracks with flat-topped
    // clicks every 1.5 s give five clipped stretches each.
    void longFindingListsGoOnOverPages()
    {
        const QString clip = work->filePath("clicks.mov");
        // clang-format off
        QStringList args{"-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                         "aevalsrc=exprs=if(lt(mod(t\\,1.5)\\,0.0006)\\,1\\,0.1*sin(2*PI*1000*t)):s=48000:d=8",
                         "-t", "8"};
        // clang-format on
        QString split = "[1:a]asplit=20";
        for (int i = 0; i < 20; ++i)
            split += QString("[a%1]").arg(i);
        args << "-filter_complex" << split << "-map"
             << "0:v";
        for (int i = 0; i < 20; ++i)
            args << "-map" << QString("[a%1]").arg(i);
        args << "-c:v"
             << "mpeg2video"
             << "-c:a"
             << "pcm_s16le" << clip;
        QVERIFY(testclips::ffmpeg(args));

        const QJsonObject check = checkJson(clip);
        QStringList notes;
        for (const QJsonValue &v : check["notes"].toArray())
            notes << v.toString();
        for (const QJsonValue &v : check["fatal"].toArray())
            notes << v.toString();
        QVERIFY2(notes.size() >= 80, qPrintable(QString::number(notes.size())));
        const QString pdf = work->filePath("clicks.pdf");
        const Run r = cli({"check", "--report", pdf, clip});
        QVERIFY2(QFileInfo(pdf).isFile(), r.err.constData());
        QVERIFY(pdfPages(pdf) >= 3);
        const QString text = pdfText(pdf);
        QVERIFY2(text.contains(QString("%1 findings, listed after the graph")
                                   .arg(notes.size() + check["minor"].toArray().size() +
                                        check["medium"].toArray().size())),
                 qPrintable(text));
        for (const QString &note : qAsConst(notes))
            QVERIFY2(text.contains(note.simplified()), qPrintable(note));
    }

    // An existing report is replaced whole, nothing else left beside it;
    // one per video with --report-dir.
    void replacedAndPerVideo()
    {
        const QString path = work->filePath("old.json");
        testenv::writeFile(path, "old report");
        QCOMPARE(cli({"check", "--report", path, events}).code, cli({"check", events}).code);
        QVERIFY(parse(testenv::readFile(path)).contains("samples"));
        QCOMPARE(QDir(work->path()).entryList(QDir::Files), QStringList{"old.json"});

        const QString second = work->filePath("tone.mov");
        QVERIFY(QFile::copy(testclips::path(Clip::Tc10Mxf), second));
        const QString out = work->filePath("reports");
        QVERIFY(QDir().mkpath(out));
        const Run r = cli({"check", "--report-dir", out, events, second});
        QVERIFY2(r.code != 5, r.err.constData());
        QStringList files = QDir(out).entryList(QDir::Files);
        files.sort();
        QCOMPARE(files, (QStringList{"events.json", "events.pdf", "events.xml", "tone.json",
                                     "tone.pdf", "tone.xml"}));
        QVERIFY(pdfText(out + "/tone.pdf").contains("10:00:00:00"));

        // Two videos of one name from different folders: the second report
        // gets a number instead of replacing the first.
        const QString other = work->filePath("other");
        QVERIFY(QDir().mkpath(other));
        QVERIFY(QFile::copy(events, other + "/tone.mov"));
        const QString both = work->filePath("both");
        QVERIFY(QDir().mkpath(both));
        const Run same = cli({"check", "--report-dir", both, second, other + "/tone.mov"});
        QVERIFY2(same.code != 5, same.err.constData());
        files = QDir(both).entryList(QDir::Files);
        files.sort();
        QCOMPARE(files, (QStringList{"tone-2.json", "tone-2.pdf", "tone-2.xml", "tone.json",
                                     "tone.pdf", "tone.xml"}));
        QVERIFY(pdfText(both + "/tone.pdf").contains("10:00:00:00"));
        QVERIFY(!pdfText(both + "/tone-2.pdf").contains("10:00:00:00"));
    }

    // --report naming the video itself, however the path leads there, is
    // refused before anything is analysed or written: the video stays whole.
    // clang-format off
    void reportThatIsTheVideo_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the same path") << "same";
        QTest::newRow("a hard link") << "hard";
        QTest::newRow("a symbolic link") << "symbolic";
        QTest::newRow("through a linked folder") << "folder";
    }
    // clang-format on
    void reportThatIsTheVideo()
    {
        QFETCH(QString, how);
        const QString video = work->filePath("clips/spot.mov");
        QVERIFY(QDir().mkpath(work->filePath("clips")));
        QVERIFY(QFile::copy(events, video));
        const QByteArray before = testenv::readFile(video);
        QString report = video;
        if (how == "hard") {
            report = work->filePath("clips/spot.json");
            QCOMPARE(
                ::link(QFile::encodeName(video).constData(), QFile::encodeName(report).constData()),
                0);
        } else if (how == "symbolic") {
            report = work->filePath("spot.pdf");
            QVERIFY(QFile::link(video, report));
        } else if (how == "folder") {
            QVERIFY(QFile::link(work->filePath("clips"), work->filePath("linked")));
            report = work->filePath("linked/spot.mov");
        }
        const Run r = cli({"check", "--report", report, video});
        QCOMPARE(r.code, 3);
        QVERIFY2(r.err.contains("I cannot overwrite the video with a report"), r.err.constData());
        QVERIFY(r.err.contains("Nothing was checked"));
        QVERIFY(r.out.isEmpty());
        QCOMPARE(testenv::readFile(video), before);
    }

    // A report folder that already holds files of a report's name (a
    // client's own spot.pdf, a link) keeps them: the reports take the next
    // free number, PDF, JSON and EBU QC report alike.
    // clang-format off
    void reportDirKeepsOtherFiles_data()
    {
        QTest::addColumn<QStringList>("present"); // names in the folder before the run
        QTest::addColumn<QStringList>("written"); // the reports' names
        QTest::newRow("a PDF and a JSON") << QStringList{"events.pdf", "events.json"} << QStringList{"events-2.pdf", "events-2.json", "events-2.xml"};
        QTest::newRow("only a JSON") << QStringList{"events.json"} << QStringList{"events-2.pdf", "events-2.json", "events-2.xml"};
        QTest::newRow("only an XML") << QStringList{"events.xml"} << QStringList{"events-2.pdf", "events-2.json", "events-2.xml"};
        QTest::newRow("the first number taken too") << QStringList{"events.pdf", "events-2.json"} << QStringList{"events-3.pdf", "events-3.json", "events-3.xml"};
        QTest::newRow("a link that leads nowhere") << QStringList{"events.pdf@"} << QStringList{"events-2.pdf", "events-2.json", "events-2.xml"};
    }
    // clang-format on
    void reportDirKeepsOtherFiles()
    {
        QFETCH(QStringList, present);
        QFETCH(QStringList, written);
        const QString dir = work->filePath("reports");
        QVERIFY(QDir().mkpath(dir));
        QMap<QString, QByteArray> theirs;
        for (QString name : present) {
            if (name.endsWith('@')) {
                name.chop(1);
                QVERIFY(QFile::link(work->filePath("nowhere"), dir + "/" + name));
                continue;
            }
            theirs[name] = "the client's own " + name.toUtf8();
            testenv::writeFile(dir + "/" + name, theirs[name]);
        }
        const Run r = cli({"check", "--report-dir", dir, events});
        QVERIFY2(r.code != 5, r.err.constData());
        for (auto it = theirs.cbegin(); it != theirs.cend(); ++it)
            QCOMPARE(testenv::readFile(dir + "/" + it.key()), it.value());
        QVERIFY(!QFileInfo::exists(work->filePath("nowhere")));
        QVERIFY(pdfPages(dir + "/" + written.at(0)) >= 1);
        QVERIFY(parse(testenv::readFile(dir + "/" + written.at(1))).contains("samples"));
        QVERIFY(
            testenv::readFile(dir + "/" + written.at(2)).contains("<Report xmlns=\"tag:qc.ebu.ch"));
        QStringList expected = present.replaceInStrings("@", "") + written;
        QStringList files = QDir(dir).entryList(QDir::Files | QDir::System | QDir::Hidden);
        expected.sort();
        files.sort();
        QCOMPARE(files, expected);
    }

    // No PDF or JSON for a clip that could not be analysed; a folder that
    // cannot be written is told with its own exit code, for the EBU QC
    // report of any clip too.
    // clang-format off
    void noReport_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("not analysed") << "noaudio" << "--report" << "r.pdf" << 3 << "";
        QTest::newRow("not analysed, JSON") << "noaudio" << "--report" << "r.json" << 3 << "";
        QTest::newRow("parent is a file") << "events" << "--report" << "file/r.pdf" << 5 << "could not be written";
        QTest::newRow("no such folder") << "events" << "--report" << "missing/r.json" << 5 << "could not be written";
        QTest::newRow("no such folder, XML") << "events" << "--report" << "missing/r.xml" << 5 << "could not be written";
        QTest::newRow("not analysed, XML, parent is a file") << "noaudio" << "--report" << "file/r.xml" << 5 << "could not be written";
        QTest::newRow("no report folder") << "events" << "--report-dir" << "missing" << 5 << "does not exist";
    }
    // clang-format on
    void noReport()
    {
        QFETCH(QString, clip);
        QFETCH(QString, option);
        QFETCH(QString, target);
        QFETCH(int, code);
        QFETCH(QString, message);
        testenv::writeFile(work->filePath("file"), "a file, not a folder");
        const QString video = clip == "events" ? events : testclips::path(Clip::NoAudioMov);
        const Run r = cli({"check", option, work->filePath(target), video});
        QCOMPARE(r.code, code);
        QVERIFY(r.err.contains(message.toUtf8()));
        if (!message.isEmpty())
            QVERIFY(r.err.contains(work->filePath(target).toUtf8()));
        QCOMPARE(QDir(work->path()).entryList(QDir::Files), QStringList{"file"});
    }

    // The EBU QC report tells of a clip that could not be analysed too, the
    // only report it gets; each form --report is given for is written.
    void ebuQcReportOfEveryClip()
    {
        const QString out = work->filePath("reports");
        QVERIFY(QDir().mkpath(out));
        const Run r =
            cli({"check", "--report-dir", out, testclips::path(Clip::NoAudioMov), events});
        QVERIFY2(r.code == 3, r.err.constData());
        QStringList files = QDir(out).entryList(QDir::Files);
        files.sort();
        QCOMPARE(files, (QStringList{"events.json", "events.pdf", "events.xml", "silent.xml"}));
        QVERIFY(testenv::readFile(out + "/silent.xml")
                    .contains("<ExecutionStatus>error</ExecutionStatus>"));

        const QString pdf = work->filePath("one.pdf");
        const QString xml = work->filePath("one.xml");
        const Run both = cli({"check", "--report", pdf, "--report", xml, events});
        QVERIFY2(both.code == 2, both.err.constData());
        QVERIFY(pdfPages(pdf) >= 1);
        QVERIFY(testenv::readFile(xml).contains("<EBUQCID>0010B</EBUQCID>"));
    }

    // The user's logo on the report; one that is no image is left out.
    // clang-format off
    void logo_data()
    {
        QTest::addColumn<bool>("image");
        QTest::newRow("a PNG") << true;
        QTest::newRow("not an image") << false;
    }
    // clang-format on
    void logo()
    {
        QFETCH(bool, image);
        const QString logo = home->dataFolder() + "/logo.png";
        QVERIFY(QDir().mkpath(home->dataFolder()));
        if (image)
            QVERIFY(testclips::ffmpeg({"-v", "error", "-f", "lavfi", "-i", "color=red:s=200x80",
                                       "-frames:v", "1", logo}));
        else
            testenv::writeFile(logo, "this is no PNG");
        const QString pdf = work->filePath("r.pdf");
        cli({"check", "--report", pdf, events});
        QVERIFY(pdfPages(pdf) >= 1);
        // The graph is one picture; the logo another.
        QCOMPARE(pdfImages(pdf), image ? 2 : 1);
    }

    void usage()
    {
        const Run r = cli({"check", "--report", work->filePath("r.pdf"), events, events});
        QCOMPARE(r.code, 64);
        QVERIFY(r.err.contains("--report-dir"));
    }
};

QTEST_MAIN(TestReport)
#include "test_report.moc"
