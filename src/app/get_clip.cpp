#include "get_clip.h"

GetClip::GetClip(const QString &path, QObject *owner)
    : ClipProbe(owner), ClipFacts(ClipFacts::forPath(path))
{
}

void GetClip::getFFinfo(const QString &ffprobe)
{
    probe(ffprobe, this);
}
