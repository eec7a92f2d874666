/*
 * Exercises the preferences store end to end with Qt Test. Each case gets a fresh temporary home
 * from init(), then builds a Prefs through start(), which points it at a temporary folder of
 * shipped font and overlay files and loads it. Checks then cover the console lines captured for
 * that load, the bytes of preferences.json and the preset files on disk, and the values held in
 * memory. The cases cover a first start, reloads that must leave the file untouched, rebuilds of
 * older or version-less files, set-aside copies of unreadable files, defaults for missing or
 * wrongly typed keys, and preset choice among user and built-in presets. They also cover platform
 * defaults and the file form's number and nesting rules. Console capture is set once for the whole
 * run, and start() clears it, so assertions on lines see only the latest load.
 */
#include "loudness/ebu_parser.h"
#include "prefs/builtin_presets.h"
#include "prefs/prefs.h"
#include "test_env.h"
#include "util/console.h"
#include "util/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtTest>

#include <sys/stat.h>

using testenv::readFile;
using testenv::writeFile;

namespace {

// Replace every occurrence of `from` in the JSON file by `to`.
void editFile(const QString &path, const QByteArray &from, const QByteArray &to)
{
    // If the anchor text has drifted, QVERIFY2 records a failure with that text as the message and
    // returns from this helper only, so the calling test keeps running on an unedited file.
    QByteArray bytes = readFile(path);
    QVERIFY2(bytes.contains(from), from.constData());
    // QByteArray::replace edits bytes in place and replaces every match, so an anchor that occurs
    // twice is changed in both places.
    writeFile(path, bytes.replace(from, to));
}

// Collects member names in iteration order. Tests read last() to see which key was appended last,
// which relies on the Json type keeping insertion order; firstStart's byte-exact, non-alphabetical
// layout depends on that too.
QStringList keysOf(const Json &object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    return keys;
}

// A value nested `levels` deep in arrays, or objects, inside a preferences
// or preset object.
QByteArray nested(int levels, bool objects = false)
{
    // Arrays: `levels` opening brackets, then as many closing ones. For example, nested(3) is
    // [[[]]].
    if (!objects)
        return QByteArray(levels, '[') + QByteArray(levels, ']');
    // Objects: levels-1 copies of {"a": , an innermost {}, then levels-1 closing braces. For
    // example, nested(3, true) is {"a": {"a": {}}}, three objects deep, and nested(1, true) is
    // just {}.
    return QByteArray("{\"a\": ").repeated(levels - 1) + "{}" + QByteArray(levels - 1, '}');
}

} // namespace

// Qt Test runs initTestCase once, then init, each private slot (once per row for a slot with a
// _data twin) and cleanup, and finally cleanupTestCase.
class TestPrefs : public QObject
{
    Q_OBJECT

    std::unique_ptr<testenv::TempHome> home;
    // Handed to every Prefs as its shipped folder. It holds the font and overlay that a start
    // copies into the presets folder, and it lives for the whole run.
    QTemporaryDir shipped;
    // Receives every console line while capture is on. start() and some tests clear it before a
    // load.
    QStringList lines;

    // Both paths hang off the current temporary home, so they are only valid between init and
    // cleanup and differ from test to test.
    QString prefsFile() const { return home->dataFolder() + "/preferences.json"; }
    QString presets() const { return home->dataFolder() + "/presets"; }

    // One start of the program's preferences, with the printed lines.
    std::unique_ptr<Prefs> start()
    {
        // Clearing first means lines afterwards holds only what this one load printed.
        lines.clear();
        auto prefs = std::make_unique<Prefs>();
        // The shipped folder must be set before loadprefs, since loading is where the font and
        // overlay are copied from it.
        prefs->setShippedFolder(shipped.path());
        prefs->loadprefs();
        return prefs;
    }

private slots:
    // Fills the shipped folder once for the whole run.
    void initTestCase()
    {
        // Known, distinct bytes let tests tell a fresh copy from a stale one by content.
        writeFile(shipped.filePath("courbd.ttf"), "font bytes");
        writeFile(shipped.filePath("EBUr095.png"), "overlay bytes");
        // cleanupTestCase hands nullptr back, so nothing writes into this list after the test
        // object is gone.
        console::setCapture(&lines);
    }
    void cleanupTestCase() { console::setCapture(nullptr); }
    // A new temporary home per test makes the first start() inside any test a true first start,
    // unless that test wrote a file earlier.
    void init() { home = std::make_unique<testenv::TempHome>(); }
    void cleanup()
    {
        // Dropping the home removes its folders. Setting an empty system name undoes the override
        // from platformDefaults, so later tests run under this machine's name.
        home.reset();
        platform::setSystemName(QString());
    }

