#include "report/ebu_qc_report.h"

#include "checks/conformance.h"
#include "prefs/check_rules.h"
#include "prefs/prefs.h"
#include "result/clip_result.h"
#include "result/ebu_qc_items.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QUuid>
#include <QXmlStreamWriter>

#include <cmath>
#include <optional>

namespace ebuqc {

namespace {

const char *const kNs = "tag:qc.ebu.ch,2026-01";
const char *const kOwn = kExtensionNamespace;
// The name space of the profiles' IDs: the same preset, thresholds and
// switches give the same profile ID.
const QUuid kProfileSpace(QStringLiteral("{6f1c2a0e-5b7d-4c39-9a55-2d8e41b7c903}"));

// A figure as check --json rounds it.
QString figure(double v, int decimals)
{
    return QString::number(qc::rounded(v, decimals), 'f', decimals);
}

// A number as short as it reads back, never in exponent form ("50000000",
// not "5e+07"): limits, thresholds, seconds.
QString number(double v)
{
    return QString::number(v, 'f', QLocale::FloatingPointShortest);
}

// A preset limit; 100 (and the silence threshold's -200) stand for "not set".
std::optional<double> limit(double v)
{
    if (v >= 100 || v <= -200)
        return std::nullopt;
    return v;
}

// Text as XML 1.0 can carry it: without the control characters it has no
// place for (an old message of the checks holds a backspace).
QString xmlText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c.unicode() >= 0x20 || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
            c == QLatin1Char('\r'))
            if (c.unicode() != 0xFFFE && c.unicode() != 0xFFFF)
                out += c;
    return out;
}

// "shortest" -> "Shortest": a threshold as the report's inputs name it.
QString camel(const QString &name)
{
    QString out;
    for (const QString &word :
         name.split(QRegularExpression(QStringLiteral("[- ]")), Qt::SkipEmptyParts))
        out += word.left(1).toUpper() + word.mid(1);
    return out;
}

// The file's SHA-256 in hex, read a piece at a time: a long master needs no
// more memory than a spot. Nothing when it is no regular file or cannot be
// read to its end.
std::optional<QByteArray> sha256(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(piece.data(), piece.size());
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        hash.addData(piece.constData(), int(n));
    }
    return hash.result().toHex();
}

struct Input
{
    QString name;
    QString value;
    QString unit;
    QString description;
};

