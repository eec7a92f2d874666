// The watch command: a folder watched for videos, each checked (and
// delivered) by a child run of this program, then moved with its reports
// into a passed or a failed folder. Children keep a crash or a kill of one
// clip's tools from taking the watcher down, and let several clips run at
// once; the rules the loop follows are in tools/watch_rules.
#include "cli/cli_runner.h"

#include "cli/cli_output.h"
#include "prefs/json_form.h"
#include "result/qc_report.h"
#include "tools/child_process.h"
#include "tools/dir_handle.h"
#include "tools/watch_rules.h"
#include "util/file_identity.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QSet>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <functional>
#include <limits>
#include <list>
#include <memory>

#include <cerrno>
#include <csignal>
#include <cstring>

using cliout::toStderr;
using cliout::toStdout;
namespace wr = watchrules;

namespace {

QString utcNow()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

// One line per event on standard output, stamped.
void event(const QString &text)
{
    toStdout(utcNow() + QLatin1Char(' ') + text + QLatin1Char('\n'));
}

void problem(const QString &text)
{
    toStderr(utcNow() + QLatin1Char(' ') + text);
}

QString thisHost()
{
    QString host = QSysInfo::machineHostName();
    // The name becomes part of a folder name.
    host.replace(QLatin1Char('/'), QLatin1Char('_'));
    return host.isEmpty() ? QStringLiteral("host") : host;
}

// This machine since its last start: a process number means the same
// process only within one boot.
QString thisBoot()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.read(64).trimmed());
}

// When a process of this machine started (clock ticks since boot), or
// nothing when there is no such process: together with its number it names
// one process, even after the number is given to another.
std::optional<qint64> processStartTicks(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stat = file.read(4096);
    // The name in parentheses may hold spaces and parentheses itself.
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // The start time is field 22; the fields after the name begin at 3.
    bool ok = false;
    const qint64 ticks = fields.value(19).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return ticks;
}

// The journal's word for a check that ended with `checkCode`: the verdict's
// word every front end shows, or "not analysed" for any other end.
QString verdictWord(int checkCode)
{
    switch (checkCode) {
    case cliexit::ok:
        return qc::resultWord(qc::Verdict::Pass);
    case cliexit::fixable:
        return qc::resultWord(qc::Verdict::PassAfterFixing);
    case cliexit::fatal:
        return qc::resultWord(qc::Verdict::Fail);
    default:
        return qc::resultWord(qc::Verdict::NotAnalysed);
    }
}

