// The EBU QC report written by kestrune-cli check --report FILE.xml, run as a
// user would: validated against the EBU's schema with xmllint, read back
// with QXmlStreamReader and held against check --json and the JSON report
// of the same run, figure by figure; the file's hash against sha256sum.
#include "cli_process.h"
#include "media_check.h"
#include "prefs/prefs.h"
#include "test_clips.h"
#include "test_env.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QtTest>

#include <cmath>
#include <memory>
#include <optional>

using testclips::Clip;

Q_DECLARE_METATYPE(testclips::Clip)

namespace {

const QString kEbuNs = QStringLiteral("tag:qc.ebu.ch,2026-01");
const QString kOwnNs = QStringLiteral("urn:kestrune:ebu-qc-extension:1");

// An element of the report as QXmlStreamReader reads it.
struct Node
{
    QString ns;
    QString name;
    QMap<QString, QString> attrs;
    QString text;
    QList<Node> kids;

    const Node *child(const QString &n) const
    {
        for (const Node &k : kids)
            if (k.name == n)
                return &k;
        return nullptr;
    }
    QList<const Node *> all(const QString &n) const
    {
        QList<const Node *> found;
        for (const Node &k : kids)
            if (k.name == n)
                found << &k;
        return found;
    }
    // The text of the child `n`; empty when there is none.
    QString at(const QString &n) const
    {
        const Node *c = child(n);
        return c ? c->text : QString();
    }
    bool has(const QString &n) const { return child(n) != nullptr; }
    // The element of Kestrune's own in this one's ExtensionProperties.
    const Node *own(const QString &n) const
    {
        const Node *ext = child(QStringLiteral("ExtensionProperties"));
        if (!ext)
            return nullptr;
        for (const Node &k : ext->kids)
            if (k.ns == kOwnNs && k.name == n)
                return &k;
        return nullptr;
    }
};

Node readElement(QXmlStreamReader &r)
{
    Node n;
    n.ns = r.namespaceUri().toString();
    n.name = r.name().toString();
    for (const QXmlStreamAttribute &a : r.attributes())
        n.attrs[a.name().toString()] = a.value().toString();
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement())
            n.kids.append(readElement(r));
        else if (r.isCharacters() && !r.isWhitespace())
            n.text += r.text();
        else if (r.isEndElement())
            break;
    }
    return n;
}

std::optional<Node> readXml(const QByteArray &bytes, QString *error)
{
    QXmlStreamReader r(bytes);
    while (!r.atEnd() && !r.isStartElement())
        r.readNext();
    if (!r.isStartElement()) {
        *error = QStringLiteral("no element");
        return std::nullopt;
    }
    Node root = readElement(r);
    while (!r.atEnd())
        r.readNext();
    if (r.hasError()) {
        *error = r.errorString();
        return std::nullopt;
    }
    return root;
}

// xmllint's complaints about `xml` against the EBU's schema; empty when it
// validates.
QString schemaErrors(const QString &xml)
{
    QProcess p;
    p.start(QStringLiteral("xmllint"),
            {"--noout", "--schema", testenv::dataPath("ebu-qc/qc.xsd"), xml});
    if (!p.waitForFinished(60000))
        return QStringLiteral("xmllint did not end");
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardError()) +
           QStringLiteral(" (exit %1)").arg(p.exitCode());
}

