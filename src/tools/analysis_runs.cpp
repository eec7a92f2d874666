#include "tools/analysis_runs.h"

#include "clip/probe_reader.h"
#include "loudness/measure_command.h"
#include "prefs/json_form.h"
#include "tools/process_job.h"

QList<bool> patchlistFrom(const Json &value)
{
    QList<bool> list;
    if (value.is_array())
        for (const auto &v : value)
            list.append(jsonform::truthy(v));
    return list;
}

ProbeRun::ProbeRun(QObject *parent) : ToolRun(parent) {}

ProbeRun::~ProbeRun()
{
    stop();
}

void ProbeRun::start(const QString &ffprobe, const QString &videoPath)
{
    Limits limits;
    limits.timeMs = m_timeLimitMs;
    limits.keepOutput = true;
    startJob(ffprobe, probe::arguments(videoPath), limits);
}

void ProbeRun::jobEnded(const JobEnd &end)
{
    if (!end.limitFailure.isEmpty())
        emit failed(end.limitFailure);
    else
        emit done(end.keptOutput);
}

void ProbeRun::jobFailedToStart(const QString &program, const QString &reason)
{
    emit failedToStart(program, reason);
}

void ProbeRun::stop()
{
    stopRun();
}

bool ProbeRun::running() const
{
    return jobRunning();
}

MeasureRun::MeasureRun(QObject *parent) : ToolRun(parent) {}

MeasureRun::~MeasureRun()
{
    stop();
}

QString MeasureRun::start(const Request &r)
{
    begin();
    const QString graph = measure::analyzeGraph(measure::scanTracks(r.tracklist, r.patchlist));
    m_meter = MeterReader(r.video, r.startSamples, r.colorsystem);
    m_meter.setDeclaredDuration(r.declaredDuration);
    m_failure.clear();
    m_lastOther.clear();
    m_outOfSpace = false;
    if (graph.isEmpty()) {
        refuseStart(r.ffmpeg, QLatin1String(kNoChannelSelected));
        return QString();
    }
    const QStringList args = measure::analyzeArguments(r.video, graph, r.tempsound);
    Limits limits;
    limits.stallMs = m_stallLimitMs;
    return startJob(r.ffmpeg, args, limits)->commandLine();
}

void MeasureRun::jobLines(const QStringList &lines)
{
    for (const QString &line : lines) {
        if (measure::reportsNoSpace(line))
            m_outOfSpace = true;
        if (const auto text = m_meter.readLine(line))
            emit progress(*text);
        else if (!line.trimmed().isEmpty() && !line.contains(QLatin1String("Parsed_ebur128")))
            m_lastOther = line.trimmed().left(300);
    }
}

void MeasureRun::jobEnded(const JobEnd &end)
{
    m_failure = end.limitFailure;
    m_exitCode = end.exitCode;
    emit finished(end.exitCode);
}

void MeasureRun::jobFailedToStart(const QString &program, const QString &reason)
{
    emit failedToStart(program, reason);
}

QString MeasureRun::whyNotMeasured() const
{
    if (!m_failure.isEmpty())
        return m_failure;
    if (outcome() == Outcome::Done && m_meter.problem())
        return *m_meter.problem();
    return QString();
}

QString MeasureRun::exitDetail() const
{
    // FFmpeg's own last word is the best lead when nothing more specific is known.
    if (m_exitCode == 0)
        return QString();
    return QStringLiteral("FFmpeg ended with exit code %1").arg(m_exitCode) +
           (m_lastOther.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(m_lastOther));
}

void MeasureRun::stop()
{
    stopRun();
}

bool MeasureRun::running() const
{
    return jobRunning();
}
