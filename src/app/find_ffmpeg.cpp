#include "app/find_ffmpeg.h"

#include "app/app_context.h"
#include "app/dialogs.h"
#include "app/downloadinfo.h"
#include "prefs/prefs.h"
#include "tools/blocking_run.h"
#include "tools/download_fetch.h"
#include "tools/ffmpeg_check.h"
#include "tools/zip_file_with_permissions.h"
#include "util/console.h"
#include "util/download_sources.h"
#include "util/find_ffmpeg_rules.h"
#include "util/platform.h"
#include "util/private_temp.h"
#include "util/text_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

int &timeLimitMs()
{
    static int ms = 30000;
    return ms;
}

QString &applicationsFolderOverride()
{
    static QString folder;
    return folder;
}

// How long the 7-Zip extraction may take before it counts as hung.
const int kExtractLimitMs = 15 * 60 * 1000;

// Forces the written bytes to the disk.
bool syncToDisk(QFile &file)
{
#ifdef Q_OS_WIN
    return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()))) != 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

} // namespace

// --- the start-up check -----------------------------------------------------

void FindFFmpeg::setTimeLimit(int ms)
{
    timeLimitMs() = ms;
}
int FindFFmpeg::timeLimit()
{
    return timeLimitMs();
}

void FindFFmpeg::setApplicationsFolder(const QString &folder)
{
    applicationsFolderOverride() = folder;
}

QString FindFFmpeg::applicationsFolder()
{
    return applicationsFolderOverride().isEmpty() ? QStringLiteral("/Applications/")
                                                  : applicationsFolderOverride();
}

FindFFmpeg::FindFFmpeg(Prefs &prefs, Dialogs &dialogs, const AppContext &ctx, QWidget *window,
                       Start start)
    : QObject(window), m_prefs(prefs), m_dialogs(dialogs), m_ctx(ctx), m_window(window)
{
    if (start == Start::RunCheck)
        startupCheck();
}

FindFFmpeg::~FindFFmpeg() = default;

void FindFFmpeg::startupCheck()
{
    // Both are validated, whatever the first gives.
    const bool ffmpegWorks = tryFFmpeg(m_prefs.text(prefs::key::FFmpeg));
    const bool ffprobeWorks = tryFFmpeg(m_prefs.text(prefs::key::FFprobe));
    if (ffmpegWorks && ffprobeWorks)
        return;
    if (!askuser(QString::fromUtf8(ffrules::kDownloadQuestion)))
        return;
    // Let the closed question box leave the screen before the work starts.
    QCoreApplication::processEvents();
    downloadFFmpeg();
}

bool FindFFmpeg::tryFFmpeg(const QString &path)
{
    return ffcheck::passes(ffcheck::Kind::Startup, path, timeLimitMs());
}

void FindFFmpeg::warnuser(const QString &text, const QString &title)
{
    m_dialogs.message(m_window, title, text);
}

bool FindFFmpeg::askuser(const QString &text, const QString &title, bool yesIsDefault)
{
    // Asked before anything else is on screen: no parent window.
    return m_dialogs.ask(nullptr, title, text, yesIsDefault);
}

// --- download ---------------------------------------------------------------

bool FindFFmpeg::download(const QString &url, const QString &path)
{
    HttpsFetch fetch(url);
    if (!fetch.open()) {
        console::print(QStringLiteral("download of %1 failed: %2").arg(url, fetch.errorString()));
        warnuser(QString::fromUtf8(ffrules::kDownloadWentWrong));
        return false;
    }
    const std::int64_t size = fetch.size();
    const QString prefix = downloads::progressPrefix(path);

    if (fetch.status() >= 400) {
        if (dlinfo)
            dlinfo->close();
        const QString body = QString::fromUtf8(fetch.readRest());
        warnuser(QStringLiteral("Download failed: status code %1\n%2")
                     .arg(QString::number(fetch.status()), body));
        return false;
    }

    dlinfo = std::make_unique<downloadinfo>();
    connect(dlinfo.get(), &downloadinfo::percentageShown, this, &FindFFmpeg::progressShown);
    dlinfo->show();
    dlinfo->label->setText(QString());
    const QString absolute = QFileInfo(path).absoluteFilePath();
    console::print(QStringLiteral("saving to ") + absolute);

    // A failure part-way leaves no partial file behind: a half archive would
    // only be mistaken for a whole one later.
    QFile out(path);
    auto fail = [&](const QString &why) {
        console::print(QStringLiteral("download of %1 failed: %2").arg(url, why));
        if (out.isOpen())
            out.close();
        if (QFileInfo(path).isFile())
            QFile::remove(path);
        dlinfo->close();
        warnuser(QString::fromUtf8(ffrules::kDownloadWentWrong));
        return false;
    };
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(out.errorString());

    std::int64_t chunks = 0;
    std::int64_t written = 0;
    QByteArray chunk;
    for (;;) {
        if (!fetch.next(&chunk, downloads::kChunkSize))
            return fail(fetch.errorString());
        if (chunk.isEmpty())
            break;
        dlinfo->showpercentage(downloads::progressText(prefix, chunks, size, written));
        if (out.write(chunk) != chunk.size())
            return fail(out.errorString());
        ++chunks;
        written += chunk.size();
    }
    // Forced to the disk once, before the archive is extracted: the bytes
    // that are read back are the ones that came, at the network's pace.
    if (!out.flush() || !syncToDisk(out))
        return fail(out.errorString());
    out.close();
    if (out.error() != QFileDevice::NoError)
        return fail(out.errorString());
    dlinfo->close();
    return true;
}

// --- install ----------------------------------------------------------------

