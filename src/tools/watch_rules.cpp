#include "tools/watch_rules.h"

#include "util/path_parts.h"

#include <QDir>
#include <QFile>

namespace watchrules {

QString workFolderName()
{
    return QStringLiteral(".kestrune-work");
}

QString ownerName(const QString &host, qint64 pid)
{
    return host + QLatin1Char('-') + QString::number(pid);
}

std::optional<Owner> parseOwner(const QString &folderName)
{
    // The host may hold dashes itself: the number is after the last one.
    const int dash = folderName.lastIndexOf(QLatin1Char('-'));
    if (dash <= 0)
        return std::nullopt;
    bool number = false;
    const qint64 pid = folderName.mid(dash + 1).toLongLong(&number);
    if (!number || pid <= 0)
        return std::nullopt;
    return Owner{folderName.left(dash), pid};
}

bool abandoned(const Owner &owner, const QString &thisHost, bool pidAlive, qint64 heartbeatAgeMs)
{
    const bool stale = heartbeatAgeMs > kAbandonedAfterMs;
    if (owner.host == thisHost)
        return !pidAlive || stale;
    return stale;
}

bool isCandidate(const QString &fileName)
{
    if (fileName.isEmpty() || fileName.startsWith(QLatin1Char('.')))
        return false;
    return pathparts::extension(fileName).compare(QLatin1String(".xml"), Qt::CaseInsensitive) != 0;
}

QString sidecarName(const QString &videoName)
{
    return pathparts::stem(videoName) + QStringLiteral(".xml");
}

bool SettleTracker::seen(const QString &name, qint64 size, qint64 mtimeMs, qint64 nowMs)
{
    auto it = m_files.find(name);
    if (it == m_files.end() || it->size != size || it->mtimeMs != mtimeMs) {
        // A file first seen, or changed since: its time starts now, so even
        // with no settle time two scans must agree.
        m_files.insert(name, State{size, mtimeMs, nowMs});
        return false;
    }
    return nowMs - it->sinceMs >= m_settleMs;
}

void SettleTracker::keepOnly(const QSet<QString> &names)
{
    for (auto it = m_files.begin(); it != m_files.end();) {
        if (names.contains(it.key()))
            ++it;
        else
            it = m_files.erase(it);
    }
}

QString numberedName(const QString &name, int n)
{
    if (n <= 0)
        return name;
    return pathparts::stem(name) + QLatin1Char('-') + QString::number(n) +
           pathparts::extension(name);
}

QString textReportName(const QString &videoName)
{
    return videoName + QStringLiteral(".report.txt");
}

QString jsonReportName(const QString &videoName)
{
    return videoName + QStringLiteral(".report.json");
}

QString pdfReportName(const QString &videoName)
{
    return videoName + QStringLiteral(".report.pdf");
}

QStringList resultNames(const QString &videoName, bool sidecar)
{
    QStringList names{videoName, textReportName(videoName), jsonReportName(videoName),
                      pdfReportName(videoName)};
    if (sidecar)
        names << sidecarName(videoName);
    return names;
}

QString freeName(const QString &videoName, bool sidecar,
                 const std::function<bool(const QString &)> &taken)
{
    for (int n = 0;; ++n) {
        const QString candidate = numberedName(videoName, n);
        bool free = true;
        for (const QString &name : resultNames(candidate, sidecar))
            free = free && !taken(name);
        if (free)
            return candidate;
    }
}

bool claim(const QString &inFolder, const QString &fileName, const QString &ownFolder)
{
    // A plain rename, never QFile::rename: that one falls back to copying,
    // and a copy is not atomic.
    return QDir().rename(QDir(inFolder).filePath(fileName), QDir(ownFolder).filePath(fileName));
}

QString nestingProblem(const QString &in, const QString &out)
{
    const QString inPath = QDir::cleanPath(in);
    const QString outPath = QDir::cleanPath(out);
    auto inside = [](const QString &inner, const QString &outer) {
        return inner.startsWith(outer.endsWith(QLatin1Char('/')) ? outer
                                                                 : outer + QLatin1Char('/'));
    };
    if (inPath == outPath)
        return QStringLiteral("the watched folder and the output folder are the same folder (%1); "
                              "give --out a folder outside %1")
            .arg(inPath);
    if (inside(outPath, inPath))
        return QStringLiteral("the output folder %1 is inside the watched folder %2, so the "
                              "results would be taken as new clips; give --out a folder outside "
                              "%2")
            .arg(outPath, inPath);
    if (inside(inPath, outPath))
        return QStringLiteral("the watched folder %1 is inside the output folder %2; watch a "
                              "folder outside %2")
            .arg(inPath, outPath);
    return QString();
}

QString journalLine(const JournalEntry &entry)
{
    auto field = [](QString text) {
        for (QChar &c : text)
            if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
                c = QLatin1Char(' ');
        return text.isEmpty() ? QStringLiteral("-") : text;
    };
    auto figure = [](const std::optional<double> &v) {
        return v ? QString::number(*v, 'f', 1) : QStringLiteral("-");
    };
    return QStringList{field(entry.timeUtc),     field(entry.file),      field(entry.verdict),
                       figure(entry.integrated), figure(entry.truePeak), field(entry.outcome)}
               .join(QLatin1Char('\t')) +
           QLatin1Char('\n');
}

} // namespace watchrules