// The last line of a child's standard output that is a JSON object.
Json lastJson(const QByteArray &out)
{
    const QList<QByteArray> lines = out.trimmed().split('\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (it->startsWith('{'))
            if (const auto parsed = jsonform::parse(*it))
                if (parsed->is_object())
                    return *parsed;
    }
    return Json(nullptr);
}

// The check's result as its child printed it; a check that printed none
// was not analysed.
ClipResult checkResult(const QByteArray &out)
{
    if (auto read = ClipResult::fromJson(lastJson(out)))
        return *read;
    ClipResult none;
    none.failure = QStringLiteral("the check printed no result");
    return none;
}

QString shown(const QByteArray &name)
{
    return QString::fromUtf8(name);
}

QByteArray bytes(const QString &name)
{
    return name.toUtf8();
}

struct Job
{
    QString name;             // as the watcher works with it (clean)
    QByteArray inName;        // as it was called in IN
    QByteArray folder;        // its claim's folder in the watcher's own folder
    DirHandle dir;            // that folder, held open
    QString workPath;         // the clip there, for the child runs
    DirHandle::Entry claimed; // the clip as it was claimed
    bool sidecar = false;
    bool making = false;
    QString stage; // the delivery's own folder, with --make
    std::unique_ptr<QProcess> process;
    int checkCode = -1;
    QByteArray checkOut, checkErr;
    int makeCode = -1;
    QByteArray makeOut, makeErr;
    bool overTime = false; // ended by the watcher past its time limit
};

class Watcher
{
public:
    Watcher(const CliOptions &options, const QString &in, const QString &out,
            std::function<bool()> interrupted)
        : m_options(options), m_in(in), m_out(out), m_interrupted(std::move(interrupted)),
          m_host(thisHost()), m_boot(thisBoot()),
          m_owner(wr::ownerName(m_host, QCoreApplication::applicationPid())),
          m_work(QDir(in).filePath(wr::workFolderName() + QLatin1Char('/') + m_owner)),
          m_stageRoot(QDir(out).filePath(wr::workFolderName())),
          m_tracker(qint64(options.settle * 1000)),
          m_jobs(options.jobs > 0 ? options.jobs : qMax(1, QThread::idealThreadCount() / 2)),
          m_pollMs(qMax(50, int(options.poll * 1000))), m_settleMs(qint64(options.settle * 1000))
    {
    }

    int run();

private:
    QString folder(const char *name) const { return QDir(m_out).filePath(QLatin1String(name)); }
    bool openFolders(QString *error);
    void heartbeat();
    void returnAbandoned();
    void removeAbandonedStages(const QSet<QString> &gone);
    bool returnClaims(const DirHandle &owner, const QString &why);
    bool returnSet(const DirHandle &from, const QList<QByteArray> &names, const QString &why);
    void scan();
    bool outputWritable(QString *error) const;
    void refuse(const DirHandle::Entry &entry, const QString &why);
    void start(const DirHandle::Entry &entry);
    void startChild(Job &job, const QStringList &args);
    void childFinished(Job *job, int code, QProcess::ExitStatus status);
    bool changedSinceClaim(const Job &job) const;
    // False, with the clip put back and the job dropped, when the clip's
    // path no longer leads into its claim folder.
    bool keptInPlace(Job &job);
    void conclude(Job &job);
    bool putBack(Job &job, const QString &why);
    // Puts a clip back because the output cannot take it now: told in the
    // journal once for each clip and reason, and no clip is taken for a
    // while.
    void returnForLater(Job &job, const QString &why,
                        std::optional<wr::JournalEntry> entry = std::nullopt);
    void drop(Job *job);
    void shutdown();
    void journal(const wr::JournalEntry &entry);
    void block(const QString &error);
    void tellOnce(const QString &key, const QString &text);

    const CliOptions &m_options;
    QString m_in;
    QString m_out;
    std::function<bool()> m_interrupted;
    QString m_host;
    QString m_boot;
    QString m_owner;
    QString m_work;
    QString m_stageRoot;
    DirHandle m_inDir;
    DirHandle m_workRoot; // IN's work folder, never through a link
    DirHandle m_own;      // this watcher's subfolder of it
    wr::Heartbeat m_beat;
    wr::LivenessObserver m_liveness;
    wr::LivenessObserver m_stageLiveness;
    wr::SettleTracker m_tracker;
    int m_jobs;
    int m_pollMs;
    qint64 m_settleMs;
    std::list<Job> m_running;
    QTimer m_poll;
    QTimer m_soon; // a scan shortly after a change or a finished clip
    QTimer m_heartbeat;
    qint64 m_blockedUntil = 0;
    int m_claimCount = 0;
    int m_stageCount = 0;
    QSet<QString> m_told;
    QHash<QString, QString> m_lastReturn; // clip -> why it last went back
    bool m_stopping = false;
};

bool Watcher::openFolders(QString *error)
{
    m_inDir = DirHandle::open(m_in, error);
    if (!m_inDir.valid())
        return false;
    QString why;
    m_workRoot = m_inDir.sub(bytes(wr::workFolderName()), true, 0755, &why);
    if (!m_workRoot.valid()) {
        *error = QStringLiteral("cannot use %1 as the work folder: %2; a link there is never "
                                "followed, remove it or rename it")
                     .arg(QDir(m_in).filePath(wr::workFolderName()), why);
        return false;
    }
    // Private: no one else can put a file or a link among the claimed clips.
    m_own = m_workRoot.sub(bytes(m_owner), true, 0700, &why);
    if (!m_own.valid()) {
        *error = QStringLiteral("cannot make the work folder %1: %2").arg(m_work, why);
        return false;
    }
    return true;
}

int Watcher::run()
{
    QString error;
    if (!openFolders(&error)) {
        toStderr(error);
        return cliexit::failed;
    }
    for (const char *name : {"passed", "failed"})
        QDir().mkpath(folder(name));
    // A folder of ours from before (the same number on this host after a
    // restart) holds clips of a run that ended: they go back first.
    returnClaims(m_own, QStringLiteral("left by an earlier run"));
    heartbeat();
    returnAbandoned();
    event(QStringLiteral("watching %1, results in %2 (%3 at once, settle %4 s, poll %5 s)")
              .arg(m_in, m_out)
              .arg(m_jobs)
              .arg(m_options.settle)
              .arg(m_options.poll));

    QFileSystemWatcher watcher;
    watcher.addPath(m_in);
    m_soon.setSingleShot(true);
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &m_soon,
                     [this]() { m_soon.start(100); });
    QObject::connect(&m_soon, &QTimer::timeout, [this]() { scan(); });
    QObject::connect(&m_poll, &QTimer::timeout, [this]() { scan(); });
    m_poll.start(m_pollMs);
    QObject::connect(&m_heartbeat, &QTimer::timeout, [this]() { heartbeat(); });
    m_heartbeat.start(int(wr::kHeartbeatMs));
    scan();

    QEventLoop loop;
    // A stop signal ends every event loop (CliRunner::interrupt); one that
    // came before this point makes exec() return at once.
    if (!m_interrupted())
        loop.exec();
    shutdown();
    return cliexit::ok;
}

void Watcher::heartbeat()
{
    // A counter the others watch change: no clock of another machine or of
    // the file server is ever compared with theirs.
    m_beat.host = m_host;
    m_beat.bootId = m_boot;
    m_beat.pid = QCoreApplication::applicationPid();
    m_beat.startTicks = processStartTicks(m_beat.pid).value_or(0);
    ++m_beat.counter;
    QString error;
    if (!m_own.write(wr::heartbeatFileName(), wr::heartbeatText(m_beat), &error))
        tellOnce(QStringLiteral("heartbeat"),
                 QStringLiteral("cannot write the heartbeat in %1 (%2): other watchers may take "
                                "this watcher's clips for abandoned ones after %3 minutes")
                     .arg(m_work, error)
                     .arg(wr::kAbandonedAfterMs / 60000));
}

void Watcher::tellOnce(const QString &key, const QString &text)
{
    if (m_told.contains(key))
        return;
    m_told.insert(key);
    problem(text);
}

