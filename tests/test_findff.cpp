// Making sure FFmpeg and FFprobe work: the start-up check, "Pick FFmpeg",
// and the download and install, against a real HTTPS server on loopback
// with certificates made for this run, real ZIP archives made with libzip
// and a real 7-Zip archive.
#include "app/app_context.h"
#include "app/downloadinfo.h"
#include "app/find_ffmpeg.h"
#include "app/mywindow.h"
#include "https_test_server.h"
#include "scripted_dialogs.h"
#include "test_env.h"
#include "tools/download_fetch.h"
#include "tools/ffmpeg_check.h"
#include "tools/zip_file_with_permissions.h"
#include "ui_mainwindow.h"
#include "util/console.h"
#include "util/download_sources.h"
#include "util/find_ffmpeg_rules.h"
#include "util/platform.h"
#include "util/private_temp.h"

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>

using testenv::readFile;
using testenv::writeFileMode;

namespace {

// One member for makeZip: the name is stored exactly as given, so tests can build members named
// "../ffprobe" or "bin/ffmpeg.exe", and mode 0 leaves libzip's default attributes in place.
struct ZipEntry
{
    QString name;
    QByteArray data;
    quint32 mode = 0; // Unix mode kept in the external attributes; 0: none
};

// A real archive made with libzip.
bool makeZip(const QString &path, const QList<ZipEntry> &entries)
{
    // libzip writes its failure code here; only the null handle decides the outcome, and the code
    // is not read.
    int error = 0;
    // ZIP_TRUNCATE makes a reused path start empty, so calling makeZip twice on one path (the
    // "neither" row of windowsEssentialsUnusable) replaces the first archive instead of adding to
    // it.
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za)
        return false;
    for (const ZipEntry &e : entries) {
        // libzip frees the copy when the archive is written.
        void *copy = malloc(size_t(qMax(1, e.data.size())));
        memcpy(copy, e.data.constData(), size_t(e.data.size()));
        // The trailing 1 gives the buffer to the source, so it is freed along with the source and
        // not here.
        zip_source_t *src = zip_source_buffer(za, copy, zip_uint64_t(e.data.size()), 1);
        const zip_int64_t index =
            zip_file_add(za, e.name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
        // When the add fails, the archive has not taken the source, so it is freed here;
        // zip_discard then drops the half-built archive without writing any file.
        if (index < 0) {
            zip_source_free(src);
            zip_discard(za);
            return false;
        }
        // Unix modes live in the upper 16 bits of the external attributes, e.g. 0100755 << 16;
        // with mode 0 no Unix attributes are set, which is how the "no Unix mode" and Windows
        // members are built.
        if (e.mode)
            zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             zip_uint32_t(e.mode) << 16);
    }
    // Nothing reaches the disk before zip_close, so a nonzero result means there is no usable
    // archive at path.
    return zip_close(za) == 0;
}

// Returns the permission, set-ID and sticky bits of path, or -1 when stat fails; file-type bits
// are masked off, so a regular file with st_mode 0100755 gives 0755.
int modeOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// A stand-in for FFmpeg or FFprobe that names a version on standard error.
QByteArray toolScript(const QByteArray &name)
{
    // The script exits 1 on purpose: the checks judge the text on standard error, and
    // validatorKinds shows a script that exits 1 can still pass.
    return "#!/bin/sh\necho \"" + name + " version 9.9 (stand-in)\" >&2\nexit 1\n";
}

// Bytes that do not repeat within a chunk, so a misplaced chunk shows.
QByteArray pattern(int size)
{
    // Left uninitialised because the loop below overwrites every byte.
    QByteArray out(size, Qt::Uninitialized);
    // A fixed seed, so every call with the same size returns the same bytes and a fresh
    // pattern(size) can be compared with a downloaded file; pattern(n) is always a prefix of
    // pattern(m) when n < m.
    quint32 x = 2463534242u;
    for (int i = 0; i < size; ++i) {
        // Three shift-and-xor steps advance the 32-bit state, and each output byte is its low 8
        // bits.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = char(x);
    }
    return out;
}

// No certificate: the server speaks plain HTTP.
HttpsTestServer::Identity plainHttp()
{
    // A default Identity carries no certificate; downloadFailures uses it for the redirect target
    // and for the direct plain address, both of which must stay unrequested.
    HttpsTestServer::Identity none;
    return none;
}

// A Route that answers with these bytes and default settings; callers then change status, reason,
// headers, dropAfter, sendLength or lengthText.
HttpsTestServer::Route body(const QByteArray &bytes)
{
    HttpsTestServer::Route r;
    r.body = bytes;
    return r;
}

// Makes a folder that even root cannot write into: the immutable attribute
// where file modes do not bind (root), modes elsewhere.
bool makeReadOnly(const QString &folder)
{
    ::chmod(QFile::encodeName(folder).constData(), 0555);
    // If the probe cannot be created, mode 0555 already binds and true is returned at once; if it
    // can, modes alone do not stop this user and the attribute is tried next.
    QFile probe(folder + "/.probe");
    if (!probe.open(QIODevice::WriteOnly))
        return true;
    // The probe is removed so the folder is empty again before it is locked.
    probe.close();
    probe.remove();
    // chattr +i marks the folder immutable; if chattr is missing, hangs past 10 s or fails, false
    // is returned and macInstall skips its read-only row.
    QProcess chattr;
    chattr.start("chattr", {"+i", folder});
    if (!chattr.waitForFinished(10000) || chattr.exitCode() != 0)
        return false;
    // A second probe confirms the attribute took effect; if writing still works the folder is not
    // read-only and false is returned.
    QFile again(folder + "/.probe");
    if (again.open(QIODevice::WriteOnly)) {
        again.close();
        again.remove();
        return false;
    }
    return true;
}

// Undoes makeReadOnly: the immutable attribute is cleared before chmod, since an immutable folder
// refuses mode changes; failures are ignored because the attribute may never have been set.
void makeWritable(const QString &folder)
{
    QProcess chattr;
    chattr.start("chattr", {"-i", folder});
    chattr.waitForFinished(10000);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
}

} // namespace

// QtTest runs each private slot as a test, calling init before and cleanup after every test
// function and every data row, so every field below except the certificates and the saved PATH is
// rebuilt per case.
class TestFindFF : public QObject
{
    Q_OBJECT

    TestCertificates certs;
    // Holds the certificate files made in initTestCase; it must live as long as certs is used.
    QTemporaryDir certFolder;
    // A fresh home folder per case, made in init and dropped last in cleanup.
    std::unique_ptr<testenv::TempHome> home;
    // The folder AppContext is built from: the copied font and overlay, download_sources.json and,
    // in windowsFullArchive, 7za.exe and its argument record.
    std::unique_ptr<QTemporaryDir> resources;
    // Scripts written by tool() and archives written by writeZipFor; dropped in cleanup with
    // everything in it.
    std::unique_ptr<QTemporaryDir> tools;
    // Made in init after the resource files are in place; every window built by openWindow uses
    // it.
    std::unique_ptr<AppContext> ctx;
    // Replaced by each openWindow; it records each dialog shown and serves queued answers and file
    // picks.
    std::unique_ptr<ScriptedDialogs> dialogs;
    // The loopback server for the case, with the run's trusted certificate; its requests() list
    // shows which paths were fetched and in what order.
    std::unique_ptr<HttpsTestServer> server;
    // Console output captured through console::setCapture; tests compare it with lines such as
    // "True", "-------" or the swresample note.
    QStringList lines;
    // PATH as it was at the start of the run, put back in cleanup because
    // pickFFmpegOnWindowsAndMac puts the tools folder in front.
    QByteArray savedPath;

