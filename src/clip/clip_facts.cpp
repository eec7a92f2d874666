#include "clip/clip_facts.h"

#include <QDateTime>
#include <QFileInfo>

void splitExtension(const QString &fileName, QString *base, QString *ext)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    int firstNonDot = 0;
    while (firstNonDot < fileName.size() && fileName.at(firstNonDot) == QLatin1Char('.'))
        ++firstNonDot;
    const bool none = dot <= 0 || dot < firstNonDot;
    if (base)
        *base = none ? fileName : fileName.left(dot);
    if (ext)
        *ext = none ? QString() : fileName.mid(dot);
}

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
    splitExtension(facts.fn, &facts.basename, &facts.ext);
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