// The inputs a check ran with: the preset's limits and thresholds, the
// delivery's requirements.
QList<Input> inputsOf(const Item &item, const qc::Report &r)
{
    namespace need = checks::required;
    const QString check = QLatin1String(item.check);
    QList<Input> in;
    auto add = [&in](const char *name, const QString &value, const char *unit,
                     const char *description) {
        in.append({QLatin1String(name), value, QLatin1String(unit), QLatin1String(description)});
    };
    if (check == QLatin1String("loudness")) {
        const EbuLimits &L = r.limits;
        add("LoudnessExpectedTargetLevel", number(L.TLUFS), "LUFS",
            "the preset's target integrated loudness");
        if (const auto v = limit(L.TDIFF))
            add("LoudnessTargetLevelExpectedTolerance", number(*v), "LU",
                "the integrated loudness's allowed deviation from the target, either way");
        if (const auto v = limit(L.TLRA))
            add("LoudnessRangeExpectedPermittedTolerance", number(*v), "LU",
                "the highest loudness range");
        if (const auto v = limit(L.TTP))
            add("LoudnessMaximumTruePeakLevel", number(*v), "dBTP",
                "the highest true peak once the clip is brought to the target");
        if (const auto v = limit(L.TM))
            add("LoudnessMaximumMomentaryAboveIntegrated", number(*v), "LU",
                "how far the momentary loudness may go above the integrated loudness");
        if (const auto v = limit(L.TS))
            add("LoudnessMaximumShortTermAboveIntegrated", number(*v), "LU",
                "how far the short-term loudness may go above the integrated loudness");
        if (const auto v = limit(L.TSILTH))
            add("LoudnessSilenceThreshold", number(*v), "LUFS",
                "the momentary loudness below which the sound counts as silence");
    } else if (check == QLatin1String("start-timecode")) {
        add("TimecodeStartExpected", QLatin1String(need::kStartTc), "", "the start timecode");
    } else if (check == QLatin1String("sample-rate")) {
        add("AudioSampleRateExpected", QLatin1String(need::kSampleRate), "Hz",
            "the sound tracks' sample rate");
    } else if (check == QLatin1String("audio-coding")) {
        add("AudioCodingExpected", QLatin1String(need::kAudioCodec), "",
            "the sound's coding, as FFmpeg names it");
    } else if (check == QLatin1String("track-layout")) {
        add("StreamsExpected", QString::number(need::kStreams), "", "the number of streams");
    } else if (check == QLatin1String("audio-channels")) {
        add("MinimumAudioChannels", QString::number(need::kChannels), "",
            "the fewest sound channels in all");
    } else if (check == QLatin1String("video-codec")) {
        add("VideoCodecExpected", QStringLiteral("MPEG-2"), "", "the picture's codec");
    } else if (check == QLatin1String("video-bitrate")) {
        add("VideoBitRateExpected", number(need::kBitrate), "b/s", "the picture's bit rate");
        add("VideoBitRateTolerance", number(need::kBitrateTolerance), "b/s",
            "the bit rate's allowed deviation, either way");
    } else if (check == QLatin1String("scanning")) {
        add("ScanningExpected", QStringLiteral("interlaced"), "", "the picture's scanning flag");
    } else if (check == QLatin1String("frame-size")) {
        const QStringList size = QString::fromLatin1(need::kFrameSize).split(QLatin1Char('x'));
        add("FrameWidthExpected", size.value(0), "pixels", "the picture's width");
        add("FrameHeightExpected", size.value(1), "pixels", "the picture's height");
    } else if (check == QLatin1String("duration")) {
        add("DurationStep", number(need::kDurationStep), "s",
            "the duration is a whole multiple of this");
    } else {
        for (const fileqc::Threshold &t : fileqc::thresholds())
            if (check == QLatin1String(t.check))
                in.append({camel(QLatin1String(t.name)), number(r.rules.value(t.check, t.name)),
                           QLatin1String(t.unit), QLatin1String(t.meaning)});
    }
    return in;
}

// Whether a check ran, and why not when it did not.
struct Status
{
    enum class State { Ran, Off, Failed };
    State state = State::Ran;
    QString why;
};

Status statusOf(const Item &item, const qc::Report &r, const QString &failure)
{
    using State = Status::State;
    const bool files = item.group == Group::Audio || item.group == Group::Video;
    if (files && r.rules.severity(QLatin1String(item.check)) == fileqc::Severity::Off)
        return {State::Off, QStringLiteral("switched off in the preset")};
    if (files) {
        const bool audio = item.group == Group::Audio;
        const QString state = audio ? r.audioQc : r.videoQc;
        if (state == QLatin1String("off")) {
            if (!audio && failure.isEmpty() && r.videoFormat.isEmpty())
                return {State::Off, QStringLiteral("the clip has no picture")};
            return {State::Off, audio ? QStringLiteral("the sound's checks are switched off")
                                      : QStringLiteral("the picture's checks are switched off")};
        }
        if (state == QLatin1String("running"))
            return {State::Failed, QStringLiteral("still running when this report was made")};
        if (state != QLatin1String("done"))
            return {State::Failed, state};
        return {};
    }
    if (!failure.isEmpty())
        return {State::Failed, QStringLiteral("not run: the clip was not analysed")};
    return {};
}

// A check whose findings are notes only reports; the others judge.
bool judges(const Item &item, const qc::Report &r)
{
    if (item.group != Group::Audio && item.group != Group::Video)
        return true;
    return r.rules.severity(QLatin1String(item.check)) == fileqc::Severity::Fatal;
}

