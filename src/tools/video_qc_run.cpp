#include "tools/video_qc_run.h"

#include "checks/video_qc.h"
#include "tools/process_job.h"
#include "util/tool_text.h"

#include <algorithm>

namespace {

QString notChecked(const QString &why)
{
    return QStringLiteral("the picture could not be checked: ") + why;
}

} // namespace

VideoQcRun::VideoQcRun(QObject *parent) : ToolRun(parent) {}

VideoQcRun::~VideoQcRun()
{
    stop();
}

QString VideoQcRun::start(const Request &request)
{
    begin();
    m_request = request;
    videoqc::Context context;
    context.startTimecode = request.startTimecode;
    context.declaredFieldOrder = request.declaredFieldOrder;
    context.duration = request.duration;
    context.rate = request.rate;
    context.rules = request.rules;
    context.programme = request.programme;
    m_reader = std::make_unique<videoqc::LineReader>(context);
    m_result = fileqc::Result();
    m_position = 0;
    Limits limits;
    limits.stallMs = m_stallLimitMs;
    // The grid's cells come raw on standard output.
    limits.dataOutput = true;
    return startJob(request.ffmpeg, videoqc::arguments(request.video, request.rules), limits)
        ->commandLine();
}

void VideoQcRun::jobLines(const QStringList &lines)
{
    for (const QString &line : lines)
        if (const auto text = m_reader->readLine(line))
            emit progress(*text);
    m_position = std::max(m_position, m_reader->lastTime());
    // Output past what the clip can hold ends the run at once.
    if (const auto &why = m_reader->refused())
        failJob(*why);
}

void VideoQcRun::jobData(const QByteArray &bytes)
{
    m_reader->readGrid(bytes);
    if (const auto &why = m_reader->refused())
        failJob(*why);
}

void VideoQcRun::jobEnded(const JobEnd &end)
{
    const videoqc::LineReader &r = *m_reader;
    const QString detail =
        r.lastOther().isEmpty() ? QString() : QStringLiteral(" (%1)").arg(r.lastOther());
    m_result = fileqc::Result();
    if (!end.limitFailure.isEmpty()) {
        m_result.notRun = notChecked(end.limitFailure);
    } else if (const auto &refused = r.refused()) {
        // Refused in the output that came with the exit.
        m_result.notRun = notChecked(*refused);
    } else if (r.noVideo()) {
        m_result.notRun = notChecked(QStringLiteral("the file holds no video stream"));
    } else if (end.exitCode != 0) {
        m_result.notRun = notChecked(
            tooltext::ended(QStringLiteral("FFmpeg"), end.exitCode, end.signal) + detail);
    } else if (r.frames() == 0) {
        m_result.notRun = notChecked(QStringLiteral("FFmpeg decoded no picture") + detail);
    } else if (const auto cut = videoqc::truncation(m_request.duration, r.decodedSeconds())) {
        m_result.notRun = notChecked(*cut);
    } else {
        m_result.ran = true;
        m_result.findings = r.findings();
        m_result.leader = r.leader();
    }
    if (!m_result.ran && outcome() == Outcome::Done)
        setOutcome(Outcome::Failed);
    emit finished();
}

void VideoQcRun::jobFailedToStart(const QString &program, const QString &reason)
{
    m_result = fileqc::Result();
    m_result.notRun = notChecked(reason);
    emit failedToStart(program, reason);
}

void VideoQcRun::stop()
{
    stopRun();
}

bool VideoQcRun::running() const
{
    return jobRunning();
}