// The subfolders of the work folder that belong to watchers that are gone:
// the clips they recorded claiming go back to IN, and their unfinished
// deliveries in DIR are removed.
void Watcher::returnAbandoned()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QSet<QString> owners, gone;
    for (const DirHandle::Entry &entry : m_workRoot.entries()) {
        const QString name = shown(entry.name);
        if (name == m_owner || !wr::parseOwner(name))
            continue;
        if (entry.kind != DirHandle::Kind::Folder) {
            tellOnce(QStringLiteral("work:") + name,
                     QStringLiteral("left %1 in the work folder alone: it is not a folder (a "
                                    "link is never followed)")
                         .arg(name));
            continue;
        }
        owners.insert(name);
        const DirHandle sub = m_workRoot.sub(entry.name, false, 0, nullptr);
        if (!sub.valid())
            continue;
        const auto text = sub.read(wr::heartbeatFileName(), 4096);
        const auto beat = text ? wr::parseHeartbeat(*text) : std::nullopt;
        if (!m_liveness.abandoned(name, beat, m_host, m_boot, processStartTicks, now))
            continue;
        gone.insert(name);
        if (returnClaims(sub, QStringLiteral("left by %1, which is no longer running").arg(name))) {
            sub.remove(wr::heartbeatFileName());
            m_workRoot.removeFolder(entry.name);
        }
    }
    m_liveness.keepOnly(owners);
    removeAbandonedStages(gone);
}

void Watcher::removeAbandonedStages(const QSet<QString> &gone)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QSet<QString> owners;
    for (const QFileInfo &sub :
         QDir(m_stageRoot).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        const QString name = sub.fileName();
        if (name == m_owner || !wr::parseOwner(name))
            continue;
        owners.insert(name);
        // A stage is judged by its owner's heartbeat in IN, which the owner
        // keeps writing while a long render leaves the stage alone.
        bool abandoned = gone.contains(name);
        if (!abandoned) {
            const DirHandle beatDir = m_workRoot.sub(bytes(name), false, 0, nullptr);
            const auto text =
                beatDir.valid() ? beatDir.read(wr::heartbeatFileName(), 4096) : std::nullopt;
            const auto beat = text ? wr::parseHeartbeat(*text) : std::nullopt;
            abandoned =
                m_stageLiveness.abandoned(name, beat, m_host, m_boot, processStartTicks, now);
        }
        if (!abandoned)
            continue;
        QDir(sub.filePath()).removeRecursively();
        event(QStringLiteral("removed the unfinished deliveries of %1, which is no longer running")
                  .arg(name));
    }
    m_stageLiveness.keepOnly(owners);
}

// Gives back every claim recorded in a watcher's folder; true when nothing
// of it is left.
bool Watcher::returnClaims(const DirHandle &owner, const QString &why)
{
    bool all = true;
    for (const DirHandle::Entry &entry : owner.entries()) {
        if (entry.name == wr::heartbeatFileName())
            continue;
        if (entry.kind != DirHandle::Kind::Folder) {
            // Not a claim of this version: nothing records it, so it stays.
            tellOnce(QStringLiteral("unrecorded:") + m_work + shown(entry.name),
                     QStringLiteral("left %1 where it is in the work folder: no claim of it was "
                                    "recorded")
                         .arg(shown(entry.name)));
            all = false;
            continue;
        }
        const DirHandle claim = owner.sub(entry.name, false, 0, nullptr);
        if (!claim.valid())
            continue;
        const auto record = claim.read(wr::claimRecordFileName(), 64 * 1024);
        const QList<QByteArray> names =
            record ? wr::parseClaimRecord(*record) : QList<QByteArray>();
        if (!returnSet(claim, names, why)) {
            all = false;
            continue;
        }
        claim.remove(wr::claimRecordFileName());
        if (!owner.removeFolder(entry.name)) {
            tellOnce(QStringLiteral("unrecorded:") + m_work + shown(entry.name),
                     QStringLiteral("left the files of claim %1 that no claim recorded in the "
                                    "work folder")
                         .arg(shown(entry.name)));
            all = false;
        }
    }
    return all;
}

// Moves a clip and its sidecar from a claim's folder back into IN under one
// number, so they stay a set.
bool Watcher::returnSet(const DirHandle &from, const QList<QByteArray> &recorded,
                        const QString &why)
{
    QStringList names;
    for (const QByteArray &name : recorded)
        if (from.stat(name).kind == DirHandle::Kind::File)
            names << shown(name);
    if (names.isEmpty())
        return true;
    // Another file may take a name at the same moment: then the next number.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int n = wr::freeSetNumber(names, [&](const QString &name) {
            return m_inDir.stat(bytes(name)).kind != DirHandle::Kind::Missing;
        });
        QStringList moved;
        QString error;
        bool ok = true;
        for (const QString &name : names) {
            const QString target = wr::numberedName(name, n);
            if (!from.moveTo(bytes(name), m_inDir, bytes(target), &error)) {
                ok = false;
                break;
            }
            moved << name;
        }
        if (ok) {
            event(QStringLiteral("returned %1 to the watched folder (%2); it will be done again")
                      .arg(wr::numberedName(names.first(), n), why));
            return true;
        }
        for (const QString &name : moved)
            m_inDir.moveTo(bytes(wr::numberedName(name, n)), from, bytes(name), nullptr);
        if (!error.contains(QLatin1String("exists")))
            break;
    }
    problem(QStringLiteral("cannot return %1 to the watched folder; it stays in the work folder")
                .arg(names.join(QStringLiteral(" and "))));
    return false;
}

