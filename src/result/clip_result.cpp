#include "result/clip_result.h"

#include "result/ebu_qc_items.h"
#include "result/exit_codes.h"
#include "result/guidance.h"

#include <cmath>
#include <limits>

namespace {

Json number(std::optional<double> v)
{
    return v && std::isfinite(*v) ? Json(*v) : Json(nullptr);
}

Json figure(std::optional<double> v, int decimals = 1)
{
    return v && std::isfinite(*v) ? Json(qc::rounded(*v, decimals)) : Json(nullptr);
}

// Seconds as measured: the timecodes beside them are computed from them, and
// a rounded second read back could fall on the other side of a frame.
Json seconds(double v)
{
    return Json(v);
}

// A preset limit; 100 (and the silence threshold's -200) stand for "not set".
std::optional<double> limit(double v)
{
    if (v >= 100 || v <= -200)
        return std::nullopt;
    return v;
}

// The EBU QC ID a report names a finding's check by; null for a line that
// is no check's.
Json ebuQcId(const qc::Finding &finding)
{
    const QString id = ebuqc::idOf(finding);
    return id.isEmpty() ? Json(nullptr) : Json(id.toStdString());
}

Json list(const QStringList &l)
{
    Json a = Json::array();
    for (const QString &s : l)
        a.push_back(s.toStdString());
    return a;
}

// Reading back: a member of the wrong kind reads as missing.
std::optional<double> numberIn(const Json &o, const char *key)
{
    const auto it = o.find(key);
    if (it == o.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

QString textIn(const Json &o, const char *key, const QString &otherwise = QString())
{
    const auto it = o.find(key);
    return it != o.end() && it->is_string() ? jsonform::text(*it) : otherwise;
}

QStringList textsIn(const Json &o, const char *key)
{
    QStringList texts;
    const auto it = o.find(key);
    if (it != o.end() && it->is_array())
        for (const Json &item : *it)
            if (item.is_string())
                texts << jsonform::text(item);
    return texts;
}

bool flagIn(const Json &o, const char *key)
{
    const auto it = o.find(key);
    return it != o.end() && it->is_boolean() && it->get<bool>();
}

std::optional<fileqc::List> listNamed(const QString &name)
{
    for (fileqc::List l :
         {fileqc::List::Fatal, fileqc::List::Minor, fileqc::List::Medium, fileqc::List::Note})
        if (fileqc::listName(l) == name)
            return l;
    return std::nullopt;
}

std::optional<fileqc::Finding> checkFinding(const Json &x)
{
    if (!x.is_object())
        return std::nullopt;
    fileqc::Finding f;
    f.group =
        textIn(x, "group") == QLatin1String("video") ? fileqc::Group::Video : fileqc::Group::Audio;
    f.kind = textIn(x, "kind");
    const auto list = listNamed(textIn(x, "list"));
    if (!list)
        return std::nullopt;
    f.list = *list;
    f.in = numberIn(x, "time_in").value_or(-1);
    f.out = f.in < 0 ? -1 : numberIn(x, "time_out").value_or(f.in);
    f.value = numberIn(x, "value").value_or(std::nan(""));
    f.margin = numberIn(x, "margin");
    f.message = textIn(x, "message");
    const auto ranges = x.find("ranges");
    if (ranges != x.end() && ranges->is_array())
        for (const Json &r : *ranges)
            if (r.is_object())
                f.ranges.append(
                    {numberIn(r, "time_in").value_or(0), numberIn(r, "time_out").value_or(0)});
    return f;
}

} // namespace

namespace qc {

double rounded(double v, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    const double r = std::round(v * scale) / scale;
    return r == 0 ? 0.0 : r; // no "-0.0"
}

Json checkJson(const CheckFigures &f)
{
    Json o = Json::object();
    o["file"] = f.file.toStdString();
    // The one verdict over every finding; "not analysed" is the caller's.
    o["result"] = resultWord(verdictOf(f.lists)).toStdString();
    o["integrated"] = figure(f.integrated);
    o["lra"] = figure(f.lra);
    o["true_peak"] = figure(f.truePeak);
    o["true_peak_corrected"] = figure(f.correctedPeak);
    o["verdict"] = f.loudnessVerdict ? Json(*f.loudnessVerdict) : Json(nullptr);
    o["fatal"] = list(f.lists.fatalError);
    o["minor"] = list(f.lists.minorError);
    o["medium"] = list(f.lists.mediumError);
    o["force_transcode"] = f.forceTranscode;
    o["low_loudness"] = f.lowLoudness;
    o["report"] = f.reportText.toStdString();
    o["markers"] = f.markers.toStdString();
    Json qc = Json::array();
    for (const fileqc::Finding &x : f.qc) {
        // A finding of the whole clip has no stretch.
        const bool stretch = x.in >= 0;
        auto tc = [&](double seconds) {
            return stretch
                       ? Json(fileqc::timecodeAt(seconds, f.startTimecode, f.rate).toStdString())
                       : Json(nullptr);
        };
        // A merged finding's stretches, as many as stay readable; the rest
        // are counted.
        Json ranges = Json::array();
        for (int i = 0; i < x.ranges.size() && i < fileqc::kRangesListed; ++i) {
            const fileqc::Range &r = x.ranges.at(i);
            ranges.push_back({{"timecode_in", tc(r.in)},
                              {"timecode_out", tc(r.out)},
                              {"time_in", seconds(r.in)},
                              {"time_out", seconds(r.out)}});
        }
        const int more = qMax(0, int(x.ranges.size()) - fileqc::kRangesListed);
        qc.push_back({{"group", fileqc::groupName(x.group).toStdString()},
                      {"kind", x.kind.toStdString()},
                      {"list", fileqc::listName(x.list).toStdString()},
                      {"timecode_in", tc(x.in)},
                      {"timecode_out", tc(qMax(x.in, x.out))},
                      {"time_in", stretch ? seconds(x.in) : Json(nullptr)},
                      {"time_out", stretch ? seconds(qMax(x.in, x.out)) : Json(nullptr)},
                      {"value", figure(x.value, 3)},
                      {"margin", x.margin ? figure(*x.margin, 3) : Json(nullptr)},
                      {"message", x.message.toStdString()},
                      {"ranges", ranges},
                      {"ranges_more", more}});
        if (x.list == fileqc::List::Fatal)
            qc.back()["remedy"] = guidance::remedy({x.list, x.message, x}).toStdString();
        qc.back()["ebu_qc_id"] = ebuQcId({x.list, x.message, x});
    }
    o["qc"] = qc;
    o["qc_checks"] = {{"audio", f.audioQc.toStdString()}, {"video", f.videoQc.toStdString()}};
    o["notes"] = list(f.lists.notes);
    // What the timecodes above count from and at: read back, they are the same.
    o["start_timecode"] = f.startTimecode.toStdString();
    o["frame_rate"] = f.rate.toStdString();
    // Each list's findings by the EBU QC ID of their check, in the lists'
    // order: the same names the EBU QC report gives its items.
    Json ids = {{"fatal", Json::array()},
                {"minor", Json::array()},
                {"medium", Json::array()},
                {"notes", Json::array()}};
    for (const Finding &finding : f.findings) {
        const std::string list = finding.list == fileqc::List::Note
                                     ? std::string("notes")
                                     : fileqc::listName(finding.list).toStdString();
        ids[list].push_back(ebuQcId(finding));
    }
    o["ebu_qc_ids"] = ids;
    return o;
}

Json reportJson(const Report &r)
{
    Json o = checkJson(r);

    o["date"] = r.date.toStdString();
    o["report_id"] = r.reportId().toStdString();
    o["tool"] = toolName().toStdString();
    if (!r.details.isEmpty()) {
        Json spot = Json::object();
        for (const auto &d : r.details)
            spot[d.first.toStdString()] = d.second.toStdString();
        o["spot"] = spot;
    }
    o["conclusion"] = r.conclusion().toStdString();
    o["verdict_text"] = (r.verdictWord() + QStringLiteral(": ") + r.verdictText()).toStdString();
    // The same measured figure, under the name the report has always had.
    o["meter_true_peak"] = figure(r.truePeak);
    const EbuLimits &L = r.limits;
    o["preset"] = {
        {"name", r.preset.toStdString()},        {"target", L.TLUFS},
        {"tolerance", number(limit(L.TDIFF))},   {"max_momentary", number(limit(L.TM))},
        {"max_short_term", number(limit(L.TS))}, {"max_lra", number(limit(L.TLRA))},
        {"max_true_peak", number(limit(L.TTP))}, {"silence_threshold", number(limit(L.TSILTH))}};
    o["facts"] = {{"path", r.path.toStdString()},
                  {"duration", r.duration >= 0 ? Json(r.duration) : Json(nullptr)},
                  {"start_timecode", r.startTimecode.toStdString()},
                  {"frame_rate", r.rate.toStdString()},
                  {"video_format", r.videoFormat.toStdString()},
                  {"audio_tracks", list(r.audioTracks)}};
    o["findings"] = {{"fatal", list(r.lists.fatalError)},
                     {"minor", list(r.lists.minorError)},
                     {"medium", list(r.lists.mediumError)},
                     {"notes", list(r.lists.notes)}};
    Json events = Json::array();
    for (const qc::Event &e : r.events)
        events.push_back({{"kind", e.kind.toStdString()},
                          {"timecode_in", e.timecodeIn.toStdString()},
                          {"timecode_out", e.timecodeOut.toStdString()},
                          {"time_in", seconds(e.in)},
                          {"time_out", seconds(e.out)},
                          {"value", figure(e.value)},
                          {"action", e.action.toStdString()},
                          {"ebu_qc_id", ebuqc::itemOf(QStringLiteral("loudness"))->id}});
    o["events"] = events;
    // Columns, not one object per sample: an hour is 36,000 rows.
    Json t = Json::array(), m = Json::array(), s = Json::array();
    for (const LoudnessSample &x : r.samples) {
        t.push_back(x.T);
        m.push_back(number(x.M));
        s.push_back(number(x.S));
    }
    o["samples"] = {{"time", t}, {"M", m}, {"S", s}};
    return o;
}

} // namespace qc

qc::Verdict ClipResult::verdict() const
{
    return analysed() ? qc::verdictOf(lists) : qc::Verdict::NotAnalysed;
}

int ClipResult::exitCode() const
{
    switch (verdict()) {
    case qc::Verdict::Pass:
        return cliexit::ok;
    case qc::Verdict::PassAfterFixing:
        return cliexit::fixable;
    case qc::Verdict::Fail:
        return cliexit::fatal;
    case qc::Verdict::NotAnalysed:
        break;
    }
    return cliexit::failed;
}

Json ClipResult::checkJson() const
{
    Json o = qc::checkJson(*this);
    o["result"] = qc::resultWord(verdict()).toStdString();
    if (timedOut) {
        o["timed_out"] = true;
        o["time_limit"] = *timedOut;
    }
    // Read back, a clip without figures and without an error would pass.
    if (!analysed())
        o["error"] = failure.toStdString();
    return o;
}

QByteArray ClipResult::checkJsonLine() const
{
    return QByteArray::fromStdString(
        checkJson().dump(-1, ' ', false, Json::error_handler_t::replace));
}

Json ClipResult::reportJson() const
{
    return qc::reportJson(*this);
}

std::optional<ClipResult> ClipResult::fromJson(const Json &o, QString *error)
{
    auto refuse = [error](const QString &why) -> std::optional<ClipResult> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!o.is_object())
        return refuse(QStringLiteral("not a JSON object"));
    for (const char *key : {"file", "fatal", "minor", "medium"})
        if (!o.contains(key))
            return refuse(QStringLiteral("no \"%1\" in it").arg(QLatin1String(key)));
    ClipResult r;
    r.file = textIn(o, "file");
    r.integrated = numberIn(o, "integrated");
    r.lra = numberIn(o, "lra");
    r.truePeak = numberIn(o, "true_peak");
    r.correctedPeak = numberIn(o, "true_peak_corrected");
    if (const auto v = numberIn(o, "verdict"))
        r.loudnessVerdict = int(*v);
    r.lowLoudness = flagIn(o, "low_loudness");
    r.reportText = textIn(o, "report");
    r.markers = textIn(o, "markers");
    r.startTimecode = textIn(o, "start_timecode", r.startTimecode);
    r.rate = textIn(o, "frame_rate", r.rate);
    const Json checks = o.value("qc_checks", Json::object());
    if (checks.is_object()) {
        r.audioQc = textIn(checks, "audio", r.audioQc);
        r.videoQc = textIn(checks, "video", r.videoQc);
    }
    // The findings, each list in its order, the file checks' with what they
    // measured.
    QList<fileqc::Finding> measured;
    const auto qcs = o.find("qc");
    if (qcs != o.end() && qcs->is_array())
        for (const Json &x : *qcs)
            if (const auto f = checkFinding(x))
                measured.append(*f);
    QList<fileqc::Finding> unmatched = measured;
    auto addAll = [&](fileqc::List list, const QStringList &texts) {
        for (const QString &text : texts) {
            qc::Finding finding{list, text, std::nullopt};
            for (int i = 0; i < unmatched.size(); ++i)
                if (unmatched.at(i).list == list && unmatched.at(i).message == text) {
                    finding.check = unmatched.takeAt(i);
                    break;
                }
            r.add(finding);
        }
    };
    addAll(fileqc::List::Fatal, textsIn(o, "fatal"));
    addAll(fileqc::List::Minor, textsIn(o, "minor"));
    addAll(fileqc::List::Medium, textsIn(o, "medium"));
    addAll(fileqc::List::Note, textsIn(o, "notes"));
    // In the order they were found, not the lists' order.
    r.qc = measured;
    r.forceTranscode = flagIn(o, "force_transcode");
    if (flagIn(o, "timed_out"))
        r.timedOut = numberIn(o, "time_limit").value_or(0);
    if (o.contains("error"))
        r.failure = textIn(o, "error", QStringLiteral("not analysed"));

    // The report's members, when it is one.
    r.date = textIn(o, "date");
    const Json spot = o.value("spot", Json::object());
    if (spot.is_object())
        for (auto it = spot.begin(); it != spot.end(); ++it)
            if (it->is_string())
                r.details.append({QString::fromStdString(it.key()), jsonform::text(*it)});
    const Json preset = o.value("preset", Json::object());
    if (preset.is_object()) {
        r.preset = textIn(preset, "name");
        r.limits.TLUFS = numberIn(preset, "target").value_or(r.limits.TLUFS);
        r.limits.TDIFF = numberIn(preset, "tolerance").value_or(100);
        r.limits.TM = numberIn(preset, "max_momentary").value_or(100);
        r.limits.TS = numberIn(preset, "max_short_term").value_or(100);
        r.limits.TLRA = numberIn(preset, "max_lra").value_or(100);
        r.limits.TTP = numberIn(preset, "max_true_peak").value_or(100);
        r.limits.TSILTH = numberIn(preset, "silence_threshold").value_or(-200);
    }
    const Json facts = o.value("facts", Json::object());
    if (facts.is_object()) {
        r.path = textIn(facts, "path");
        r.duration = numberIn(facts, "duration").value_or(-1);
        r.startTimecode = textIn(facts, "start_timecode", r.startTimecode);
        r.rate = textIn(facts, "frame_rate", r.rate);
        r.videoFormat = textIn(facts, "video_format");
        r.audioTracks = textsIn(facts, "audio_tracks");
    }
    const auto events = o.find("events");
    if (events != o.end() && events->is_array())
        for (const Json &x : *events) {
            if (!x.is_object())
                continue;
            qc::Event e;
            e.kind = textIn(x, "kind");
            e.in = numberIn(x, "time_in").value_or(0);
            e.out = numberIn(x, "time_out").value_or(e.in);
            e.value = numberIn(x, "value");
            e.action = textIn(x, "action");
            e.timecodeIn = textIn(x, "timecode_in");
            e.timecodeOut = textIn(x, "timecode_out");
            r.events.append(e);
        }
    // The series, column by column; a figure the meter could not give
    // (minus infinity) was written as null.
    const Json series = o.value("samples", Json::object());
    if (series.is_object() && series.value("time", Json()).is_array()) {
        const Json &t = series["time"];
        const Json m = series.value("M", Json::array());
        const Json st = series.value("S", Json::array());
        auto at = [](const Json &column, size_t i) {
            return column.is_array() && i < column.size() && column[i].is_number()
                       ? column[i].get<double>()
                       : -std::numeric_limits<double>::infinity();
        };
        for (size_t i = 0; i < t.size(); ++i) {
            if (!t[i].is_number())
                continue;
            LoudnessSample sample;
            sample.T = t[i].get<double>();
            sample.M = at(m, i);
            sample.S = at(st, i);
            r.samples.append(sample);
        }
    }
    return r;
}
