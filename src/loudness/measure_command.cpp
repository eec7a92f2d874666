#include "loudness/measure_command.h"

#include "util/path_parts.h"

#include <QDir>
#include <QFileInfo>

namespace measure {

namespace {

bool selected(const QList<bool> &patchlist, int position)
{
    return position < patchlist.size() && patchlist.at(position);
}

// "[0:2]pan=mono|c0=c1" and the like: one channel of a stream by its index.
QString channelOf(const PickedChannel &pick, const char *layout)
{
    return QLatin1Char('[') + pick.label + QStringLiteral("]pan=") + QLatin1String(layout) +
           QStringLiteral("|c0=c") + QString::number(pick.channel);
}

} // namespace

QString frameRate(const QString &colorsystem)
{
    return colorsystem.isEmpty() ? QStringLiteral("25") : colorsystem;
}

TrackScan scanTracks(const QList<TrackEntry> &tracklist, const QList<bool> &patchlist)
{
    constexpr int kSelectable = 16;
    TrackScan scan;
    int position = 0;
    for (const TrackEntry &track : tracklist) {
        if (track.isVideo()) {
            scan.videoLabel = track.label;
            continue;
        }
        for (int k = 0; k < track.channels && position < kSelectable; ++k, ++position) {
            if (scan.picked.size() < 2 && selected(patchlist, position))
                scan.picked.append({track.label, k});
        }
    }
    return scan;
}

QString tempSoundPath(const QString &tempFolder, const QString &videoPath)
{
    const QString name = pathparts::fileName(videoPath, pathparts::Separators::Platform);
    return QDir(tempFolder).filePath(pathparts::stem(name) + QStringLiteral(".wav"));
}

QString analyzeGraph(const TrackScan &scan)
{
    return analyzeGraph(scan, QString(), QString());
}

QString analyzeGraph(const TrackScan &scan, const QString &onMix, const QString &beside)
{
    // Pass-through filters in the meter's own chain cost less than a split
    // mix with a second branch to feed.
    QString meter = QStringLiteral("[mix];[mix]");
    if (!onMix.isEmpty())
        meter += onMix + QLatin1Char(',');
    meter += QStringLiteral("ebur128=peak=true");
    if (!beside.isEmpty())
        meter += QLatin1Char(';') + beside;
    switch (scan.picked.size()) {
    case 0:
        return QString();
    case 1:
        // Alone on the left of a stereo pair a channel measures as it would mono.
        return channelOf(scan.picked.at(0), "stereo") + meter;
    default:
        return stereoPair(scan.picked.at(0), scan.picked.at(1)) + meter;
    }
}

QString stereoPair(const PickedChannel &left, const PickedChannel &right, const QString &leftPad,
                   const QString &rightPad)
{
    const QString l = QLatin1Char('[') + leftPad + QLatin1Char(']');
    const QString r = QLatin1Char('[') + rightPad + QLatin1Char(']');
    return channelOf(left, "mono") + l + QLatin1Char(';') + channelOf(right, "mono") + r +
           QLatin1Char(';') + l + r +
           QStringLiteral("join=inputs=2:channel_layout=stereo:map=0.0-FL|1.0-FR");
}

QStringList analyzeArguments(const QString &videoPath, const QString &graph,
                             const QString &tempsound)
{
    QStringList args{
        QStringLiteral("-hide_banner"), QStringLiteral("-nostats"),        QStringLiteral("-i"),
        pathArgument(videoPath),        QStringLiteral("-filter_complex"), graph};
    // Without a WAV to write the mix goes nowhere: the meter reads it all the
    // same, and nothing the size of the clip's sound lands on the disk. The
    // null output would also take the picture and decode it for nothing.
    if (tempsound.isEmpty())
        return args + QStringList{QStringLiteral("-vn"), QStringLiteral("-f"),
                                  QStringLiteral("null"), QStringLiteral("-")};
    return args + QStringList{QStringLiteral("-acodec"), QStringLiteral("pcm_s24le"),
                              QStringLiteral("-f"),      QStringLiteral("wav"),
                              pathArgument(tempsound),   QStringLiteral("-y")};
}

bool reportsNoSpace(const QString &line)
{
    return line.contains(QLatin1String("No space left on device"), Qt::CaseInsensitive);
}

QString noSpaceMessage(const QString &folder)
{
    return QStringLiteral("The clip could not be measured: the temporary folder %1 is full, so "
                          "the sound file for playback could not be written. Free some space "
                          "there (or point TMPDIR at a folder with more room) and load the clip "
                          "again.")
        .arg(QDir::toNativeSeparators(folder));
}

} // namespace measure