QString FindFFmpeg::toolFolder() const
{
    return QDir(m_prefs.prefPath()).filePath(QStringLiteral("FFmpeg"));
}

QString FindFFmpeg::sourcesBase(bool mac) const
{
    QString problem;
    downloads::Sources sources = downloads::defaultSources();
    const QString file = m_ctx.resource(QStringLiteral("download_sources.json"));
    if (const auto json = textfile::readAll(file)) {
        sources = downloads::readSources(*json, &problem);
        if (!problem.isEmpty())
            console::print(QStringLiteral("%1: %2, using the default").arg(file, problem));
    } else {
        console::print(QStringLiteral("%1 cannot be read, using the default sources").arg(file));
    }
    return mac ? sources.macos : sources.windows;
}

void FindFFmpeg::downloadFFmpeg()
{
    bool proceed = true;
    if (platform::isMac())
        proceed = installMac();
    else if (platform::isWindows())
        proceed = installWindows();
    if (proceed)
        finalCheck();
}

bool FindFFmpeg::archiveFolder(QDir *folder)
{
    // The run's own folder: a predictable name in the shared temporary folder
    // could be a link planted by another user.
    QString why;
    const QString path = privatetemp::folder(&why);
    if (path.isEmpty()) {
        warnuser(why);
        return false;
    }
    *folder = QDir(path);
    return true;
}

bool FindFFmpeg::installMac()
{
    QDir temp;
    if (!archiveFolder(&temp))
        return false;
    const QString base = sourcesBase(true);
    const QString probeZip = temp.filePath(QStringLiteral("ffprobe.zip"));
    if (!download(downloads::url(base, downloads::kMacFFprobePath), probeZip))
        return false;
    if (!placeMac(probeZip, QStringLiteral("ffprobe"), prefs::key::FFprobe))
        return false;
    const QString ffmpegZip = temp.filePath(QStringLiteral("ffmpeg.zip"));
    if (!download(downloads::url(base, downloads::kMacFFmpegPath), ffmpegZip))
        return false;
    return placeMac(ffmpegZip, QStringLiteral("ffmpeg"), prefs::key::FFmpeg);
}

bool FindFFmpeg::placeMac(const QString &archive, const QString &member, prefs::Key key)
{
    ZipFileWithPermissions zip(archive);
    const QString applications = applicationsFolder();
    QString placed = zip.extract(member, applications);
    if (!placed.isEmpty()) {
        m_prefs.setText(key, applications + member);
        return true;
    }
    console::print(
        QStringLiteral("%1 could not go into %2: %3").arg(member, applications, zip.errorString()));
    const QString folder = toolFolder();
    QDir().mkpath(folder);
    placed = zip.extract(member, folder);
    if (placed.isEmpty()) {
        console::print(
            QStringLiteral("%1 could not go into %2: %3").arg(member, folder, zip.errorString()));
        warnuser(QString::fromUtf8(ffrules::kInstallManually));
        return false;
    }
    m_prefs.setText(key, QDir(folder).filePath(member));
    return true;
}

bool FindFFmpeg::installWindows()
{
    QDir temp;
    if (!archiveFolder(&temp))
        return false;
    const QString base = sourcesBase(false);
    const QString essentials = temp.filePath(QStringLiteral("essentials.zip"));
    if (download(downloads::url(base, downloads::kWinEssentialsPath), essentials)) {
        if (installFromEssentials(essentials))
            return true;
        warnuser(QString::fromUtf8(ffrules::kInstallManually));
        return false;
    }
    QCoreApplication::processEvents();
    const QString full = temp.filePath(QStringLiteral("full.7z"));
    // An archive left by an earlier run is used as it is.
    if (!QFileInfo::exists(full) && !download(downloads::url(base, downloads::kWinFullPath), full))
        return false;
    extractFull(full);
    return true;
}

bool FindFFmpeg::installFromEssentials(const QString &archive)
{
    ZipFileWithPermissions zip(archive);
    if (!zip.isOpen()) {
        console::print(zip.errorString());
        return false;
    }
    QStringList names;
    for (const auto &m : zip.members())
        names.append(m.name);
    const ffrules::WindowsMembers found = ffrules::windowsMembers(names);
    if (!found.complete()) {
        console::print(QStringLiteral("%1 lacks ffmpeg.exe or ffprobe.exe").arg(archive));
        return false;
    }
    const QDir folder(toolFolder());
    QDir().mkpath(folder.path());
    if (!zip.copyMember(found.ffmpeg, folder.filePath(QStringLiteral("ffmpeg.exe"))) ||
        !zip.copyMember(found.ffprobe, folder.filePath(QStringLiteral("ffprobe.exe")))) {
        console::print(zip.errorString());
        return false;
    }
    return true;
}

void FindFFmpeg::extractFull(const QString &archive)
{
    const QString folder = toolFolder();
    QDir().mkpath(folder);
    const QString extractor = m_ctx.resource(QStringLiteral("7za.exe"));
    const BlockingRun run = runBlocking(extractor, ffrules::sevenZipArguments(archive, folder),
                                        kExtractLimitMs, true, false);
    if (!run.started || run.timedOut)
        console::print(QStringLiteral("7-Zip: %1").arg(run.error));
    console::print(QString::fromUtf8(run.err));
    QFile::remove(archive);
}

void FindFFmpeg::finalCheck()
{
    const bool ffmpegWorks = tryFFmpeg(m_prefs.text(prefs::key::FFmpeg));
    const bool ffprobeWorks = tryFFmpeg(m_prefs.text(prefs::key::FFprobe));
    if (ffmpegWorks && ffprobeWorks)
        warnuser(QString::fromUtf8(ffrules::kInstalled));
}