QJsonObject parse(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

// A figure written as text against the JSON's number: the same value.
bool same(const QString &text, const QJsonValue &v)
{
    bool ok = false;
    const double d = text.toDouble(&ok);
    return ok && v.isDouble() && std::abs(d - v.toDouble()) < 1e-9;
}

// One finding as the report tells it: a plain output, or a group of the
// stretches of a kind that repeats.
struct XmlFinding
{
    QString id; // the ItemResult's EBUQCID
    QString kind, list, check, value, margin, message;
    const Node *locator = nullptr;
    QList<const Node *> ranges;
    int rangesMore = 0;
};

QList<XmlFinding> findingsOf(const Node &report)
{
    QList<XmlFinding> found;
    for (const Node *result : report.child("ItemResults")->all("ItemResult")) {
        for (const Node &out : result->child("Outputs")->kids) {
            const Node *f = out.own("Finding");
            if (!f)
                continue;
            XmlFinding x;
            x.id = result->at("EBUQCID");
            x.kind = f->attrs.value("kind");
            x.list = f->attrs.value("list");
            x.check = f->attrs.value("check");
            x.margin = f->attrs.value("margin");
            x.locator = out.child("Locator");
            if (out.name == "Group") {
                x.value = f->attrs.value("value");
                x.message = f->text;
                x.rangesMore = f->attrs.value("rangesMore").toInt();
                for (const Node *o : out.all("Output"))
                    x.ranges << o->child("Locator");
            } else {
                x.value = out.at("Value");
                x.message = out.child("Annotation")->at("Text");
            }
            found << x;
        }
    }
    return found;
}

double seconds(const Node *locator, const char *which)
{
    const Node *s = locator ? locator->own("Seconds") : nullptr;
    return s ? s->attrs.value(which).toDouble() : std::nan("");
}

const Node *resultOf(const Node &report, const QString &id)
{
    for (const Node *r : report.child("ItemResults")->all("ItemResult"))
        if (r->at("EBUQCID") == id)
            return r;
    return nullptr;
}

const Node *itemOf(const Node &report, const QString &id)
{
    for (const Node *i : report.child("Profile")->child("Items")->all("Item"))
        if (i->at("EBUQCID") == id)
            return i;
    return nullptr;
}

const Node *outputOf(const Node &result, const QString &name)
{
    for (const Node *o : result.child("Outputs")->all("Output"))
        if (o->at("Name") == name)
            return o;
    return nullptr;
}

QStringList ids(const QList<const Node *> &nodes)
{
    QStringList list;
    for (const Node *n : nodes)
        list << n->at("EBUQCID");
    return list;
}

} // namespace

class TestEbuQc : public QObject
{
    Q_OBJECT

    std::unique_ptr<testenv::TempHome> home;
    std::unique_ptr<QTemporaryDir> work;

    void writePrefs(const QByteArray &members)
    {
        testenv::writeFile(home->dataFolder() + "/preferences.json",
                           "{\"version\": \"" + QByteArray(Prefs::kVersion) + "\"" +
                               (members.isEmpty() ? QByteArray() : ", " + members) + "}");
    }

private slots:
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