class Writer
{
public:
    Writer(const qc::Report &r, const QString &failure) : m_r(r), m_failure(failure)
    {
        m_x.setAutoFormatting(true);
        m_x.setAutoFormattingIndent(1);
        const QDateTime now = QDateTime::currentDateTime();
        // With its offset from UTC: a time without a zone means nothing to a
        // system in another one.
        m_now = now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate);
    }

    QByteArray write();

private:
    void text(const char *name, const QString &value)
    {
        m_x.writeTextElement(kNs, name, xmlText(value));
    }
    void characters(const QString &value) { m_x.writeCharacters(xmlText(value)); }
    void attribute(const char *name, const QString &value)
    {
        m_x.writeAttribute(QLatin1String(name), xmlText(value));
    }
    void start(const char *name) { m_x.writeStartElement(kNs, name); }
    void end() { m_x.writeEndElement(); }
    void own(const char *name) { m_x.writeStartElement(kOwn, name); }

    void contentId();
    void tool();
    void profile();
    void item(const Item &item);
    void definition(const Item &item);
    void result(const Item &item, const Status &status);
    void loudnessOutputs();
    void findingOutput(const Item &item, const qc::Finding &finding);
    void locator(double in, double out, const QString &tcIn, const QString &tcOut);
    void measure(const char *name, std::optional<double> value, const char *what);
    bool passes(const Item &item) const;
    QString timecode(double seconds) const
    {
        return fileqc::timecodeAt(seconds, m_r.startTimecode, m_r.rate);
    }

    const qc::Report &m_r;
    const QString m_failure;
    QByteArray m_bytes;
    QXmlStreamWriter m_x{&m_bytes};
    QString m_now;
    std::optional<QByteArray> m_hash;
    QList<QPair<const Item *, Status>> m_items;
};

bool Writer::passes(const Item &item) const
{
    // As the verdict: a finding that needs a fix fails its check; notes and
    // the loudness events alone do not.
    for (const qc::Finding &f : m_r.findings)
        if (f.list != fileqc::List::Note && checkOf(f) == QLatin1String(item.check))
            return false;
    return true;
}

void Writer::contentId()
{
    start("ContentId");
    if (m_hash) {
        start("ContentIdentifier");
        text("ID", QStringLiteral("sha256:") + QString::fromLatin1(*m_hash));
        start("Annotation");
        text("Text", QStringLiteral("SHA-256 of the file's bytes"));
        end();
        end();
    }
    start("ContentIdentifier");
    // By its name: the path on our disks means nothing to the broadcaster.
    text("ID", QFileInfo(m_r.file).fileName());
    start("Annotation");
    text("Text", QStringLiteral("file name"));
    end();
    end();
    end();
}

void Writer::tool()
{
    start("ToolInformation");
    text("ToolID", QStringLiteral("kestrune"));
    text("ToolName", QStringLiteral("Kestrune"));
    text("Version", QLatin1String(Prefs::kVersion));
    end();
}

void Writer::locator(double in, double out, const QString &tcIn, const QString &tcOut)
{
    start("Locator");
    text("Start", tcIn);
    text("End", tcOut);
    // The timecodes count from the clip's start timecode at its frame rate
    // (ExtensionProperties of the report); the seconds are as measured.
    start("ExtensionProperties");
    own("Seconds");
    attribute("start", number(in));
    attribute("end", number(out));
    end();
    end();
    end();
}

void Writer::measure(const char *name, std::optional<double> value, const char *what)
{
    start("Output");
    text("Name", QLatin1String(name));
    if (value && std::isfinite(*value)) {
        text("Value", figure(*value, 1));
    } else {
        // Never a stand-in number.
        start("Annotation");
        text("Text", QStringLiteral("not measured"));
        end();
    }
    start("ExtensionProperties");
    own("Measure");
    attribute("what", QLatin1String(what));
    end();
    end();
    end();
}

