/*
 * Wraps runs of external tools as ToolRun jobs. ProbeRun runs ffprobe under a time limit and hands
 * back the whole output. ChecksApartRun runs one FFmpeg command, forwards its lines and reports
 * its end as an exit code, a signal and a failure text. MeasureRun runs the loudness measurement,
 * with the audio checks either in the same graph or in a second ChecksApartRun fed by the same
 * video. The flags m_meterEnded and m_besideEnded let whichever run ends last call complete(),
 * which then fills m_audioQc and emits finished. When FFmpeg rejects the checks' graph before
 * metering anything, the measurement is launched again without them.
 */
#include "tools/analysis_runs.h"

#include "clip/probe_reader.h"
#include "loudness/ebu_parser.h"
#include "loudness/measure_command.h"
#include "prefs/json_form.h"
#include "tools/process_job.h"
#include "util/tool_text.h"

// A value that is not an array gives an empty list. Each element becomes one entry, true where
// jsonform::truthy says so.
QList<bool> patchlistFrom(const Json &value)
{
    QList<bool> list;
    if (value.is_array())
        for (const auto &v : value)
            list.append(jsonform::truthy(v));
    return list;
}

ProbeRun::ProbeRun(QObject *parent) : ToolRun(parent) {}

// Stopping in the destructor ends the job before the run object goes away.
ProbeRun::~ProbeRun()
{
    stop();
}

// keepOutput makes jobEnded receive the whole output. The time limit comes from m_timeLimitMs.
void ProbeRun::start(const QString &ffprobe, const QString &videoPath)
{
    Limits limits;
    limits.timeMs = m_timeLimitMs;
    limits.keepOutput = true;
    startJob(ffprobe, probe::arguments(videoPath), limits);
}

// A limit failure is reported in place of the output. The exit code is not looked at here.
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

ChecksApartRun::ChecksApartRun(QObject *parent) : ToolRun(parent) {}

ChecksApartRun::~ChecksApartRun()
{
    stop();
}

// Only a stall limit applies. The command line is stored for commandLine() and also returned.
QString ChecksApartRun::start(const QString &ffmpeg, const QStringList &arguments, int stallMs)
{
    Limits limits;
    limits.stallMs = stallMs;
    m_commandLine = startJob(ffmpeg, arguments, limits)->commandLine();
    return m_commandLine;
}

void ChecksApartRun::jobLines(const QStringList &lines)
{
    emit this->lines(lines);
}

void ChecksApartRun::jobEnded(const JobEnd &end)
{
    emit ended(end.exitCode, end.signal, end.limitFailure);
}

void ChecksApartRun::jobFailedToStart(const QString &program, const QString &reason)
{
    // A failed start is reported through ended with exit code -1, so a listener handles every
    // outcome in one place.
    emit ended(-1, 0, QStringLiteral("could not start %1: %2").arg(program, reason));
}

void ChecksApartRun::stop()
{
    stopRun();
}

bool ChecksApartRun::running() const
{
    return jobRunning();
}

MeasureRun::MeasureRun(QObject *parent) : ToolRun(parent) {}

MeasureRun::~MeasureRun()
{
    stop();
}

// When the track scan picks no channel, the meter is still set for this video, the start is
// refused and the returned command line is empty.
QString MeasureRun::start(const Request &r)
{
    begin();
    m_request = r;
    m_checksInGraph = r.audioQc;
    m_audioQc = fileqc::Result();
    if (measure::scanTracks(r.tracklist, r.patchlist).picked.isEmpty()) {
        m_meter = MeterReader(r.video, r.startSamples, r.colorsystem);
        refuseStart(r.ffmpeg, QLatin1String(kNoChannelSelected));
        return QString();
    }
    launch();
    return m_commandLine;
}

