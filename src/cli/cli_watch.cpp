// The watch command: a folder watched for videos, each checked (and
// delivered) by a child run of this program, then moved with its reports
// into a passed or a failed folder. Children keep a crash or a kill of one
// clip's tools from taking the watcher down, and let several clips run at
// once; the rules the loop follows are in tools/watch_rules.
#include "cli/cli_runner.h"

#include "cli/cli_output.h"
#include "prefs/json_form.h"
#include "tools/watch_rules.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QSaveFile>
#include <QSet>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <functional>
#include <list>
#include <memory>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#endif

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

bool pidAlive(qint64 pid)
{
#ifdef Q_OS_UNIX
    // Where the system shows its processes, the number must still be a
    // kestrune-cli: after a restart it may belong to any other program.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (cmdline.open(QIODevice::ReadOnly))
        return cmdline.readAll().contains("kestrune-cli");
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
#else
    Q_UNUSED(pid);
    return true; // unknown: only the heartbeat tells
#endif
}

QString verdictWord(int checkCode)
{
    switch (checkCode) {
    case cliexit::ok:
        return QStringLiteral("ok");
    case cliexit::fixable:
        return QStringLiteral("fixable");
    case cliexit::fatal:
        return QStringLiteral("fatal");
    default:
        return QStringLiteral("not analysed");
    }
}

std::optional<double> number(const Json &o, const char *key)
{
    if (!o.is_object() || !o.contains(key) || !o[key].is_number())
        return std::nullopt;
    return o[key].get<double>();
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

bool writeAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Moves a file; across file systems by copying. False, and nothing at the
// destination, when it cannot.
bool moveFile(const QString &from, const QString &to, QString *error)
{
    QFile file(from);
    if (file.rename(to))
        return true;
    *error = QStringLiteral("cannot move %1 to %2: %3").arg(from, to, file.errorString());
    return false;
}

struct Job
{
    QString name;     // as it was called in IN
    QString workPath; // where it waits while it runs
    bool sidecar = false;
    bool making = false;
    QString stage; // the delivery's own folder, with --make
    std::unique_ptr<QProcess> process;
    int checkCode = -1;
    QByteArray checkOut, checkErr;
    int makeCode = -1;
    QByteArray makeOut, makeErr;
};

class Watcher
{
public:
    Watcher(const CliOptions &options, const QString &in, const QString &out,
            std::function<bool()> interrupted)
        : m_options(options), m_in(in), m_out(out), m_interrupted(std::move(interrupted)),
          m_host(thisHost()), m_owner(wr::ownerName(m_host, QCoreApplication::applicationPid())),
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
    void heartbeat();
    void returnAbandoned(const QString &root, bool remove);
    void returnFilesOf(const QString &folder, const QString &why);
    void scan();
    bool outputWritable(QString *error) const;
    void start(const QString &name);
    void startChild(Job &job, const QStringList &args);
    void childFinished(Job *job, int code, QProcess::ExitStatus status);
    void conclude(Job &job);
    bool putBack(Job &job, const QString &why);
    void drop(Job *job);
    void shutdown();
    void journal(const wr::JournalEntry &entry);
    void block(const QString &error);

    const CliOptions &m_options;
    QString m_in;
    QString m_out;
    std::function<bool()> m_interrupted;
    QString m_host;
    QString m_owner;
    QString m_work;
    QString m_stageRoot;
    wr::SettleTracker m_tracker;
    int m_jobs;
    int m_pollMs;
    qint64 m_settleMs;
    std::list<Job> m_running;
    QTimer m_poll;
    QTimer m_soon; // a scan shortly after a change or a finished clip
    QTimer m_heartbeat;
    qint64 m_blockedUntil = 0;
    int m_stageCount = 0;
    QSet<QString> m_unmovable;
    bool m_stopping = false;
};

int Watcher::run()
{
    if (!QDir().mkpath(m_work)) {
        toStderr(
            QStringLiteral("cannot make the work folder %1 in the watched folder").arg(m_work));
        return cliexit::failed;
    }
    for (const char *name : {"passed", "failed"})
        QDir().mkpath(folder(name));
    // A folder of ours from before (the same number on this host after a
    // restart) holds clips of a run that ended: they go back first.
    returnFilesOf(m_work, QStringLiteral("left by an earlier run"));
    returnAbandoned(QDir(m_in).filePath(wr::workFolderName()), false);
    returnAbandoned(m_stageRoot, true);
    heartbeat();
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
    // A new entry touches the folder's time, which the other watchers read.
    const QString mark = QDir(m_work).filePath(QStringLiteral(".alive"));
    QFile(mark).remove();
    QFile file(mark);
    if (file.open(QIODevice::WriteOnly))
        file.close();
}

// The subfolders of `root` that belong to watchers that are gone: their clips
// go back to IN (or, for delivery stages, `remove` deletes them).
void Watcher::returnAbandoned(const QString &root, bool remove)
{
    const QDir dir(root);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const QFileInfo &sub : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (sub.fileName() == m_owner) {
            if (remove)
                QDir(sub.filePath()).removeRecursively();
            continue;
        }
        const auto owner = wr::parseOwner(sub.fileName());
        if (!owner)
            continue;
        const bool alive = owner->host == m_host && pidAlive(owner->pid);
        // A delivery stage is judged by its owner's work folder, which the
        // owner keeps touching while a long render leaves the stage alone.
        const QFileInfo beat(
            remove ? QDir(m_in).filePath(wr::workFolderName() + QLatin1Char('/') + sub.fileName())
                   : sub.filePath());
        const qint64 age = now - (beat.exists() ? beat : sub).lastModified().toMSecsSinceEpoch();
        if (!wr::abandoned(*owner, m_host, alive, age))
            continue;
        if (remove) {
            QDir(sub.filePath()).removeRecursively();
            event(QStringLiteral("removed the unfinished deliveries of %1, which is no longer "
                                 "running")
                      .arg(sub.fileName()));
            continue;
        }
        returnFilesOf(sub.filePath(),
                      QStringLiteral("left by %1, which is no longer running").arg(sub.fileName()));
        QFile(QDir(sub.filePath()).filePath(QStringLiteral(".alive"))).remove();
        QDir().rmdir(sub.filePath());
    }
}