    // A clean clip, a fault of each group (the loudness, the delivery's
    // format, the sound, the picture), a kind that repeats, a clip that
    // could not be analysed, checks switched off by the user or by the
    // preset, and picture checks that could not run: each report validates,
    // and read back it says what check --json and the JSON report say.
    // clang-format off
    void reportMatchesCheck_data()
    {
        QTest::addColumn<Clip>("clip");
        QTest::addColumn<QStringList>("made");     // FFmpeg's arguments for a clip of the test's own
        QTest::addColumn<QByteArray>("prefs");     // members of preferences.json
        QTest::addColumn<QByteArray>("preset");    // presets/Own.json, used with --preset Own
        QTest::addColumn<bool>("brokenPicture");   // FFmpeg dies in the picture checks
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("notRun");   // checks told as not run
        QTest::addColumn<QStringList>("failed");   // EBU QC IDs of items that could not run; "*": all
        QTest::addColumn<QStringList>("inputs");   // "ID/Name=Value" of items' inputs
        QTest::addColumn<QStringList>("kinds");    // file-check findings the clip must show

        const QStringList all{"phase", "dual-mono", "dropout", "clipping", "dc-offset", "silence",
                              "black", "freeze", "field-order", "levels", "flash", "leader"};
        const QStringList blackThrice{"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                                      "sine=frequency=1000:sample_rate=48000", "-t", "11", "-vf",
                                      "drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill:enable='between(t,2,3)+between(t,5,6)+between(t,8,9)'",
                                      "-ac", "2", "-c:v", "mpeg2video", "-c:a", "pcm_s24le"};
        const QByteArray own = R"({"DB": "-23", "DIFF": "1", "TP": "-1", "checks": {"flash": {"severity": "off"}, "phase": {"severity": "note"}, "black": {"shortest": 0.7}}})";

        QTest::newRow("clean clip") << Clip::ConformMxf << QStringList{} << QByteArray() << QByteArray() << false << "pass" << QStringList{} << QStringList{} << QStringList{"0010B/LoudnessExpectedTargetLevel=-23", "kestrune-video-bit-rate/VideoBitRateExpected=50000000"} << QStringList{};
        QTest::newRow("loudness events") << Clip::EventsMov << QStringList{} << QByteArray() << QByteArray() << false << "fail" << QStringList{} << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("delivery faults") << Clip::LoudMp4 << QStringList{} << QByteArray() << QByteArray() << false << "pass after fixing" << QStringList{} << QStringList{} << QStringList{"0105F/VideoCodecExpected=MPEG-2"} << QStringList{};
        QTest::newRow("sound and picture faults") << Clip::QcFaultsMov << QStringList{} << QByteArray() << QByteArray() << false << "fail" << QStringList{} << QStringList{} << QStringList{"0016B/Shortest=0.5"} << QStringList{"phase", "black-head"};
        QTest::newRow("black three times") << Clip::ConformMxf << blackThrice << QByteArray() << QByteArray() << false << "fail" << QStringList{} << QStringList{} << QStringList{} << QStringList{"black"};
        QTest::newRow("not analysed") << Clip::NoAudioMov << QStringList{} << QByteArray() << QByteArray() << false << "not analysed" << QStringList{} << QStringList{"*"} << QStringList{} << QStringList{};
        QTest::newRow("checks switched off") << Clip::QcFaultsMov << QStringList{} << QByteArray(R"("AudioQC": false, "VideoQC": false)") << QByteArray() << false << "fail" << all << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("checks of the preset") << Clip::QcFaultsMov << QStringList{} << QByteArray() << own << false << "fail" << QStringList{"flash"} << QStringList{} << QStringList{"0010B/LoudnessTargetLevelExpectedTolerance=1", "0010B/LoudnessMaximumTruePeakLevel=-1", "0016B/Shortest=0.7"} << QStringList{"phase", "black-head"};
        QTest::newRow("picture could not be checked") << Clip::ConformMxf << QStringList{} << QByteArray() << QByteArray() << true << "pass" << QStringList{} << QStringList{"0016B", "kestrune-video-freeze", "0041B", "0051B", "kestrune-video-flash", "kestrune-leader"} << QStringList{} << QStringList{};
    }
    // clang-format on

