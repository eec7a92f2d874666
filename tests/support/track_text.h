#pragma once

#include "clip/clip_facts.h"

#include <QList>
#include <QString>
#include <QStringList>

// Track lists written compactly in test tables: "0:0/0 0:1/2" is a video
// stream 0:0 and a stereo stream 0:1 (label/channels of each stream).
inline QList<TrackEntry> tracks(const QString &text)
{
    QList<TrackEntry> list;
    for (const QString &item : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(QLatin1Char('/'));
        list.append({parts[0], parts[1].toInt()});
    }
    return list;
}

// A video stream 0:0 followed by n mono streams 0:1 to 0:n.
inline QString monoTracks(int n)
{
    QString text = QStringLiteral("0:0/0");
    for (int i = 1; i <= n; ++i)
        text += QStringLiteral(" 0:%1/1").arg(i);
    return text;
}
