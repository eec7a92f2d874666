#include "clip/clip_facts.h"

#include "util/path_parts.h"
#include <QDateTime>
#include <QFileInfo>

QString pathArgument(const QString &path)
{
    return path.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + path : path;
}

ClipFacts ClipFacts::forPath(const QString &path)
{
    ClipFacts facts;
    facts.fullpath = path;
    const QFileInfo info(path);
    facts.folder = info.path();
    facts.fn = info.fileName();
    facts.basename = pathparts::stem(facts.fn);
    facts.ext = pathparts::extension(facts.fn);
    facts.creationdate = creationDate(path);
    return facts;
}

bool ClipFacts::hasVideo() const
{
    for (const TrackEntry &t : tracklist)
        if (t.isVideo())
            return true;
    return false;
}

QString creationDate(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QString();
    QDateTime when = info.birthTime();
    if (!when.isValid())
        when = info.lastModified();
    if (!when.isValid())
        return QString();
    return when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}