    void reportMatchesCheck()
    {
        QFETCH(Clip, clip);
        QFETCH(QStringList, made);
        QFETCH(QByteArray, prefs);
        QFETCH(QByteArray, preset);
        QFETCH(bool, brokenPicture);
        QFETCH(QString, result);
        QFETCH(QStringList, notRun);
        QFETCH(QStringList, failed);
        QFETCH(QStringList, inputs);
        QFETCH(QStringList, kinds);

        QString video = testclips::path(clip);
        if (!made.isEmpty()) {
            video = work->filePath("made.mov");
            QVERIFY(testclips::ffmpeg(QStringList{"-v", "error"} + made + QStringList{video}));
        }
        if (brokenPicture) {
            const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
            const QString stub = home->root() + "/ffmpeg";
            QVERIFY(testenv::writeFileMode(stub,
                                           "#!/bin/sh\ncase \"$*\" in *freezedetect*) kill -9 $$;; "
                                           "esac\nexec '" +
                                               ffmpeg.toUtf8() + "' \"$@\"\n",
                                           0755));
            prefs +=
                QByteArray(prefs.isEmpty() ? "" : ", ") + "\"FFmpeg\": \"" + stub.toUtf8() + "\"";
        }
        writePrefs(prefs);
        QStringList args{"check", "--json"};
        if (!preset.isEmpty()) {
            testenv::writeFile(home->dataFolder() + "/presets/Own.json", preset);
            args << "--preset"
                 << "Own";
        }
        const QString xml = work->filePath("qc é.xml");
        const QString json = work->filePath("qc.json");
        const testcli::Run r =
            testcli::run(args + QStringList{"--report", xml, "--report", json, "--", video});
        const QMap<QString, int> codes{
            {"pass", 0}, {"pass after fixing", 1}, {"fail", 2}, {"not analysed", 3}};
        QVERIFY2(r.code == codes.value(result), r.err.right(3000).constData());
        const QJsonObject check = parse(r.out);
        QCOMPARE(check["result"].toString(), result);
        const bool analysed = result != "not analysed";
        // The JSON report is of analysed clips; the EBU QC report of any.
        QCOMPARE(QFileInfo::exists(json), analysed);
        const QJsonObject full = parse(testenv::readFile(json));

        const QString invalid = schemaErrors(xml);
        QVERIFY2(invalid.isEmpty(), qPrintable(invalid));
        QString error;
        const auto read = readXml(testenv::readFile(xml), &error);
        QVERIFY2(read, qPrintable(error));
        const Node &report = *read;
        QCOMPARE(report.ns, kEbuNs);
        QCOMPARE(report.name, QString("Report"));

        // The verdict, in the schema's terms and in Kestrune's words.
        QCOMPARE(report.at("CheckResult"), QString(result == "pass" ? "true" : "false"));
        QVERIFY(report.own("Result"));
        QCOMPARE(report.own("Result")->text, result);
        QVERIFY2(QRegularExpression("^urn:uuid:[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$")
                     .match(report.at("ReportId"))
                     .hasMatch(),
                 qPrintable(report.at("ReportId")));
        // When it was made, with its zone.
        const QString modified = report.at("LastModifiedDateTime");
        QVERIFY2(
            QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|[+-]\\d\\d:\\d\\d)$")
                .match(modified)
                .hasMatch(),
            qPrintable(modified));
        QVERIFY(std::abs(QDateTime::fromString(modified, Qt::ISODate)
                             .secsTo(QDateTime::currentDateTimeUtc())) < 600);
        QCOMPARE(report.child("ToolInformation")->at("Version"), QString(Prefs::kVersion));

        // The clip by its name and by the SHA-256 of its bytes, as sha256sum
        // reads them; the profile names the same content.
        const QString sum = QString::fromUtf8(mediacheck::runTool("sha256sum", {video})).left(64);
        QCOMPARE(sum.size(), 64);
        const QStringList content{"sha256:" + sum, QFileInfo(video).fileName()};
        for (const Node *holder : {&report, report.child("Profile")}) {
            QStringList found;
            for (const Node *c : holder->child("ContentId")->all("ContentIdentifier"))
                found << c->at("ID");
            QCOMPARE(found, content);
        }

        // One result for each item, in the same order; each ID once.
        const Node *profile = report.child("Profile");
        const QList<const Node *> items = profile->child("Items")->all("Item");
        const QList<const Node *> results = report.child("ItemResults")->all("ItemResult");
        const QStringList itemIds = ids(items);
        QCOMPARE(ids(results), itemIds);
        QCOMPARE(QSet<QString>(itemIds.begin(), itemIds.end()).size(), items.size());
        QVERIFY(itemOf(report, "0010B"));
        for (int i = 0; i < items.size(); ++i) {
            QCOMPARE(results[i]->at("EBUQCName"), items[i]->at("EBUQCName"));
            QCOMPARE(results[i]->at("EBUQCVersion"), items[i]->at("EBUQCVersion"));
        }
        // An item the catalogue does not hold is defined in the report.
        QStringList own;
        for (const QString &id : ids(items))
            if (!QRegularExpression("^\\d{4}[A-Z]+$").match(id).hasMatch())
                own << id;
        QCOMPARE(ids(profile->child("ItemDefinitions")->all("ItemDefinition")), own);

