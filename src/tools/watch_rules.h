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

// A watcher rewrites its heartbeat this often, so a watcher on another
// machine can tell that it still runs.
constexpr qint64 kHeartbeatMs = 60 * 1000;
// A heartbeat that another watcher has seen unchanged for this long, by its
// own clock, belongs to a watcher that is gone.
constexpr qint64 kAbandonedAfterMs = 10 * 60 * 1000;

// What a watcher writes in its subfolder's heartbeat file. On its own
// machine (the same host name and boot) the process itself tells whether it
// lives: its number and start time. From another machine only the counter,
// which the owner raises at every beat, can be watched change; clocks of
// different machines and of the file server are never compared.
struct Heartbeat
{
    QString host;
    QString bootId;
    qint64 pid = 0;
    qint64 startTicks = 0;
    qint64 counter = 0;
};
QByteArray heartbeatText(const Heartbeat &beat);
std::optional<Heartbeat> parseHeartbeat(const QByteArray &text);

// The name of the heartbeat file in a watcher's subfolder.
QByteArray heartbeatFileName();

// Tells, scan after scan, which other watchers are gone.
class LivenessObserver
{
public:
    // `beat` is the heartbeat read now (nothing when it cannot be read);
    // `startTicksOf` gives the start time of a process of this machine, or
    // nothing when no such process runs.
    bool abandoned(const QString &owner, const std::optional<Heartbeat> &beat,
                   const QString &thisHost, const QString &thisBoot,
                   const std::function<std::optional<qint64>(qint64)> &startTicksOf, qint64 nowMs);
    // Forgets the owners no longer seen.
    void keepOnly(const QSet<QString> &owners);

private:
    struct Seen
    {
        QByteArray state;
        qint64 sinceMs = 0;
    };
    QHash<QString, Seen> m_seen;
};

// The record of a claim, written in the claim's own folder before the files
// are moved there: the clip, then its sidecar. Only files so recorded are
// ever given back by a watcher that finds the folder abandoned.
QByteArray claimRecord(const QList<QByteArray> &names);
QList<QByteArray> parseClaimRecord(const QByteArray &text);
QByteArray claimRecordFileName();

// A clip's name as the watcher works with it: bytes that are not UTF-8 and
// control characters become "_", so every report and message can carry it;
// the same name when it is already clean.
QByteArray cleanName(const QByteArray &rawName);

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
QString xmlReportName(const QString &videoName); // the EBU QC report

// Every name a clip takes in a result folder: the video, its four reports and,
// with `sidecar`, its sidecar.
QStringList resultNames(const QString &videoName, bool sidecar);

// The first number n (0 for none) under which every name of a set that
// travels together (a clip and its sidecar, a delivery's files) is free.
int freeSetNumber(const QStringList &names, const std::function<bool(const QString &)> &taken);

// The first numbered form of `videoName` whose result names are all free.
QString freeName(const QString &videoName, bool sidecar,
                 const std::function<bool(const QString &)> &taken);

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
