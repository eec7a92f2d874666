#pragma once

#include "clip/clip_facts.h"

#include <QObject>

class ProbeRun;

// How a probe ended, for the window to act on.
struct ProbeResult
{
    enum class Kind {
        Read,          // FFprobe ended and its output has been read into the facts
        FailedToStart, // `program` could not be started, for `reason`
        Failed,        // FFprobe passed a limit and was stopped; `message` says which
    };
    Kind kind = Kind::Read;
    QString program;
    QString reason;
    QString message;
};
Q_DECLARE_METATYPE(ProbeResult)

// The facts of the current clip and the FFprobe run that fills them. Created
// by each load; the window keeps exactly one and acts on `probed`.
class GetClip : public QObject, public ClipFacts
{
    Q_OBJECT

public:
    // The facts of `path`, not yet probed. The run belongs to `owner`, so it
    // outlives this object until the event loop has passed it.
    GetClip(const QString &path, QObject *owner);
    ~GetClip() override;

    // Probes the clip with `ffprobe`. Connect to `probed` first: a program
    // that cannot start may be told at once.
    void getFFinfo(const QString &ffprobe);

    // Gives the probe up: its process is ended and nothing it still sends
    // is passed on.
    void abandon();
    bool probing() const;

signals:
    // The probe has ended, once, unless it was given up first.
    void probed(const ProbeResult &result);

private:
    void renderdone(const QByteArray &output);

    ProbeRun *m_probe;
};