void Watcher::returnFilesOf(const QString &folder, const QString &why)
{
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files)) {
        // Renamed away by another watcher first: it is that watcher's now.
        QString target = name;
        for (int n = 1; QFileInfo::exists(QDir(m_in).filePath(target)); ++n)
            target = wr::numberedName(name, n);
        if (QDir().rename(dir.filePath(name), QDir(m_in).filePath(target)))
            event(QStringLiteral("returned %1 to the watched folder (%2); it will be done again")
                      .arg(target, why));
    }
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

void Watcher::scan()
{
    if (m_stopping || m_interrupted())
        return;
    returnAbandoned(QDir(m_in).filePath(wr::workFolderName()), false);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool blocked = now < m_blockedUntil;
    QSet<QString> present;
    const QDir dir(m_in);
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files, QDir::Name)) {
        const QString name = info.fileName();
        if (!wr::isCandidate(name))
            continue;
        present.insert(name);
        const bool settled =
            m_tracker.seen(name, info.size(), info.lastModified().toMSecsSinceEpoch(), now);
        if (!settled || blocked || int(m_running.size()) >= m_jobs)
            continue;
        QString error;
        if (!outputWritable(&error)) {
            block(error);
            break;
        }
        start(name);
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

void Watcher::start(const QString &name)
{
    m_tracker.forget(name);
    if (!wr::claim(m_in, name, m_work)) {
        // Gone: another watcher has it. Still there: this watcher cannot move
        // it (permissions), which is told once, not at every scan.
        if (QFileInfo::exists(QDir(m_in).filePath(name)) && !m_unmovable.contains(name)) {
            m_unmovable.insert(name);
            problem(QStringLiteral("cannot take %1: it cannot be moved into %2; check the "
                                   "permissions of the watched folder")
                        .arg(name, m_work));
        }
        return;
    }
    m_unmovable.remove(name);
    Job &job = m_running.emplace_back();
    job.name = name;
    job.workPath = QDir(m_work).filePath(name);
    const QString sidecar = wr::sidecarName(name);
    // The sidecar travels with its video, so make finds it beside the copy
    // in work; a sidecar that another clip of the same stem took stays.
    job.sidecar = QFileInfo::exists(QDir(m_in).filePath(sidecar)) &&
                  !QFileInfo::exists(QDir(m_work).filePath(sidecar)) &&
                  wr::claim(m_in, sidecar, m_work);
    event(QStringLiteral("taking %1%2")
              .arg(name, job.sidecar ? QStringLiteral(" and ") + sidecar : QString()));
    // The clip's own folder in DIR for what its runs write (the PDF report,
    // the delivery) until it is placed; a stop removes it whole.
    job.stage =
        QDir(m_stageRoot).filePath(m_owner + QLatin1Char('/') + QString::number(++m_stageCount));
    if (!QDir().mkpath(job.stage + QStringLiteral("/delivery"))) {
        const QString error = QStringLiteral("cannot make %1").arg(job.stage);
        putBack(job, error);
        block(error);
        drop(&job);
        return;
    }
    QStringList args{QStringLiteral("check"), QStringLiteral("--json"), QStringLiteral("--report"),
                     QDir(job.stage).filePath(wr::pdfReportName(name))};
    if (!m_options.preset.isEmpty())
        args << QStringLiteral("--preset") << m_options.preset;
    args << QStringLiteral("--") << job.workPath;
    startChild(job, args);
}

void Watcher::startChild(Job &job, const QStringList &args)
{
    job.process = std::make_unique<QProcess>();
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
}

void Watcher::childFinished(Job *job, int code, QProcess::ExitStatus status)
{
    if (m_stopping)
        return; // the stop takes care of it
    QProcess *p = job->process.get();
    const QByteArray out = p->readAllStandardOutput();
    QByteArray err = p->readAllStandardError();
    const bool crashed = status == QProcess::CrashExit;
    if (crashed && p->error() == QProcess::FailedToStart)
        err += "could not start " + QCoreApplication::applicationFilePath().toUtf8() + ": " +
               p->errorString().toUtf8() + '\n';
    // The child was stopped by a signal of its own and said so: no verdict,
    // the clip is done again.
    if (!crashed && code >= 128) {
        putBack(*job, QStringLiteral("its run was stopped by signal %1").arg(code - 128));
        drop(job);
        return;
    }
    const int result = crashed ? -1 : code;
    if (!job->making) {
        job->checkCode = result;
        job->checkOut = out;
        job->checkErr = err;
        // A PDF report that could not be written hides the verdict behind
        // its own exit code; the verdict is then the JSON's.
        if (result == cliexit::noReport) {
            const Json check = lastJson(out);
            job->checkCode = cliexit::ok;
            if (check.is_object() && !check.value("fatal", Json::array()).empty())
                job->checkCode = cliexit::fatal;
            else if (check.is_object() && (!check.value("medium", Json::array()).empty() ||
                                           !check.value("minor", Json::array()).empty()))
                job->checkCode = cliexit::fixable;
        }
        if (m_options.watchMake &&
            (job->checkCode == cliexit::ok || job->checkCode == cliexit::fixable)) {
            job->making = true;
            QStringList args{QStringLiteral("make"), QStringLiteral("--json"),
                             QStringLiteral("--out"), job->stage + QStringLiteral("/delivery")};
            if (!m_options.preset.isEmpty())
                args << QStringLiteral("--preset") << m_options.preset;
            args << QStringLiteral("--") << job->workPath;
            // The old process is still inside its own signal: delete later.
            job->process.release()->deleteLater();
            startChild(*job, args);
            return;
        }
    } else {
        job->makeCode = result;
        job->makeOut = out;
        job->makeErr = err;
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
    m_running.remove_if([job](const Job &j) { return &j == job; });
    if (!m_stopping)
        m_soon.start(0);
}

bool Watcher::putBack(Job &job, const QString &why)
{
    bool ok = true;
    QStringList names{job.name};
    if (job.sidecar)
        names << wr::sidecarName(job.name);
    for (const QString &name : names) {
        QString target = name;
        for (int n = 1; QFileInfo::exists(QDir(m_in).filePath(target)); ++n)
            target = wr::numberedName(name, n);
        if (!QDir().rename(QDir(m_work).filePath(name), QDir(m_in).filePath(target))) {
            problem(QStringLiteral("cannot return %1 to the watched folder; it stays in %2")
                        .arg(name, m_work));
            ok = false;
        }
    }
    event(QStringLiteral("returned %1 to the watched folder: %2").arg(job.name, why));
    return ok;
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
    entry.integrated = number(check, "integrated");
    entry.truePeak = number(check, "true_peak");
    entry.outcome = outcome;

    const QDir target(folder(passed ? "passed" : "failed"));
    const QString finalName = wr::freeName(job.name, job.sidecar, [&](const QString &name) {
        return QFileInfo::exists(target.filePath(name));
    });

    // The text report: the check's own report, the problems, and every
    // message of the runs, so a clip that could not be analysed says why.
    auto figure = [](const std::optional<double> &v, const char *unit) {
        return v ? QString::number(*v, 'f', 1) + QLatin1String(unit) : QStringLiteral("-");
    };
    QString text = QStringLiteral("Kestrune watch report\nFile: %1\nChecked: %2\nVerdict: %3\n"
                                  "Outcome: %4\nIntegrated loudness: %5\nTrue peak: %6\n")
                       .arg(job.name, entry.timeUtc, entry.verdict, outcome,
                            figure(entry.integrated, " LUFS"), figure(entry.truePeak, " dBTP"));
    auto list = [&](const char *key, const QString &title) {
        if (!check.is_object() || !check.contains(key) || check[key].empty())
            return;
        text += QLatin1Char('\n') + title + QStringLiteral(":\n");
        for (const auto &item : check[key])
            text += QStringLiteral("  - ") + jsonform::text(item) + QLatin1Char('\n');
    };
    list("fatal", QStringLiteral("Problems that cannot be fixed"));
    list("medium", QStringLiteral("Problems to fix"));
    list("minor", QStringLiteral("Minor problems"));
    const QString loudness = check.is_object() && check.contains("report")
                                 ? jsonform::text(check["report"]).trimmed()
                                 : QString();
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
    QStringList placed;
    QString error;
    bool ok = true;
    if (passed && job.making) {
        const QDir delivered(folder("delivered"));
        for (const QFileInfo &f :
             QDir(job.stage + QStringLiteral("/delivery")).entryInfoList(QDir::Files)) {
            QString name = f.fileName();
            for (int n = 1; QFileInfo::exists(delivered.filePath(name)); ++n)
                name = wr::numberedName(f.fileName(), n);
            if (!moveFile(f.filePath(), delivered.filePath(name), &error)) {
                ok = false;
                break;
            }
            placed << delivered.filePath(name);
        }
    }
    const QString textPath = target.filePath(wr::textReportName(finalName));
    const QString jsonPath = target.filePath(wr::jsonReportName(finalName));
    ok = ok && writeAtomically(textPath, text.toUtf8(), &error);
    if (ok)
        placed << textPath;
    ok = ok && writeAtomically(jsonPath, json, &error);
    if (ok)
        placed << jsonPath;
    const QString pdf = QDir(job.stage).filePath(wr::pdfReportName(job.name));
    const QString pdfPath = target.filePath(wr::pdfReportName(finalName));
    if (ok && QFileInfo::exists(pdf)) {
        ok = moveFile(pdf, pdfPath, &error);
        if (ok)
            placed << pdfPath;
    }
    ok = ok && moveFile(job.workPath, target.filePath(finalName), &error);
    if (ok && job.sidecar &&
        !moveFile(QDir(m_work).filePath(wr::sidecarName(job.name)),
                  target.filePath(wr::sidecarName(finalName)), &error)) {
        // The clip is placed already; its sidecar stays in work, told.
        problem(error);
    }
    if (!ok) {
        for (const QString &path : placed)
            QFile::remove(path);
        entry.outcome = QStringLiteral("returned: ") + error;
        journal(entry);
        putBack(job, error);
        block(error);
        return;
    }
    journal(entry);
    event(QStringLiteral("%1 %2 -> %3 (%4, %5, %6)")
              .arg(passed ? QStringLiteral("passed") : QStringLiteral("failed"), job.name,
                   target.filePath(finalName), outcome, figure(entry.integrated, " LUFS"),
                   figure(entry.truePeak, " dBTP")));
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
    QFile(QDir(m_work).filePath(QStringLiteral(".alive"))).remove();
    QDir().rmdir(m_work);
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
