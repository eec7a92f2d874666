#include "loudness/measure_command.h"

#include <QDir>
#include <QFileInfo>

namespace measure {

namespace {

bool selected(const QList<bool> &patchlist, int position)
{
    return position < patchlist.size() && patchlist.at(position);
}

} // namespace

TrackScan scanTracks(const QList<TrackEntry> &tracklist, const QList<bool> &patchlist)
{
    constexpr int kSelectable = 16;
    TrackScan scan;
    int position = 0;
    int nameCounter = 0;
    for (const TrackEntry &track : tracklist) {
        if (track.isVideo()) {
            scan.videoLabel = track.label;
            continue;
        }
        const int n = track.channels;
        scan.channelCount += n;
        bool inUse = false;
        for (int k = 0; k < n; ++k) {
            if (position >= kSelectable)
                break;
            if (selected(patchlist, position)) {
                scan.inputs += QLatin1Char('[') + track.label + QLatin1Char(']');
                if (!inUse) {
                    inUse = true;
                    for (int j = 0; j < n; ++j)
                        scan.amixlist.append(QStringLiteral("c") + QString::number(nameCounter + j));
                    nameCounter += n;
                }
            }
            ++position;
        }
        if (!inUse) {
            for (int j = 0; j < n; ++j)
                scan.amixlist.append(QString());
        }
    }
    scan.mergeCount = int(patchlist.count(true));

    QString graph = scan.inputs + QStringLiteral("amerge=inputs=") +
                    QString::number(scan.mergeCount) + QStringLiteral(",pan=stereo|c0=");
    bool first = true;
    const int last = qMin(scan.channelCount, kSelectable);
    for (int i = 0; i < last; ++i) {
        if (!selected(patchlist, i))
            continue;
        graph += scan.amixlist.at(i);
        if (first) {
            graph += QStringLiteral("|c1=");
            first = false;
        }
    }
    scan.graph = graph;
    return scan;
}

QString tempSoundPath(const QString &tempFolder, const QString &videoPath)
{
    QString base;
    splitExtension(QFileInfo(videoPath).fileName(), &base, nullptr);
    return QDir(tempFolder).filePath(base + QStringLiteral(".wav"));
}

QString analyzeGraph(const TrackScan &scan)
{
    return scan.graph + QStringLiteral("[mix];[mix]ebur128=peak=true");
}

QStringList analyzeArguments(const QString &videoPath, const QString &graph,
                             const QString &tempsound)
{
    return {QStringLiteral("-hide_banner"),
            QStringLiteral("-nostats"),
            QStringLiteral("-i"),
            pathArgument(videoPath),
            QStringLiteral("-filter_complex"),
            graph,
            QStringLiteral("-acodec"),
            QStringLiteral("pcm_s24le"),
            QStringLiteral("-f"),
            QStringLiteral("wav"),
            pathArgument(tempsound),
            QStringLiteral("-y")};
}

} // namespace measure
