#include "tools/encode_run.h"

#include "render/gop_timecode.h"
#include "render/render_texts.h"
#include "tools/analysis_runs.h"
#include "tools/process_job.h"

#include <QFile>

EncodeRun::EncodeRun(QObject *parent) : QObject(parent), m_stallLimitMs(kStallLimitMs) {}

EncodeRun::~EncodeRun()
{
    stop();
}

QString EncodeRun::start(const QString &ffmpeg, const QStringList &arguments,
                         const QString &partial, const QString &finalPath)
{
    m_partial = partial;
    m_final = finalPath;
    auto *job = new ProcessJob(parent() ? parent() : this);
    m_job = job;
    job->setStallLimit(m_stallLimitMs);
    connect(job, &ProcessJob::linesRead, this, &EncodeRun::output);
    connect(job, &ProcessJob::finished, this, [this, job](int exitCode) {
        m_job = nullptr;
        const QString failure = job->limitFailure();
        job->deleteLater();
        if (!failure.isEmpty())
            emit output({failure});
        complete(failure.isEmpty() ? exitCode : -1);
    });
    connect(job, &ProcessJob::failedToStart, this, [this, job](const QString &reason) {
        m_job = nullptr;
        job->deleteLater();
        emit failedToStart(job->program(), reason);
    });
    job->start(ffmpeg, arguments);
    QString line = ffmpeg + QLatin1Char(' ');
    for (const QString &a : arguments)
        line += a + QLatin1Char(' ');
    return line;
}

void EncodeRun::complete(int exitCode)
{
    if (exitCode != 0) {
        QFile::remove(m_partial);
        emit finished(exitCode);
        return;
    }
    if (m_rewriteGop) {
        const render::GopRewrite rewrite = render::rewriteGopTimecodes(m_partial);
        if (!rewrite.ok) {
            emit output({rewrite.error});
            QFile::remove(m_partial);
            emit finished(-1);
            return;
        }
    }
    QFile::remove(m_final);
    QFile partial(m_partial);
    if (!partial.rename(m_final)) {
        emit output({render::texts::cannotPlaceOutput(m_final, partial.errorString())});
        QFile::remove(m_partial);
        emit finished(-1);
        return;
    }
    emit finished(0);
}

void EncodeRun::stop()
{
    if (!m_job)
        return;
    dropJob(m_job);
    m_job = nullptr;
    QFile::remove(m_partial);
}

bool EncodeRun::running() const
{
    return m_job && m_job->isRunning();
}