void Writer::findingOutput(const Item &item, const qc::Finding &finding)
{
    const std::optional<fileqc::Finding> &x = finding.check;
    const bool stretch = x && x->in >= 0;
    const double out = x ? qMax(x->in, x->out) : -1;
    auto properties = [&](bool withValueAndText) {
        start("ExtensionProperties");
        own("Finding");
        attribute("check", QLatin1String(item.check));
        if (x)
            attribute("kind", x->kind);
        attribute("list", fileqc::listName(finding.list));
        if (x && x->margin)
            attribute("margin", figure(*x->margin, 3));
        if (withValueAndText) {
            if (x && std::isfinite(x->value))
                attribute("value", figure(x->value, 3));
            const int more = x ? qMax(0, int(x->ranges.size()) - fileqc::kRangesListed) : 0;
            attribute("rangesMore", QString::number(more));
            characters(finding.text.trimmed());
        }
        end();
        end();
    };
    if (x && !x->ranges.isEmpty()) {
        // A kind that repeats is one finding: its span, and each stretch
        // with a locator of its own.
        start("Group");
        text("Name", QLatin1String(item.output));
        if (stretch)
            locator(x->in, out, timecode(x->in), timecode(out));
        for (int i = 0; i < x->ranges.size() && i < fileqc::kRangesListed; ++i) {
            const fileqc::Range &range = x->ranges.at(i);
            start("Output");
            text("Name", QLatin1String(item.output));
            locator(range.in, range.out, timecode(range.in), timecode(range.out));
            end();
        }
        properties(true);
        end();
        return;
    }
    start("Output");
    text("Name", QLatin1String(item.output));
    if (stretch)
        locator(x->in, out, timecode(x->in), timecode(out));
    if (x && std::isfinite(x->value))
        text("Value", figure(x->value, 3));
    start("Annotation");
    text("Text", finding.text.trimmed());
    end();
    properties(false);
    end();
}

void Writer::loudnessOutputs()
{
    measure("LoudnessTargetLevelIntegrated", m_r.integrated, "integrated loudness, LUFS");
    measure("LoudnessRange", m_r.lra, "loudness range, LU");
    measure("LoudnessMaximumTruePeak", m_r.truePeak, "highest true peak as measured, dBTP");
    measure("LoudnessMaximumTruePeakAfterCorrection", m_r.correctedPeak,
            "highest true peak once brought to the target, dBTP");
    for (const qc::Event &e : m_r.events) {
        const char *name = e.kind == QLatin1String("silence")    ? "LoudnessSilenceSegment"
                           : e.kind == QLatin1String("clipping") ? "LoudnessClippingSegment"
                           : e.kind == QLatin1String("peak")     ? "LoudnessTruePeakExceededSegment"
                           : e.meter == QLatin1String("S") ? "LoudnessShortTermExceededSegment"
                                                           : "LoudnessMomentaryExceededSegment";
        start("Output");
        text("Name", QLatin1String(name));
        locator(e.in, e.out, e.timecodeIn, e.timecodeOut);
        if (e.value && std::isfinite(*e.value))
            text("Value", figure(*e.value, 1));
        start("Annotation");
        text("Text", e.action);
        end();
        start("ExtensionProperties");
        own("Event");
        attribute("kind", e.kind);
        attribute("meter", e.meter);
        end();
        end();
        end();
    }
}

void Writer::item(const Item &item)
{
    start("Item");
    text("EBUQCID", QLatin1String(item.id));
    text("EBUQCName", QLatin1String(item.name));
    text("EBUQCVersion", QLatin1String(item.version));
    text("UsedAs", judges(item, m_r) ? QStringLiteral("check") : QStringLiteral("report"));
    start("Scopes");
    end();
    start("Inputs");
    for (const Input &in : inputsOf(item, m_r)) {
        start("Input");
        text("Name", in.name);
        text("Value", in.value);
        end();
    }
    end();
    end();
}

