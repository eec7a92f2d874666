#include "tools/clip_probe.h"

#include "clip/probe_reader.h"
#include "tools/analysis_runs.h"

ClipProbe::ClipProbe(QObject *owner) : m_probe(new ProbeRun(owner)) {}

ClipProbe::~ClipProbe()
{
    abandon();
    m_probe->deleteLater();
}

void ClipProbe::abandon()
{
    m_probe->disconnect(this);
    m_probe->stop();
}

bool ClipProbe::probing() const
{
    return m_probe->running();
}

void ClipProbe::probe(const QString &ffprobe, ClipFacts *facts)
{
    m_facts = facts;
    connect(m_probe, &ProbeRun::done, this, [this](const QByteArray &output) {
        // Decoded once, at the end, so a character split between chunks is
        // whole.
        probe::read(output, *m_facts);
        emit probed(ProbeResult());
    });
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
    m_probe->start(ffprobe, facts->fullpath);
}
