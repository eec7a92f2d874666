#include "result/qc_report.h"

#include "checks/check_texts.h"
#include "clip/clip_facts.h"
#include "prefs/prefs.h"
#include "timecode/timecode.h"

#include <QCryptographicHash>
#include <QDate>

#include <algorithm>

#include <cmath>

namespace qc {

namespace {

const char *const kZero = "00:00:00:00";

// Whether `s` is still out of the limit that made `e` an event, so the
// event's end can be found; the evaluation keeps only where each begins.
bool stillOut(const Event &e, const LoudnessSample &s, const EbuLimits &L, double integrated)
{
    if (e.kind == QLatin1String("silence"))
        return s.M < L.TSILTH;
    if (e.kind == QLatin1String("clipping"))
        return s.FTPL > 0 || s.FTPR > 0;
    if (e.kind == QLatin1String("peak"))
        return qMax(s.FTPL, s.FTPR) + (L.TLUFS - integrated) > L.TTP;
    if (e.meter == QLatin1String("S"))
        return s.S - integrated > L.TS;
    return s.M - integrated > L.TM;
}

QString trackText(const TrackEntry &t)
{
    return QStringLiteral("%1 (%2 channel%3)")
        .arg(t.label)
        .arg(t.channels)
        .arg(t.channels == 1 ? QString() : QStringLiteral("s"));
}

// A codec as people in post-production call it.
QString codecWords(const QString &codec)
{
    static const QList<QPair<const char *, const char *>> names = {{"mpeg2video", "MPEG-2"},
                                                                   {"h264", "H.264"},
                                                                   {"hevc", "H.265 (HEVC)"},
                                                                   {"prores", "Apple ProRes"},
                                                                   {"dnxhd", "Avid DNxHD/HR"},
                                                                   {"mjpeg", "Motion JPEG"},
                                                                   {"v210", "uncompressed 10-bit"},
                                                                   {"mpeg4", "MPEG-4 Part 2"},
                                                                   {"vp9", "VP9"},
                                                                   {"av1", "AV1"}};
    for (const auto &n : names)
        if (codec == QLatin1String(n.first))
            return QString::fromLatin1(n.second);
    return codec;
}

QString scanWords(const QString &order)
{
    if (order == QLatin1String("tt") || order == QLatin1String("tb"))
        return QStringLiteral("interlaced, top field first");
    if (order == QLatin1String("bb") || order == QLatin1String("bt"))
        return QStringLiteral("interlaced, bottom field first");
    if (order == QLatin1String("progressive"))
        return QStringLiteral("progressive");
    return QStringLiteral("scan unknown");
}

} // namespace

QString videoWords(const ClipFacts &facts)
{
    QStringList parts;
    if (facts.codec && !facts.codec->isEmpty())
        parts << codecWords(*facts.codec);
    if (facts.res && !facts.res->isEmpty())
        parts << QString(*facts.res).replace(QLatin1Char('x'), QStringLiteral(" × "));
    if (facts.interlace && !facts.interlace->isEmpty())
        parts << scanWords(*facts.interlace);
    bool number = false;
    const double bits = facts.vidbitrate ? facts.vidbitrate->toDouble(&number) : 0;
    if (number && bits > 0)
        parts << QStringLiteral("%1 Mb/s").arg(
            QString::number(bits / 1e6, 'f', bits >= 1e7 ? 0 : 1));
    return parts.join(QStringLiteral(", "));
}

QString Report::timecodeAt(double seconds) const
{
    return ebuTimecode(seconds, startSamples, rate).toString();
}

Verdict verdictOf(const ProblemLists &lists)
{
    if (!lists.fatalError.isEmpty())
        return Verdict::Fail;
    if (!lists.minorError.isEmpty() || !lists.mediumError.isEmpty())
        return Verdict::PassAfterFixing;
    return Verdict::Pass;
}

QString resultWord(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Pass:
        return QStringLiteral("pass");
    case Verdict::PassAfterFixing:
        return QStringLiteral("pass after fixing");
    case Verdict::Fail:
        return QStringLiteral("fail");
    case Verdict::NotAnalysed:
        break;
    }
    return QStringLiteral("not analysed");
}

QString toolName()
{
    return QStringLiteral("Kestrune ") + QLatin1String(Prefs::kVersion);
}

void CheckFigures::add(const Finding &finding)
{
    findings.append(finding);
    switch (finding.list) {
    case fileqc::List::Fatal:
        lists.fatalError << finding.text;
        break;
    case fileqc::List::Minor:
        lists.minorError << finding.text;
        break;
    case fileqc::List::Medium:
        lists.mediumError << finding.text;
        break;
    case fileqc::List::Note:
        lists.notes << finding.text;
        break;
    }
    if (finding.check)
        qc.append(*finding.check);
}

void CheckFigures::addChecks(const ProblemLists &found)
{
    auto addAll = [this](fileqc::List list, const QStringList &texts) {
        for (const QString &text : texts)
            add({list, text, std::nullopt});
    };
    addAll(fileqc::List::Fatal, found.fatalError);
    addAll(fileqc::List::Minor, found.minorError);
    addAll(fileqc::List::Medium, found.mediumError);
    addAll(fileqc::List::Note, found.notes);
}