    void firstStart()
    {
        // With nothing on disk, a start copies the shipped files, writes a full preferences file
        // and the default preset, and prints three lines in that order.
        auto prefs = start();
        QCOMPARE(lines, (QStringList{"succes", "refresh", "SAVING"}));
        QCOMPARE(readFile(presets() + "/courbd.ttf"), QByteArray("font bytes"));
        QCOMPARE(readFile(presets() + "/EBUr095.png"), QByteArray("overlay bytes"));

        // Expected tool paths are whatever the search path finds on this machine, not fixed
        // strings.
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        const QString ffprobe = QStandardPaths::findExecutable("ffprobe");
        QVERIFY2(!ffmpeg.isEmpty(), "the tests need FFmpeg on the search path");
        // With no vlc executable installed, the default written is a fixed path.
        QString vlc = QStandardPaths::findExecutable("vlc");
        if (vlc.isEmpty())
            vlc = "/usr/bin/vlc";
        // The whole file is compared byte for byte: four-space indent, members in this fixed
        // order, no line end after the closing brace. ForceTranscode, Mp4 and Deinterlace are 0 or
        // 1, while the other switches are true or false. patchlist has 2 true entries plus 14 + 1
        // false, 17 in all. preset is still blank and there is no prefpath member.
        const QByteArray expected =
            "{\n"
            "    \"version\": \"5.0.0\",\n"
            "    \"presetpath\": \"" +
            presets().toUtf8() +
            "\",\n"
            "    \"FFmpeg\": \"" +
            ffmpeg.toUtf8() +
            "\",\n"
            "    \"FFprobe\": \"" +
            ffprobe.toUtf8() +
            "\",\n"
            "    \"mainPos\": [\n        100,\n        100\n    ],\n"
            "    \"clip\": {\n"
            "        \"PRODUCT\": \"Mars\",\n"
            "        \"TITLE\": \"Mars Delight\",\n"
            "        \"VERSION\": \"1\",\n"
            "        \"DATE\": \"01-01-2000\",\n"
            "        \"TC_IN\": \"00:00:00:00\",\n"
            "        \"TC_OUT\": \"00:00:19:24\",\n"
            "        \"LENGTH\": \"20\",\n"
            "        \"ASPECT_RATIO\": \"16F16\",\n"
            "        \"ADVERTISER\": \"Acme\",\n"
            "        \"AGENCY\": \"Acme\",\n"
            "        \"PRODUCTION_COMPANY\": \"Ombrelay\",\n"
            "        \"PROJECT\": \"Optional, your internal project name\",\n"
            "        \"EMAIL_CONFIRMATION\": \"delivery@example.com;traffic@example.com\",\n"
            "        \"ADDITIONAL_FILE_001\": \"\",\n"
            "        \"ADDITIONAL_FILE_002\": \"\",\n"
            "        \"ADDITIONAL_FILE_003\": \"\",\n"
            "        \"ADDITIONAL_FILE_004\": \"\",\n"
            "        \"ADDITIONAL_FILE_005\": \"\",\n"
            "        \"COMMENTS\": \"Your comments here\",\n"
            "        \"HD\": true,\n"
            "        \"MULTI_CHANNEL_AUDIO\": false,\n"
            "        \"LOW_LOUDNESS_LEVEL\": false,\n"
            "        \"VIDEO\": \"\"\n"
            "    },\n"
            "    \"colorsystem\": \"25\",\n"
            "    \"lastloc\": \"\",\n"
            "    \"lastinputloc\": \"\",\n"
            "    \"email\": \"delivery@example.com;traffic@example.com\",\n"
            "    \"ForceTranscode\": 0,\n"
            "    \"Mp4\": 1,\n"
            "    \"Deinterlace\": 0,\n"
            "    \"OpenOutputFolder\": true,\n"
            "    \"patchlist\": [\n        true,\n        true,\n" +
            QByteArray("        false,\n").repeated(14) +
            "        false\n    ],\n"
            "    \"Vlc\": \"" +
            vlc.toUtf8() +
            "\",\n"
            "    \"presetlist\": [],\n"
            "    \"preset\": \"\",\n"
            "    \"presetDict\": {},\n"
            "    \"fullscreen\": true,\n"
            "    \"showTC\": true,\n"
            "    \"showSafeArea\": false,\n"
            "    \"Hide_non_fatal_errors\": false,\n"
            "    \"Always_show_wrong_volume\": false,\n"
            "    \"LimitPeaks\": true\n"
            "}";
        // prefpath is absent here, yet it is the last key in memory (see below) and appears in a
        // file written by saveprefs (see secondStartLoadsUnchanged).
        QCOMPARE(readFile(prefsFile()), expected);

        // The default preset stores its figures as text and warnMono as a boolean. It has no
        // source member, unlike the built-in presets.
        QCOMPARE(readFile(presets() + "/Netherlands.json"),
                 QByteArray("{\n"
                            "    \"DB\": \"-23\",\n"
                            "    \"M\": \"\",\n"
                            "    \"S\": \"5\",\n"
                            "    \"LRA\": \"\",\n"
                            "    \"TP\": \"-1.0\",\n"
                            "    \"DIFF\": \"0.3\",\n"
                            "    \"SilenceThreshold\": \"-40\",\n"
                            "    \"warnMono\": false\n"
                            "}"));
        // With no preset stored, the only listed preset becomes current and its dictionary equals
        // the default preset.
        QCOMPARE(prefs->text(prefs::key::Preset), QString("Netherlands"));
        QCOMPARE(prefs->get(prefs::key::PresetList), Json::array({"Netherlands"}));
        QCOMPARE(prefs->get(prefs::key::PresetDict), Prefs::defaultPreset());
        // PrefPath reports the data folder and is added after the loaded members, which is why it
        // is last in values.
        QCOMPARE(prefs->text(prefs::key::PrefPath), home->dataFolder());
        QCOMPARE(keysOf(prefs->values).last(), QString("prefpath"));
    }

    void secondStartLoadsUnchanged()
    {
        // Saving once makes the file hold exactly what a save writes, so a second start that
        // matched would have nothing to change.
        start()->saveprefs(); // as the window does at close
        const QByteArray first = readFile(prefsFile());
        // The modification time shows whether the second start rewrote the file, even with
        // identical bytes.
        const QDateTime written = QFileInfo(prefsFile()).lastModified();
        auto prefs = start();
        // A clean second start prints only that it found the stored preset: no refresh and no
        // SAVING.
        QCOMPARE(lines, QStringList{"Found preset"});
        QCOMPARE(readFile(prefsFile()), first);
        QCOMPARE(QFileInfo(prefsFile()).lastModified(), written);
        QCOMPARE(prefs->text(prefs::key::Preset), QString("Netherlands"));
        // The saved form ends with prefpath and names the preset chosen in memory, which was blank
        // in the first-start file.
        const Json saved = Json::parse(first.toStdString());
        QCOMPARE(keysOf(saved).last(), QString("prefpath"));
        QCOMPARE(saved["preset"], Json("Netherlands"));
    }