bool Watcher::outputWritable(QString *error) const
{
    // Tried with a real file: permission bits do not tell a full disk, a
    // read-only mount or root's rights.
    QStringList needed{"passed", "failed"};
    if (m_options.watchMake)
        needed << QStringLiteral("delivered");
    for (const QString &name : needed) {
        const QString path = QDir(m_out).filePath(name);
        if (!QDir().mkpath(path)) {
            *error = QStringLiteral("cannot make the output folder %1").arg(path);
            return false;
        }
        QFile probe(QDir(path).filePath(QStringLiteral(".kestrune-probe-") + m_owner));
        const bool ok =
            probe.open(QIODevice::WriteOnly) && probe.write("x", 1) == 1 && probe.flush();
        const QString why = probe.errorString();
        probe.close();
        probe.remove();
        if (!ok) {
            *error = QStringLiteral("cannot write into the output folder %1: %2").arg(path, why);
            return false;
        }
    }
    return true;
}

void Watcher::refuse(const DirHandle::Entry &entry, const QString &why)
{
    // Once for each file: it stays where it is, and the journal says why.
    const QString key =
        QStringLiteral("refused:%1:%2").arg(entry.inode).arg(QString::fromLatin1(entry.name));
    if (m_told.contains(key))
        return;
    m_told.insert(key);
    wr::JournalEntry line;
    line.timeUtc = utcNow();
    line.file = shown(wr::cleanName(entry.name));
    line.verdict = QStringLiteral("not taken");
    line.outcome = QStringLiteral("refused: ") + why;
    journal(line);
    event(QStringLiteral("not taking %1: %2").arg(line.file, why));
}

void Watcher::scan()
{
    if (m_stopping || m_interrupted())
        return;
    returnAbandoned();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool blocked = now < m_blockedUntil;
    QSet<QString> present;
    for (const DirHandle::Entry &entry : m_inDir.entries()) {
        // Latin-1: one character a byte, so a name that is not UTF-8 is its
        // own key too.
        const QString key = QString::fromLatin1(entry.name);
        if (!wr::isCandidate(key))
            continue;
        if (entry.kind == DirHandle::Kind::Folder)
            continue;
        if (entry.kind == DirHandle::Kind::Link) {
            refuse(entry, QStringLiteral("a symbolic link; only regular files are taken, never "
                                         "what a link points to"));
            continue;
        }
        if (entry.kind != DirHandle::Kind::File) {
            refuse(entry, QStringLiteral("not a regular file"));
            continue;
        }
        present.insert(key);
        const bool settled = m_tracker.seen(key, entry.size, entry.mtimeMs, now);
        if (!settled || blocked || int(m_running.size()) >= m_jobs)
            continue;
        QString error;
        if (!outputWritable(&error)) {
            block(error);
            break;
        }
        m_tracker.forget(key);
        start(entry);
    }
    m_tracker.keepOnly(present);
    // A settle time shorter than the poll is kept to.
    if (m_tracker.waiting() && m_settleMs < m_pollMs && !m_soon.isActive())
        m_soon.start(int(qMax<qint64>(50, m_settleMs)));
}

void Watcher::block(const QString &error)
{
    // Often enough to resume soon after the folder is mended, rarely enough
    // not to flood the messages.
    const int retryMs = qMax(2000, 4 * m_pollMs);
    m_blockedUntil = QDateTime::currentMSecsSinceEpoch() + retryMs;
    problem(QStringLiteral("%1; no clip is taken for %2 s, then it is tried again")
                .arg(error)
                .arg(retryMs / 1000.0));
}

void Watcher::start(const DirHandle::Entry &entry)
{
    // Each claim has a folder of its own: two clips of one name never meet.
    QByteArray claimName;
    QString error;
    do
        claimName = QByteArray::number(++m_claimCount);
    while (m_own.stat(claimName).kind != DirHandle::Kind::Missing);
    DirHandle claim = m_own.sub(claimName, true, 0700, &error);
    if (!claim.valid()) {
        block(QStringLiteral("cannot make a claim folder in %1: %2").arg(m_work, error));
        return;
    }
    const QByteArray clean = wr::cleanName(entry.name);
    const QString name = shown(clean);
    auto abandon = [&]() {
        claim.remove(wr::claimRecordFileName());
        m_own.removeFolder(claimName);
    };
    // Recorded before it is moved, so a watcher that finds this one gone
    // gives back exactly what it claimed.
    if (!claim.write(wr::claimRecordFileName(), wr::claimRecord({clean}), &error)) {
        abandon();
        block(error);
        return;
    }
    if (!m_inDir.moveTo(entry.name, claim, clean, &error)) {
        abandon();
        // Gone: another watcher has it. Still there: this watcher cannot
        // move it, which is told once, not at every scan.
        if (m_inDir.stat(entry.name).kind != DirHandle::Kind::Missing)
            tellOnce(QStringLiteral("unmovable:") + QString::fromLatin1(entry.name),
                     QStringLiteral("cannot take %1: it cannot be moved into %2 (%3)")
                         .arg(name, m_work, error));
        return;
    }
    m_told.remove(QStringLiteral("unmovable:") + QString::fromLatin1(entry.name));
    Job &job = m_running.emplace_back();
    job.name = name;
    job.inName = entry.name;
    job.folder = claimName;
    job.dir = claim;
    job.claimed = claim.stat(clean);
    if (job.claimed.kind != DirHandle::Kind::File) {
        // Swapped for a link between the look and the move: it goes back
        // as it came, and is not opened.
        claim.moveTo(clean, m_inDir, entry.name, nullptr);
        abandon();
        m_running.pop_back();
        refuse(entry, QStringLiteral("a symbolic link; only regular files are taken, never what "
                                     "a link points to"));
        return;
    }
    // The sidecar travels with its video, so make finds it beside the clip.
    const QByteArray inSidecar = wr::sidecarName(QString::fromLatin1(entry.name)).toLatin1();
    const QByteArray sidecar = bytes(wr::sidecarName(name));
    if (m_inDir.stat(inSidecar).kind == DirHandle::Kind::File &&
        claim.write(wr::claimRecordFileName(), wr::claimRecord({clean, sidecar}), nullptr) &&
        m_inDir.moveTo(inSidecar, claim, sidecar, nullptr)) {
        job.sidecar = claim.stat(sidecar).kind == DirHandle::Kind::File;
        if (!job.sidecar)
            claim.moveTo(sidecar, m_inDir, inSidecar, nullptr);
    }
    event(QStringLiteral("taking %1%2%3")
              .arg(name, job.sidecar ? QStringLiteral(" and ") + shown(sidecar) : QString(),
                   clean != entry.name
                       ? QStringLiteral(" (its name is not valid UTF-8 or holds control "
                                        "characters: it is called %1 from now on)")
                             .arg(name)
                       : QString()));
    job.workPath = m_work + QLatin1Char('/') + shown(claimName) + QLatin1Char('/') + name;
    if (!keptInPlace(job))
        return;
    // The clip's own folder in DIR for what its runs write (the PDF and the
    // EBU QC report, the delivery) until it is placed; a stop removes it whole.
    job.stage =
        QDir(m_stageRoot).filePath(m_owner + QLatin1Char('/') + QString::number(++m_stageCount));
    if (!QDir().mkpath(job.stage + QStringLiteral("/delivery"))) {
        const QString why = QStringLiteral("cannot make %1").arg(job.stage);
        putBack(job, why);
        block(why);
        drop(&job);
        return;
    }
    QStringList args{QStringLiteral("check"),    QStringLiteral("--json"),
                     QStringLiteral("--report"), QDir(job.stage).filePath(wr::pdfReportName(name)),
                     QStringLiteral("--report"), QDir(job.stage).filePath(wr::xmlReportName(name))};
    if (!m_options.preset.isEmpty())
        args << QStringLiteral("--preset") << m_options.preset;
    args << QStringLiteral("--") << job.workPath;
    startChild(job, args);
}