        // The checks that did not run are told, and are no items.
        QStringList told;
        if (const Node *ext = report.child("ExtensionProperties"))
            for (const Node &k : ext->kids)
                if (k.name == "NotRun") {
                    told << k.attrs.value("check");
                    QVERIFY(!ids(items).contains(k.attrs.value("id")));
                    QVERIFY(!k.text.isEmpty());
                }
        QCOMPARE(told, notRun);

        // Those that could not run say so, and so does the report; the
        // others ran to their end.
        QStringList errors;
        for (const Node *res : results) {
            if (res->at("ExecutionStatus") == "error") {
                errors << res->at("EBUQCID");
                QVERIFY(!res->at("ErrorDescription").isEmpty());
                QVERIFY(!res->has("CheckResult"));
            } else {
                QCOMPARE(res->at("ExecutionStatus"), QString("complete"));
            }
        }
        if (failed == QStringList{"*"})
            QCOMPARE(errors, ids(results));
        else
            QCOMPARE(errors, failed);
        QCOMPARE(report.at("ExecutionStatus"), QString(errors.isEmpty() ? "complete" : "error"));
        if (!analysed) {
            // Why, as check says it, less what XML has no place for (the
            // message holds a backspace).
            const QString why = check["error"].toString().remove(
                QRegularExpression("[\\x00-\\x08\\x0b\\x0c\\x0e-\\x1f]"));
            QVERIFY2(report.at("ErrorDescription").contains(why),
                     qPrintable(report.at("ErrorDescription")));
        }
        if (brokenPicture)
            QVERIFY2(report.at("ErrorDescription").contains(check["qc_checks"]["video"].toString()),
                     qPrintable(report.at("ErrorDescription")));

        // The inputs the checks ran with.
        for (const QString &expected : inputs) {
            const QString id = expected.section('/', 0, 0);
            const QString name = expected.section('/', 1).section('=', 0, 0);
            const Node *item = itemOf(report, id);
            QVERIFY2(item, qPrintable(id));
            QString value;
            for (const Node *in : item->child("Inputs")->all("Input"))
                if (in->at("Name") == name)
                    value = in->at("Value");
            QCOMPARE(value, expected.section('=', 1));
        }
        if (analysed) {
            // The preset's limits, as the JSON report states them.
            const QJsonObject limits = full["preset"].toObject();
            QCOMPARE(profile->at("Name"), limits["name"].toString());
            const Node *loudness = itemOf(report, "0010B");
            auto input = [loudness](const QString &name) -> std::optional<QString> {
                for (const Node *in : loudness->child("Inputs")->all("Input"))
                    if (in->at("Name") == name)
                        return in->at("Value");
                return std::nullopt;
            };
            QVERIFY(same(*input("LoudnessExpectedTargetLevel"), limits["target"]));
            for (const auto &[name, key] : QList<QPair<QString, QString>>{
                     {"LoudnessTargetLevelExpectedTolerance", "tolerance"},
                     {"LoudnessMaximumTruePeakLevel", "max_true_peak"},
                     {"LoudnessRangeExpectedPermittedTolerance", "max_lra"}}) {
                QCOMPARE(bool(input(name)), !limits[key].isNull());
                if (input(name))
                    QVERIFY2(same(*input(name), limits[key]), qPrintable(name));
            }
        }