    // A lower version number triggers a rebuild. Defaults replace ordinary values, while tool
    // paths that still exist and members the defaults do not define are carried over and written
    // at once.
    void olderVersionRebuilds()
    {
        start();
        QTemporaryDir tools;
        // The tool files must exist: rebuildResetsToolsWhenOneIsGone shows the stored paths are
        // dropped when one is missing. The spaces in the names check that paths are kept verbatim.
        writeFile(tools.filePath("my ffmpeg"), "x");
        writeFile(tools.filePath("my ffprobe"), "x");
        Json stored = Json::parse(readFile(prefsFile()).toStdString());
        stored["version"] = "4.2.0";
        stored["FFmpeg"] = tools.filePath("my ffmpeg").toStdString();
        stored["FFprobe"] = tools.filePath("my ffprobe").toStdString();
        stored["clip"]["PRODUCT"] = "Chocolate";
        stored["preset"] = "Netherlands";
        stored["exportTxt"] = true;
        stored["lastloc"] = "/somewhere";
        writeFile(prefsFile(), QByteArray::fromStdString(stored.dump(4)));
        // A second preset file, so the list after the rebuild holds more than one name and "first
        // listed" means something.
        writeFile(presets() + "/Belgium.json", "{\"DB\": \"-24\"}");

        auto prefs = start();
        QVERIFY(lines.contains("refresh"));
        QVERIFY(lines.contains("SAVING"));
        QCOMPARE(prefs->text(prefs::key::Version), QString("5.0.0"));
        QCOMPARE(prefs->text(prefs::key::FFmpeg), tools.filePath("my ffmpeg"));
        QCOMPARE(prefs->text(prefs::key::FFprobe), tools.filePath("my ffprobe"));
        // clip and lastloc return to their defaults, showing the rebuild does not keep ordinary
        // stored values.
        QCOMPARE(prefs->clip()["PRODUCT"], Json("Mars"));
        QCOMPARE(prefs->text(prefs::key::LastLoc), QString());
        QCOMPARE(prefs->get(prefs::key::ExportTxt), Json(true));
        // The rebuilt set went to disk at once, keeping the user's extra member.
        const Json saved = Json::parse(readFile(prefsFile()).toStdString());
        QCOMPARE(saved["version"], Json("5.0.0"));
        QCOMPARE(saved["exportTxt"], Json(true));
        QCOMPARE(saved["FFmpeg"], Json(tools.filePath("my ffmpeg").toStdString()));
        // preset was reset, so the first listed preset is current.
        const QString first = prefs->get(prefs::key::PresetList)[0].get<std::string>().c_str();
        QCOMPARE(prefs->text(prefs::key::Preset), first);
        // The stored preset name was discarded by the rebuild, so nothing is reported as found.
        QVERIFY(!lines.contains("Found preset"));
    }

    // When either stored tool path is missing, both fall back to the search path, including the
    // one whose file exists.
    void rebuildResetsToolsWhenOneIsGone()
    {
        start();
        QTemporaryDir tools;
        writeFile(tools.filePath("ffmpeg"), "x");
        // The version is downgraded as text first, then the JSON edit below keeps that change
        // because it re-reads the file.
        editFile(prefsFile(), "\"version\": \"5.0.0\"", "\"version\": \"4.0\"");
        Json stored = Json::parse(readFile(prefsFile()).toStdString());
        stored["FFmpeg"] = tools.filePath("ffmpeg").toStdString();
        stored["FFprobe"] = tools.filePath("gone").toStdString();
        writeFile(prefsFile(), QByteArray::fromStdString(stored.dump(4)));
        auto prefs = start();
        QCOMPARE(prefs->text(prefs::key::FFmpeg), QStandardPaths::findExecutable("ffmpeg"));
        QCOMPARE(prefs->text(prefs::key::FFprobe), QStandardPaths::findExecutable("ffprobe"));
    }

    void olderVersionWithPresetpathNotTextUsesTheDefault()
    {
        start();
        editFile(prefsFile(), "\"version\": \"5.0.0\"", "\"version\": \"4.0\"");
        editFile(prefsFile(), "\"presetpath\": \"" + presets().toUtf8() + "\"",
                 "\"presetpath\": 7");
        // Read as text, the number is "", which is the working folder.
        QTemporaryDir working;
        // The working folder is switched to an empty temporary one. Anything written relative to
        // an empty presets path would land there, and the last check requires it to stay empty.
        const QString was = QDir::currentPath();
        QVERIFY(QDir::setCurrent(working.path()));
        auto prefs = start();
        // Restored before any comparison, so a failing check cannot leave the process in a folder
        // that is about to be deleted.
        QVERIFY(QDir::setCurrent(was));
        // The default presets folder is used and the default preset is read from it.
        QCOMPARE(prefs->getPresetPath(), presets());
        QCOMPARE(prefs->get(prefs::key::PresetDict)["DB"], Json("-23"));
        QVERIFY(QDir(working.path()).isEmpty());
    }

    // A file-size cap makes the save fail part way. The old file must survive byte for byte, with
    // no partial or temporary file left beside it.
    void saveOnAFullDiskKeepsTheOldFile()
    {
        auto prefs = start();
        const QByteArray before = readFile(prefsFile());
        prefs->clip()["TITLE"] = "Changed";
        QString error;
        bool saved = true;
        {
            // Scoped so the cap is lifted before the file is read back below.
            testenv::FileSizeLimit full(512);
            saved = prefs->saveprefs(&error);
        }
        QVERIFY(!saved);
        // The message begins with the file path and a colon, followed by the reason.
        QVERIFY2(error.startsWith("could not save " + prefsFile() + ": "), qPrintable(error));
        QCOMPARE(readFile(prefsFile()), before);
        // Hidden files are listed too, so any leftover file of either kind next to
        // preferences.json fails this.
        QCOMPARE(QDir(home->dataFolder()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"preferences.json"});
    }

    // clang-format off
    void unreadableFileIsKept_data()
    {
        // Each row is content that cannot serve as a preferences object: empty, cut off, binary, a
        // top-level array, a trailing comma, a bad UTF-8 sequence, or nesting far past the bound
        // checked in nestingBound.
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated") << QByteArray("{\n    \"version\": \"5.0.0\",\n    \"presetp");
        // The length 9 is given explicitly because the literal starts with a zero byte, which
        // would otherwise end it at once.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe\x01PNG\x89", 9);
        QTest::newRow("array") << QByteArray("[1, 2, 3]");
        QTest::newRow("syntax error") << QByteArray("{\"version\": \"5.0.0\",}");
        QTest::newRow("invalid utf-8") << QByteArray("{\"version\": \"5.0\xc3\"}");
        // Both deep rows exceed the 64-level bound thousands of times over, so reading must stop
        // at the bound rather than walk the whole depth.
        QTest::newRow("arrays 100000 deep") << "{\"version\": \"5.0.0\", \"clip\": " + nested(100000) + "}";
        QTest::newRow("objects 60000 deep") << "{\"version\": \"5.0.0\", \"clip\": " + nested(60000, true) + "}";
    }
    // clang-format on
    void unreadableFileIsKept()
    {
        // Whatever the bytes, the start moves them unchanged to preferences.json.broken, rebuilds
        // from defaults and writes a fresh file in place.
        QFETCH(QByteArray, content);
        writeFile(prefsFile(), content);
        auto prefs = start();
        QVERIFY(lines.contains("refresh"));
        QCOMPARE(readFile(prefsFile() + ".broken"), content);
        QCOMPARE(prefs->text(prefs::key::Version), QString("5.0.0"));
        QCOMPARE(prefs->clip(), Prefs::clipTemplate());
        QCOMPARE(Json::parse(readFile(prefsFile()).toStdString())["version"], Json("5.0.0"));
    }