void MeasureRun::launch()
{
    const Request &r = m_request;
    const measure::TrackScan scan = measure::scanTracks(r.tracklist, r.patchlist);
    const audioqc::Plan plan = audioqc::plan(r.tracklist, scan);
    // Outside the programme the mix is silenced: the meter's gate leaves
    // silence out of every figure, and the WAV keeps the clip's own times.
    QString onMix;
    // A negative programme end means the programme runs on to the clip's end, so only the part
    // before its start is silenced. For example, from 10 to 60 gives lt(t\,10)+gte(t\,60). The
    // backslash keeps the comma from splitting the filter chain.
    if (r.programme.given())
        onMix = QStringLiteral("volume=0:enable='%1'")
                    .arg(r.programme.to >= 0 ? QStringLiteral("lt(t\\,%1)+gte(t\\,%2)")
                                                   .arg(qMax(0.0, r.programme.from))
                                                   .arg(r.programme.to)
                                             : QStringLiteral("lt(t\\,%1)").arg(r.programme.from));
    const QString checks = m_checksInGraph ? audioqc::onMix(plan) : QString();
    if (!checks.isEmpty())
        onMix = onMix.isEmpty() ? checks : onMix + QLatin1Char(',') + checks;
    const QString beside = m_checksInGraph ? audioqc::branches(plan, r.rules) : QString();
    const QString sink = QStringLiteral(",anullsink");
    // The checks go to a separate FFmpeg only when that was asked for and their branches end in
    // ",anullsink". Otherwise they stay in the measurement graph.
    const bool apart = r.checksApart && beside.endsWith(sink);
    const QString graph = measure::analyzeGraph(scan, onMix, apart ? QString() : beside);
    m_qcReader = m_checksInGraph
                     ? audioqc::Reader(plan, r.startTimecode, usableRate(r.colorsystem), r.rules)
                     : audioqc::Reader();
    m_meter = MeterReader(r.video, r.startSamples, r.colorsystem);
    m_meter.setDeclaredDuration(r.declaredDuration);
    m_qcReader.setDeclaredDuration(r.declaredDuration);
    m_failure.clear();
    m_lastOther.clear();
    m_outOfSpace = false;
    const QStringList args = measure::analyzeArguments(r.video, graph, r.tempsound);
    Limits limits;
    limits.stallMs = m_stallLimitMs;
    // m_besideEnded starts true, so when no second run exists complete() does not wait for one.
    m_meterEnded = false;
    m_besideEnded = true;
    m_besideFailed.reset();
    m_besideLastOther.clear();
    m_beside.reset();
    m_commandLine = startJob(r.ffmpeg, args, limits)->commandLine();
    if (!apart)
        return;
    // The last chain's end is the output FFmpeg needs to run at all.
    const QString chains = beside.left(beside.size() - sink.size()) + QStringLiteral("[qcend]");
    const QStringList besideArgs{QStringLiteral("-hide_banner"),
                                 QStringLiteral("-nostats"),
                                 QStringLiteral("-i"),
                                 pathArgument(r.video),
                                 QStringLiteral("-filter_complex"),
                                 chains,
                                 QStringLiteral("-map"),
                                 QStringLiteral("[qcend]"),
                                 QStringLiteral("-f"),
                                 QStringLiteral("null"),
                                 QStringLiteral("-")};
    m_beside = std::make_unique<ChecksApartRun>(this);
    // Set false only now that a second run exists to end.
    m_besideEnded = false;
    connect(m_beside.get(), &ChecksApartRun::lines, this, &MeasureRun::besideLines);
    connect(m_beside.get(), &ChecksApartRun::ended, this,
            [this](int exitCode, int signal, const QString &failure) {
                // A failure text passes through as given, and exit 0 with no failure gives an
                // empty text, meaning success. Otherwise the text describes the exit, using the
                // last line the reader did not take.
                besideEnded(!failure.isEmpty() || exitCode == 0
                                ? failure
                                : tooltext::ended(QStringLiteral("FFmpeg"), exitCode, signal,
                                                  m_besideLastOther));
            });
    m_beside->start(r.ffmpeg, besideArgs, m_stallLimitMs);
}

QString MeasureRun::besideCommandLine() const
{
    return m_beside ? m_beside->commandLine() : QString();
}

// Lines the QC reader does not take are kept, when not blank, as the last word for an error
// message.
void MeasureRun::besideLines(const QStringList &lines)
{
    for (const QString &line : lines)
        if (!m_qcReader.readLine(line) && !line.trimmed().isEmpty())
            m_besideLastOther = tooltext::clean(line);
    // As in one graph: output past what the clip can hold fails the run.
    if (const auto &why = m_qcReader.refused()) {
        // A refusal stops the second run, fails the measurement if it is still running, and ends
        // the checks with the reason.
        m_beside->stop();
        if (jobRunning())
            failJob(*why);
        besideEnded(*why);
    }
}

// The flag makes repeated ends harmless. complete() runs only once the measurement has ended too,
// so it is called by whichever run ends last.
void MeasureRun::besideEnded(const QString &why)
{
    if (m_besideEnded)
        return;
    m_besideEnded = true;
    if (!why.isEmpty())
        m_besideFailed = why;
    if (m_meterEnded)
        complete();
}