void Watcher::startChild(Job &job, const QStringList &given)
{
    QStringList args = given;
    // The children's command lines then reach each clip's text report.
    if (m_options.verbose)
        args.insert(args.indexOf(QStringLiteral("--")), QStringLiteral("--verbose"));
    if (m_options.timeLimit) {
        // The child keeps the limit itself; the watcher stops a child that
        // is past it all the same, whatever holds it up.
        const int at = args.indexOf(QStringLiteral("--"));
        args.insert(at, QString::number(*m_options.timeLimit));
        args.insert(at, QStringLiteral("--time-limit"));
    }
    // SIGTERM when the watcher goes, however it goes: the child ends its
    // tools and removes its partial files, and no orphan goes on working on
    // a clip that a restarted watcher takes again.
    job.process = std::make_unique<ChildProcess>(nullptr, SIGTERM);
    QProcess *p = job.process.get();
    Job *self = &job;
    QObject::connect(
        p, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), p,
        [this, self](int code, QProcess::ExitStatus status) { childFinished(self, code, status); });
    QObject::connect(p, &QProcess::errorOccurred, p, [this, self](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            childFinished(self, -1, QProcess::CrashExit);
    });
    p->start(QCoreApplication::applicationFilePath(), args);
    if (m_options.timeLimit && *m_options.timeLimit > 0) {
        const qint64 graceMs = 30000;
        QTimer::singleShot(int(qMin<qint64>(qint64(*m_options.timeLimit * 1000) + graceMs,
                                            std::numeric_limits<int>::max())),
                           p, [self, p]() {
                               if (p->state() == QProcess::NotRunning)
                                   return;
                               self->overTime = true;
                               p->terminate();
                               QTimer::singleShot(10000, p, [p]() { p->kill(); });
                           });
    }
}

bool Watcher::keptInPlace(Job &job)
{
    // The children open the clip by its path: it must still lead into this
    // watcher's own claim folder, not through a folder put in the work
    // folder's place. Otherwise the clip goes back and is dropped.
    const DirHandle::Entry own = job.dir.self();
    const auto reached = fileid::of(QFileInfo(job.workPath).path());
    if (reached && *reached == fileid::Identity{own.device, own.inode})
        return true;
    const QString why = QStringLiteral("the work folder %1 was moved or replaced").arg(m_work);
    putBack(job, why);
    block(why);
    drop(&job);
    return false;
}

bool Watcher::changedSinceClaim(const Job &job) const
{
    return !job.dir.stat(bytes(job.name)).sameAs(job.claimed);
}

