#include "tools/analysis_sequence.h"

#include "loudness/measure_command.h"
#include "prefs/prefs.h"

namespace analysis {

MeasureRun::Request measureRequest(const Prefs &prefs, const QString &video, const ClipFacts &facts,
                                   const QString &tempsound)
{
    MeasureRun::Request request;
    request.ffmpeg = prefs.text(prefs::key::FFmpeg);
    request.video = video;
    request.tracklist = facts.tracklist;
    request.patchlist = patchlistFrom(prefs.get(prefs::key::PatchList));
    request.tempsound = tempsound;
    request.startSamples = facts.startSecs;
    request.declaredDuration = facts.dur;
    request.colorsystem = measure::frameRate(prefs.text(prefs::key::ColorSystem));
    request.audioQc = prefs.flag(prefs::key::AudioQC);
    request.startTimecode = facts.tc.value_or(QString());
    request.rules = checkRules(prefs);
    request.programme = programme(prefs, facts);
    return request;
}

QString findingsRate(const Prefs &prefs)
{
    return usableRate(measure::frameRate(prefs.text(prefs::key::ColorSystem)));
}

void setProgramme(Prefs &prefs, const QString &from, const QString &to)
{
    if (from.isEmpty() && to.isEmpty())
        return;
    Json &dict = prefs[prefs::key::PresetDict];
    if (!dict.is_object())
        dict = Json::object();
    if (!from.isEmpty())
        dict["ProgrammeFrom"] = from.toStdString();
    if (!to.isEmpty())
        dict["ProgrammeTo"] = to.toStdString();
}

fileqc::Programme programme(const Prefs &prefs, const ClipFacts &facts)
{
    return fileqc::programmeOf(prefs.get(prefs::key::PresetDict), facts.tc.value_or(QString()),
                               findingsRate(prefs));
}

fileqc::Rules checkRules(const Prefs &prefs)
{
    return fileqc::Rules::fromPreset(prefs.get(prefs::key::PresetDict));
}

std::optional<VideoQcRun::Request> videoQcRequest(const Prefs &prefs, const QString &video,
                                                  const ClipFacts &facts)
{
    if (!prefs.flag(prefs::key::VideoQC) || !facts.hasVideo())
        return std::nullopt;
    VideoQcRun::Request request;
    request.ffmpeg = prefs.text(prefs::key::FFmpeg);
    request.video = video;
    request.duration = facts.dur;
    request.startTimecode = facts.tc.value_or(QString());
    request.declaredFieldOrder = facts.interlace.value_or(QString());
    request.rate = findingsRate(prefs);
    request.rules = checkRules(prefs);
    request.programme = programme(prefs, facts);
    return request;
}

std::optional<QString> notMeasured(const MeasureRun &run)
{
    if (run.outcome() == ToolRun::Outcome::Done && run.meter().measured())
        return std::nullopt;
    return run.whyNotMeasured();
}

QString scanError(const QString &why)
{
    const QString text = QStringLiteral("ERROR scanning file");
    return why.isEmpty() ? text : text + QStringLiteral(": ") + why;
}

EbuParser evaluate(const MeterReader &meter, const Prefs &prefs, ClipFacts &facts)
{
    EbuParser ebu(meter.samples(), prefs, meter.summary());
    ebu.exportFiles();
    applyStatus(facts, ebu.status(), meter.truePeak());
    return ebu;
}

} // namespace analysis