        // Each item's outcome follows the schema's rules: a check has a
        // CheckResult, false when one of its findings needs a fix, and the
        // report's is all of them together.
        const QList<XmlFinding> findings = findingsOf(report);
        bool allPass = true;
        for (int i = 0; i < items.size(); ++i) {
            const Node *res = results[i];
            if (res->at("ExecutionStatus") != "complete")
                continue;
            const bool judged = items[i]->at("UsedAs") == "check";
            QCOMPARE(res->has("CheckResult"), judged);
            if (!judged)
                continue;
            bool toFix = false;
            for (const XmlFinding &f : findings)
                toFix = toFix || (f.id == res->at("EBUQCID") && f.list != "note");
            QCOMPARE(res->at("CheckResult"), QString(toFix ? "false" : "true"));
            allPass = allPass && !toFix;
        }
        if (analysed)
            QCOMPARE(report.at("CheckResult"), QString(allPass ? "true" : "false"));
        if (!preset.isEmpty()) {
            // A check whose findings the preset makes notes reports, and
            // does not judge.
            QCOMPARE(itemOf(report, "kestrune-audio-phase")->at("UsedAs"), QString("report"));
        }

        if (!analysed)
            return;
        // The loudness figures, as check --json gives them; one not
        // measured has no number.
        const Node *loudness = resultOf(report, "0010B");
        for (const auto &[name, key] : QList<QPair<QString, QString>>{
                 {"LoudnessTargetLevelIntegrated", "integrated"},
                 {"LoudnessRange", "lra"},
                 {"LoudnessMaximumTruePeak", "true_peak"},
                 {"LoudnessMaximumTruePeakAfterCorrection", "true_peak_corrected"}}) {
            const Node *out = outputOf(*loudness, name);
            QVERIFY2(out, qPrintable(name));
            QCOMPARE(out->has("Value"), !check[key].isNull());
            if (out->has("Value"))
                QVERIFY2(same(out->at("Value"), check[key]), qPrintable(name));
        }
        QCOMPARE(loudness->own("LoudnessVerdict")->text.toInt(), check["verdict"].toInt(-1));

        // The loudness events, as the JSON report lists them.
        QList<const Node *> events;
        for (const Node *o : loudness->child("Outputs")->all("Output"))
            if (o->own("Event"))
                events << o;
        const QJsonArray jsonEvents = full["events"].toArray();
        QCOMPARE(events.size(), jsonEvents.size());
        for (int i = 0; i < events.size(); ++i) {
            const QJsonObject e = jsonEvents[i].toObject();
            const Node *o = events[i];
            QCOMPARE(e["ebu_qc_id"].toString(), QString("0010B"));
            QCOMPARE(o->own("Event")->attrs.value("kind"), e["kind"].toString());
            const Node *at = o->child("Locator");
            QCOMPARE(at->at("Start"), e["timecode_in"].toString());
            QCOMPARE(at->at("End"), e["timecode_out"].toString());
            QVERIFY(std::abs(seconds(at, "start") - e["time_in"].toDouble()) < 1e-9);
            QVERIFY(std::abs(seconds(at, "end") - e["time_out"].toDouble()) < 1e-9);
            QCOMPARE(o->has("Value"), !e["value"].isNull());
            if (o->has("Value"))
                QVERIFY(same(o->at("Value"), e["value"]));
        }
        if (QTest::currentDataTag() == QString("loudness events"))
            QVERIFY(!events.isEmpty());