    // A stand-in program in the test's tool folder.
    QString tool(const QString &name, const QByteArray &script)
    {
        // Written with mode 0755 so it can be run; qFatal stops the whole run, since every later
        // check on this path would be meaningless.
        const QString path = tools->filePath(name);
        if (!writeFileMode(path, script, 0755))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // The build services are this test's server.
    void pointSourcesAt(const QString &base)
    {
        // Names this server's base address for both the macOS and the Windows source, so install
        // tests fetch from it; sourcesConfiguration shows readSources refuses anything but https,
        // which this base is.
        writeFileMode(resources->filePath("download_sources.json"),
                      QByteArray("{\"macos\": \"") + base.toUtf8() + "\", \"windows\": \"" +
                          base.toUtf8() + "\"}");
    }

    // The window after its own start-up check (the system's FFmpeg, which
    // passes silently), with nothing shown or printed yet.
    std::unique_ptr<Mywindow> openWindow()
    {
        // A new recorder per window, so answers queued or dialogs shown for an earlier window
        // cannot leak into this one.
        dialogs = std::make_unique<ScriptedDialogs>();
        auto w = std::make_unique<Mywindow>(*ctx, dialogs.get());
        // The spy exists before waiting, so the signal is caught whenever it comes within 10 s; a
        // window that never signals aborts the run.
        QSignalSpy due(w.get(), &Mywindow::startupCheckDue);
        if (!due.wait(10000))
            qFatal("the start-up check did not run");
        // Clearing here means later checks see only what the test itself caused, not the window's
        // own check.
        dialogs->shown.clear();
        lines.clear();
        return w;
    }

    // Idle builds a finder that runs no check when made, unlike new FindFFmpeg(w.get()) in the
    // start-up tests; the pointer is never deleted by these tests.
    FindFFmpeg *finder(Mywindow &w) { return new FindFFmpeg(&w, FindFFmpeg::Start::Idle); }

    // The FFmpeg subfolder of the preferences folder: the Windows install place and the macOS
    // fallback when the Applications folder is read-only.
    QString toolFolder(Mywindow &w) { return QDir(w.prefs.prefPath()).filePath("FFmpeg"); }

private slots:
    // Done once per run: the certificates, the extra authority, console capture and the saved
    // PATH.
    void initTestCase()
    {
        QVERIFY(certFolder.isValid());
        certs = TestCertificates::make(certFolder.path());
        QVERIFY2(certs.error.isEmpty(), qPrintable(certs.error));
        // The program trusts the system's authorities; this run's authority
        // is added through the fetch's seam.
        HttpsFetch::setExtraCaCertificates({certs.authority});
        // From here on console output lands in lines; the capture stays until cleanupTestCase.
        console::setCapture(&lines);
        // Read before any test changes PATH.
        savedPath = qgetenv("PATH");
    }
    void cleanupTestCase()
    {
        // Undoes both run-wide settings so nothing points at lines or the run's authority once the
        // test object is gone.
        console::setCapture(nullptr);
        HttpsFetch::setExtraCaCertificates({});
    }
    // Each case gets a new home, resource folder, tool folder, context and server.
    void init()
    {
        home = std::make_unique<testenv::TempHome>();
        resources = std::make_unique<QTemporaryDir>();
        tools = std::make_unique<QTemporaryDir>();
        // The shipped overlay and font, so the preferences load as usual.
        for (const char *name : {"courbd.ttf", "EBUr095.png"})
            QFile::copy(testenv::resourceDir() + "/" + name, resources->filePath(name));
        // Made only after the files are copied, because its folder must already hold them.
        ctx = std::make_unique<AppContext>(resources->path());
        // Serves with the certificate signed by the authority added in initTestCase; the second
        // and third numbers are passed through as given.
        server = std::make_unique<HttpsTestServer>(certs.trusted, 200, 120000);
        QVERIFY(server->ok());
        // Must follow the server's creation, since base() carries the port it got.
        pointSourcesAt(server->base());
        lines.clear();
    }
    void cleanup()
    {
        // Every static override a test may set is reset (system name, Applications folder, time
        // limit, PATH), so one test's platform or limit cannot leak into the next.
        platform::setSystemName(QString());
        FindFFmpeg::setApplicationsFolder(QString());
        FindFFmpeg::setTimeLimit(30000);
        qputenv("PATH", savedPath);
        // Torn down in reverse order of init, the server first so no request arrives while the
        // context goes.
        server.reset();
        ctx.reset();
        tools.reset();
        resources.reset();
        home.reset();
    }

    // --- decisions on values ------------------------------------------------

    // clang-format off
    void validatorDecisions_data()
    {
        // Rows map raw standard-error bytes to three outcomes: strict UTF-8 decoding succeeds, the
        // start-up check passes, the menu check passes.
        QTest::addColumn<QByteArray>("stderrBytes");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("startup");
        QTest::addColumn<bool>("menu");
        // The start-up check looks for "version" in any case; the menu check for "Hyper fast"
        // exactly, so the lower-case row fails and only the usage row passes it.
        QTest::newRow("ffmpeg banner")
            << QByteArray("ffmpeg version 5.1 Copyright") << true << true << false;
        QTest::newRow("any case") << QByteArray("Fake VERSION 2") << true << true << false;
        QTest::newRow("hide_banner usage")
            << QByteArray("Hyper fast Audio and Video encoder\n") << true << false << true;
        QTest::newRow("hyper fast in lower case")
            << QByteArray("hyper fast") << true << false << false;
        QTest::newRow("nothing") << QByteArray() << true << false << false;
        // Invalid bytes give no text at all, so neither check runs even though "version" is
        // present.
        QTest::newRow("invalid UTF-8") << QByteArray("version \xff\xfe") << false << false << false;
        // A multi-byte sequence cut off at the end of the data also counts as invalid.
        QTest::newRow("cut-off sequence")
            << QByteArray("Hyper fast \xe2\x82") << false << false << false;
        // Valid multi-byte letters are accepted; the accented first word does not match, but the
        // later plain "version" does.
        QTest::newRow("UTF-8 letters")
            << QByteArray("versi\xc3\xb3n version") << true << true << false;
    }
    // clang-format on
    void validatorDecisions()
    {
        QFETCH(QByteArray, stderrBytes);
        QFETCH(bool, readable);
        QFETCH(bool, startup);
        QFETCH(bool, menu);
        // An empty optional makes both && expressions false without calling either check.
        const std::optional<QString> text = ffrules::strictUtf8(stderrBytes);
        QCOMPARE(text.has_value(), readable);
        QCOMPARE(text && ffrules::startupCheckPasses(*text), startup);
        QCOMPARE(text && ffrules::menuCheckPasses(*text), menu);
    }

    // clang-format off
    void folderParts_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        // folderPart keeps what comes before the last slash or backslash; "/ffmpeg" keeps the root
        // "/", while a bare name or an empty path gives an empty folder.
        QTest::newRow("unix") << "/usr/bin/ffmpeg"
                              << "/usr/bin";
        QTest::newRow("windows") << "C:\\Program Files\\VLC\\vlc.exe"
                                 << "C:\\Program Files\\VLC";
        QTest::newRow("root") << "/ffmpeg"
                              << "/";
        QTest::newRow("bare name") << "ffmpeg"
                                   << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    // clang-format on
    void folderParts()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QCOMPARE(ffrules::folderPart(path), folder);
    }

    void windowsMembersLastWins()
    {
        // Two members are named ffmpeg.exe, at indexes 0 and 3, in different folders.
        const QStringList names{"ffmpeg-6.0/bin/ffmpeg.exe", "ffmpeg-6.0/bin/ffprobe.exe",
                                "ffmpeg-6.0/doc/readme.txt", "other/bin/ffmpeg.exe",
                                "ffmpeg-6.0/bin/ffplay.exe"};
        const ffrules::WindowsMembers m = ffrules::windowsMembers(names);
        // Index 3, not 0: the later match wins whatever folder it sits in, and the readme and
        // ffplay.exe are ignored.
        QCOMPARE(m.ffmpeg, 3);
        QCOMPARE(m.ffprobe, 1);
        QVERIFY(m.complete());
        // Names match case-sensitively, so "FFPROBE.EXE" is not found and the set is incomplete.
        QVERIFY(!ffrules::windowsMembers({"bin/ffmpeg.exe", "bin/FFPROBE.EXE"}).complete());
        // e extracts without folder names, the target is joined onto -o, *.exe limits extraction
        // to programs and -r searches every folder.
        QCOMPARE(ffrules::sevenZipArguments("/t/full.7z", "/d/FFmpeg"),
                 (QStringList{"e", "/t/full.7z", "-o/d/FFmpeg", "*.exe", "-r"}));
    }

    void progressTexts()
    {
        // 81920 bytes in ten chunks: 0% up to 90%.
        QStringList shown;
        // With n*8192 of 81920 bytes, e.g. n = 1: 8192 * 100 / 81920 = 10, so the texts run from
        // 0% to 90% and never reach 100%.
        for (int n = 0; n < 10; ++n)
            shown << downloads::progressText("downloading FFmpeg: ", n, 81920, n * 8192);
        QCOMPARE(shown, (QStringList{"downloading FFmpeg: 0%", "downloading FFmpeg: 10%",
                                     "downloading FFmpeg: 20%", "downloading FFmpeg: 30%",
                                     "downloading FFmpeg: 40%", "downloading FFmpeg: 50%",
                                     "downloading FFmpeg: 60%", "downloading FFmpeg: 70%",
                                     "downloading FFmpeg: 80%", "downloading FFmpeg: 90%"}));
        // Truncated, never rounded up: 2 of 3 chunks of a 20000-byte body.
        QCOMPARE(downloads::progressText("p ", 2, 20000, 16384), QString("p 81%"));
        // No size: the amount so far instead of a division by zero.
        QCOMPARE(downloads::progressText("p ", 3, 0, 24576), QString("p 24576 bytes"));
    }