void Watcher::childFinished(Job *job, int code, QProcess::ExitStatus status)
{
    if (m_stopping)
        return; // the stop takes care of it
    QProcess *p = job->process.get();
    const QByteArray out = p->readAllStandardOutput();
    QByteArray err = p->readAllStandardError();
    const bool crashed = status == QProcess::CrashExit && !job->overTime;
    if (crashed && p->error() == QProcess::FailedToStart)
        err += "could not start " + QCoreApplication::applicationFilePath().toUtf8() + ": " +
               p->errorString().toUtf8() + '\n';
    if (job->overTime) {
        // Not done again: it would only run out of time again.
        err += QStringLiteral("%1 took longer than its time limit of %2 s and was stopped by the "
                              "watcher\n")
                   .arg(job->making ? QStringLiteral("the delivery") : QStringLiteral("the check"))
                   .arg(*m_options.timeLimit)
                   .toUtf8();
        code = cliexit::failed;
        status = QProcess::NormalExit;
    }
    // The child was stopped by a signal of its own and said so: no verdict,
    // the clip is done again.
    if (status == QProcess::NormalExit && code >= 128) {
        putBack(*job, QStringLiteral("its run was stopped by signal %1").arg(code - 128));
        drop(job);
        return;
    }
    const int result = crashed ? -1 : code;
    if (!job->making) {
        job->checkCode = result;
        job->checkOut = out;
        job->checkErr = err;
        // The verdict is the one the check's result gives; a report that
        // could not be written hides it behind its own exit code.
        if (result == cliexit::ok || result == cliexit::fixable || result == cliexit::fatal ||
            result == cliexit::noReport)
            job->checkCode = checkResult(out).exitCode();
        const bool analysed = job->checkCode >= 0 && job->checkCode != cliexit::failed;
        if (!analysed && !job->making) {
            // A copy that stalled past the settle time was taken half
            // written: one more settle time tells whether it is still
            // growing, and then it goes back rather than to failed/.
            const qint64 waitMs = qMax<qint64>(2 * m_settleMs, 5000);
            QTimer::singleShot(int(waitMs), job->process.get(), [this, job]() {
                if (m_stopping)
                    return;
                if (changedSinceClaim(*job)) {
                    putBack(*job, QStringLiteral("it changed while it was checked (still being "
                                                 "copied?); it is taken again once it has "
                                                 "settled"));
                    drop(job);
                    return;
                }
                conclude(*job);
                drop(job);
            });
            return;
        }
        if (changedSinceClaim(*job)) {
            putBack(*job, QStringLiteral("it changed while it was checked (still being copied?); "
                                         "it is taken again once it has settled"));
            drop(job);
            return;
        }
        if (m_options.watchMake &&
            (job->checkCode == cliexit::ok || job->checkCode == cliexit::fixable)) {
            job->making = true;
            QStringList args{QStringLiteral("make"), QStringLiteral("--json"),
                             QStringLiteral("--out"), job->stage + QStringLiteral("/delivery")};
            if (!m_options.preset.isEmpty())
                args << QStringLiteral("--preset") << m_options.preset;
            args << QStringLiteral("--") << job->workPath;
            if (!keptInPlace(*job))
                return;
            // The old process is still inside its own signal: delete later.
            job->process.release()->deleteLater();
            startChild(*job, args);
            return;
        }
    } else {
        job->makeCode = result;
        job->makeOut = out;
        job->makeErr = err;
        if (changedSinceClaim(*job)) {
            putBack(*job, QStringLiteral("it changed while it was delivered (still being "
                                         "copied?); it is taken again once it has settled"));
            drop(job);
            return;
        }
        if (result == cliexit::unwritable) {
            // The output, not the clip: the clip waits in IN until there is
            // room again.
            const Json made = lastJson(out);
            QString why = QStringLiteral("the delivery could not be written");
            const Json delivery =
                made.is_object() ? made.value("delivery", Json::object()) : Json::object();
            if (delivery.is_object() && delivery.contains("output_error"))
                why += QStringLiteral(": ") + jsonform::text(delivery["output_error"]);
            returnForLater(*job, why);
            drop(job);
            return;
        }
    }
    conclude(*job);
    drop(job);
}

void Watcher::drop(Job *job)
{
    if (job->process)
        job->process.release()->deleteLater();
    if (!job->stage.isEmpty())
        QDir(job->stage).removeRecursively();
    if (job->dir.valid()) {
        // Only once the clip has left it: an empty claim is forgotten.
        const bool empty =
            job->dir.stat(bytes(job->name)).kind == DirHandle::Kind::Missing &&
            (!job->sidecar ||
             job->dir.stat(bytes(wr::sidecarName(job->name))).kind == DirHandle::Kind::Missing);
        if (empty) {
            job->dir.remove(wr::claimRecordFileName());
            m_own.removeFolder(job->folder);
        }
    }
    m_running.remove_if([job](const Job &j) { return &j == job; });
    if (!m_stopping)
        m_soon.start(0);
}

void Watcher::returnForLater(Job &job, const QString &why, std::optional<wr::JournalEntry> entry)
{
    // One journal line for a clip that keeps coming back for the same
    // reason, not one at every try.
    if (m_lastReturn.value(job.name) != why) {
        m_lastReturn.insert(job.name, why);
        if (!entry) {
            entry.emplace();
            entry->timeUtc = utcNow();
            entry->file = job.name;
            entry->verdict = verdictWord(job.checkCode);
            const ClipResult check = checkResult(job.checkOut);
            entry->integrated = check.integrated;
            entry->truePeak = check.truePeak;
        }
        entry->outcome = QStringLiteral("returned: ") + why;
        journal(*entry);
    }
    putBack(job, why);
    block(why);
}

bool Watcher::putBack(Job &job, const QString &why)
{
    QList<QByteArray> names{bytes(job.name)};
    if (job.sidecar)
        names << bytes(wr::sidecarName(job.name));
    return returnSet(job.dir, names, why);
}

void Watcher::journal(const wr::JournalEntry &entry)
{
    // One write in append mode: lines of several watchers do not mix.
    QFile log(QDir(m_out).filePath(QStringLiteral("kestrune-watch.log")));
    const QByteArray line = wr::journalLine(entry).toUtf8();
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append) || log.write(line) != line.size())
        problem(QStringLiteral("cannot add to the journal %1: %2; the line was: %3")
                    .arg(log.fileName(), log.errorString(), QString::fromUtf8(line.trimmed())));
}