void Writer::definition(const Item &item)
{
    // The schema's place for an item the catalogue does not hold.
    const bool delivery = item.group == Group::Delivery;
    start("ItemDefinition");
    text("EBUQCID", QLatin1String(item.id));
    text("EBUQCName", QLatin1String(item.name));
    text("EBUQCVersion", QLatin1String(item.version));
    text("Status", QStringLiteral("draft"));
    text("UsableAs", delivery ? QStringLiteral("check") : QStringLiteral("check report"));
    text("AnalysisMethod", delivery ? QStringLiteral("readout") : QStringLiteral("measure"));
    text("Description", QStringLiteral("Kestrune's own check, for which the EBU QC catalogue has "
                                       "no item."));
    text("Definition", QLatin1String(item.definition));
    text("Layer", QLatin1String(item.layer));
    text("Category", QLatin1String(item.category));
    text("EssenceType", QLatin1String(item.essence));
    start("Inputs");
    for (const Input &in : inputsOf(item, qc::Report())) {
        start("Input");
        text("Name", in.name);
        text("Description", in.description);
        text("HasLocator", QStringLiteral("false"));
        text("InReports", delivery ? QStringLiteral("not applicable") : QStringLiteral("optional"));
        text("InChecks", QStringLiteral("optional"));
        // The defaults: a report made without a preset's own gets these.
        text("DefaultValue", in.value);
        if (!in.unit.isEmpty())
            text("Unit", in.unit);
        end();
    }
    end();
    start("Outputs");
    start("Output");
    text("Name", QStringLiteral("CheckResult"));
    text("Description", QStringLiteral("true when no finding of the check needs a fix"));
    text("HasLocator", QStringLiteral("false"));
    text("InReports", QStringLiteral("not applicable"));
    text("InChecks", QStringLiteral("required"));
    end();
    start("Output");
    text("Name", QLatin1String(item.output));
    text("Description", QStringLiteral("one finding: its message, the stretch of the clip it "
                                       "covers, if any, and what was measured"));
    text("HasLocator", delivery ? QStringLiteral("false") : QStringLiteral("true"));
    text("InReports", delivery ? QStringLiteral("not applicable") : QStringLiteral("optional"));
    text("InChecks", QStringLiteral("optional"));
    end();
    end();
    end();
}

void Writer::result(const Item &item, const Status &status)
{
    const bool ran = status.state == Status::State::Ran;
    const bool check = judges(item, m_r);
    start("ItemResult");
    text("EBUQCID", QLatin1String(item.id));
    text("EBUQCName", QLatin1String(item.name));
    text("EBUQCVersion", QLatin1String(item.version));
    text("AnalysisMethodUsed",
         item.group == Group::Delivery ? QStringLiteral("readout") : QStringLiteral("measure"));
    text("ExecutionStatus", ran ? QStringLiteral("complete") : QStringLiteral("error"));
    if (!ran)
        text("ErrorDescription", status.why);
    if (ran && check)
        text("CheckResult", passes(item) ? QStringLiteral("true") : QStringLiteral("false"));
    if (ran && item.group == Group::Loudness)
        text("ResultDescription", m_r.verdictText());
    text("DetectionMethod", QStringLiteral("automatic"));
    start("Outputs");
    if (ran) {
        if (check) {
            start("Output");
            text("Name", QStringLiteral("CheckResult"));
            text("Value", passes(item) ? QStringLiteral("true") : QStringLiteral("false"));
            end();
        }
        if (item.group == Group::Loudness)
            loudnessOutputs();
        for (const qc::Finding &f : m_r.findings)
            if (checkOf(f) == QLatin1String(item.check))
                findingOutput(item, f);
    }
    end();
    if (ran && item.group == Group::Loudness && m_r.loudnessVerdict) {
        start("ExtensionProperties");
        own("LoudnessVerdict");
        characters(QString::number(*m_r.loudnessVerdict));
        end();
        end();
    }
    end();
}