void MeasureRun::jobLines(const QStringList &lines)
{
    // Check lines are taken by the QC reader first. Only the remaining lines can set the
    // out-of-space flag, give progress or become the last other line, and ebur128 lines are never
    // kept as that last line.
    for (const QString &line : lines) {
        if (m_checksInGraph && m_qcReader.readLine(line))
            continue;
        if (measure::reportsNoSpace(line))
            m_outOfSpace = true;
        if (const auto text = m_meter.readLine(line))
            emit progress(*text);
        else if (!line.trimmed().isEmpty() && !line.contains(QLatin1String("Parsed_ebur128")))
            m_lastOther = tooltext::clean(line);
    }
    // Output past what the clip can hold ends the run at once: nothing more
    // of it would be read.
    if (const auto &why = m_meter.refused() ? m_meter.refused() : m_qcReader.refused())
        failJob(*why);
}

void MeasureRun::jobEnded(const JobEnd &end)
{
    // The checks ride on the measurement and must never cost it: an FFmpeg
    // that cannot build their graph (an older build without one of their
    // filters) fails before it meters anything, so the loudness is measured
    // again without them.
    if (m_checksInGraph && end.exitCode != 0 && end.limitFailure.isEmpty() &&
        m_meter.samples().isEmpty() && !m_outOfSpace) {
        // The reason is copied before the relaunch, which restarts from a fresh state.
        // m_checksInGraph is cleared first, so launch builds a graph without checks and the retry
        // cannot repeat.
        const QString why = m_lastOther;
        m_checksInGraph = false;
        m_beside.reset();
        later([this, why] {
            launch();
            // notRun is set after launch, because launch does not touch m_audioQc and start() is
            // not called again.
            m_audioQc.notRun =
                QStringLiteral("The audio checks could not run with this FFmpeg (%1); the "
                               "loudness was measured without them.")
                    .arg(why.isEmpty() ? QStringLiteral("it refused their filters") : why);
            if (!m_commandLine.isEmpty())
                emit restarted(m_commandLine);
        });
        return;
    }
    m_failure = end.limitFailure;
    m_exitCode = end.exitCode;
    m_signal = end.signal;
    m_meterEnded = true;
    if (!m_besideEnded) {
        // A measurement that succeeded waits for the separate checks. besideEnded then calls
        // complete().
        if (end.exitCode == 0 && end.limitFailure.isEmpty())
            return; // the checks apart are still going
        // A measurement that failed takes the checks beside it along.
        m_beside->stop();
        m_besideEnded = true;
    }
    complete();
}

void MeasureRun::complete()
{
    // Findings are taken only when the checks were kept, the measurement succeeded and the second
    // run did not fail. Otherwise notRun explains why, and an earlier explanation is never
    // overwritten in the last case.
    const bool measured = m_exitCode == 0 && m_failure.isEmpty();
    if (m_checksInGraph && measured && !m_besideFailed) {
        const auto &samples = m_meter.samples();
        m_audioQc.ran = true;
        m_audioQc.notRun.clear();
        // The findings are bounded by the last meter sample's time, or by -1 when no sample was
        // read.
        m_audioQc.findings = m_qcReader.findings(samples.isEmpty() ? -1 : samples.last().T);
    } else if (m_checksInGraph && measured) {
        // The loudness stands without them.
        m_audioQc.notRun = QStringLiteral("The audio checks did not run: %1").arg(*m_besideFailed);
    } else if (m_request.audioQc && m_audioQc.notRun.isEmpty()) {
        m_audioQc.notRun = QStringLiteral("The audio checks did not run: the measurement did not "
                                          "end well.");
    }
    emit finished(m_exitCode);
}

void MeasureRun::jobFailedToStart(const QString &program, const QString &reason)
{
    emit failedToStart(program, reason);
}

QString MeasureRun::whyNotMeasured() const
{
    if (!m_failure.isEmpty())
        return m_failure;
    // The meter's problem counts only when the run's outcome is Done.
    if (outcome() == Outcome::Done && m_meter.problem())
        return *m_meter.problem();
    return QString();
}

QString MeasureRun::exitDetail() const
{
    // FFmpeg's own last word is the best lead when nothing more specific is known.
    if (m_exitCode == 0)
        return QString();
    return tooltext::ended(QStringLiteral("FFmpeg"), m_exitCode, m_signal, m_lastOther);
}

void MeasureRun::stop()
{
    // The second run is stopped too, so no FFmpeg outlives stop().
    if (m_beside)
        m_beside->stop();
    stopRun();
}

bool MeasureRun::running() const
{
    // The run counts as running while either FFmpeg is.
    return jobRunning() || (m_beside && m_beside->running());
}