void Watcher::conclude(Job &job)
{
    const Json check = lastJson(job.checkOut);
    const Json made = job.making ? lastJson(job.makeOut) : Json(nullptr);
    const bool checkPassed = job.checkCode == cliexit::ok || job.checkCode == cliexit::fixable;
    const bool passed = checkPassed && (!m_options.watchMake || job.makeCode == cliexit::ok);
    QString outcome;
    if (job.checkCode < 0)
        outcome = QStringLiteral("failed: the check ended abnormally");
    else if (job.checkCode == cliexit::failed)
        outcome = QStringLiteral("failed: could not be analysed");
    else if (job.checkCode == cliexit::fatal)
        outcome = QStringLiteral("failed: a problem that cannot be fixed");
    else if (!checkPassed)
        outcome = QStringLiteral("failed: the check ended with exit code %1").arg(job.checkCode);
    else if (m_options.watchMake && job.makeCode == cliexit::unverified)
        outcome = QStringLiteral("failed: the delivery failed its check");
    else if (m_options.watchMake && job.makeCode != cliexit::ok)
        outcome = QStringLiteral("failed: could not be delivered");
    else
        outcome =
            m_options.watchMake ? QStringLiteral("passed, delivered") : QStringLiteral("passed");

    wr::JournalEntry entry;
    entry.timeUtc = utcNow();
    entry.file = job.name;
    entry.verdict = verdictWord(job.checkCode);
    const ClipResult result = checkResult(job.checkOut);
    entry.integrated = result.integrated;
    entry.truePeak = result.truePeak;
    entry.outcome = outcome;

    // The text report: the check's own report, the problems, and every
    // message of the runs, so a clip that could not be analysed says why.
    auto figure = [](const std::optional<double> &v, const char *unit) {
        return v ? QString::number(*v, 'f', 1) + QLatin1String(unit) : QStringLiteral("-");
    };
    QString text = QStringLiteral("Kestrune watch report\nFile: %1\nChecked: %2\nVerdict: %3\n"
                                  "Outcome: %4\nIntegrated loudness: %5\nTrue peak: %6\n")
                       .arg(job.name, entry.timeUtc, entry.verdict, outcome,
                            figure(entry.integrated, " LUFS"), figure(entry.truePeak, " dBTP"));
    if (bytes(job.name) != job.inName)
        text += QStringLiteral("Called in the watched folder: %1 (not valid UTF-8, or with "
                               "control characters)\n")
                    .arg(QString::fromUtf8(job.inName.toPercentEncoding(" ")));
    auto list = [&](const QStringList &items, const QString &title) {
        if (items.isEmpty())
            return;
        text += QLatin1Char('\n') + title + QStringLiteral(":\n");
        for (const QString &item : items)
            text += QStringLiteral("  - ") + item + QLatin1Char('\n');
    };
    list(result.lists.fatalError, QStringLiteral("Problems that cannot be fixed"));
    list(result.lists.mediumError, QStringLiteral("Problems to fix"));
    list(result.lists.minorError, QStringLiteral("Minor problems"));
    const QString loudness = result.reportText.trimmed();
    if (!loudness.isEmpty())
        text += QLatin1Char('\n') + loudness + QLatin1Char('\n');
    text += QStringLiteral("\nMessages of the check:\n") + QString::fromUtf8(job.checkErr);
    if (job.making)
        text += QStringLiteral("\nMessages of the delivery:\n") + QString::fromUtf8(job.makeErr);

    Json report = Json::object();
    report["file"] = job.name.toStdString();
    report["time"] = entry.timeUtc.toStdString();
    report["verdict"] = entry.verdict.toStdString();
    report["outcome"] = outcome.toStdString();
    report["passed"] = passed;
    report["check_exit"] = job.checkCode;
    report["check"] = check;
    if (job.making) {
        report["make_exit"] = job.makeCode;
        report["make"] = made;
    }
    const QByteArray json =
        QByteArray::fromStdString(report.dump(2, ' ', false, Json::error_handler_t::replace)) +
        '\n';

    // Deliveries first, then the reports, then the clip: a failure on the way
    // undoes what was placed, and the clip goes back to IN for a later try.
    // Every move is a rename or a copy that gets its name only when whole,
    // so a full disk leaves no half file behind.
    QString error;
    QList<QPair<DirHandle, QByteArray>> placed;
    bool ok = true;
    auto into = [&](const char *name) {
        DirHandle dir = DirHandle::open(folder(name), nullptr);
        if (!dir.valid() && ok) {
            ok = false;
            error = QStringLiteral("cannot write into the output folder %1: %2")
                        .arg(folder(name), QString::fromLocal8Bit(std::strerror(errno)));
        }
        return dir;
    };
    const DirHandle target = into(passed ? "passed" : "failed");
    const QString finalName =
        ok ? wr::freeName(job.name, job.sidecar,
                          [&](const QString &name) {
                              return target.stat(bytes(name)).kind != DirHandle::Kind::Missing;
                          })
           : QString();
    if (ok && passed && job.making) {
        const DirHandle delivered = into("delivered");
        const DirHandle stage = DirHandle::open(job.stage + QStringLiteral("/delivery"), &error);
        ok = ok && delivered.valid() && stage.valid();
        QStringList names;
        for (const DirHandle::Entry &f : ok ? stage.entries() : QList<DirHandle::Entry>())
            if (f.kind == DirHandle::Kind::File && !f.name.startsWith('.'))
                names << shown(f.name);
        // The delivery's files are one set: one number for all of them.
        const int n = wr::freeSetNumber(names, [&](const QString &name) {
            return delivered.stat(bytes(name)).kind != DirHandle::Kind::Missing;
        });
        for (const QString &name : names) {
            const QByteArray to = bytes(wr::numberedName(name, n));
            if (!ok)
                break;
            ok = stage.moveOrCopyTo(bytes(name), delivered, to, &error);
            if (ok)
                placed << qMakePair(delivered, to);
            else
                error = QStringLiteral("cannot move %1 into %2: %3")
                            .arg(name, folder("delivered"), error);
        }
    }
    for (const auto &[name, bytesOf] : {qMakePair(wr::textReportName(finalName), text.toUtf8()),
                                        qMakePair(wr::jsonReportName(finalName), json)}) {
        if (!ok)
            break;
        ok = target.write(bytes(name), bytesOf, &error);
        if (ok)
            placed << qMakePair(target, bytes(name));
    }
    // The check's own reports, those it wrote: the PDF of an analysed clip,
    // the EBU QC report of any.
    const DirHandle stage = DirHandle::open(job.stage, nullptr);
    for (const auto &[nameOf, form] :
         {qMakePair(&wr::pdfReportName, QStringLiteral("PDF report")),
          qMakePair(&wr::xmlReportName, QStringLiteral("EBU QC report"))}) {
        const QByteArray from = bytes(nameOf(job.name));
        if (!ok || !stage.valid() || stage.stat(from).kind != DirHandle::Kind::File)
            continue;
        const QByteArray to = bytes(nameOf(finalName));
        ok = stage.moveOrCopyTo(from, target, to, &error);
        if (ok)
            placed << qMakePair(target, to);
        else
            error = QStringLiteral("cannot move the %1 into %2: %3")
                        .arg(form, target.valid() ? folder(passed ? "passed" : "failed") : m_out,
                             error);
    }
    if (ok) {
        ok = job.dir.moveOrCopyTo(bytes(job.name), target, bytes(finalName), &error);
        if (!ok)
            error = QStringLiteral("cannot move %1 into %2: %3")
                        .arg(job.name, folder(passed ? "passed" : "failed"), error);
    }
    if (ok && job.sidecar &&
        !job.dir.moveOrCopyTo(bytes(wr::sidecarName(job.name)), target,
                              bytes(wr::sidecarName(finalName)), &error)) {
        // The clip is placed already; its sidecar goes back to IN, told.
        problem(QStringLiteral("cannot move %1 beside its clip: %2")
                    .arg(wr::sidecarName(job.name), error));
        returnSet(job.dir, {bytes(wr::sidecarName(job.name))},
                  QStringLiteral("its clip is placed, but it could not follow"));
    }
    if (!ok) {
        for (const auto &[dir, name] : placed)
            dir.remove(name);
        returnForLater(job, error, entry);
        return;
    }
    m_lastReturn.remove(job.name);
    journal(entry);
    event(QStringLiteral("%1 %2 -> %3 (%4, %5, %6)")
              .arg(passed ? QStringLiteral("passed") : QStringLiteral("failed"), job.name,
                   QDir(folder(passed ? "passed" : "failed")).filePath(finalName), outcome,
                   figure(entry.integrated, " LUFS"), figure(entry.truePeak, " dBTP")));
}

