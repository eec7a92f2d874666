#include "tools/encode_run.h"

#include "render/encode_command.h"
#include "render/gop_timecode.h"
#include "render/render_texts.h"
#include "tools/analysis_runs.h"

EncodeRun::EncodeRun(QObject *parent) : ToolRun(parent), m_stallLimitMs(kStallLimitMs) {}

EncodeRun::~EncodeRun()
{
    stop();
}

std::optional<QString> EncodeRun::createPartial(const QString &finalPath, QString *error)
{
    removePartial();
    m_final = finalPath;
    m_finished = false;
    QString reason;
    if (const auto partial = render::createPartialFile(finalPath, &reason)) {
        m_partial = partial->path;
        m_partialId = partial->id;
        return m_partial;
    }
    if (error)
        *error = render::texts::cannotCreatePartial(finalPath, reason);
    return std::nullopt;
}

void EncodeRun::removePartial()
{
    if (m_partialId)
        fileid::removeIfSame(m_partial, *m_partialId);
    m_partialId.reset();
}

QString EncodeRun::start(const QString &ffmpeg, const QStringList &arguments)
{
    Limits limits;
    limits.stallMs = m_stallLimitMs;
    limits.timeMs = m_timeLimitMs;
    startJob(ffmpeg, arguments, limits);
    return commandLineText(ffmpeg, arguments);
}

void EncodeRun::jobLines(const QStringList &lines)
{
    emit output(lines);
}

void EncodeRun::jobEnded(const JobEnd &end)
{
    if (!end.limitFailure.isEmpty())
        emit output({end.limitFailure});
    complete(end.limitFailure.isEmpty() ? end.exitCode : -1);
}

void EncodeRun::jobFailedToStart(const QString &program, const QString &reason)
{
    removePartial();
    emit failedToStart(program, reason);
}

void EncodeRun::complete(int exitCode)
{
    // FFmpeg truncates the file it is given, which keeps it the same file;
    // anything else there now was put in by someone else and stays as it is.
    if (!m_partialId || fileid::ofRegularEntry(m_partial) != m_partialId) {
        m_partialId.reset();
        if (exitCode == 0)
            setOutcome(Outcome::Failed);
        emit output({render::texts::partialReplaced(m_partial)});
        emit finished(exitCode != 0 ? exitCode : -1);
        return;
    }
    if (exitCode != 0) {
        removePartial();
        emit finished(exitCode);
        return;
    }
    if (m_rewriteGop) {
        const render::GopRewrite rewrite = render::rewriteGopTimecodes(m_partial);
        if (!rewrite.ok) {
            setOutcome(Outcome::Failed);
            emit output({rewrite.error});
            removePartial();
            emit finished(-1);
            return;
        }
    }
    if (m_keepPartial) {
        m_finished = true;
        emit finished(0);
        return;
    }
    QString reason;
    if (!placePartial(&reason)) {
        setOutcome(Outcome::Failed);
        emit output({render::texts::cannotPlaceOutput(m_final, reason)});
        removePartial();
        emit finished(-1);
        return;
    }
    m_partialId.reset();
    emit finished(0);
}

bool EncodeRun::placePartial(QString *reason)
{
    return render::replaceName(m_partial, m_final, reason);
}

std::optional<render::PartialFile> EncodeRun::takePartial()
{
    if (!m_finished || !m_partialId)
        return std::nullopt;
    const render::PartialFile file{m_partial, *m_partialId};
    m_partialId.reset();
    return file;
}

void EncodeRun::stop()
{
    stopRun();
    removePartial();
}

bool EncodeRun::running() const
{
    return jobRunning();
}
