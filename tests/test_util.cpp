#include "test_env.h"
#include "util/data_folder.h"
#include "util/number_text.h"
#include "util/output_bound.h"
#include "util/path_parts.h"
#include "util/platform.h"
#include "util/private_temp.h"
#include "util/shipped_folder.h"
#include "util/text_file.h"
#include "util/tool_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder's own mode and owner, a link not followed.
bool ownPrivateFolder(const QString &path, QString *why)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        *why = "missing: " + path;
        return false;
    }
    if (!S_ISDIR(st.st_mode) || (st.st_mode & 07777) != 0700 || st.st_uid != ::getuid()) {
        *why = QString("%1: mode %2, owner %3").arg(path).arg(st.st_mode, 0, 8).arg(st.st_uid);
        return false;
    }
    return true;
}

} // namespace

class TestUtil : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { platform::setSystemName(QString()); }

    // clang-format off
    void formatDouble_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole negative") << -23.0 << "-23.0";
        QTest::newRow("tenth") << 0.3 << "0.3";
        QTest::newRow("sum shows its error") << 2.3000000000000007 << "2.3000000000000007";
        QTest::newRow("small goes exponent") << 1e-05 << "1e-05";
        QTest::newRow("1e-4 stays decimal") << 0.0001 << "0.0001";
        QTest::newRow("just below 1e-4") << 0.00012 << "0.00012";
        QTest::newRow("below 1e-4 with digits") << 1.5e-05 << "1.5e-05";
        QTest::newRow("large decimal") << 1e15 << "1000000000000000.0";
        QTest::newRow("1e16 exponent") << 1e16 << "1e+16";
        QTest::newRow("huge") << 1.2345e300 << "1.2345e+300";
        QTest::newRow("zero") << 0.0 << "0.0";
        QTest::newRow("negative zero") << -0.0 << "-0.0";
        QTest::newRow("one third") << 1.0 / 3.0 << "0.3333333333333333";
        QTest::newRow("true peak") << -0.5999999999999996 << "-0.5999999999999996";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "inf";
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << "-inf";
    }
    // clang-format on
    void formatDouble()
    {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(numtext::qformat(value), expected);
        if (std::isfinite(value))
            QCOMPARE(numtext::parse(expected).value(), value);
    }

    void formatInteger()
    {
        QCOMPARE(numtext::format(42), std::string("42"));
        QCOMPARE(numtext::format(std::int64_t(-7)), std::string("-7"));
    }

    // clang-format off
    void roundHalfEven_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("places");
        QTest::addColumn<double>("expected");
        QTest::newRow("2.5 to 2") << 2.5 << 0 << 2.0;
        QTest::newRow("3.5 to 4") << 3.5 << 0 << 4.0;
        QTest::newRow("-2.5 to -2") << -2.5 << 0 << -2.0;
        QTest::newRow("0.125 ties to even") << 0.125 << 2 << 0.12;
        QTest::newRow("0.375 ties to even") << 0.375 << 2 << 0.38;
        // 2.675 is stored just below the tie, so it goes down.
        QTest::newRow("exact double below tie") << 2.675 << 2 << 2.67;
        QTest::newRow("1.15 is just above") << 1.15 << 1 << 1.1;
        QTest::newRow("drop count 29.97") << 29.97 * 0.066666 << 0 << 2.0;
        QTest::newRow("large") << 1e20 << 0 << 1e20;
    }
    // clang-format on
    void roundHalfEven()
    {
        QFETCH(double, value);
        QFETCH(int, places);
        QFETCH(double, expected);
        QCOMPARE(numtext::roundHalfEven(value, places), expected);
    }

    // clang-format off
    void floorDivMod_data()
    {
        QTest::addColumn<qint64>("a");
        QTest::addColumn<qint64>("b");
        QTest::addColumn<qint64>("div");
        QTest::addColumn<qint64>("mod");
        QTest::newRow("positive") << qint64(7) << qint64(2) << qint64(3) << qint64(1);
        QTest::newRow("negative dividend") << qint64(-7) << qint64(2) << qint64(-4) << qint64(1);
        QTest::newRow("negative divisor") << qint64(7) << qint64(-2) << qint64(-4) << qint64(-1);
        QTest::newRow("both negative") << qint64(-7) << qint64(-2) << qint64(3) << qint64(-1);
        QTest::newRow("exact") << qint64(-6) << qint64(3) << qint64(-2) << qint64(0);
        QTest::newRow("day wrap") << qint64(-1) << qint64(2160000) << qint64(-1) << qint64(2159999);
    }
    // clang-format on
    void floorDivMod()
    {
        QFETCH(qint64, a);
        QFETCH(qint64, b);
        QFETCH(qint64, div);
        QFETCH(qint64, mod);
        QCOMPARE(numtext::floorDiv(std::int64_t(a), std::int64_t(b)), std::int64_t(div));
        QCOMPARE(numtext::floorMod(std::int64_t(a), std::int64_t(b)), std::int64_t(mod));
        QCOMPARE(numtext::floorDiv(double(a), double(b)), double(div));
        QCOMPARE(numtext::floorMod(double(a), double(b)), double(mod));
    }

    void floorModFractional()
    {
        QCOMPARE(numtext::floorMod(-0.5, 3.0), 2.5);
        QCOMPARE(numtext::floorDiv(-0.5, 3.0), -1.0);
    }

    void truncate()
    {
        QCOMPARE(numtext::truncToInt(12.5).value(), std::int64_t(12));
        QCOMPARE(numtext::truncToInt(-12.5).value(), std::int64_t(-12));
        QVERIFY(!numtext::truncToInt(1e19).has_value());
        QVERIFY(!numtext::truncToInt(std::nan("")).has_value());
    }

    // clang-format off
    void parseNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::newRow("plain") << "-23" << true << -23.0;
        QTest::newRow("decimal") << "-1.0" << true << -1.0;
        QTest::newRow("spaces around") << "  0.3\n" << true << 0.3;
        QTest::newRow("plus sign") << "+5" << true << 5.0;
        QTest::newRow("exponent") << "1e-05" << true << 1e-05;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("blank") << "   " << false << 0.0;
        QTest::newRow("letters") << "abc" << false << 0.0;
        QTest::newRow("trailing junk") << "5 LU" << false << 0.0;
        QTest::newRow("comma decimal") << "0,3" << false << 0.0;
        QTest::newRow("inner space") << "1 2" << false << 0.0;
        QTest::newRow("double sign") << "+-1" << false << 0.0;
        QTest::newRow("hex") << "0x10" << false << 0.0;
    }
    // clang-format on
    void parseNumber()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        const auto parsed = numtext::parse(text);
        QCOMPARE(parsed.has_value(), ok);
        if (ok)
            QCOMPARE(parsed.value(), value);
    }

    void parseIgnoresLocale()
    {
        // The program runs under the user's locale; numbers in files and tool
        // output always use a dot.
        const char *old = setlocale(LC_NUMERIC, nullptr);
        const std::string saved = old ? old : "C";
        if (setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
            QSKIP("no German locale on this machine");
        QCOMPARE(numtext::parse(QStringLiteral("0.3")).value(), 0.3);
        QCOMPARE(numtext::qformat(0.3), QStringLiteral("0.3"));
        setlocale(LC_NUMERIC, saved.c_str());
    }

    // clang-format off
    void platformName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("mac");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::newRow("macOS") << "Darwin" << true << false << QByteArray("\n");
        QTest::newRow("Windows") << "Windows" << false << true << QByteArray("\r\n");
        QTest::newRow("Linux") << "Linux" << false << false << QByteArray("\n");
    }
    // clang-format on
    void platformName()
    {
        QFETCH(QString, name);
        QFETCH(bool, mac);
        QFETCH(bool, windows);
        QFETCH(QByteArray, lineEnd);
        platform::setSystemName(name);
        QCOMPARE(platform::systemName(), name);
        QCOMPARE(platform::isMac(), mac);
        QCOMPARE(platform::isWindows(), windows);
        QCOMPARE(platform::lineEnd(), lineEnd);
        QCOMPARE(textfile::withPlatformLineEnds("a\nb\n"),
                 QByteArray("a" + lineEnd + "b" + lineEnd));
    }

    // One row a path: the separators asked for (S slash, B slash and
    // backslash, P the platform's, on the system named), then the parts.
    // clang-format off
    void pathParts_data()
    {
        QTest::addColumn<QString>("separators");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("ext");
        QTest::newRow("plain")                   << "S" << "Linux"   << "/spots/Acme_Spot.mxf"     << "/spots"        << "Acme_Spot.mxf" << "Acme_Spot"   << ".mxf";
        QTest::newRow("several dots")            << "S" << "Linux"   << "/a/Acme.Spot.v2.mov"      << "/a"            << "Acme.Spot.v2.mov" << "Acme.Spot.v2" << ".mov";
        QTest::newRow("no extension")            << "S" << "Linux"   << "/spots/clip"              << "/spots"        << "clip"          << "clip"        << "";
        QTest::newRow("trailing dot")            << "S" << "Linux"   << "/spots/clip."             << "/spots"        << "clip."         << "clip"        << ".";
        QTest::newRow("leading dot only")        << "S" << "Linux"   << "/home/u/.hidden"          << "/home/u"       << ".hidden"       << ".hidden"     << "";
        QTest::newRow("leading dot, extension")  << "S" << "Linux"   << "/home/u/.hidden.txt"      << "/home/u"       << ".hidden.txt"   << ".hidden"     << ".txt";
        QTest::newRow("leading dots only")       << "S" << "Linux"   << "..."                      << ""              << "..."           << "..."         << "";
        QTest::newRow("dotted folder, bare file") << "S" << "Linux"  << "/a.b/clip"                << "/a.b"          << "clip"          << "clip"        << "";
        QTest::newRow("bare name")               << "S" << "Linux"   << "spot.mxf"                 << ""              << "spot.mxf"      << "spot"        << ".mxf";
        QTest::newRow("empty")                   << "S" << "Linux"   << ""                         << ""              << ""              << ""            << "";
        QTest::newRow("root")                    << "S" << "Linux"   << "/ffmpeg"                  << "/"             << "ffmpeg"        << "ffmpeg"      << "";
        QTest::newRow("folder only")             << "S" << "Linux"   << "/spots/"                  << "/spots"        << ""              << ""            << "";
        QTest::newRow("backslash as a letter")   << "S" << "Linux"   << "/a\\b.c\\clip"        << "/"             << "a\\b.c\\clip" << "a\\b"    << ".c\\clip";
        QTest::newRow("backslash separates")     << "B" << "Linux"   << "C:\\a.b\\clip"        << "C:\\a.b"     << "clip"          << "clip"        << "";
        QTest::newRow("mixed separators")        << "B" << "Linux"   << "C:/x\\sub/z.pdf"        << "C:/x\\sub"   << "z.pdf"         << "z"           << ".pdf";
        QTest::newRow("drive root")              << "B" << "Linux"   << "C:\\vlc.exe"            << "C:"            << "vlc.exe"       << "vlc"         << ".exe";
        QTest::newRow("platform: Windows")       << "P" << "Windows" << "D:\\spots.v2\\.mxf"   << "D:\\spots.v2" << ".mxf"         << ".mxf"        << "";
        QTest::newRow("platform: macOS")         << "P" << "Darwin"  << "a\\b.v2\\spot"        << ""              << "a\\b.v2\\spot" << "a\\b"   << ".v2\\spot";
    }
    // clang-format on
    void pathParts()
    {
        QFETCH(QString, separators);
        QFETCH(QString, system);
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, stem);
        QFETCH(QString, ext);
        using pathparts::Separators;
        const Separators s = separators == "S"   ? Separators::Slash
                             : separators == "B" ? Separators::SlashAndBackslash
                                                 : Separators::Platform;
        platform::setSystemName(system);
        QCOMPARE(pathparts::folder(path, s), folder);
        QCOMPARE(pathparts::fileName(path, s), name);
        QCOMPARE(pathparts::stem(name), stem);
        QCOMPARE(pathparts::extension(name), ext);
        QCOMPARE(pathparts::withoutExtension(path, s), path.left(path.size() - name.size()) + stem);
        platform::setSystemName(QString());
    }

    // clang-format off
    void dataFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("relative");
        QTest::newRow("macOS") << "Darwin"
                               << "home/Library/Application Support/Kestrune";
        QTest::newRow("Windows") << "Windows"
                                 << "local/Ombrelay/Kestrune";
        QTest::newRow("Linux") << "Linux"
                               << "data/Kestrune";
    }
    // clang-format on
    void dataFolder()
    {
        QFETCH(QString, name);
        QFETCH(QString, relative);
        testenv::TempHome home;
        platform::setSystemName(name);
        QCOMPARE(datafolder::path(), home.root() + "/" + relative);
    }

    // Where the programs find their shipped files, from their own folder:
    // beside them in a build tree, in the installed data folder under any
    // prefix. The installed layout is the build's own (its install folders).
    // clang-format off
    void shippedFolder_data()
    {
        QTest::addColumn<QStringList>("made"); // folders made under the root
        QTest::addColumn<QStringList>("files"); // files made under the root
        QTest::addColumn<QString>("program"); // the programs' folder
        QTest::addColumn<QString>("expected");
        const QString bin = KESTRUNE_INSTALL_BINDIR;
        const QString data = KESTRUNE_INSTALL_RESOURCE_DIR;
        QTest::newRow("build tree") << QStringList{"build/bin/resources"} << QStringList{}
                                    << "build/bin" << "build/bin/resources";
        QTest::newRow("installed under /usr")
            << QStringList{"usr/" + bin, "usr/" + data} << QStringList{}
            << "usr/" + bin << "usr/" + data;
        QTest::newRow("installed under another prefix")
            << QStringList{"opt/k 5/" + bin, "opt/k 5/" + data} << QStringList{}
            << "opt/k 5/" + bin << "opt/k 5/" + data;
        QTest::newRow("both: the build tree's own wins")
            << QStringList{"usr/" + bin + "/resources", "usr/" + data} << QStringList{}
            << "usr/" + bin << "usr/" + bin + "/resources";
        QTest::newRow("a file named resources is not the folder")
            << QStringList{"usr/" + bin, "usr/" + data} << QStringList{"usr/" + bin + "/resources"}
            << "usr/" + bin << "usr/" + data;
        QTest::newRow("neither: where an install puts them")
            << QStringList{"usr/" + bin} << QStringList{}
            << "usr/" + bin << "usr/" + data;
        QTest::newRow("programs' folder with a trailing slash")
            << QStringList{"usr/" + bin, "usr/" + data} << QStringList{}
            << "usr/" + bin + "/" << "usr/" + data;
    }
    // clang-format on
    void shippedFolder()
    {
        QFETCH(QStringList, made);
        QFETCH(QStringList, files);
        QFETCH(QString, program);
        QFETCH(QString, expected);
        QTemporaryDir root;
        for (const QString &folder : made)
            QVERIFY(QDir(root.path()).mkpath(folder));
        for (const QString &file : files)
            testenv::writeFile(root.filePath(file), "not a folder");
        QCOMPARE(shippedfolder::find(root.filePath(program)), root.filePath(expected));
    }

    void atomicWriteReplacesWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("a.txt");
        QVERIFY(textfile::writeText(path, "one\ntwo\n"));
        QCOMPARE(textfile::readAll(path).value(), QByteArray("one\ntwo\n"));
        QVERIFY(textfile::writeText(path, "three"));
        QCOMPARE(textfile::readAll(path).value(), QByteArray("three"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"a.txt"});
    }

    void atomicWriteFailureKeepsOld()
    {
        QTemporaryDir dir;
        QString error;
        QVERIFY(!textfile::writeAtomic(dir.filePath("missing/a.txt"), "x", &error));
        QVERIFY(!error.isEmpty());
        // A directory in the way cannot be replaced.
        QDir(dir.path()).mkdir("taken");
        QVERIFY(!textfile::writeAtomic(dir.filePath("taken"), "x", &error));
        QVERIFY(QFileInfo(dir.filePath("taken")).isDir());
    }

    // A link at the target's name: outputs replace it and leave its target
    // alone; settings files are written where the link points.
    // clang-format off
    void atomicWriteAndLinks_data()
    {
        QTest::addColumn<bool>("follow");
        QTest::newRow("output replaces a planted link") << false;
        QTest::newRow("settings follow the user's link") << true;
    }
    // clang-format on
    void atomicWriteAndLinks()
    {
        QFETCH(bool, follow);
        QTemporaryDir dir;
        const QString victim = dir.filePath("victim.txt");
        const QString path = dir.filePath("out.xml");
        QVERIFY(textfile::writeAtomic(victim, "precious\n"));
        QVERIFY(QFile::link(victim, path));
        QString error;
        QVERIFY2(textfile::writeAtomic(path, "new\n", &error,
                                       follow ? textfile::AtomicWriter::Links::Follow
                                              : textfile::AtomicWriter::Links::Replace),
                 qPrintable(error));
        QCOMPARE(QFileInfo(path).isSymLink(), follow);
        QCOMPARE(textfile::readAll(path).value(), QByteArray("new\n"));
        QCOMPARE(textfile::readAll(victim).value(),
                 follow ? QByteArray("new\n") : QByteArray("precious\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
    }

    // The replacing write keeps an existing file's mode and gives a new file
    // the mode any new file gets, not its private temporary file's 0600.
    void atomicWriteModes()
    {
        QTemporaryDir dir;
        const mode_t was = ::umask(022);
        const QString made = dir.filePath("new.xml");
        QVERIFY(textfile::writeAtomic(made, "x"));
        const QString kept = dir.filePath("kept.xml");
        QVERIFY(textfile::writeAtomic(kept, "x"));
        QVERIFY(::chmod(QFile::encodeName(kept).constData(), 0640) == 0);
        QVERIFY(textfile::writeAtomic(kept, "y"));
        ::umask(was);
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(made).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), 0644);
        QVERIFY(::stat(QFile::encodeName(kept).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), 0640);
    }

    // clang-format off
    void atomicWriteOnFullDisk_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<int>("size");
        QTest::newRow("fits a write buffer") << qint64(1024) << 3000;
        QTest::newRow("larger than a buffer") << qint64(4096) << 200000;
        QTest::newRow("one byte too many") << qint64(4096) << 4097;
    }
    // clang-format on
    void atomicWriteOnFullDisk()
    {
        QFETCH(qint64, limit);
        QFETCH(int, size);
        QTemporaryDir dir;
        const QString path = dir.filePath("a.txt");
        const QByteArray old("the user's settings\n");
        QVERIFY(textfile::writeAtomic(path, old));
        QString error;
        bool written = true;
        {
            testenv::FileSizeLimit full(limit);
            written = textfile::writeAtomic(path, QByteArray(size, 'x'), &error);
        }
        QVERIFY(!written);
        // The system's own reason, also for a write that stopped part way.
        QCOMPARE(error, QString::fromLocal8Bit(std::strerror(EFBIG)));
        QCOMPARE(textfile::readAll(path).value(), old);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.txt"});
        // Within the limit the same write goes through.
        {
            testenv::FileSizeLimit roomy(qint64(size) + 1);
            QVERIFY(textfile::writeAtomic(path, QByteArray(size, 'y'), &error));
        }
        QCOMPARE(textfile::readAll(path).value(), QByteArray(size, 'y'));
    }

    // A tool's words reach a message clean: no control character, no byte
    // that is not text, and no more than a line's worth.
    // clang-format off
    void toolTextIsCleaned_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("plain") << "Invalid data found when processing input" << 300 << "Invalid data found when processing input";
        QTest::newRow("NUL and escapes") << QString::fromUtf8("boom\0\x1b[31mred\x07", 14) << 300 << "boom??[31mred?";
        QTest::newRow("C1 codes and DEL") << QString("a") + QChar(0x85) + QChar(0x9b) + QChar(0x7f) + "b" << 300 << "a???b";
        QTest::newRow("tabs and line ends are spaces") << "  a\tb\r\nc  " << 300 << "a b  c";
        QTest::newRow("a lone surrogate") << QString("x") + QChar(0xd800) + "y" << 300 << "x?y";
        QTest::newRow("a pair is text") << QString::fromUtf8("\xf0\x9f\x8e\xac ok") << 300 << QString::fromUtf8("\xf0\x9f\x8e\xac ok");
        QTest::newRow("cut with dots") << QString(1000, 'x') << 10 << "xxxxxxxxxx...";
        QTest::newRow("never cut inside a pair") << QString("abcd") + QString::fromUtf8("\xf0\x9f\x8e\xac") + "ef" << 5 << "abcd...";
    }
    // clang-format on
    void toolTextIsCleaned()
    {
        QFETCH(QString, text);
        QFETCH(int, max);
        QFETCH(QString, cleaned);
        QCOMPARE(tooltext::clean(text, max), cleaned);
    }

    // How a program ended, in words: a signal is named, never taken for an
    // exit code; a system error is the system's text.
    // clang-format off
    void endingsInWords_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("text");
        QTest::newRow("exit code") << 1 << 0 << "FFmpeg ended with exit code 1";
        QTest::newRow("killed") << 9 << 9 << "FFmpeg ended by signal 9 (killed)";
        QTest::newRow("segmentation fault") << 11 << 11 << "FFmpeg ended by signal 11 (segmentation fault)";
        QTest::newRow("terminated") << 15 << 15 << "FFmpeg ended by signal 15 (terminated)";
    }
    // clang-format on
    void endingsInWords()
    {
        QFETCH(int, exitCode);
        QFETCH(int, signal);
        QFETCH(QString, text);
        QCOMPARE(tooltext::ended("FFmpeg", exitCode, signal), text);
        QCOMPARE(tooltext::systemError(ENOSPC), QString::fromLocal8Bit(std::strerror(ENOSPC)));
        QCOMPARE(tooltext::signalName(0), QString("unknown signal"));
    }

    // What a clip of a known length can hold, and what one of unknown
    // length can: past either, every take is refused with the first reason.
    void outputBound()
    {
        OutputBound bound(5, 10);
        QCOMPARE(bound.limitSeconds(), 15.5);
        QVERIFY(bound.takeTime(15.5));
        QVERIFY(bound.takeCount(255, 10, "blocks"));
        QVERIFY(!bound.takeTime(92 * 3600));
        QCOMPARE(*bound.refused(),
                 QString("FFmpeg's output went on past the clip's end (331200 s of a 5 s clip): "
                         "its figures are not the clip's; check the FFmpeg set in the "
                         "preferences"));
        QVERIFY(!bound.takeTime(1));
        QVERIFY(!bound.takeLine());

        OutputBound lines(5, 10);
        for (int i = 0; i < 155 + 100 + 10000; ++i)
            QVERIFY(lines.takeLine());
        QVERIFY(!lines.takeLine());
        QVERIFY(lines.refused()->contains("past what a 5 s clip can give (more than 10255 lines)"));

        OutputBound unknown(-1, 10);
        QCOMPARE(unknown.limitSeconds(), OutputBound::kUnknownLengthSeconds);
        QVERIFY(!unknown.takeCount(unknown.mostItems(10) + 1, 10, "blocks"));
        QVERIFY(unknown.refused()->contains("a clip of unknown length"));
    }

    // clang-format off
    void readOnlyRegularFilesOfSaneSize_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("readable");
        QTest::newRow("FIFO with no writer") << "fifo" << false;
        QTest::newRow("endless device") << "urandom" << false;
        QTest::newRow("folder") << "folder" << false;
        QTest::newRow("one byte over the limit") << "over" << false;
        QTest::newRow("exactly the limit") << "limit" << true;
        QTest::newRow("link to a regular file") << "link" << true;
        QTest::newRow("link to a FIFO") << "fifolink" << false;
    }
    // clang-format on
    void readOnlyRegularFilesOfSaneSize()
    {
        QFETCH(QString, kind);
        QFETCH(bool, readable);
        QTemporaryDir dir;
        const QString fifo = dir.filePath("fifo");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString regular = dir.filePath("regular");
        const QByteArray full(int(textfile::kReadLimit), 'x');
        QVERIFY(textfile::writeAtomic(regular, full));
        QString path;
        if (kind == "fifo")
            path = fifo;
        else if (kind == "urandom")
            path = "/dev/urandom";
        else if (kind == "folder")
            path = dir.path();
        else if (kind == "over")
            QVERIFY(textfile::writeAtomic(path = dir.filePath("big"), full + "y"));
        else if (kind == "limit")
            path = regular;
        else if (kind == "link")
            QVERIFY(QFile::link(regular, path = dir.filePath("link")));
        else if (kind == "fifolink")
            QVERIFY(QFile::link(fifo, path = dir.filePath("link")));
        QString error;
        const auto bytes = textfile::readAll(path, &error);
        QCOMPARE(bytes.has_value(), readable);
        if (readable) {
            QCOMPARE(*bytes, full);
        } else {
            QVERIFY(!error.isEmpty());
            if (kind == "over")
                QVERIFY2(error.contains("larger than 1024 KB"), qPrintable(error));
            else
                QCOMPARE(error, QString("it is not a regular file"));
        }
        // A smaller limit given by the caller.
        if (kind == "limit")
            QVERIFY(!textfile::readAll(path, &error, 1000).has_value());
    }

    void readMissingOrDirectory()
    {
        QTemporaryDir dir;
        QString error;
        QVERIFY(!textfile::readAll(dir.filePath("none"), &error).has_value());
        QVERIFY(!error.isEmpty());
        QVERIFY(!textfile::readAll(dir.path()).has_value());
    }

    // --- the private temporary folder ---------------------------------------

    void privateFolderIsOursAlone()
    {
        testenv::TempHome home;
        PrivateTempFolder first;
        PrivateTempFolder second;
        QVERIFY2(first.isValid(), qPrintable(first.errorString()));
        QVERIFY2(second.isValid(), qPrintable(second.errorString()));
        QString why;
        QVERIFY2(ownPrivateFolder(first.path(), &why), qPrintable(why));
        QVERIFY2(ownPrivateFolder(second.path(), &why), qPrintable(why));
        // In the system's temporary folder, under names no one can foresee.
        QCOMPARE(QFileInfo(first.path()).absolutePath(), QDir::tempPath());
        QVERIFY(QFileInfo(first.path()).fileName().startsWith("kestrune-"));
        QVERIFY(first.path() != second.path());
        // Everything in it goes with it.
        testenv::writeFile(first.path() + "/clip.wav", "RIFF");
        QVERIFY(QDir().mkpath(first.path() + "/arguments/1"));
        const QString gone = first.path();
        first.remove();
        QVERIFY(!QFileInfo::exists(gone));
        {
            PrivateTempFolder scoped;
            testenv::writeFile(scoped.path() + "/_tcsubs.srt", "1");
            why = scoped.path();
        }
        QVERIFY(!QFileInfo::exists(why));
    }

    void runFolderIsMadeOnceAndAgainWhenGone()
    {
        testenv::TempHome home;
        QString error;
        const QString folder = privatetemp::folder(&error);
        QVERIFY2(!folder.isEmpty(), qPrintable(error));
        QCOMPARE(privatetemp::folder(), folder);
        QString why;
        QVERIFY2(ownPrivateFolder(folder, &why), qPrintable(why));
        // A cleaner of the temporary folder took it: a new one, just as private.
        QVERIFY(QDir(folder).removeRecursively());
        const QString again = privatetemp::folder();
        QVERIFY(!again.isEmpty() && again != folder);
        QVERIFY2(ownPrivateFolder(again, &why), qPrintable(why));
        testenv::writeFile(again + "/spot.wav", "RIFF");
        privatetemp::cleanup();
        QVERIFY(!QFileInfo::exists(again));
        QVERIFY(
            QDir(QDir::tempPath()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }

    void unusableTemporaryFolderIsSaid()
    {
        testenv::TempHome home;
        // TMPDIR names a file: not even root makes a folder in it.
        const QString notAFolder = home.root() + "/plain-file";
        testenv::writeFile(notAFolder, "x");
        const QByteArray saved = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(notAFolder));
        QString error;
        const QString folder = privatetemp::folder(&error);
        qputenv("TMPDIR", saved);
        QVERIFY(folder.isEmpty());
        QVERIFY2(error.contains("cannot make its temporary folder in " + notAFolder),
                 qPrintable(error));
        QVERIFY2(error.contains("TMPDIR"), qPrintable(error));
        privatetemp::cleanup();
    }

    // A name that is not UTF-8 opens through a link made on its bytes; a
    // name that survives decoding is left as it is.
    void namesThatAreNotUtf8OpenThroughALink()
    {
        testenv::TempHome home;
        const QByteArray raw = QFile::encodeName(home.root()) + "/Acme_\xff_spot.mxf";
        const std::unique_ptr<const char, void (*)(const char *)> removeRaw(
            raw.constData(), [](const char *name) { std::remove(name); });
        FILE *f = std::fopen(raw.constData(), "wb");
        QVERIFY(f);
        QCOMPARE(std::fwrite("clip bytes", 1, 10, f), size_t(10));
        QCOMPARE(std::fclose(f), 0);
        // Decoded, the name is another one, which does not open.
        QVERIFY(!QFile::exists(QFile::decodeName(raw)));

        QString problem;
        const QString opened = privatetemp::openableName(raw, &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(opened.startsWith(privatetemp::folder() + "/"));
        QCOMPARE(QFileInfo(opened).fileName(), QString("Acme___spot.mxf"));
        QFile file(opened);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("clip bytes"));
        char target[4096] = {};
        const ssize_t n =
            ::readlink(QFile::encodeName(opened).constData(), target, sizeof target - 1);
        QCOMPARE(QByteArray(target, int(qMax<ssize_t>(n, 0))), raw);
        QCOMPARE(privatetemp::shownName(opened), QFile::decodeName(raw));

        // Plain names, and names of nothing, are not touched.
        const QString plain = home.root() + "/plain.mxf";
        testenv::writeFile(plain, "x");
        QCOMPARE(privatetemp::openableName(QFile::encodeName(plain)), plain);
        QCOMPARE(privatetemp::shownName(plain), plain);
        const QByteArray missing = QFile::encodeName(home.root()) + "/gone_\xfe.mxf";
        QCOMPARE(privatetemp::openableName(missing), QFile::decodeName(missing));
        privatetemp::cleanup();
        QVERIFY(!QFileInfo::exists(opened) && !QFileInfo(opened).isSymLink());
        // The link went, the user's file stays.
        QCOMPARE(::access(raw.constData(), F_OK), 0);
        QVERIFY(QFile::exists(plain));
    }
};

QTEST_APPLESS_MAIN(TestUtil)
#include "test_util.moc"