void Watcher::shutdown()
{
    m_stopping = true;
    m_poll.stop();
    m_soon.stop();
    // Each child ends its tools and removes their partial files on SIGTERM.
    for (Job &job : m_running)
        if (job.process && job.process->state() != QProcess::NotRunning)
            job.process->terminate();
    for (Job &job : m_running) {
        if (job.process && !job.process->waitForFinished(20000)) {
            job.process->kill();
            job.process->waitForFinished(5000);
        }
        if (!job.stage.isEmpty())
            QDir(job.stage).removeRecursively();
        putBack(job, QStringLiteral("the watcher was stopped"));
    }
    m_running.clear();
    QDir(m_stageRoot).rmdir(m_owner);
    QDir().rmdir(m_stageRoot); // unless another watcher still uses it
    // What is left of the claims (a clip that could not go back) stays.
    if (returnClaims(m_own, QStringLiteral("the watcher was stopped"))) {
        m_own.remove(wr::heartbeatFileName());
        m_workRoot.removeFolder(bytes(m_owner));
    }
    event(QStringLiteral("stopped watching %1").arg(m_in));
}

} // namespace

int CliRunner::watch(const CliOptions &options)
{
    const QFileInfo inInfo(options.videos.first());
    if (!inInfo.isDir()) {
        toStderr(QStringLiteral("not a folder to watch: %1").arg(options.videos.first()));
        return cliexit::failed;
    }
    const QString in = inInfo.canonicalFilePath();
    // Judged before the output folder is made, so a refusal leaves nothing,
    // and again after, through links.
    if (const QString refusal = wr::nestingProblem(in, QFileInfo(options.out).absoluteFilePath());
        !refusal.isEmpty()) {
        toStderr(QStringLiteral("refused: ") + refusal);
        return cliexit::usage;
    }
    if (!QDir().mkpath(options.out)) {
        toStderr(QStringLiteral("cannot make the output folder %1").arg(options.out));
        return cliexit::failed;
    }
    const QString out = QFileInfo(options.out).canonicalFilePath();
    if (const QString refusal = wr::nestingProblem(in, out); !refusal.isEmpty()) {
        toStderr(QStringLiteral("refused: ") + refusal);
        return cliexit::usage;
    }
    Watcher watcher(options, in, out, [this]() { return m_interrupted; });
    return watcher.run();
}