    // The reader takes nesting up to its bound and refuses the level past
    // it with a reason, whatever brackets hide in strings.
    // clang-format off
    void nestingBound_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("read");
        // kMostNesting levels read and one more fails. The expected error text names 64, which
        // ties the constant to that number.
        QTest::newRow("arrays at the bound") << nested(jsonform::kMostNesting) << true;
        QTest::newRow("arrays one past it") << nested(jsonform::kMostNesting + 1) << false;
        QTest::newRow("objects one past it") << nested(jsonform::kMostNesting + 1, true) << false;
        // 5000 opening brackets, an escaped quote and braces all sit inside one string. None of
        // them may count toward depth, so the text still reads.
        QTest::newRow("brackets in strings") << "[\"" + QByteArray(5000, '[') + "\\\"{{{\"]" << true;
    }
    // clang-format on
    void nestingBound()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, read);
        QString error;
        QCOMPARE(jsonform::parse(text, &error).has_value(), read);
        // The error is set exactly when parsing fails, and left empty on success.
        QCOMPARE(error.isEmpty(), read);
        if (!read)
            QCOMPARE(error, QString("it nests arrays or objects deeper than 64 levels"));
    }

    void earlierBrokenCopiesAreKept()
    {
        // Seven breaks: the latest five stay, newest first; the two oldest go.
        for (int i = 1; i <= 7; ++i) {
            writeFile(prefsFile(), "broken " + QByteArray::number(i));
            start();
            QCOMPARE(Json::parse(readFile(prefsFile()).toStdString())["version"], Json("5.0.0"));
            // After the i-th break, .broken holds i, .broken.1 holds i-1, and so on, up to five
            // copies. For example, after the seventh, .broken to .broken.4 hold 7, 6, 5, 4, 3.
            for (int back = 0; back < qMin(i, 5); ++back) {
                const QString copy =
                    prefsFile() + ".broken" + (back == 0 ? QString() : "." + QString::number(back));
                QCOMPARE(readFile(copy), "broken " + QByteArray::number(i - back));
            }
        }
        // AllEntries also counts folders with these names. Exactly five names remain, so the
        // copies of breaks 1 and 2 are gone.
        QStringList kept =
            QDir(home->dataFolder()).entryList({"preferences.json.*"}, QDir::AllEntries);
        kept.sort();
        QCOMPARE(kept, QStringList({"preferences.json.broken", "preferences.json.broken.1",
                                    "preferences.json.broken.2", "preferences.json.broken.3",
                                    "preferences.json.broken.4"}));
    }

    void missingVersionRebuilds()
    {
        // Without a version the file is of another version: rebuilt as one,
        // keeping the user's tools and extra members.
        start();
        QTemporaryDir tools;
        writeFile(tools.filePath("my ffmpeg"), "x");
        writeFile(tools.filePath("my ffprobe"), "x");
        Json stored = Json::parse(readFile(prefsFile()).toStdString());
        stored.erase("version");
        stored["FFmpeg"] = tools.filePath("my ffmpeg").toStdString();
        stored["FFprobe"] = tools.filePath("my ffprobe").toStdString();
        stored["clip"]["PRODUCT"] = "Chocolate";
        stored["exportTxt"] = true;
        writeFile(prefsFile(), QByteArray::fromStdString(stored.dump(4)));

        auto prefs = start();
        QVERIFY(lines.contains("refresh"));
        QCOMPARE(prefs->text(prefs::key::Version), QString("5.0.0"));
        QCOMPARE(prefs->clip()["PRODUCT"], Json("Mars"));
        QCOMPARE(prefs->text(prefs::key::FFmpeg), tools.filePath("my ffmpeg"));
        QCOMPARE(prefs->get(prefs::key::ExportTxt), Json(true));
        const QByteArray saved = readFile(prefsFile());
        // The rewritten file starts with version, even though the stored object had none.
        QVERIFY(saved.startsWith("{\n    \"version\": \"5.0.0\""));
        QCOMPARE(Json::parse(saved.toStdString())["exportTxt"], Json(true));
    }

    // A folder at the file's path is treated as unreadable. It is renamed to .broken and stays a
    // folder, and a real file is written where it was.
    void prefsFileThatIsAFolder()
    {
        QDir().mkpath(prefsFile());
        auto prefs = start();
        QVERIFY(lines.contains("refresh"));
        QCOMPARE(prefs->text(prefs::key::Preset), QString("Netherlands"));
        QVERIFY(QFileInfo(prefsFile()).isFile());
        QVERIFY(QFileInfo(prefsFile() + ".broken").isDir());
    }

    // clang-format off
    void specialFilesAreNotRead_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("preferences, window") << "preferences" << false;
        QTest::newRow("preferences, command line") << "preferences" << true;
        QTest::newRow("preset, window") << "preset" << false;
        QTest::newRow("preset, command line") << "preset" << true;
    }
    // clang-format on
    void specialFilesAreNotRead()
    {
        // A FIFO with no writer would block the start for ever.
        QFETCH(QString, which);
        QFETCH(bool, readOnly);
        start();
        // Either the preferences file or the default preset is replaced by a FIFO, a special file
        // that is not a regular file.
        const QString fifo = which == "preset" ? presets() + "/Netherlands.json" : prefsFile();
        QFile::remove(fifo);
        // 0600 gives the owner read and write; mkfifo returns 0 on success.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        lines.clear();
        // setReadOnly(true) is the setting the rows name "command line".
        Prefs prefs;
        prefs.setShippedFolder(shipped.path());
        prefs.setReadOnly(readOnly);
        prefs.loadprefs();
        // In every row the preset dictionary falls back to the defaults in memory.
        QCOMPARE(prefs.get(prefs::key::PresetDict), Prefs::defaultPreset());
        // The refusal is printed with its reason. The load finishing at all shows the FIFO was
        // never opened for reading, which would block without a writer.
        QVERIFY2(!lines.filter("it is not a regular file").isEmpty(), qPrintable(lines.join('\n')));
        // Only a read-write start in the preferences case moves the FIFO aside. Then .broken
        // exists but is not a regular file, and a regular file takes its place.
        if (which == "preferences" && !readOnly) {
            // Set aside like any unreadable file; the defaults take its place.
            QVERIFY(QFileInfo(prefsFile()).isFile());
            QVERIFY(!QFileInfo(prefsFile() + ".broken").isFile());
            QVERIFY(QFileInfo::exists(prefsFile() + ".broken"));
        } else {
            // In the other rows nothing is written over the FIFO, so the path is still not a
            // regular file.
            QVERIFY(!QFileInfo(fifo).isFile());
        }
    }

    // clang-format off
    void wrongKindsGetDefaults_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QString>("key");
        // Each row swaps a member for a value of the wrong JSON kind, or adds a second, wrongly
        // typed member after the first (clip, patchlist). The single report checked below shows
        // the added value is the one read.
        QTest::newRow("text for list") << QByteArray("\"mainPos\": [\n        100,\n        100\n    ]")
                                       << QByteArray("\"mainPos\": \"100,100\"") << "mainPos";
        QTest::newRow("clip not an object") << QByteArray("\"colorsystem\": \"25\"")
                                            << QByteArray("\"colorsystem\": \"25\", \"clip\": 7")
                                            << "clip";
        // One entry where a first start writes 17.
        QTest::newRow("patchlist too short")
            << QByteArray("\"presetlist\": []")
            << QByteArray("\"presetlist\": [], \"patchlist\": [true]") << "patchlist";
        QTest::newRow("switch as text") << QByteArray("\"Mp4\": 1") << QByteArray("\"Mp4\": \"yes\"")
                                        << "Mp4";
        QTest::newRow("colorsystem as number") << QByteArray("\"colorsystem\": \"25\"")
                                               << QByteArray("\"colorsystem\": 25") << "colorsystem";
        QTest::newRow("preset as list") << QByteArray("\"preset\": \"\"")
                                        << QByteArray("\"preset\": []") << "preset";
    }
    // clang-format on
    void wrongKindsGetDefaults()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QString, key);
        start();
        editFile(prefsFile(), from, to);
        const QByteArray edited = readFile(prefsFile());
        auto prefs = start();
        // A wrong kind is repaired member by member: no rebuild, and exactly one printed line
        // names the key.
        QVERIFY(!lines.contains("refresh"));
        QVERIFY2(lines.filter(key).size() == 1, qPrintable(lines.join('|')));
        Prefs fresh;
        const QByteArray name = key.toLatin1();
        Json expected =
            key == "preset" ? Json("Netherlands") : prefs->get(prefs::Key(name.constData()));
        QCOMPARE(prefs->get(prefs::Key(name.constData())), expected);
        // The repaired values are the defaults: clip is the template, patchlist has its 17
        // entries, mainPos is [100, 100].
        if (key == "clip")
            QCOMPARE(prefs->clip(), Prefs::clipTemplate());
        if (key == "patchlist")
            QCOMPARE(prefs->get(prefs::key::PatchList).size(), size_t(17));
        if (key == "mainPos")
            QCOMPARE(prefs->get(prefs::key::MainPos), Json::array({100, 100}));
        // Nothing is written at start-up; the user's file is as it was.
        QCOMPARE(readFile(prefsFile()), edited);
    }

    // A current-version file with two known members and one unknown one. The stored values and the
    // unknown member are kept, and every other key reads as its default, without a rebuild.
    void missingKeysGetDefaults()
    {
        writeFile(prefsFile(), "{\"version\": \"5.0.0\", \"Mp4\": false, \"custom\": 3}");
        auto prefs = start();
        QVERIFY(!lines.contains("refresh"));
        QCOMPARE(prefs->get(prefs::key::Mp4), Json(false));
        // A key can be built from any text, so unknown members are reachable through get.
        QCOMPARE(prefs->get(prefs::Key("custom")), Json(3));
        QCOMPARE(prefs->get(prefs::key::ShowTC), Json(true));
        QCOMPARE(prefs->clip(), Prefs::clipTemplate());
        QCOMPARE(prefs->text(prefs::key::PresetPath), presets());
        QCOMPARE(prefs->text(prefs::key::Preset), QString("Netherlands"));
    }

    // A key added later is left out of a fresh file, so the first start
    // writes what it always wrote; while missing it reads as its default, a
    // stored value wins, and a value of the wrong kind is repaired.
    // clang-format off
    void addedKeyReadsItsDefault_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<bool>("repaired");
        // Four rows per key. Missing reads true; a stored false or true is used as is; a list is
        // repaired to true, with one line naming the key.
        for (const QByteArray key : {"ShowGraph", "AudioQC", "VideoQC"}) {
            // The text appended after the version member, for example , "ShowGraph": false.
            const QByteArray k = ", \"" + key + "\": ";
            QTest::newRow((key + " missing").constData()) << key << QByteArray() << true << false;
            QTest::newRow((key + " off").constData()) << key << k + "false" << false << false;
            QTest::newRow((key + " on").constData()) << key << k + "true" << true << false;
            QTest::newRow((key + " wrong kind").constData()) << key << k + "[1]" << true << true;
        }
    }
    // clang-format on
    void addedKeyReadsItsDefault()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, stored);
        QFETCH(bool, expected);
        QFETCH(bool, repaired);
        const prefs::Key name(key.constData());
        {
            auto fresh = start();
            // A fresh file never contains the key, yet flag reports true for it.
            QVERIFY(!readFile(prefsFile()).contains(key));
            QVERIFY(fresh->flag(name));
        }
        writeFile(prefsFile(), "{\"version\": \"5.0.0\"" + stored + "}");
        auto prefs = start();
        QVERIFY(!lines.contains("refresh"));
        QCOMPARE(prefs->flag(name), expected);
        // A line names the key only when a repair happened.
        QCOMPARE(lines.filter(QString::fromLatin1(key)).size(), repaired ? 1 : 0);
    }

    // A file of this version written before a key existed lacks that key:
    // the key gets what a first start gives it, the rest of the file is kept
    // and nothing is rebuilt or written.
    void eachMissingKeyGetsItsDefault_data()
    {
        QTest::addColumn<QString>("key");
        // clang-format off
        for (const char *key : {"presetpath", "FFmpeg", "FFprobe", "mainPos", "clip", "colorsystem", "lastloc", "lastinputloc", "email", "ForceTranscode", "Mp4", "Deinterlace", "OpenOutputFolder", "patchlist", "Vlc", "presetlist", "preset", "presetDict", "fullscreen", "showTC", "showSafeArea", "Hide_non_fatal_errors", "Always_show_wrong_volume", "LimitPeaks", "prefpath"})
            QTest::newRow(key) << QString(key);
        // clang-format on
    }
    void eachMissingKeyGetsItsDefault()
    {
        QFETCH(QString, key);
        const QByteArray name = key.toLatin1();
        // The values after a first start serve as the expected defaults. The temporary Prefs is
        // destroyed at the end of this statement, after values is copied.
        const Json fresh = start()->values;
        // Every listed key, prefpath included, must be present in memory after a first start.
        QVERIFY(fresh.contains(name.constData()));

        Json stored = Json::parse(readFile(prefsFile()).toStdString());
        stored.erase(name.constData());
        // A value of the user's that must survive the repair.
        stored["custom"] = 3;
        writeFile(prefsFile(), QByteArray::fromStdString(stored.dump(4)));
        const QByteArray edited = readFile(prefsFile());

        auto prefs = start();
        QVERIFY(!lines.contains("refresh"));
        // A missing member is filled silently; it is not reported as a wrong kind.
        QVERIFY2(lines.filter("wrong kind").isEmpty(), qPrintable(lines.join('|')));
        QCOMPARE(prefs->get(prefs::Key(name.constData())), fresh[name.constData()]);
        QCOMPARE(prefs->get(prefs::Key("custom")), Json(3));
        QCOMPARE(prefs->text(prefs::key::Version), QString("5.0.0"));
        // The file is not rewritten, so on disk the member stays missing.
        QCOMPARE(readFile(prefsFile()), edited);
    }

    // A stored presetpath pointing elsewhere is followed. Studio, the one preset file there,
    // becomes current and its figures are read.
    void storedPresetpathIsUsed()
    {
        start();
        QTemporaryDir other;
        writeFile(other.filePath("Studio.json"), "{\"DB\": \"-24\"}");
        editFile(prefsFile(), "\"presetpath\": \"" + presets().toUtf8() + "\"",
                 "\"presetpath\": \"" + other.path().toUtf8() + "\"");
        auto prefs = start();
        QCOMPARE(prefs->getPresetPath(), other.path());
        QCOMPARE(prefs->text(prefs::key::Preset), QString("Studio"));
        QCOMPARE(prefs->get(prefs::key::PresetDict)["DB"], Json("-24"));
    }

    // clang-format off
    void presetChoice_data()
    {
        QTest::addColumn<QString>("storedPreset");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("found");
        QTest::addColumn<bool>("builtin");
        // If the named file is gone, the choice falls back to the first listed preset and "Found
        // preset" is not printed.
        QTest::newRow("preset file gone") << "Gone" << QStringList{} << "Netherlands" << false << false;
        QTest::newRow("other preset named") << "Belgium" << QStringList{"Belgium.json"} << "Belgium" << true << false;
        // Only a lower-case .json ending is listed, so Loud.JSON is ignored and never appears in
        // the list.
        QTest::newRow("upper-case ending not listed") << "Loud" << QStringList{"Loud.JSON"} << "Netherlands" << false << false;
        // A built-in name with no file stays current, and its dictionary carries a source member.
        QTest::newRow("built-in stays current") << "ARIB TR-B32" << QStringList{} << "ARIB TR-B32" << false << true;
        // A user file with a built-in's name is read instead of the built-in.
        QTest::newRow("user file shadows built-in") << "EBU R 128" << QStringList{"EBU R 128.json"} << "EBU R 128" << true << false;
    }
    // clang-format on
    void presetChoice()
    {
        QFETCH(QString, storedPreset);
        QFETCH(QStringList, files);
        QFETCH(QString, expected);
        QFETCH(bool, found);
        QFETCH(bool, builtin);
        start();
        // Every file holds DB -24, so a read file shows against the default preset's -23.
        for (const QString &f : files)
            writeFile(presets() + "/" + f, "{\"DB\": \"-24\"}");
        // The anchor is the blank preset member of the first-start file.
        editFile(prefsFile(), "\"preset\": \"\"", "\"preset\": \"" + storedPreset.toUtf8() + "\"");
        auto prefs = start();
        QCOMPARE(prefs->text(prefs::key::Preset), expected);
        QCOMPARE(lines.contains("Found preset"), found);
        QVERIFY(!prefs->get(prefs::key::PresetList).contains(Json("Loud")));
        // A built-in preset's figures come from the program (with their
        // citation); the user's file of the same name is read instead.
        const Json &dict = prefs->get(prefs::key::PresetDict);
        QCOMPARE(dict.contains("source"), builtin);
        // DB is -23 only where the choice fell back to Netherlands.
        QCOMPARE(dict["DB"], Json(expected == "Netherlands" ? "-23" : "-24"));
        // Built-in presets are never written to the folder.
        QVERIFY(!QFile::exists(presets() + "/ARIB TR-B32.json"));
    }

    // With the preferences file removed, the next start is a first start again, yet it keeps an
    // edited Netherlands.json rather than writing the default over it.
    void editedDefaultPresetSurvives()
    {
        start();
        const QByteArray edited = "{\"DB\": \"-24\", \"S\": \"4\"}";
        writeFile(presets() + "/Netherlands.json", edited);
        QFile::remove(prefsFile());
        auto prefs = start();
        QCOMPARE(readFile(presets() + "/Netherlands.json"), edited);
        QCOMPARE(prefs->get(prefs::key::PresetDict)["DB"], Json("-24"));
    }

    // clang-format off
    void brokenPresetFallsBackInMemory_data()
    {
        // Rows: a syntax error, a top-level string, an empty file, and nesting far past the bound.
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not json") << QByteArray("{\"DB\": -23,,}");
        QTest::newRow("not an object") << QByteArray("\"-23\"");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("arrays 100000 deep") << "{\"DB\": -23, \"TM\": " + nested(100000) + "}";
    }
    // clang-format on
    void brokenPresetFallsBackInMemory()
    {
        // A preset that cannot be read is left on disk as it was, the defaults are used in memory
        // only, and exactly one line names the file.
        QFETCH(QByteArray, content);
        start();
        writeFile(presets() + "/Netherlands.json", content);
        auto prefs = start();
        QCOMPARE(prefs->get(prefs::key::PresetDict), Prefs::defaultPreset());
        QCOMPARE(readFile(presets() + "/Netherlands.json"), content);
        QVERIFY(lines.filter("Netherlands.json").size() == 1);
    }

    // Every built-in preset has the preset file's members in their order,
    // plus its citation, and every limit it sets reads as a number where the
    // evaluation reads it (a figure that did not read would silently be "no
    // limit").
    void builtinPresetsAreWholeAndReadable()
    {
        QStringList fileKeys;
        // The default preset's member order is the reference for every built-in preset.
        const Json defaults = Prefs::defaultPreset();
        for (const auto &m : defaults.items())
            fileKeys << QString::fromStdString(m.key());
        for (const QString &name : builtinpresets::names()) {
            const auto preset = builtinpresets::find(name);
            QVERIFY2(preset, qPrintable(name));
            QStringList keys;
            for (const auto &m : preset->items())
                keys << QString::fromStdString(m.key());
            // Each built-in has the default's members in the same order, then source and checks.
            QCOMPARE(keys, (fileKeys + QStringList{"source", "checks"}));
            QVERIFY(!jsonform::text((*preset)["source"]).isEmpty());
            for (const char *key : {"DB", "M", "S", "LRA", "TP", "DIFF", "SilenceThreshold"}) {
                const QString text = jsonform::text((*preset)[key]);
                // Empty text means "no limit" and passes. Any other text must parse as a double.
                bool ok = text.isEmpty();
                if (!ok)
                    text.toDouble(&ok);
                QVERIFY2(ok, qPrintable(name + ": " + key));
            }
            // presetNumber must give a value for DB, TP and DIFF on every built-in preset.
            QVERIFY(presetNumber(*preset, "DB") && presetNumber(*preset, "TP") &&
                    presetNumber(*preset, "DIFF"));
        }
        // Netherlands is not among the built-ins.
        QVERIFY(!builtinpresets::find("Netherlands"));
        // User presets come first in their own order, then the built-ins. A user name equal to a
        // built-in appears once.
        QCOMPARE(builtinpresets::withUserPresets({"ATSC A/85", "Mine"}).mid(0, 3),
                 (QStringList{"ATSC A/85", "Mine", "EBU R 128"}));
        QCOMPARE(builtinpresets::withUserPresets({"ATSC A/85"}).count("ATSC A/85"), 1);
    }

    // A folder named x.json counts as preset x and becomes current once Netherlands.json is gone.
    // It cannot be read, so the defaults are used and the folder is left in place.
    void folderNamedLikeAPreset()
    {
        start();
        QFile::remove(presets() + "/Netherlands.json");
        QDir().mkpath(presets() + "/x.json");
        auto prefs = start();
        QCOMPARE(prefs->text(prefs::key::Preset), QString("x"));
        QCOMPARE(prefs->get(prefs::key::PresetDict), Prefs::defaultPreset());
        QVERIFY(QFileInfo(presets() + "/x.json").isDir());
    }

    void fontAndOverlayCopy()
    {
        // A missing overlay brings both files back; a missing source is reported once.
        start();
        QFile::remove(presets() + "/EBUr095.png");
        // The overlay is removed and the font holds stale bytes. The next start restores both, so
        // a missing overlay brings back the font too.
        writeFile(presets() + "/courbd.ttf", "old");
        start();
        QCOMPARE(readFile(presets() + "/courbd.ttf"), QByteArray("font bytes"));
        QCOMPARE(readFile(presets() + "/EBUr095.png"), QByteArray("overlay bytes"));

        QFile::remove(presets() + "/EBUr095.png");
        lines.clear();
        Prefs prefs;
        // A shipped folder that does not exist makes the copy fail; exactly one line reports it
        // and no overlay appears.
        prefs.setShippedFolder(home->root() + "/nowhere");
        prefs.loadprefs();
        QCOMPARE(lines.count("failed to copy font / png"), 1);
        QVERIFY(!QFileInfo::exists(presets() + "/EBUr095.png"));
    }

    void dataFolderCannotBeCreated()
    {
        // A file where the data folder should be.
        writeFile(home->root() + "/data/Kestrune", "in the way");
        auto prefs = start();
        // The start still completes. Both the mkdir failure and a failed save are reported, the
        // defaults are in memory, and the file in the way is untouched.
        QVERIFY(lines.contains("mkdir settingsfolder failed"));
        QVERIFY(lines.filter("could not save").size() >= 1);
        QCOMPARE(prefs->get(prefs::key::PresetDict), Prefs::defaultPreset());
        QCOMPARE(readFile(home->root() + "/data/Kestrune"), QByteArray("in the way"));
        QCOMPARE(prefs->text(prefs::key::Version), QString("5.0.0"));
    }

    void nonAsciiRoundTrip()
    {
        auto prefs = start();
        const QString path =
            QString::fromUtf8("/Users/J\xc3\xbcrgen/\xe6\x98\xa0\xe5\x83\x8f/\xf0\x9f\x8e\xac");
        prefs->setText(prefs::key::LastLoc, path);
        prefs->clip()["TITLE"] = "Cr\xc3\xa8me";
        QVERIFY(prefs->saveprefs());
        const QByteArray bytes = readFile(prefsFile());
        for (char c : bytes)
            QVERIFY(static_cast<unsigned char>(c) < 0x80);
        QVERIFY(bytes.contains("J\\u00fcrgen/\\u6620\\u50cf/\\ud83c\\udfac"));
        QVERIFY(bytes.contains("Cr\\u00e8me"));
        auto again = start();
        QCOMPARE(again->text(prefs::key::LastLoc), path);
        QCOMPARE(again->clip()["TITLE"], Json("Cr\xc3\xa8me"));
    }

    // clang-format off
    void platformDefaults_data()
    {
        // Each row sets a reported system name and gives the default tool paths and line end
        // expected for it.
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("ffmpeg");
        QTest::addColumn<QString>("vlc");
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::newRow("macOS") << "Darwin" << "/Applications/ffmpeg"
                               << "/Applications/VLC.app/Contents/MacOS/VLC" << QByteArray("\n");
        QTest::newRow("Windows") << "Windows" << "\\Ombrelay\\Kestrune\\FFmpeg\\ffmpeg.exe"
                                 << "C:\\Program Files (x86)\\VideoLAN\\VLC\\vlc.exe"
                                 << QByteArray("\r\n");
    }
    // clang-format on
    void platformDefaults()
    {
        QFETCH(QString, system);
        QFETCH(QString, ffmpeg);
        QFETCH(QString, vlc);
        QFETCH(QByteArray, lineEnd);
        // Only the reported name changes; the folders and files used are still this machine's.
        platform::setSystemName(system);
        // The folder handed over holds the shipped files themselves on every
        // platform (the bundle's resources folder on macOS).
        const QString shippedCopy = shipped.path();
        lines.clear();
        Prefs prefs;
        prefs.setShippedFolder(shippedCopy);
        prefs.loadprefs();
        QVERIFY(!lines.contains("failed to copy font / png"));
        QCOMPARE(readFile(prefs.getPresetPath() + "/courbd.ttf"), QByteArray("font bytes"));
        QCOMPARE(readFile(prefs.getPresetPath() + "/EBUr095.png"), QByteArray("overlay bytes"));
        // The stored folders use the separator the tool paths use.
        const QString separator = system == "Windows" ? "\\" : "/";
        for (const prefs::Key key :
             {prefs::key::PresetPath, prefs::key::PrefPath, prefs::key::FFmpeg}) {
            QVERIFY2(prefs.text(key).contains(separator), key.name());
            QVERIFY2(!prefs.text(key).contains(system == "Windows" ? "/" : "\\"), key.name());
        }
        // The presets folder ends with a fixed application folder name followed by presets, joined
        // with the system's separator.
        QVERIFY(prefs.text(prefs::key::PresetPath)
                    .endsWith(separator + "Kestrune" + separator + "presets"));
        // Canonical paths are compared, so a difference only in separators or links does not
        // matter.
        QCOMPARE(QFileInfo(prefs.prefPath()).canonicalFilePath(),
                 QFileInfo(prefs.dataFolder()).canonicalFilePath());
        QVERIFY(prefs.text(prefs::key::FFmpeg).endsWith(ffmpeg));
        // FFprobe's default is FFmpeg's with the tool name swapped: ffmpeg.exe becomes ffprobe.exe
        // on Windows, and /ffmpeg becomes /ffprobe elsewhere.
        QVERIFY(prefs.text(prefs::key::FFprobe)
                    .endsWith(QString(ffmpeg)
                                  .replace("ffmpeg.exe", "ffprobe.exe")
                                  .replace("/ffmpeg", "/ffprobe")));
        QCOMPARE(prefs.text(prefs::key::Vlc), vlc);
        const QByteArray bytes = readFile(prefs.dataFolder() + "/preferences.json");
        // On Windows every line ends with CRLF. Each \n must belong to a full line end, so the two
        // counts match; with a plain \n line end the check holds trivially.
        QVERIFY(bytes.startsWith("{" + lineEnd + "    \"version\""));
        QCOMPARE(bytes.count("\n"), bytes.count(lineEnd));
        const QByteArray preset = readFile(prefs.getPresetPath() + "/Netherlands.json");
        QVERIFY(preset.startsWith("{" + lineEnd));
        // And it reads back as the same set.
        QVERIFY(prefs.saveprefs());
        lines.clear();
        Prefs again;
        again.setShippedFolder(shippedCopy);
        again.loadprefs();
        // A save and reload under the same system name finds the stored preset and keeps the tool
        // path, so the written separators and line ends read back.
        QVERIFY(lines.contains("Found preset"));
        QCOMPARE(again.text(prefs::key::FFmpeg), prefs.text(prefs::key::FFmpeg));
    }

    // clang-format off
    void numbersInTheFileForm_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("written");
        // Whole doubles below 1e16 keep a trailing .0. From 1e16 up, and below 1e-4, the exponent
        // form is used. Integers are written without .0.
        QTest::newRow("whole") << 23.0 << QByteArray("23.0");
        QTest::newRow("tenth") << 0.3 << QByteArray("0.3");
        QTest::newRow("negative") << -23.5 << QByteArray("-23.5");
        QTest::newRow("below 1e-4") << 1e-05 << QByteArray("1e-05");
        QTest::newRow("just below 1e15") << 999999999999999.0 << QByteArray("999999999999999.0");
        QTest::newRow("1e15") << 1e15 << QByteArray("1000000000000000.0");
        QTest::newRow("1.5e15") << 1.5e15 << QByteArray("1500000000000000.0");
        QTest::newRow("-1e15") << -1e15 << QByteArray("-1000000000000000.0");
        QTest::newRow("just below 1e16") << 9999999999999998.0 << QByteArray("9999999999999998.0");
        QTest::newRow("1e16") << 1e16 << QByteArray("1e+16");
        QTest::newRow("huge") << 1.2345e300 << QByteArray("1.2345e+300");
    }
    // clang-format on
    void numbersInTheFileForm()
    {
        QFETCH(double, value);
        QFETCH(QByteArray, written);
        Json object = Json::object();
        object["n"] = value;
        // Number-like text inside a string, escaped quotes included, must be left exactly as it
        // is.
        object["text"] = "1e+15 \"2e+15\"";
        object["integer"] = 1000000000000000LL;
        object["list"] = Json::array({value, "x"});
        const QByteArray bytes = jsonform::toFileBytes(object);
        QCOMPARE(bytes, "{\n    \"n\": " + written +
                            ",\n    \"text\": \"1e+15 \\\"2e+15\\\"\",\n"
                            "    \"integer\": 1000000000000000,\n"
                            "    \"list\": [\n        " +
                            written + ",\n        \"x\"\n    ]\n}");
        // Parsing the written bytes gives back an object equal to the one written.
        QCOMPARE(jsonform::parse(bytes).value(), object);
    }

    // Members added by hand to the file survive a load and a save, and read back as set.
    void userSwitchesSurviveSaves()
    {
        start();
        editFile(prefsFile(), "\"Mp4\": 1",
                 "\"Mp4\": 1, \"exportLocators\": true, \"exportTxt\": true");
        auto prefs = start();
        QVERIFY(prefs->flag(prefs::key::ExportLocators));
        QVERIFY(prefs->saveprefs());
        auto again = start();
        QVERIFY(again->flag(prefs::key::ExportLocators));
        QVERIFY(again->flag(prefs::key::ExportTxt));
    }

    // clang-format off
    void flipStoresBooleans_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("after");
        // flip inverts the stored value whether it is 0/1 or false/true, returns the new value and
        // stores it as a boolean.
        QTest::newRow("1") << QByteArray("1") << false;
        QTest::newRow("0") << QByteArray("0") << true;
        QTest::newRow("true") << QByteArray("true") << false;
        QTest::newRow("false") << QByteArray("false") << true;
    }
    // clang-format on
    void flipStoresBooleans()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, after);
        Prefs prefs;
        // values is set directly without a load, so the stored kind is exactly the row's.
        prefs.values["Mp4"] = Json::parse(stored.toStdString());
        QCOMPARE(prefs.flip(prefs::key::Mp4), after);
        QCOMPARE(prefs.values["Mp4"], Json(after));
    }
};

// Runs with a non-GUI application object. The moc include that follows supplies the Q_OBJECT code
// for this class, which is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestPrefs)
#include "test_prefs.moc"
