#include "tools/watch_rules.h"

#include "util/path_parts.h"

#include <QDir>
#include <QFile>

namespace watchrules {

namespace {

// Forgets what is no longer there.
template <typename T> void keepKeys(QHash<QString, T> &hash, const QSet<QString> &keys)
{
    for (auto it = hash.begin(); it != hash.end();) {
        if (keys.contains(it.key()))
            ++it;
        else
            it = hash.erase(it);
    }
}

} // namespace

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

QByteArray heartbeatFileName()
{
    return QByteArrayLiteral(".alive");
}

QByteArray heartbeatText(const Heartbeat &beat)
{
    return "kestrune-heartbeat 1\nhost " + beat.host.toUtf8() + "\nboot " + beat.bootId.toUtf8() +
           "\npid " + QByteArray::number(beat.pid) + "\nstart " +
           QByteArray::number(beat.startTicks) + "\ncounter " + QByteArray::number(beat.counter) +
           '\n';
}

std::optional<Heartbeat> parseHeartbeat(const QByteArray &text)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 6 || lines[0] != "kestrune-heartbeat 1")
        return std::nullopt;
    Heartbeat beat;
    bool pid = false, start = false, counter = false;
    for (const QByteArray &line : lines.mid(1)) {
        const int space = line.indexOf(' ');
        const QByteArray key = line.left(space),
                         value = space < 0 ? QByteArray() : line.mid(space + 1);
        if (key == "host")
            beat.host = QString::fromUtf8(value);
        else if (key == "boot")
            beat.bootId = QString::fromUtf8(value);
        else if (key == "pid")
            beat.pid = value.toLongLong(&pid);
        else if (key == "start")
            beat.startTicks = value.toLongLong(&start);
        else if (key == "counter")
            beat.counter = value.toLongLong(&counter);
    }
    if (!pid || !start || !counter || beat.pid <= 0 || beat.host.isEmpty())
        return std::nullopt;
    return beat;
}

bool LivenessObserver::abandoned(const QString &owner, const std::optional<Heartbeat> &beat,
                                 const QString &thisHost, const QString &thisBoot,
                                 const std::function<std::optional<qint64>(qint64)> &startTicksOf,
                                 qint64 nowMs)
{
    if (beat && beat->host == thisHost && !thisBoot.isEmpty() && beat->bootId == thisBoot) {
        // This machine, since its last start: the process is asked, and a
        // number given to another process has another start time.
        m_seen.remove(owner);
        const std::optional<qint64> ticks = startTicksOf(beat->pid);
        return !ticks || *ticks != beat->startTicks;
    }
    // Elsewhere, or a heartbeat that cannot be read: gone only once this
    // watcher has itself seen it stand still for the whole time.
    const QByteArray state = beat ? heartbeatText(*beat) : QByteArray("unreadable");
    auto it = m_seen.find(owner);
    if (it == m_seen.end() || it->state != state) {
        m_seen.insert(owner, Seen{state, nowMs});
        return false;
    }
    return nowMs - it->sinceMs >= kAbandonedAfterMs;
}

void LivenessObserver::keepOnly(const QSet<QString> &owners)
{
    keepKeys(m_seen, owners);
}

QByteArray claimRecordFileName()
{
    return QByteArrayLiteral(".claim");
}

QByteArray claimRecord(const QList<QByteArray> &names)
{
    // Percent-encoded: a name may hold any byte but "/" and NUL, line ends
    // too.
    QByteArray text = "kestrune-claim 1\n";
    for (const QByteArray &name : names)
        text += name.toPercentEncoding() + '\n';
    return text;
}

QList<QByteArray> parseClaimRecord(const QByteArray &text)
{
    QList<QByteArray> names;
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines[0] != "kestrune-claim 1")
        return names;
    for (const QByteArray &line : lines.mid(1)) {
        const QByteArray name = QByteArray::fromPercentEncoding(line);
        // Only a plain name of this folder: never a path out of it.
        if (name.isEmpty() || name.contains('/') || name.contains('\0') || name == "." ||
            name == ".." || name == claimRecordFileName())
            continue;
        names << name;
    }
    return names;
}

QByteArray cleanName(const QByteArray &rawName)
{
    QByteArray clean;
    int i = 0;
    while (i < rawName.size()) {
        const uchar c = uchar(rawName[i]);
        int length = c < 0x80             ? 1
                     : (c & 0xE0) == 0xC0 ? 2
                     : (c & 0xF0) == 0xE0 ? 3
                     : (c & 0xF8) == 0xF0 ? 4
                                          : 0;
        bool valid = length > 0 && i + length <= rawName.size();
        for (int k = 1; valid && k < length; ++k)
            valid = (uchar(rawName[i + k]) & 0xC0) == 0x80;
        if (valid && length > 1) {
            // Overlong forms, surrogates and code points past U+10FFFF are
            // not UTF-8 either.
            const QString decoded = QString::fromUtf8(rawName.constData() + i, length);
            valid = decoded.toUtf8() == rawName.mid(i, length) &&
                    !decoded.contains(QChar::ReplacementCharacter);
        }
        if (!valid) {
            clean += '_';
            ++i;
            continue;
        }
        if (length == 1 && (c < 0x20 || c == 0x7F))
            clean += '_';
        else
            clean += rawName.mid(i, length);
        i += length;
    }
    return clean;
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
    keepKeys(m_files, names);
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

QString xmlReportName(const QString &videoName)
{
    return videoName + QStringLiteral(".report.xml");
}

QStringList resultNames(const QString &videoName, bool sidecar)
{
    QStringList names{videoName, textReportName(videoName), jsonReportName(videoName),
                      pdfReportName(videoName), xmlReportName(videoName)};
    if (sidecar)
        names << sidecarName(videoName);
    return names;
}

int freeSetNumber(const QStringList &names, const std::function<bool(const QString &)> &taken)
{
    for (int n = 0;; ++n) {
        bool free = true;
        for (const QString &name : names)
            free = free && !taken(numberedName(name, n));
        if (free)
            return n;
    }
}

QString freeName(const QString &videoName, bool sidecar,
                 const std::function<bool(const QString &)> &taken)
{
    // The reports' names are the video's with more after it: numbered as
    // the video is.
    for (int n = 0;; ++n) {
        const QString candidate = numberedName(videoName, n);
        bool free = true;
        for (const QString &name : resultNames(candidate, sidecar))
            free = free && !taken(name);
        if (free)
            return candidate;
    }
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
