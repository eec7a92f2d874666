#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The rules of the watch folder, apart from its loop: when a file is ready,
// how it is claimed, what its results are called, what the journal says and
// which folder pairs are refused. Each works on values or on one file
// operation, so a test calls it without running anything.
namespace watchrules {

// The folder inside the watched folder where claimed clips wait.
QString workFolderName();

// A watcher's own subfolder of the work folder: "<host>-<pid>". A clip in it
// belongs to that watcher while the watcher lives.
QString ownerName(const QString &host, qint64 pid);

struct Owner
{
    QString host;
    qint64 pid = 0;
};
// The owner a work subfolder is named after; nothing for any other name.
std::optional<Owner> parseOwner(const QString &folderName);

// A watcher touches its subfolder this often, so a watcher on another machine
// can tell that it still runs.
constexpr qint64 kHeartbeatMs = 60 * 1000;
// A subfolder not touched for this long belongs to a watcher that is gone.
constexpr qint64 kAbandonedAfterMs = 10 * 60 * 1000;

// Whether the clips in a work subfolder may be put back into the watched
// folder. On the same host the process is asked (`pidAlive`); a process of
// that number that has not touched the folder for long is another program
// that was given the number after a restart. Another host's process cannot be
// asked: only a heartbeat that stopped tells it is gone.
bool abandoned(const Owner &owner, const QString &thisHost, bool pidAlive, qint64 heartbeatAgeMs);

// Whether a file in the watched folder is a clip to take: hidden files
// (copies in progress by rsync and the like, the work folder) and sidecar
// XMLs, which travel with their video, are not.
bool isCandidate(const QString &fileName);

// The sidecar name of a video: its name with ".xml" in place of its extension.
QString sidecarName(const QString &videoName);

// Waits until a file has stopped growing: the same size and modification
// time for the settle time.
class SettleTracker
{
public:
    explicit SettleTracker(qint64 settleMs) : m_settleMs(settleMs) {}

    // Records what a scan at `nowMs` saw of `name`; true once the file has
    // been unchanged for the settle time.
    bool seen(const QString &name, qint64 size, qint64 mtimeMs, qint64 nowMs);
    void forget(const QString &name) { m_files.remove(name); }
    // Drops the files no longer there.
    void keepOnly(const QSet<QString> &names);
    // Whether any file is still waiting to settle.
    bool waiting() const { return !m_files.isEmpty(); }

private:
    struct State
    {
        qint64 size = -1;
        qint64 mtimeMs = -1;
        qint64 sinceMs = 0;
    };
    qint64 m_settleMs;
    QHash<QString, State> m_files;
};

// "clip.mov" with the number n: "clip-n.mov" ("clip-n" without an
// extension); n == 0 is the name itself.
QString numberedName(const QString &name, int n);

// The names a clip's results are written under beside it.
QString textReportName(const QString &videoName);
QString jsonReportName(const QString &videoName);
QString pdfReportName(const QString &videoName);

// Every name a clip takes in a result folder: the video, its three reports and,
// with `sidecar`, its sidecar.
QStringList resultNames(const QString &videoName, bool sidecar);

// The first numbered form of `videoName` whose result names are all free.
QString freeName(const QString &videoName, bool sidecar,
                 const std::function<bool(const QString &)> &taken);

// Claims `fileName` in `inFolder` by renaming it into `ownFolder`. Rename is
// atomic: when another watcher took the file first, this fails and the file
// is left to it.
bool claim(const QString &inFolder, const QString &fileName, const QString &ownFolder);

// Why IN and OUT cannot be watched and written; empty when they can.
// Both are absolute, cleaned paths (canonical where they exist).
QString nestingProblem(const QString &in, const QString &out);

// One line of the journal.
struct JournalEntry
{
    QString timeUtc; // ISO 8601
    QString file;
    QString verdict;
    std::optional<double> integrated;
    std::optional<double> truePeak;
    QString outcome;
};
// Tab-separated, newline-terminated: time, file, verdict, integrated
// loudness (LUFS), true peak (dBTP), outcome; "-" for a figure not measured.
// Tabs and line ends inside a field become blanks, so a line is one record.
QString journalLine(const JournalEntry &entry);

} // namespace watchrules
