#pragma once

#include "clip/clip_facts.h"
#include "tools/clip_probe.h"

// The facts of the current clip and the FFprobe run that fills them. Created
// by each load; the window keeps exactly one and acts on `probed`.
class GetClip : public ClipProbe, public ClipFacts
{
    Q_OBJECT

public:
    // The facts of `path`, not yet probed. The run belongs to `owner`, so it
    // outlives this object until the event loop has passed it.
    GetClip(const QString &path, QObject *owner);

    // Probes the clip with `ffprobe`. Connect to `probed` first: a program
    // that cannot start may be told at once.
    void getFFinfo(const QString &ffprobe);
};