void CheckFigures::addFileChecks(const QList<fileqc::Finding> &found)
{
    for (const fileqc::Finding &f : found)
        add({f.list, f.message, f});
    const bool transcodeFixes =
        std::any_of(found.cbegin(), found.cend(),
                    [](const fileqc::Finding &f) { return f.list == fileqc::List::Medium; });
    if (!transcodeFixes || forceTranscode)
        return;
    if (!lists.mediumError.contains(checks::texts::forceOn()))
        add({fileqc::List::Medium, checks::texts::forceOn(), std::nullopt});
    forceTranscode = true;
}

QString Report::verdictWord() const
{
    return resultWord(verdictOf(lists)).toUpper();
}

QString Report::conclusion() const
{
    switch (verdictOf(lists)) {
    case Verdict::Fail:
        return QStringLiteral("This clip will be rejected: %1 finding%2 cannot be fixed by a "
                              "delivery; the findings say what to do instead.")
            .arg(lists.fatalError.size())
            .arg(lists.fatalError.size() == 1 ? QString() : QStringLiteral("s"));
    case Verdict::PassAfterFixing:
        return QStringLiteral("The delivery that \"Make!\" writes fixes every finding below.");
    default:
        return QStringLiteral("Nothing to fix: the clip meets the delivery specification.");
    }
}

QString Report::reportId() const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString &part :
         {path, file, date, preset, startTimecode, QString::number(duration, 'f', 3),
          QString::number(integrated.value_or(0), 'f', 1), QString::number(lra.value_or(0), 'f', 1),
          QString::number(truePeak.value_or(0), 'f', 1)})
        hash.addData(part.toUtf8() + '\0');
    for (const Finding &f : findings)
        hash.addData(f.text.trimmed().toUtf8() + '\n');
    return QStringLiteral("KQC-%1-%2")
        .arg(QString(date).remove(QLatin1Char('-')),
             QString::fromLatin1(hash.result().toHex().left(8).toUpper()));
}

QString Report::verdictText() const
{
    switch (loudnessVerdict.value_or(-1)) {
    case 0:
        return QStringLiteral("The loudness conforms to the preset.");
    case 1:
        return QStringLiteral("Only the integrated loudness is off; \"Make!\" corrects it.");
    case 2:
        return QStringLiteral("The loudness range is too high for the preset.");
    case 3:
        return QStringLiteral("Events out of the preset's limits were found; see the list.");
    default:
        return QStringLiteral("The loudness was not measured.");
    }
}

QList<Event> events(const EbuParser &ebu, const QVector<LoudnessSample> &samples)
{
    const EbuLimits &L = ebu.limits();
    const double integrated = ebu.status().I.value_or(0);
    QList<Event> list;
    for (const TroubleEntry &t : ebu.entries()) {
        Event e;
        e.meter = t.kind;
        e.in = e.out = t.time;
        if (t.isSilence()) {
            e.kind = QStringLiteral("silence");
        } else if (t.isClipping()) {
            e.kind = QStringLiteral("clipping");
        } else if (t.kind == QLatin1String("TPK")) {
            e.kind = QStringLiteral("peak");
            e.value = t.tpk;
        } else {
            e.kind = QStringLiteral("loudness");
            e.value = t.lu;
        }
        e.action = ebu.sentence(t);
        // Samples are in time order; the event ends at its last sample
        // still out of the limit.
        auto it = std::lower_bound(samples.cbegin(), samples.cend(), t.time,
                                   [](const LoudnessSample &s, double time) { return s.T < time; });
        for (; it != samples.cend() && stillOut(e, *it, L, integrated); ++it)
            e.out = it->T;
        e.timecodeIn = ebu.timecodeAt(e.in).toString();
        e.timecodeOut = ebu.timecodeAt(e.out).toString();
        list.append(e);
    }
    return list;
}

void takeEvaluation(CheckFigures &f, const EbuParser &ebu)
{
    if (!ebu.evaluated())
        return;
    const EbuStatus &status = ebu.status();
    f.integrated = status.I;
    f.lra = status.LRA;
    f.truePeak = ebu.summary().truePeak;
    f.correctedPeak = status.TP;
    f.loudnessVerdict = status.FatalError;
    f.rate = ebu.rate();
    f.reportText = ebu.report();
    f.markers = ebu.markers();
}

Report build(const QString &shownFile, const ClipFacts &facts, const QString &preset,
             const EbuParser &ebu, const QVector<LoudnessSample> &samples)
{
    Report r;
    r.file = shownFile;
    r.path = facts.fullpath;
    r.date = QDate::currentDate().toString(Qt::ISODate);
    // Without a preset of their own the limits are the default preset's.
    r.preset = preset.isEmpty() ? QString::fromLatin1(Prefs::kDefaultPresetName) : preset;
    r.limits = ebu.limits();
    r.duration = facts.dur;
    r.startTimecode = facts.tc.value_or(QString::fromLatin1(kZero));
    if (facts.hasVideo())
        r.videoFormat = videoWords(facts);
    for (const TrackEntry &t : facts.tracklist)
        if (!t.isVideo())
            r.audioTracks << trackText(t);
    takeEvaluation(r, ebu);
    if (ebu.evaluated())
        r.events = events(ebu, samples);
    r.samples = samples;
    r.startSamples = double(ebu.summary().tc);
    return r;
}

} // namespace qc
