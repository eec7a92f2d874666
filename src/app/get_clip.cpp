#include "get_clip.h"

#include "app/mywindow.h"
#include "clip/probe_reader.h"
#include "tools/process_job.h"
#include "util/console.h"

GetClip::GetClip(Mywindow &controller, const QString &path)
    : ClipFacts(ClipFacts::forPath(path)), m_controller(controller)
{
    getFFinfo(path);
}

GetClip::~GetClip() { abandon(); }

void GetClip::abandon()
{
    if (!m_job)
        return;
    ProcessJob *job = m_job;
    m_job = nullptr;
    job->disconnect(this);
    if (job->isRunning()) {
        QObject::connect(job, &ProcessJob::stopped, job, &QObject::deleteLater);
        job->stop();
    } else {
        job->deleteLater();
    }
}

bool GetClip::probing() const { return m_job && m_job->isRunning(); }

void GetClip::getFFinfo(const QString &path)
{
    // The job belongs to the window, so it outlives a replaced facts object
    // long enough to be stopped cleanly.
    auto *job = new ProcessJob(&m_controller);
    m_job = job;
    job->setKeepOutput(true);
    connect(job, &ProcessJob::finished, this, [this]() { renderdone(); });
    connect(job, &ProcessJob::failedToStart, this, [this, job](const QString &reason) {
        m_job = nullptr;
        job->deleteLater();
        m_controller.toolFailedToStart(job->program(), reason);
    });
    const QString ffprobe = m_controller.prefs.text("FFprobe");
    job->start(ffprobe, probe::arguments(path));
}

void GetClip::renderdone()
{
    ProcessJob *job = m_job;
    m_job = nullptr;
    if (!job)
        return;
    // Decoded once, at the end, so a character split between chunks is whole.
    const QByteArray output = job->keptOutput();
    job->deleteLater();
    probe::read(output, *this);
    m_controller.resumeload();
}