        // Every file-check finding of check --json, in the item of its ID,
        // with its stretch, its figures and its message.
        const QJsonArray qc = check["qc"].toArray();
        QStringList shown;
        int withKind = 0;
        for (const XmlFinding &f : findings)
            withKind += !f.kind.isEmpty();
        QCOMPARE(withKind, qc.size());
        for (const QJsonValue &v : qc) {
            const QJsonObject e = v.toObject();
            shown << e["kind"].toString();
            const XmlFinding *match = nullptr;
            for (const XmlFinding &f : findings)
                if (f.kind == e["kind"].toString() && f.list == e["list"].toString() &&
                    (e["time_in"].isNull()
                         ? !f.locator
                         : std::abs(seconds(f.locator, "start") - e["time_in"].toDouble()) < 1e-9))
                    match = &f;
            QVERIFY2(match, qPrintable(e["message"].toString()));
            QCOMPARE(match->id, e["ebu_qc_id"].toString());
            QCOMPARE(match->message, e["message"].toString().trimmed());
            QVERIFY(same(match->value, e["value"]));
            QCOMPARE(match->margin.isEmpty(), e["margin"].isNull());
            if (!e["margin"].isNull())
                QVERIFY(same(match->margin, e["margin"]));
            if (!e["time_in"].isNull()) {
                QCOMPARE(match->locator->at("Start"), e["timecode_in"].toString());
                QCOMPARE(match->locator->at("End"), e["timecode_out"].toString());
                QVERIFY(std::abs(seconds(match->locator, "end") - e["time_out"].toDouble()) < 1e-9);
            }
            const QJsonArray ranges = e["ranges"].toArray();
            QCOMPARE(match->ranges.size(), ranges.size());
            QCOMPARE(match->rangesMore, e["ranges_more"].toInt());
            for (int i = 0; i < ranges.size(); ++i) {
                const QJsonObject range = ranges[i].toObject();
                QCOMPARE(match->ranges[i]->at("Start"), range["timecode_in"].toString());
                QCOMPARE(match->ranges[i]->at("End"), range["timecode_out"].toString());
                QVERIFY(std::abs(seconds(match->ranges[i], "start") - range["time_in"].toDouble()) <
                        1e-9);
                QVERIFY(std::abs(seconds(match->ranges[i], "end") - range["time_out"].toDouble()) <
                        1e-9);
            }
            if (e["kind"].toString() == "black")
                QCOMPARE(ranges.size(), 3);
        }
        for (const QString &kind : kinds)
            QVERIFY2(shown.contains(kind), qPrintable(shown.join(',')));

        // Every finding of the lists, delivery checks' too, under the same
        // ID in both forms; a line that is no check's (the transcode turned
        // on) is in the JSON alone.
        QMultiMap<QString, QString> inJson, inXml;
        const QJsonObject byId = check["ebu_qc_ids"].toObject();
        for (const auto &[list, key] : QList<QPair<QString, QString>>{
                 {"fatal", "fatal"}, {"minor", "minor"}, {"medium", "medium"}, {"note", "notes"}}) {
            const QJsonArray texts = check[key].toArray();
            const QJsonArray idsOf = byId[key].toArray();
            QCOMPARE(idsOf.size(), texts.size());
            for (int i = 0; i < texts.size(); ++i) {
                if (idsOf[i].isNull()) {
                    for (const XmlFinding &f : findings)
                        QVERIFY(f.message != texts[i].toString().trimmed());
                    continue;
                }
                inJson.insert(idsOf[i].toString() + " " + list, texts[i].toString().trimmed());
            }
        }
        for (const XmlFinding &f : findings)
            inXml.insert(f.id + " " + f.list, f.message);
        QCOMPARE(inXml, inJson);
    }

    // A new report each time, of one profile: the same checks and limits
    // give the same profile ID, another threshold another one.
    void reportAndProfileIds()
    {
        const QString clip = testclips::path(Clip::ConformMxf);
        auto profileAndReport = [&](const QString &name) {
            const QString xml = work->filePath(name);
            testcli::run({"check", "--report", xml, clip});
            QString error;
            const auto read = readXml(testenv::readFile(xml), &error);
            return read ? qMakePair(read->child("Profile")->at("ID"), read->at("ReportId"))
                        : qMakePair(QString(), QString());
        };
        const auto first = profileAndReport("a.xml");
        const auto second = profileAndReport("b.xml");
        QVERIFY(!first.first.isEmpty());
        QCOMPARE(second.first, first.first);
        QVERIFY(second.second != first.second);
        testenv::writeFile(
            home->dataFolder() + "/presets/Netherlands.json",
            R"({"DB": "-23", "DIFF": "0.3", "checks": {"freeze": {"shortest": 2}}})");
        const auto other = profileAndReport("c.xml");
        QVERIFY(!other.first.isEmpty());
        QVERIFY(other.first != first.first);
    }
};

QTEST_MAIN(TestEbuQc)
#include "test_ebu_qc.moc"