void Writer::profile()
{
    start("Profile");
    // One ID for one set of checks: the preset's limits and thresholds and
    // the groups switched on.
    QByteArray asked = m_r.preset.toUtf8();
    for (double v : {m_r.limits.TLUFS, m_r.limits.TDIFF, m_r.limits.TLRA, m_r.limits.TTP,
                     m_r.limits.TM, m_r.limits.TS, m_r.limits.TSILTH})
        asked += '\0' + number(v).toLatin1();
    asked += '\0' + QByteArray::fromStdString(m_r.rules.toJson().dump());
    for (const auto &[item, status] : m_items)
        asked += '\0' + QByteArray(item->id) + (status.state == Status::State::Off ? "-" : "+");
    text("ID", QStringLiteral("urn:uuid:") +
                   QUuid::createUuidV5(kProfileSpace, asked).toString(QUuid::WithoutBraces));
    text("Name", m_r.preset);
    contentId();
    text("CheckResultRule", QStringLiteral("AND"));
    text("Description",
         QStringLiteral("Kestrune's checks of a commercial against the preset \"%1\". Audio "
                        "checks: %2. Picture checks: %3.")
             .arg(m_r.preset, m_r.audioQc, m_r.videoQc));
    start("Scopes");
    end();
    start("Items");
    for (const auto &[item, status] : m_items)
        if (status.state != Status::State::Off)
            this->item(*item);
    end();
    start("ItemDefinitions");
    for (const auto &[item, status] : m_items)
        if (status.state != Status::State::Off && item->own())
            definition(*item);
    end();
    end();
}

QByteArray Writer::write()
{
    m_hash = sha256(m_r.path);
    for (const Item &item : items())
        m_items.append({&item, statusOf(item, m_r, m_failure)});
    QStringList errors;
    if (!m_failure.isEmpty())
        errors << QStringLiteral("The clip could not be analysed: %1").arg(m_failure);
    for (const auto &[item, status] : m_items)
        if (status.state == Status::State::Failed && m_failure.isEmpty()) {
            const QString line =
                QStringLiteral("%1 did not run: %2")
                    .arg(item->group == Group::Audio ? QStringLiteral("The sound's checks")
                                                     : QStringLiteral("The picture's checks"),
                         status.why);
            if (!errors.contains(line))
                errors << line;
        }
    const qc::Verdict verdict =
        m_failure.isEmpty() ? qc::verdictOf(m_r.lists) : qc::Verdict::NotAnalysed;

    m_x.writeStartDocument();
    m_x.writeDefaultNamespace(kNs);
    m_x.writeNamespace(kOwn, QStringLiteral("k"));
    start("Report");
    text("ReportId",
         QStringLiteral("urn:uuid:") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    text("ExecutionStatus",
         errors.isEmpty() ? QStringLiteral("complete") : QStringLiteral("error"));
    if (!errors.isEmpty())
        text("ErrorDescription", errors.join(QLatin1Char(' ')));
    // The verdict: a clip passes when nothing needs a fix; one that could
    // not be checked does not.
    text("CheckResult",
         verdict == qc::Verdict::Pass ? QStringLiteral("true") : QStringLiteral("false"));
    contentId();
    text("LastModifiedDateTime", m_now);
    tool();
    profile();
    start("ItemResults");
    for (const auto &[item, status] : m_items)
        if (status.state != Status::State::Off)
            result(*item, status);
    end();
    start("ExtensionProperties");
    // The verdict's word, as check --json's "result" and the exit code.
    own("Result");
    characters(qc::resultWord(verdict));
    end();
    if (!m_r.date.isEmpty()) {
        own("ReportReference");
        characters(m_r.reportId());
        end();
    }
    // What the locators' timecodes count from, and at.
    own("Timecodes");
    attribute("start", m_r.startTimecode);
    attribute("rate", m_r.rate);
    end();
    for (const auto &[item, status] : m_items)
        if (status.state == Status::State::Off) {
            own("NotRun");
            attribute("check", QLatin1String(item->check));
            attribute("id", QLatin1String(item->id));
            characters(status.why);
            end();
        }
    end();
    end();
    m_x.writeEndDocument();
    return m_bytes;
}

} // namespace

QByteArray reportXml(const qc::Report &report, const QString &failure)
{
    Writer writer(report, failure);
    return writer.write();
}

} // namespace ebuqc
