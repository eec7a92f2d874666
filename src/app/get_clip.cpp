#include "get_clip.h"

#include "clip/probe_reader.h"
#include "tools/analysis_runs.h"

GetClip::GetClip(const QString &path, QObject *owner)
    : ClipFacts(ClipFacts::forPath(path)), m_probe(new ProbeRun(owner))
{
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

bool GetClip::probing() const
{
    return m_probe->running();
}

void GetClip::getFFinfo(const QString &ffprobe)
{
    connect(m_probe, &ProbeRun::done, this, &GetClip::renderdone);
    connect(m_probe, &ProbeRun::failedToStart, this,
            [this](const QString &program, const QString &reason) {
                ProbeResult result;
                result.kind = ProbeResult::Kind::FailedToStart;
                result.program = program;
                result.reason = reason;
                emit probed(result);
            });
    connect(m_probe, &ProbeRun::failed, this, [this](const QString &message) {
        ProbeResult result;
        result.kind = ProbeResult::Kind::Failed;
        result.message = message;
        emit probed(result);
    });
    m_probe->start(ffprobe, fullpath);
}

void GetClip::renderdone(const QByteArray &output)
{
    // Decoded once, at the end, so a character split between chunks is whole.
    probe::read(output, *this);
    emit probed(ProbeResult());
}