    // clang-format off
    void progressPrefixes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("prefix");
        // The prefix follows the archive's file name: the single-program archives name their
        // program, and both combined archives share one wording.
        QTest::newRow("ffmpeg") << "/tmp/ffmpeg.zip"
                                << "downloading FFmpeg: ";
        QTest::newRow("ffprobe") << "/tmp/ffprobe.zip"
                                 << "downloading FFprobe: ";
        QTest::newRow("essentials") << "/tmp/essentials.zip"
                                    << "downloading FFmpeg / FFprobe: ";
        QTest::newRow("full") << "/tmp/full.7z"
                              << "downloading FFmpeg / FFprobe: ";
    }
    // clang-format on
    void progressPrefixes()
    {
        QFETCH(QString, path);
        QFETCH(QString, prefix);
        QCOMPARE(downloads::progressPrefix(path), prefix);
    }

    // clang-format off
    void contentLengths_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<qint64>("size");
        // Columns: header text, whether the header was there, whether it is accepted, and the size
        // read; an absent header is accepted with size 0, spaces are trimmed, and a word, a
        // negative or an empty value is refused.
        QTest::newRow("absent") << QByteArray() << false << true << qint64(0);
        QTest::newRow("number") << QByteArray("81920") << true << true << qint64(81920);
        QTest::newRow("spaces") << QByteArray(" 12 ") << true << true << qint64(12);
        QTest::newRow("zero") << QByteArray("0") << true << true << qint64(0);
        QTest::newRow("word") << QByteArray("lots") << true << false << qint64(0);
        QTest::newRow("negative") << QByteArray("-5") << true << false << qint64(0);
        QTest::newRow("empty") << QByteArray("") << true << false << qint64(0);
    }
    // clang-format on
    void contentLengths()
    {
        QFETCH(QByteArray, header);
        QFETCH(bool, present);
        QFETCH(bool, readable);
        QFETCH(qint64, size);
        // Starts at -1 so a call that leaves it untouched cannot pass the size check by chance.
        std::int64_t got = -1;
        QCOMPARE(downloads::readContentLength(header, present, &got), readable);
        if (readable)
            QCOMPARE(qint64(got), size);
    }

    void sourcesConfiguration()
    {
        QString problem;
        downloads::Sources s = downloads::readSources(
            "{\"macos\": \"https://mac.example\", \"windows\": \"https://win.example/\"}",
            &problem);
        QCOMPARE(s.macos, QString("https://mac.example"));
        // The trailing slash on the base does not double up: the joined address has a single slash
        // before ffmpeg/builds.
        QCOMPARE(downloads::url(s.windows, downloads::kWinFullPath),
                 QString("https://win.example/ffmpeg/builds/ffmpeg-release-full.7z"));
        QVERIFY(problem.isEmpty());
        // Plain HTTP is never taken: the default stays and the reason is given.
        s = downloads::readSources("{\"macos\": \"http://mac.example\"}", &problem);
        QCOMPARE(s.macos, downloads::defaultSources().macos);
        // The problem text names the key that was refused.
        QVERIFY(problem.contains("macos"));
        // Unparseable text keeps both defaults and still reports a problem.
        s = downloads::readSources("not json", &problem);
        QCOMPARE(s.windows, downloads::defaultSources().windows);
        QVERIFY(!problem.isEmpty());
        QVERIFY(downloads::defaultSources().macos.startsWith("https://"));
        QVERIFY(downloads::defaultSources().windows.startsWith("https://"));
        // The shipped file names the same services as the defaults.
        const QByteArray shipped = readFile(testenv::resourceDir() + "/download_sources.json");
        QVERIFY(!shipped.isEmpty());
        // problem is still filled from the previous call, so the empty check shows readSources
        // clears it on success.
        s = downloads::readSources(shipped, &problem);
        QVERIFY(problem.isEmpty());
        QCOMPARE(s.macos, downloads::defaultSources().macos);
        QCOMPARE(s.windows, downloads::defaultSources().windows);
    }

    // --- ZIP archives -------------------------------------------------------

    // clang-format off
    void zipRestoresOnlyPermissionBits_data()
    {
        // mode is the raw Unix mode with file-type bits, as stored in the archive.
        QTest::addColumn<quint32>("mode");
        QTest::addColumn<int>("expected"); // -1: as created, no mode restored
        // Across the rows, set-ID and sticky bits are dropped and write access for group and
        // others is removed: 0100777 becomes 0755, 0100666 becomes 0644, while 0100444 stays 0444.
        QTest::newRow("program") << quint32(0100755) << 0755;
        QTest::newRow("set-user-ID stripped") << quint32(0104755) << 0755;
        QTest::newRow("set-group-ID and sticky stripped") << quint32(0103750) << 0750;
        QTest::newRow("read-only") << quint32(0100444) << 0444;
        QTest::newRow("world-writable") << quint32(0100777) << 0755;
        QTest::newRow("group-writable") << quint32(0100775) << 0755;
        QTest::newRow("everyone reads and writes") << quint32(0100666) << 0644;
        QTest::newRow("set-user-ID, world-writable") << quint32(0104777) << 0755;
        QTest::newRow("no Unix mode") << quint32(0) << -1;
    }
    // clang-format on
    void zipRestoresOnlyPermissionBits()
    {
        QFETCH(quint32, mode);
        QFETCH(int, expected);
        QTemporaryDir dir;
        const QString archive = dir.filePath("a.zip");
        // One member named ffprobe, holding a script, with the row's mode.
        QVERIFY(makeZip(archive, {{"ffprobe", toolScript("ffprobe"), mode}}));
        ZipFileWithPermissions zip(archive);
        QVERIFY2(zip.isOpen(), qPrintable(zip.errorString()));
        QDir().mkpath(dir.filePath("out"));
        // extract returns the full path of the placed file, or an empty string on failure.
        const QString placed = zip.extract("ffprobe", dir.filePath("out"));
        QCOMPARE(placed, dir.filePath("out/ffprobe"));
        QCOMPARE(readFile(placed), toolScript("ffprobe"));
        const int got = modeOf(placed);
        if (expected >= 0) {
            QCOMPARE(got, expected);
        } else {
            // With no stored mode, only the absence of any execute bit is required, since the
            // created mode depends on the process umask.
            QVERIFY((got & 0111) == 0); // nothing made it executable
        }
        // Extraction prints exactly one line that mentions the member.
        QVERIFY(lines.filter("ffprobe").size() == 1); // the member's description
    }

    // Archives from Info-ZIP's zip, a writer apart from the library that
    // reads them, with the modes the files had when they were packed.
    // clang-format off
    void zipToolModesAreCapped_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("expected");
        QTest::newRow("0777") << 0777 << 0755;
        QTest::newRow("04755") << 04755 << 0755;
        QTest::newRow("02775") << 02775 << 0755;
        QTest::newRow("0666") << 0666 << 0644;
        QTest::newRow("0700") << 0700 << 0700;
    }
    // clang-format on
    void zipToolModesAreCapped()
    {
        QFETCH(int, mode);
        QFETCH(int, expected);
        // Rows are skipped where zip is not on PATH.
        const QString zipTool = QStandardPaths::findExecutable("zip");
        if (zipTool.isEmpty())
            QSKIP("Info-ZIP's zip is not installed");
        QTemporaryDir dir;
        const QString member = dir.filePath("ffmpeg");
        // Created first and then set with chmod, because chmod is not reduced by the umask and so
        // sets exactly the row's bits, set-ID bits included.
        QVERIFY(writeFileMode(member, toolScript("ffmpeg"), 0644));
        QCOMPARE(::chmod(QFile::encodeName(member).constData(), mode_t(mode)), 0);
        QProcess zip;
        zip.setWorkingDirectory(dir.path());
        // -q keeps zip quiet and -X leaves out extra file attributes, so the mode travels only in
        // the external attributes.
        zip.start(zipTool, {"-q", "-X", "a.zip", "ffmpeg"});
        QVERIFY(zip.waitForFinished(30000) && zip.exitCode() == 0);
        ZipFileWithPermissions archive(dir.filePath("a.zip"));
        QVERIFY2(archive.isOpen(), qPrintable(archive.errorString()));
        // The archive does hold the mode asked for.
        QCOMPARE(int(archive.members().first().externalAttributes >> 16) & 07777, mode);
        QDir().mkpath(dir.filePath("out"));
        const QString placed = archive.extract("ffmpeg", dir.filePath("out"));
        QVERIFY2(!placed.isEmpty(), qPrintable(archive.errorString()));
        // 0700 comes out unchanged: it carries nothing that the cap removes.
        QCOMPARE(modeOf(placed), expected);
    }

    void zipNeverWritesOutsideTheTarget()
    {
        QTemporaryDir dir;
        // The target is two levels deep, so an escape through "../" would land in "in/", which the
        // checks below inspect.
        QDir().mkpath(dir.filePath("in/deeper"));
        const QString archive = dir.filePath("evil.zip");
        // The "ffprob" member checks that a shorter name is not taken for "ffprobe".
        QVERIFY(makeZip(archive, {{"../ffprobe", "escaped", 0100755},
                                  {"../evil", "escaped", 0100755},
                                  {"ffprob", "near miss", 0100755}}));
        ZipFileWithPermissions zip(archive);
        QVERIFY(zip.isOpen());
        const QString target = dir.filePath("in/deeper");
        // Exact names only: "../ffprobe" is not "ffprobe".
        QVERIFY(zip.extract("ffprobe", target).isEmpty());
        // The error text names the member that was asked for.
        QVERIFY(zip.errorString().contains("no member named ffprobe"));
        // A name that is a path is refused before any lookup.
        QVERIFY(zip.extract("../evil", target).isEmpty());
        // "..", like an empty name, is refused as well.
        QVERIFY(zip.extract("..", target).isEmpty());
        QVERIFY(zip.extract("", target).isEmpty());
        QVERIFY(!QFileInfo::exists(dir.filePath("in/ffprobe")));
        QVERIFY(!QFileInfo::exists(dir.filePath("in/evil")));
        // After all attempts the target folder is still empty.
        QCOMPARE(QDir(target).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    // clang-format off
    void zipBadArchives_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("truncated") << "truncated";
        QTest::newRow("not a zip") << "garbage";
        QTest::newRow("corrupt member data") << "corrupt";
        QTest::newRow("missing file") << "missing";
    }
    // clang-format on
    void zipBadArchives()
    {
        QFETCH(QString, damage);
        QTemporaryDir dir;
        const QString archive = dir.filePath("a.zip");
        // Pattern bytes hardly compress, so the stored member data stretches well past byte 200
        // and the corrupt row lands inside it.
        const QByteArray payload = pattern(50000);
        QVERIFY(makeZip(archive, {{"ffmpeg", payload, 0100755}}));
        QByteArray bytes = readFile(archive);
        if (damage == "truncated") {
            // Cutting the archive in half removes the central directory at its end.
            bytes.truncate(bytes.size() / 2);
        } else if (damage == "garbage") {
            // Begins with "PK", like a ZIP signature, but is not an archive.
            bytes = "PK this is not an archive at all";
        } else if (damage == "corrupt") {
            // Flip bytes inside the stored data; the directory stays whole.
            for (int i = 100; i < 200; ++i)
                bytes[i] = char(bytes[i] ^ 0x5a);
        }
        // The "missing" row deletes the archive instead of writing damaged bytes.
        if (damage == "missing")
            QFile::remove(archive);
        else
            QVERIFY(writeFileMode(archive, bytes));

        // The archive is opened whatever the damage; only extract's result, the error text and the
        // empty output folder are checked, not isOpen.
        ZipFileWithPermissions zip(archive);
        QDir().mkpath(dir.filePath("out"));
        QVERIFY(zip.extract("ffmpeg", dir.filePath("out")).isEmpty());
        QVERIFY(!zip.errorString().isEmpty());
        // Nothing half-written is left.
        QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
    }

    // --- download -----------------------------------------------------------

    void downloadShowsPercentages()
    {
        // 81920 bytes arrive in ten 8192-byte steps, giving the same ten texts as progressTexts.
        const QByteArray payload = pattern(81920);
        server->setRoute("/ffmpeg.zip", body(payload));
        auto w = openWindow();
        FindFFmpeg *ff = finder(*w);
        QSignalSpy progress(ff, &FindFFmpeg::progressShown);
        // The system temporary folder; download writes exactly to the path it is given.
        const QString target = QDir::temp().filePath("ffmpeg.zip");
        QVERIFY(ff->download(server->url("/ffmpeg.zip"), target));
        QCOMPARE(readFile(target), payload);
        QStringList texts;
        for (const auto &args : progress)
            texts << args.at(0).toString();
        QCOMPARE(texts.size(), 10);
        QCOMPARE(texts.first(), QString("downloading FFmpeg: 0%"));
        QCOMPARE(texts.last(), QString("downloading FFmpeg: 90%"));
        // A successful download shows no dialog.
        QVERIFY(dialogs->shown.isEmpty());
        // The absolute target path is printed before saving.
        QVERIFY(lines.contains("saving to " + QFileInfo(target).absoluteFilePath()));
        // The dialog of the form, retitled, closed at the end.
        downloadinfo *info = ff->progressDialog();
        QVERIFY(info);
        QCOMPARE(info->windowTitle(), QString("Download info"));
        QCOMPARE(info->objectName(), QString("Dialog"));
        QCOMPARE(info->label->objectName(), QString("label_info"));
        QCOMPARE(info->label->text(), QString("downloading FFmpeg: 90%"));
        QVERIFY(!info->isVisible());
        // The progress dialog has no parent, and after the download it is hidden.
        QVERIFY(!info->parent());
    }

    // clang-format off
    void downloadWithoutSize_data()
    {
        QTest::addColumn<bool>("sendLength");
        QTest::addColumn<int>("size");
        // First row: no Content-Length header, so the texts count bytes; second row: a length of 0
        // with an empty body.
        QTest::newRow("no content-length") << false << 20000;
        QTest::newRow("content-length 0, empty body") << true << 0;
    }
    // clang-format on
    void downloadWithoutSize()
    {
        QFETCH(bool, sendLength);
        QFETCH(int, size);
        HttpsTestServer::Route r = body(pattern(size));
        r.sendLength = sendLength;
        server->setRoute("/full", r);
        auto w = openWindow();
        FindFFmpeg *ff = finder(*w);
        QSignalSpy progress(ff, &FindFFmpeg::progressShown);
        const QString target = QDir::temp().filePath("full.7z");
        QVERIFY(ff->download(server->url("/full"), target));
        // pattern(0) is empty, so the empty row compares an empty file.
        QCOMPARE(readFile(target), pattern(size));
        QStringList texts;
        for (const auto &args : progress)
            texts << args.at(0).toString();
        if (size == 0) {
            // An empty body shows no progress at all, yet the target file is still created.
            QVERIFY(texts.isEmpty());
            QVERIFY(QFileInfo(target).isFile());
        } else {
            // 20000 bytes show as counts at 0, 8192 and 16384 bytes, one per step, with no
            // percentage because the size is unknown.
            QCOMPARE(texts, (QStringList{"downloading FFmpeg / FFprobe: 0 bytes",
                                         "downloading FFmpeg / FFprobe: 8192 bytes",
                                         "downloading FFmpeg / FFprobe: 16384 bytes"}));
        }
    }

    // clang-format off
    void downloadFailures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        // An error status shows "Download failed: status code N" followed by the body the server
        // sent.
        QTest::newRow("status 404 with body")
            << "404"
            << "Download failed: status code 404\nThis build is gone.";
        QTest::newRow("status 400 with body")
            << "400"
            << "Download failed: status code 400\nThis build is gone.";
        QTest::newRow("status 418 with body")
            << "418"
            << "Download failed: status code 418\nThis build is gone.";
        QTest::newRow("untrusted certificate") << "untrusted" << ffrules::kDownloadWentWrong;
        QTest::newRow("connection lost half-way") << "drop" << ffrules::kDownloadWentWrong;
        QTest::newRow("redirect to plain HTTP") << "plain" << ffrules::kDownloadWentWrong;
        QTest::newRow("content-length not a number") << "length" << ffrules::kDownloadWentWrong;
        QTest::newRow("nobody listening") << "closed" << ffrules::kDownloadWentWrong;
        QTest::newRow("plain HTTP address") << "http" << ffrules::kDownloadWentWrong;
        QTest::newRow("target folder missing") << "nofolder" << ffrules::kDownloadWentWrong;
    }
    // clang-format on
    void downloadFailures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        std::unique_ptr<HttpsTestServer> other;
        std::unique_ptr<HttpsTestServer> plain;
        QString url = server->url("/file");
        QString target = QDir::temp().filePath("ffprobe.zip");
        // How often the same answer is fetched: an error status that Qt also
        // reports as an error may come before or after the reply finishes.
        int tries = 1;
        if (kind == "404" || kind == "400" || kind == "418") {
            HttpsTestServer::Route r = body("This build is gone.");
            r.status = kind.toInt();
            r.reason = "Refused";
            server->setRoute("/file", r);
            // Twenty attempts give both orderings of status and finish a chance to appear.
            tries = 20;
        } else if (kind == "untrusted") {
            // Its certificate is not signed by the run's authority, the only one added, so the
            // connection must be refused.
            other = std::make_unique<HttpsTestServer>(certs.untrusted, 20, 60000);
            other->setRoute("/file", body(pattern(1000)));
            url = other->url("/file");
        } else if (kind == "drop") {
            HttpsTestServer::Route r = body(pattern(81920));
            // The connection is closed after 40960 of the 81920 bytes.
            r.dropAfter = 40960;
            server->setRoute("/file", r);
        } else if (kind == "plain") {
            // A real plain server behind the redirect, to show it is never asked.
            plain = std::make_unique<HttpsTestServer>(plainHttp(), 20, 60000);
            plain->setRoute("/file", body(pattern(1000)));
            // A 302 whose Location is the plain HTTP server's address.
            HttpsTestServer::Route r;
            r.status = 302;
            r.reason = "Found";
            r.headers = {{"Location", plain->url("/file").toUtf8()}};
            server->setRoute("/file", r);
        } else if (kind == "length") {
            HttpsTestServer::Route r = body(pattern(1000));
            // The Content-Length header carries a word instead of a number.
            r.lengthText = "lots";
            server->setRoute("/file", r);
        } else if (kind == "closed") {
            // A port that was just given up.
            QTcpServer probe;
            // Port 0 lets the system pick a free port; closing it right away leaves an address
            // where, in practice, nobody listens.
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            url = QString("https://127.0.0.1:%1/file").arg(probe.serverPort());
            probe.close();
        } else if (kind == "http") {
            plain = std::make_unique<HttpsTestServer>(plainHttp(), 20, 60000);
            plain->setRoute("/file", body(pattern(1000)));
            url = plain->url("/file");
        } else if (kind == "nofolder") {
            server->setRoute("/file", body(pattern(1000)));
            // The parent folders do not exist, so the file cannot be opened for writing.
            target = QDir::temp().filePath("no/such/folder/ffprobe.zip");
        }
        auto w = openWindow();
        FindFFmpeg *ff = finder(*w);
        // One finder serves every attempt; each must fail and show exactly the row's message and
        // nothing else.
        for (int i = 0; i < tries; ++i) {
            dialogs->shown.clear();
            QVERIFY(!ff->download(url, target));
            QCOMPARE(dialogs->messages(), QStringList{message});
        }
        // Failure messages are titled "Warning".
        QCOMPARE(dialogs->shown[0].title, QString("Warning"));
        // No partial file is left to be mistaken for a whole one.
        QVERIFY(!QFileInfo::exists(target));
        // The plain server got no request at all: neither the redirect nor the direct address led
        // to a plain HTTP fetch.
        if (plain)
            QVERIFY(plain->requests().isEmpty());
        // If a progress dialog was made, it is hidden after the failure.
        if (ff->progressDialog())
            QVERIFY(!ff->progressDialog()->isVisible());
    }

    void downloadFollowsHttpsRedirects()
    {
        // A 301 to another path on the same HTTPS server.
        HttpsTestServer::Route hop;
        hop.status = 301;
        hop.reason = "Moved Permanently";
        hop.headers = {{"Location", server->url("/real").toUtf8()}};
        server->setRoute("/first", hop);
        server->setRoute("/real", body(pattern(30000)));
        auto w = openWindow();
        FindFFmpeg *ff = finder(*w);
        const QString target = QDir::temp().filePath("ffmpeg.zip");
        QVERIFY(ff->download(server->url("/first"), target));
        QCOMPARE(readFile(target), pattern(30000));
        // The server saw both requests, in order, so the redirect was followed rather than
        // skipped.
        QCOMPARE(server->requests(), (QStringList{"/first", "/real"}));
    }

    void downloadWriteFailureRemovesPartialFile()
    {
        server->setRoute("/big", body(pattern(81920)));
        auto w = openWindow();
        FindFFmpeg *ff = finder(*w);
        const QString target = QDir::temp().filePath("essentials.zip");
        // A disk that fills up: files may not grow past 20000 bytes.
        struct rlimit old;
        // The old limits are saved so they can be put back.
        QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
        // A write past the limit raises SIGXFSZ, which would end the process; ignoring it makes
        // the write fail with an error instead.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        // Only the soft limit is lowered, so setrlimit can raise it back.
        small.rlim_cur = 20000;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
        const bool ok = ff->download(server->url("/big"), target);
        // Restored at once, before any QVERIFY that could return from the function with the limit
        // still in force.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(!ok);
        QCOMPARE(dialogs->messages(), QStringList{ffrules::kDownloadWentWrong});
        // The 20000 bytes written before the failure are removed.
        QVERIFY(!QFileInfo::exists(target));
    }

    // --- the start-up check -------------------------------------------------

    void startupCheckBothWorking()
    {
        auto w = openWindow();
        // The window's own check has run with the system's tools.
        QVERIFY(w->findff);
        QVERIFY(dialogs->shown.isEmpty());
        // Built without Idle, the finder runs the check at once; with working tools it asks
        // nothing.
        new FindFFmpeg(w.get());
        QVERIFY(dialogs->shown.isEmpty());
        // Each of the two validations prints its verdict and a separator.
        QCOMPARE(lines, (QStringList{"True", "-------", "True", "-------"}));
    }

    // clang-format off
    void startupCheckOffersDownload_data()
    {
        QTest::addColumn<QString>("ffmpeg");
        QTest::addColumn<QString>("ffprobe");
        QTest::addColumn<bool>("offered");
        // The validations that read a text print a separator each.
        QTest::addColumn<int>("separators");
        // ffmpeg and ffprobe say how each path is made, "system" being the program found on PATH;
        // offered says whether the question appears.
        QTest::newRow("ffprobe missing") << "system"
                                         << "missing" << true << 1;
        QTest::newRow("ffmpeg path empty") << "empty"
                                           << "system" << true << 1;
        QTest::newRow("ffmpeg path is a folder") << "folder"
                                                 << "system" << true << 1;
        // The capital V still passes, since the match ignores case, and exit status 1 does not
        // matter, so nothing is offered.
        QTest::newRow("Version on stderr, exit 1") << "Version"
                                                   << "Version" << false << 2;
        QTest::newRow("never ends") << "never"
                                    << "system" << true << 1;
        QTest::newRow("not UTF-8") << "binary"
                                   << "system" << true << 1;
        QTest::newRow("version on stdout only") << "silent"
                                                << "system" << true << 2;
    }
    // clang-format on
    void startupCheckOffersDownload()
    {
        QFETCH(QString, ffmpeg);
        QFETCH(QString, ffprobe);
        QFETCH(bool, offered);
        QFETCH(int, separators);
        // Turns a kind into a path, writing scripts into the tool folder where needed.
        auto pathFor = [this](const QString &kind, const char *name) {
            if (kind == "system")
                return QStandardPaths::findExecutable(name);
            if (kind == "missing")
                return tools->filePath("gone");
            if (kind == "empty")
                return QString();
            if (kind == "folder")
                return tools->path();
            if (kind == "Version")
                return tool(QString(name) + "-v",
                            "#!/bin/sh\necho 'Stand-in Version 1' >&2\nexit 1\n");
            // exec replaces the shell with sleep, so the started process itself is the one that
            // never ends.
            if (kind == "never")
                return tool("never", "#!/bin/sh\nexec sleep 3600\n");
            if (kind == "binary")
                return tool("binary", "#!/bin/sh\nprintf 'version \\377\\376\\n' >&2\n");
            return tool("silent", "#!/bin/sh\necho version\n"); // on stdout only
        };
        auto w = openWindow();
        w->prefs.setText(prefs::key::FFmpeg, pathFor(ffmpeg, "ffmpeg"));
        w->prefs.setText(prefs::key::FFprobe, pathFor(ffprobe, "ffprobe"));
        // A 1.5 s limit keeps the "never" row short; cleanup puts back 30000.
        FindFFmpeg::setTimeLimit(1500);
        new FindFFmpeg(w.get()); // the answer is No
        // Both were validated, whatever the first gave.
        QCOMPARE(lines.count("-------"), separators);
        if (!offered) {
            QVERIFY(dialogs->shown.isEmpty());
            return;
        }
        // Exactly one question is shown.
        QCOMPARE(dialogs->shown.size(), 1);
        const ScriptedDialogs::Shown &ask = dialogs->shown[0];
        QCOMPARE(ask.kind, QString("ask"));
        QCOMPARE(ask.title, QString("Warning"));
        // extra holds the text of the answer that accepts.
        QCOMPARE(ask.extra, QString("Yes"));
        QCOMPARE(ask.text,
                 QString("FFmpeg and/or FFprobe could not be found\nShall I download and install "
                         "it?\n(Nothing will work without it!)\nIt might take a while,\nbut I'll "
                         "warn you when it's done.)"));
        // A timeout is reported on one line saying the program did not end.
        if (ffmpeg == "never")
            QVERIFY(lines.filter("did not end").size() == 1);
    }

    void startupCheckYesOnLinuxValidatesAtOnce()
    {
        auto w = openWindow();
        // ffprobe points at a file that does not exist, so the check fails and asks.
        w->prefs.setText(prefs::key::FFprobe, tools->filePath("gone"));
        // The queued answer is Yes.
        dialogs->answers.enqueue(true);
        new FindFFmpeg(w.get());
        // Nothing is downloaded here; the final validation fails silently.
        QVERIFY(server->requests().isEmpty());
        QCOMPARE(dialogs->shown.size(), 1);
        // The Yes adds one separator to the one printed by the check itself.
        QCOMPARE(lines.count("-------"), 1 + 1);
        // With working tools the final validation announces success.
        dialogs->shown.clear();
        w->prefs.setText(prefs::key::FFprobe, QStandardPaths::findExecutable("ffprobe"));
        // With both paths working again, the same install path ends with the installed message.
        finder(*w)->downloadFFmpeg();
        QCOMPARE(dialogs->messages(), QStringList{ffrules::kInstalled});
        QCOMPARE(dialogs->shown[0].title, QString("Warning"));
    }

    // --- "Pick FFmpeg" ------------------------------------------------------

    // clang-format off
    void pickFFmpeg_data()
    {
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("stored");
        // Columns: what is picked, the message expected, and whether the pick is stored; ffprobe
        // passes the start-up test but not the menu test, so it is refused.
        QTest::newRow("Debian FFmpeg") << "ffmpeg" << ffrules::kPickWorks << true;
        QTest::newRow("FFprobe passes only the start-up test")
            << "ffprobe" << ffrules::kPickFailed << false;
        QTest::newRow("never ends") << "never" << ffrules::kPickFailed << false;
        QTest::newRow("cannot start") << "gone" << ffrules::kPickFailed << false;
        // An empty row queues no file, so the open dialog returns nothing, as on cancel.
        QTest::newRow("cancelled") << ""
                                   << "" << false;
    }
    // clang-format on
    void pickFFmpeg()
    {
        QFETCH(QString, picked);
        QFETCH(QString, message);
        QFETCH(bool, stored);
        QString path;
        // findExecutable looks the program up on PATH by the row's name.
        if (picked == "ffmpeg" || picked == "ffprobe")
            path = QStandardPaths::findExecutable(picked);
        else if (picked == "never")
            path = tool("never", "#!/bin/sh\nexec sleep 3600\n");
        else if (picked == "gone")
            path = tools->filePath("gone");
        FindFFmpeg::setTimeLimit(1500);
        auto w = openWindow();
        // The folder of the stored path becomes the dialog's starting folder, "/opt/tools".
        w->prefs.setText(prefs::key::FFmpeg, "/opt/tools/ffmpeg");
        if (!path.isEmpty())
            dialogs->files.enqueue(path);
        // The menu action drives the pick, as a user would.
        w->ui->actionPick_FFmpeg->trigger();
        QCOMPARE(dialogs->shown[0].kind, QString("open"));
        QCOMPARE(dialogs->shown[0].title, QString("Pick FFmpeg:"));
        QCOMPARE(dialogs->shown[0].text, QString("/opt/tools"));
        QCOMPARE(dialogs->shown[0].extra, QString("FFmpeg (ffmpeg)"));
        // A refused or cancelled pick keeps the earlier path.
        QCOMPARE(w->prefs.text(prefs::key::FFmpeg), stored ? path : QString("/opt/tools/ffmpeg"));
        if (message.isEmpty()) {
            QCOMPARE(dialogs->shown.size(), 1);
            return;
        }
        QCOMPARE(dialogs->messages(), QStringList{message});
        // A pick that works is titled "happy happy joy joy"; a failure "Warning".
        QCOMPARE(dialogs->shown[1].title,
                 stored ? QString("happy happy joy joy") : QString("Warning"));
        // The swresample note is printed only when the pick works.
        QCOMPARE(lines.contains(ffrules::kSwresampleNote), stored);
    }

    void pickFFmpegOnWindowsAndMac()
    {
        auto w = openWindow();
        // Set after openWindow, so the window's own check ran with the real system name.
        platform::setSystemName("Windows");
        w->ui->actionPick_FFmpeg->trigger();
        // The Windows filter names FFmpeg with any extension.
        QCOMPARE(dialogs->shown.last().extra, QString("FFmpeg (FFmpeg.*)"));
        // No file was queued, so the dialog is cancelled and nothing follows.
        QCOMPARE(dialogs->shown.size(), 1); // cancelled: nothing else

        // macOS clears the quarantine mark first: a recording xattr.
        platform::setSystemName("Darwin");
        // The record file collects every argument the fake xattr receives.
        const QString record = tools->filePath("xattr.args");
        // The fake xattr appends each argument on its own line to the record.
        tool("xattr", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record.toUtf8() + "'\n");
        // The tool folder comes first on PATH so this xattr is found before any other; cleanup
        // restores PATH.
        qputenv("PATH", QFile::encodeName(tools->path()) + ":" + savedPath);
        // Looked up after the PATH change; the tool folder holds no ffmpeg, so the system one is
        // found.
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        dialogs->files.enqueue(ffmpeg);
        // Called directly, the same slot the menu action runs.
        w->pickFFmpeg();
        QCOMPARE(dialogs->messages(), QStringList{ffrules::kPickWorks});
        // xattr gets -dr, the attribute com.apple.quarantine and the picked path, in that order.
        QCOMPARE(QString::fromUtf8(readFile(record)),
                 QString("-dr\ncom.apple.quarantine\n%1\n").arg(ffmpeg));
    }

    // --- the two validators, one table ---------------------------------------

    // The same stand-in judged by each kind: the arguments it gets, the
    // verdict on what it writes to standard error and what is printed.
    // clang-format off
    void validatorKinds_data()
    {
        // Columns: which kind judges, what the script writes to standard error, the verdict, and
        // the lines printed.
        QTest::addColumn<bool>("menu");
        QTest::addColumn<QByteArray>("said");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<QStringList>("printed");
        // The menu kind prints only the swresample note when it passes and nothing when it fails;
        // the start-up kind prints a True or False line and a separator.
        QTest::newRow("start-up, version banner") << false << QByteArray("ffmpeg version 9.9") << true << QStringList{"True", "-------"};
        QTest::newRow("start-up, Version capitalised") << false << QByteArray("Stand-in Version 1") << true << QStringList{"False", "-------"};
        QTest::newRow("start-up, usage only") << false << QByteArray("Hyper fast Audio and Video encoder") << false << QStringList{"False", "-------"};
        QTest::newRow("menu, usage") << true << QByteArray("Hyper fast Audio and Video encoder") << true << QStringList{ffrules::kSwresampleNote};
        QTest::newRow("menu, version banner only") << true << QByteArray("ffprobe version 9.9") << false << QStringList{};
        QTest::newRow("menu, not UTF-8") << true << QByteArray("Hyper fast \377\376") << false << QStringList{};
    }
    // clang-format on
    void validatorKinds()
    {
        QFETCH(bool, menu);
        QFETCH(QByteArray, said);
        QFETCH(bool, passes);
        QFETCH(QStringList, printed);
        const QString record = tools->filePath("args");
        // The script writes its arguments in brackets to the record, the row's bytes to standard
        // error, a line to standard output, and exits 1.
        const QString path =
            tool("stand-in", "#!/bin/sh\nprintf '[%s]' \"$@\" > '" + record.toUtf8() +
                                 "'\nprintf '" + said + "\\n' >&2\necho 'on stdout'\nexit 1\n");
        const auto kind = menu ? ffcheck::Kind::Menu : ffcheck::Kind::Startup;
        // Five seconds is the time limit for the run.
        QCOMPARE(ffcheck::passes(kind, path, 5000), passes);
        QCOMPARE(lines, printed);
        // printf with a format and no arguments prints the format once with an empty field, so
        // "[]" means the start-up kind passes no arguments while the menu kind passes
        // -hide_banner.
        QCOMPARE(readFile(record), menu ? QByteArray("[-hide_banner]") : QByteArray("[]"));
    }

    // --- install on macOS ---------------------------------------------------

    // clang-format off
    void macInstall_data()
    {
        QTest::addColumn<QString>("applications");
        QTest::newRow("into /Applications/") << "writable";
        QTest::newRow("read-only /Applications/: data folder") << "readonly";
    }
    // clang-format on
    void macInstall()
    {
        QFETCH(QString, applications);
        platform::setSystemName("Darwin");
        QTemporaryDir apps;
        // A trailing slash, as tests below build paths as folder + "ffprobe".
        const QString appsFolder = apps.path() + "/";
        // The read-only row is skipped where the folder cannot be made read-only.
        if (applications == "readonly" && !makeReadOnly(apps.path()))
            QSKIP("no way to make a folder read-only here");
        FindFFmpeg::setApplicationsFolder(appsFolder);
        // xattr does not exist here; its failure is ignored.
        server->setRoute("/ffmpeg/getrelease/ffprobe/zip",
                         body(readFile(writeZipFor("ffprobe", 0104755))));
        // ffprobe's archive asks for set-user-ID (0104755), ffmpeg's for a plain 0755.
        server->setRoute("/ffmpeg/getrelease/ffmpeg/zip",
                         body(readFile(writeZipFor("ffmpeg", 0100755))));
        // Links planted by another user at the names the archives had in the
        // shared temporary folder.
        const QString victim = apps.path() + "/../victim-" + QFileInfo(apps.path()).fileName();
        // The victim sits beside the apps folder, named after it so runs at the same time do not
        // share one.
        QVERIFY(writeFileMode(victim, "not an archive"));
        // Symbolic links at the archives' names in the shared temporary folder; the install must
        // not write through them.
        for (const char *name : {"ffprobe.zip", "ffmpeg.zip"})
            QVERIFY(QFile::link(victim, QDir::temp().filePath(name)));
        auto w = openWindow();
        // Runs the whole macOS install: both downloads, extraction, the stored paths and the final
        // validation.
        finder(*w)->downloadFFmpeg();
        // Writable again before any check can return, so QTemporaryDir can remove the folder.
        makeWritable(apps.path());
        // The victim is unchanged, so neither archive was written through a link.
        QCOMPARE(readFile(victim), QByteArray("not an archive"));
        QFile::remove(victim);

        // ffprobe is fetched before ffmpeg, each exactly once.
        QCOMPARE(server->requests(),
                 (QStringList{"/ffmpeg/getrelease/ffprobe/zip", "/ffmpeg/getrelease/ffmpeg/zip"}));
        // The writable row installs into the Applications folder; the read-only row falls back to
        // the preferences tool folder.
        const QString folder = applications == "writable" ? appsFolder : toolFolder(*w) + "/";
        QCOMPARE(w->prefs.text(prefs::key::FFprobe), folder + "ffprobe");
        QCOMPARE(w->prefs.text(prefs::key::FFmpeg), folder + "ffmpeg");
        QCOMPARE(readFile(folder + "ffprobe"), toolScript("ffprobe"));
        // Runnable, and without the set-user-ID bit the archive asked for.
        QCOMPARE(modeOf(folder + "ffprobe"), 0755);
        QCOMPARE(modeOf(folder + "ffmpeg"), 0755);
        // The archives stay in the run's own temporary folder.
        const QDir temp(privatetemp::folder());
        QVERIFY(QFileInfo(temp.filePath("ffprobe.zip")).isFile());
        QVERIFY(QFileInfo(temp.filePath("ffmpeg.zip")).isFile());
        // The private folder is a direct subfolder of the system temporary folder.
        QCOMPARE(temp.filePath("ffprobe.zip"),
                 QDir::tempPath() + "/" + temp.dirName() + "/ffprobe.zip");
        // The final validation ran the installed stand-ins.
        QCOMPARE(dialogs->messages(), QStringList{ffrules::kInstalled});
        // Nothing was placed in the read-only folder.
        if (applications == "readonly")
            QVERIFY(!QFileInfo::exists(appsFolder + "ffprobe"));
    }

    // clang-format off
    void macInstallStops_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QStringList>("messages");
        // With no route set, the server answers 404 with the body "no route".
        QTest::newRow("ffprobe download fails")
            << "404" << QStringList{"Download failed: status code 404\nno route"};
        QTest::newRow("only ../ffprobe in the archive")
            << "escape" << QStringList{ffrules::kInstallManually};
        QTest::newRow("truncated archive") << "truncated" << QStringList{ffrules::kInstallManually};
    }
    // clang-format on
    void macInstallStops()
    {
        QFETCH(QString, problem);
        QFETCH(QStringList, messages);
        platform::setSystemName("Darwin");
        QTemporaryDir apps;
        // The Applications folder is an inner subfolder, made below, so only the archive decides
        // the outcome.
        FindFFmpeg::setApplicationsFolder(apps.path() + "/inner/");
        QDir().mkpath(apps.path() + "/inner");
        if (problem == "escape") {
            QTemporaryDir dir;
            // The archive holds only "../ffprobe", which extract refuses.
            QVERIFY(makeZip(dir.filePath("e.zip"), {{"../ffprobe", toolScript("x"), 0100755}}));
            server->setRoute("/ffmpeg/getrelease/ffprobe/zip",
                             body(readFile(dir.filePath("e.zip"))));
        } else if (problem == "truncated") {
            QByteArray zip = readFile(writeZipFor("ffprobe", 0100755));
            // Cutting the last 30 bytes removes the end of the archive, where its central
            // directory record lies.
            zip.truncate(zip.size() - 30);
            server->setRoute("/ffmpeg/getrelease/ffprobe/zip", body(zip));
        }
        server->setRoute("/ffmpeg/getrelease/ffmpeg/zip",
                         body(readFile(writeZipFor("ffmpeg", 0100755))));
        auto w = openWindow();
        // Kept to show a stopped install leaves the stored path alone.
        const QString before = w->prefs.text(prefs::key::FFprobe);
        finder(*w)->downloadFFmpeg();
        // The install ended before the FFmpeg download and without a final
        // validation.
        QCOMPARE(server->requests(), QStringList{"/ffmpeg/getrelease/ffprobe/zip"});
        QCOMPARE(dialogs->messages(), messages);
        QVERIFY(!lines.contains("-------"));
        QCOMPARE(w->prefs.text(prefs::key::FFprobe), before);
        // Nothing was placed in either folder.
        QVERIFY(!QFileInfo::exists(apps.path() + "/ffprobe"));
        QVERIFY(!QFileInfo::exists(apps.path() + "/inner/ffprobe"));
    }

    // --- install on Windows -------------------------------------------------

    void windowsEssentials()
    {
        platform::setSystemName("Windows");
        QTemporaryDir dir;
        const QString zip = dir.filePath("ess.zip");
        // Mode 0 everywhere, as in Windows archives; two ffmpeg.exe members, and the later one
        // under bin/extra is the one that should win.
        QVERIFY(makeZip(zip, {{"ffmpeg-6/bin/ffmpeg.exe", "old build", 0},
                              {"ffmpeg-6/bin/ffprobe.exe", toolScript("ffprobe"), 0},
                              {"ffmpeg-6/doc/readme.txt", "read me", 0},
                              {"ffmpeg-6/bin/extra/ffmpeg.exe", toolScript("ffmpeg"), 0}}));
        // Served at the essentials path under the Windows source.
        server->setRoute("/ffmpeg/builds/ffmpeg-release-essentials.zip", body(readFile(zip)));
        auto w = openWindow();
        const QString folder = toolFolder(*w);
        // The stored paths name the install place, as the defaults do there;
        // programs already installed keep their modes when replaced.
        QDir().mkpath(folder);
        QVERIFY(writeFileMode(folder + "/ffmpeg.exe", "older", 0755));
        QVERIFY(writeFileMode(folder + "/ffprobe.exe", "older", 0755));
        w->prefs.setText(prefs::key::FFmpeg, folder + "/ffmpeg.exe");
        w->prefs.setText(prefs::key::FFprobe, folder + "/ffprobe.exe");
        finder(*w)->downloadFFmpeg();
        QCOMPARE(server->requests(), QStringList{"/ffmpeg/builds/ffmpeg-release-essentials.zip"});
        // The later of the two ffmpeg.exe members won.
        QCOMPARE(readFile(folder + "/ffmpeg.exe"), toolScript("ffmpeg"));
        QCOMPARE(readFile(folder + "/ffprobe.exe"), toolScript("ffprobe"));
        // Only the two programs are placed, without folders, and the readme stays out.
        QVERIFY(!QFileInfo::exists(folder + "/readme.txt"));
        QCOMPARE(w->prefs.text(prefs::key::FFmpeg), folder + "/ffmpeg.exe");
        QCOMPARE(dialogs->messages(), QStringList{ffrules::kInstalled});
        // The archive is kept in the run's private temporary folder.
        QVERIFY(QFileInfo::exists(QDir(privatetemp::folder()).filePath("essentials.zip")));
    }

    // clang-format off
    void windowsEssentialsUnusable_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::newRow("no ffprobe.exe") << "noprobe";
        QTest::newRow("neither program") << "neither";
        QTest::newRow("corrupt archive") << "corrupt";
    }
    // clang-format on
    void windowsEssentialsUnusable()
    {
        QFETCH(QString, problem);
        platform::setSystemName("Windows");
        QTemporaryDir dir;
        const QString zip = dir.filePath("ess.zip");
        // An archive with ffmpeg.exe and no ffprobe.exe; the "neither" row then overwrites it with
        // one holding only a readme.
        QVERIFY(makeZip(zip, {{"bin/ffmpeg.exe", toolScript("ffmpeg"), 0}}));
        if (problem == "neither")
            QVERIFY(makeZip(zip, {{"bin/readme.txt", "no programs here", 0}}));
        QByteArray bytes = readFile(zip);
        // Half an archive lacks the central directory.
        if (problem == "corrupt")
            bytes = bytes.left(bytes.size() / 2);
        server->setRoute("/ffmpeg/builds/ffmpeg-release-essentials.zip", body(bytes));
        auto w = openWindow();
        finder(*w)->downloadFFmpeg();
        QCOMPARE(dialogs->messages(), QStringList{ffrules::kInstallManually});
        QVERIFY(!lines.contains("-------")); // no final validation
        // No program was placed in the tool folder.
        QVERIFY(!QFileInfo::exists(toolFolder(*w) + "/ffmpeg.exe"));
    }

    // clang-format off
    void windowsFullArchive_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("downloaded after the essentials failed") << "download";
        QTest::newRow("already in the run's folder") << "present";
        QTest::newRow("rejected by the extractor") << "corrupt";
        QTest::newRow("no extractor shipped") << "noextractor";
    }
    // clang-format on
    void windowsFullArchive()
    {
        QFETCH(QString, how);
        // 7zz builds the archive and runs behind the extractor script.
        const QString sevenZip = QStandardPaths::findExecutable("7zz");
        // The "noextractor" row runs even without 7zz, since it never extracts.
        if (sevenZip.isEmpty() && how != "noextractor")
            QSKIP("Debian's 7-Zip (package 7zip, command 7zz) is not installed");
        platform::setSystemName("Windows");

        // A real 7-Zip archive of the build's layout.
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("build/ffmpeg-6/bin"));
        QVERIFY(writeFileMode(dir.filePath("build/ffmpeg-6/bin/ffmpeg.exe"), toolScript("ffmpeg"),
                              0755));
        QVERIFY(writeFileMode(dir.filePath("build/ffmpeg-6/bin/ffprobe.exe"), toolScript("ffprobe"),
                              0755));
        QVERIFY(writeFileMode(dir.filePath("build/ffmpeg-6/readme.txt"), "read me"));
        QByteArray archive;
        if (!sevenZip.isEmpty()) {
            QProcess make;
            make.setWorkingDirectory(dir.filePath("build"));
            // a adds to the archive, -bd turns off the progress display and -y answers yes to
            // every prompt.
            make.start(sevenZip, {"a", "-bd", "-y", dir.filePath("full.7z"), "ffmpeg-6"});
            QVERIFY(make.waitForFinished(60000) && make.exitCode() == 0);
            archive = readFile(dir.filePath("full.7z"));
            QVERIFY(!archive.isEmpty());
        }
        // Bytes that the extractor refuses as an archive.
        if (how == "corrupt")
            archive = "7z\xbc\xaf\x27\x1c not really";

        // The shipped extractor: a stand-in that records its arguments and
        // hands them to Debian's 7-Zip.
        const QString record = resources->filePath("7za.args");
        // The shipped 7za.exe is a script that records its arguments one per line and then runs
        // 7zz with them.
        if (how != "noextractor") {
            QVERIFY(writeFileMode(resources->filePath("7za.exe"),
                                  "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.toUtf8() +
                                      "'\nexec '" + sevenZip.toUtf8() + "' \"$@\"\n",
                                  0755));
        }
        // The essentials archive answers 404, so the install moves on to the full archive.
        HttpsTestServer::Route gone = body("essentials are gone");
        gone.status = 404;
        gone.reason = "Not Found";
        server->setRoute("/ffmpeg/builds/ffmpeg-release-essentials.zip", gone);
        const QString full = QDir(privatetemp::folder()).filePath("full.7z");
        // In the "present" row the archive is already in the private folder and is not fetched.
        if (how == "present")
            QVERIFY(writeFileMode(full, archive));
        else
            server->setRoute("/ffmpeg/builds/ffmpeg-release-full.7z", body(archive));

        auto w = openWindow();
        const QString folder = toolFolder(*w);
        w->prefs.setText(prefs::key::FFmpeg, folder + "/ffmpeg.exe");
        w->prefs.setText(prefs::key::FFprobe, folder + "/ffprobe.exe");
        finder(*w)->downloadFFmpeg();

        // The essentials path is always asked for; the full archive only when it was not already
        // present.
        QStringList expected{"/ffmpeg/builds/ffmpeg-release-essentials.zip"};
        if (how != "present")
            expected << "/ffmpeg/builds/ffmpeg-release-full.7z";
        QCOMPARE(server->requests(), expected);
        // Extracted or not, the archive is gone afterwards.
        QVERIFY(!QFileInfo::exists(full));
        QStringList messages{"Download failed: status code 404\nessentials are gone"};
        if (how == "download" || how == "present") {
            // The recorded arguments match sevenZipArguments with the private archive path and the
            // tool folder.
            QCOMPARE(QString::fromUtf8(readFile(record)),
                     QString("e\n%1\n-o%2\n*.exe\n-r\n").arg(full, folder));
            QCOMPARE(readFile(folder + "/ffmpeg.exe"), toolScript("ffmpeg"));
            QCOMPARE(readFile(folder + "/ffprobe.exe"), toolScript("ffprobe"));
            // Without folder names, and only the programs.
            QVERIFY(!QFileInfo::exists(folder + "/readme.txt"));
            QVERIFY(!QFileInfo::exists(folder + "/ffmpeg-6"));
            // Success adds the installed message after the 404 message.
            messages << ffrules::kInstalled;
        } else {
            QVERIFY(!QFileInfo::exists(folder + "/ffmpeg.exe"));
            // The final validation ran and failed silently.
            QCOMPARE(lines.count("-------"), 0);
        }
        QCOMPARE(dialogs->messages(), messages);
    }

private:
    // A ZIP holding one program under `name`, with that mode.
    QString writeZipFor(const QString &name, quint32 mode)
    {
        // The octal mode is part of the name, e.g. "ffprobe-104755.zip", so one program with two
        // modes gives two files.
        const QString path = tools->filePath(name + "-" + QString::number(mode, 8) + ".zip");
        if (!makeZip(path, {{name, toolScript(name.toUtf8()), mode}}))
            qFatal("cannot make %s", qPrintable(path));
        return path;
    }
};

// QTEST_MAIN makes the application object and runs the slots; the moc include is needed because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestFindFF)
#include "test_findff.moc"
