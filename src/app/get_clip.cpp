#include "get_clip.h"

#include "app/mywindow.h"
#include "clip/probe_reader.h"
#include "tools/analysis_runs.h"

GetClip::GetClip(Mywindow &controller, const QString &path)
    : ClipFacts(ClipFacts::forPath(path)), m_controller(controller),
      m_probe(new ProbeRun(&controller))
{
    getFFinfo(path);
}

GetClip::~GetClip()
{
    abandon();
    m_probe->deleteLater();
}

void GetClip::abandon()
{
    m_probe->disconnect(this);
    m_probe->stop();
}

bool GetClip::probing() const { return m_probe->running(); }

void GetClip::getFFinfo(const QString &path)
{
    connect(m_probe, &ProbeRun::done, this, &GetClip::renderdone);
    connect(m_probe, &ProbeRun::failedToStart, &m_controller, &Mywindow::toolFailedToStart);
    connect(m_probe, &ProbeRun::failed, &m_controller, &Mywindow::toolFailed);
    m_probe->start(m_controller.prefs.text("FFprobe"), path);
}

void GetClip::renderdone(const QByteArray &output)
{
    // Decoded once, at the end, so a character split between chunks is whole.
    probe::read(output, *this);
    m_controller.resumeload();
}
