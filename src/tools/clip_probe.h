#pragma once

#include "clip/clip_facts.h"

#include <QObject>

class ProbeRun;

// How a probe ended, for the caller to act on.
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

// The probe step of bringing a clip in, shared by the window and the command
// line: FFprobe over the clip, its output read into the clip's facts, and one
// result that says how it went.
class ClipProbe : public QObject
{
    Q_OBJECT

public:
    // The run belongs to `owner`, so it outlives this object until the event
    // loop has passed it.
    explicit ClipProbe(QObject *owner = nullptr);
    ~ClipProbe() override;

    // Probes `facts.fullpath` with `ffprobe` and reads the output into
    // `facts`, which must outlive the probe or see it given up first.
    // Connect to `probed` first: a program that cannot start may be told at
    // once.
    void probe(const QString &ffprobe, ClipFacts *facts);

    // Gives the probe up: its process is ended and nothing it still sends
    // is passed on.
    void abandon();
    bool probing() const;

signals:
    // The probe has ended, once, unless it was given up first.
    void probed(const ProbeResult &result);

private:
    ProbeRun *m_probe;
    ClipFacts *m_facts = nullptr;
};
