/*
 * Tests the spot sidecar code: writing a clip record as an XML sidecar, reading a sidecar into a
 * JSON document, applying that document to a record, building and parsing spot base names, and
 * handling extra-file slots and flags. Most tests start from Prefs::clipTemplate(), run one spot
 * function and compare the result with exact bytes, JSON or text. Write tests often pass
 * sidecarBytes output straight to parseSidecar, so writer and reader are checked against each
 * other. Some rows set platform::setSystemName to choose path rules, and cleanup clears that
 * override after every test so no system leaks into the next one.
 */
#include "prefs/prefs.h"
#include "spot/sidecar_reader.h"
#include "spot/sidecar_writer.h"
#include "spot/spot_record.h"
#include "spot/spot_texts.h"
#include "test_env.h"
#include "util/platform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>
#include <sys/stat.h>

using testenv::readFile;
using testenv::writeFile;

namespace {

// Reads through the const record with at(), so the lookup never adds the key the way operator[]
// would.
QString textAt(const ClipRecord &record, const char *key)
{
    return jsonform::text(record.at(key));
}

// Keys in the object's own iteration order. Tests compare these lists in order, so they rely on
// records keeping insertion order; manyElements shows this when the first appended key lands at
// index 23, right after the template's keys.
QStringList keysOf(const Json &object)
{
    QStringList keys;
    // The iterator's key() gives a std::string, so each key is converted to QString here.
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    return keys;
}

// An entry of the root's map; a missing one fails the comparison instead of
// reading past the map.
Json entry(const spot::SidecarRead &read, const char *key)
{
    const Json &root = read.root();
    return root.is_object() && root.contains(key) ? root.at(key) : Json("<missing>");
}

// A missing entry comes back as the literal text "<missing>", which no expected value in these
// tests equals.
QString entryText(const spot::SidecarRead &read, const char *key)
{
    return jsonform::text(entry(read, key));
}

// A sidecar of the given entries under the usual root.
QByteArray sidecarOf(const QByteArray &entries)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<COMMERCIAL_DETAILS>\n" + entries +
           "\n</COMMERCIAL_DETAILS>";
}

// Builds count elements, each tab-indented on its own line like the writer's output. For example,
// entries(2, "K_%1") gives "\t<K_0>v0</K_0>\n\t<K_1>v1</K_1>\n". A format without "%1", such as
// "ITEM", repeats one name count times.
QByteArray entries(int count, const char *nameFormat)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        // The replace works on a copy built from nameFormat, so the format stays the same for the
        // next index.
        const QByteArray name = QByteArray(nameFormat).replace("%1", QByteArray::number(i));
        out += "\t<" + name + ">v" + QByteArray::number(i) + "</" + name + ">\n";
    }
    return out;
}

// The template with every field changed from its default, so a read that
// takes nothing cannot pass for a read that takes everything.
ClipRecord editedRecord()
{
    // Starting from the template keeps its key order. Only CLIENT_ID, which applySidecar later
    // treats as a key the template lacks, is appended at the end.
    ClipRecord r = Prefs::clipTemplate();
    r["PRODUCT"] = "Zephyr Bar";
    // Holds every character the writer must escape or keep: ampersand, angle brackets and both
    // quote kinds.
    r["TITLE"] = "Night & Day <cut> \"final\" 'v2'";
    r["VERSION"] = "3";
    r["DATE"] = "24-12-2023";
    r["TC_IN"] = "10:00:00:00";
    r["TC_OUT"] = "10:00:29:24";
    r["LENGTH"] = "30";
    r["ASPECT_RATIO"] = "4F3";
    r["ADVERTISER"] = "Zephyr Foods";
    // Non-ASCII letters and a four-byte emoji check that UTF-8 survives both writing and reading.
    r["AGENCY"] = "Büro Nord";
    r["PRODUCTION_COMPANY"] = "Post 🎬 House";
    r["PROJECT"] = "";
    r["EMAIL_CONFIRMATION"] = "a@example.com;b@example.com";
    // A full path in a slot is written as its last component only, so the round trip expects
    // "script.pdf" back.
    r["ADDITIONAL_FILE_001"] = "/projects/zephyr/script.pdf";
    r["ADDITIONAL_FILE_002"] = "storyboard.png";
    r["ADDITIONAL_FILE_003"] = "";
    r["ADDITIONAL_FILE_004"] = "/deep/path/music cue.wav";
    r["ADDITIONAL_FILE_005"] = "";
    // Mixed LF and CRLF. roundTripRestoresTheRecord expects this value back unchanged, which holds
    // only because the writer emits the CR as a character reference.
    r["COMMENTS"] = "line one\nline two\r\nline three";
    r["HD"] = false;
    r["MULTI_CHANNEL_AUDIO"] = true;
    r["LOW_LOUDNESS_LEVEL"] = true;
    // VIDEO is never written, so after a round trip the record keeps its own VIDEO.
    r["VIDEO"] = "/projects/zephyr/master.mov";
    // The twentieth counted entry in roundTripRestoresTheRecord.
    // templateSidecarCountsNineteenEntries also uses it to show that a field missing from the file
    // is left as it was.
    r["CLIENT_ID"] = "C-42";
    return r;
}

} // namespace

// Qt Test runs each private slot as a test function. Every slot named with a _data suffix fills
// the rows for the slot of the same name without the suffix.
class TestSpot : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls cleanup after each test function, so a system name set by a data row never
    // carries over into a later test.
    void cleanup() { platform::setSystemName(QString()); }

    // ---- writing ----

    void writerGivesTheExactBytesForTheTemplate()
    {
        // The comparison is byte for byte against a stored file, so any change in element order,
        // indentation, escaping or line ends fails it.
        const QByteArray expected = testenv::readData("sidecar_template.xml");
        QCOMPARE(spot::sidecarBytes(Prefs::clipTemplate()), expected);
    }

    // clang-format off
    void writtenValue_data() {
        // The system column picks the path rules used to shorten slot values; most rows use Linux.
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected"); // "<none>": not written

        // Slot keys keep only the final path component, so "/a/b/c.wav" becomes "c.wav".
        QTest::newRow("slot full path")
            << "Linux"
            << "ADDITIONAL_FILE_001" << QByteArray("\"/a/b/c.wav\"") << "c.wav";
        QTest::newRow("slot bare name")
            << "Linux"
            << "ADDITIONAL_FILE_002" << QByteArray("\"c.wav\"") << "c.wav";
        QTest::newRow("slot empty") << "Linux"
                                    << "ADDITIONAL_FILE_003" << QByteArray("\"\"") << "";
        // On Darwin the backslash is not a separator, so it stays in the name.
        QTest::newRow("slot backslash on mac")
            << "Darwin"
            << "ADDITIONAL_FILE_001" << QByteArray("\"a\\\\b.pdf\"") << "a\\b.pdf";
        // On Windows both kinds of slash separate, so "C:\x\y.pdf" and the mixed form in the next
        // row both come down to the last name.
        QTest::newRow("slot backslash on windows")
            << "Windows"
            << "ADDITIONAL_FILE_001" << QByteArray("\"C:\\\\x\\\\y.pdf\"") << "y.pdf";
        QTest::newRow("slot mixed on windows")
            << "Windows"
            << "ADDITIONAL_FILE_004" << QByteArray("\"C:/x\\\\sub/z.pdf\"") << "z.pdf";
        // Only the ADDITIONAL_FILE_ slots are shortened; a slash in any other key's value is kept.
        QTest::newRow("other key with a slash") << "Linux"
                                                << "COMMENTS" << QByteArray("\"a/b\"") << "a/b";
        // Booleans are written as upper-case TRUE and FALSE.
        QTest::newRow("false") << "Linux"
                               << "HD" << QByteArray("false") << "FALSE";
        QTest::newRow("true") << "Linux"
                              << "HD" << QByteArray("true") << "TRUE";
        // The numbers 0 and 1 are written as FALSE and TRUE whether they are integers or floats.
        // Any other number, such as 2, 2.5 or -1, is written as the number itself.
        QTest::newRow("0") << "Linux"
                           << "ASPECT_RATIO" << QByteArray("0") << "FALSE";
        QTest::newRow("1") << "Linux"
                           << "ASPECT_RATIO" << QByteArray("1") << "TRUE";
        QTest::newRow("0.0") << "Linux"
                             << "ASPECT_RATIO" << QByteArray("0.0") << "FALSE";
        QTest::newRow("1.0") << "Linux"
                             << "ASPECT_RATIO" << QByteArray("1.0") << "TRUE";
        QTest::newRow("2") << "Linux"
                           << "ASPECT_RATIO" << QByteArray("2") << "2";
        QTest::newRow("2.5") << "Linux"
                             << "ASPECT_RATIO" << QByteArray("2.5") << "2.5";
        QTest::newRow("-1") << "Linux"
                            << "ASPECT_RATIO" << QByteArray("-1") << "-1";
        // An empty string stays empty text; it does not count as false.
        QTest::newRow("empty text is not false") << "Linux"
                                                 << "PROJECT" << QByteArray("\"\"") << "";
        // Text is never reinterpreted: the strings "FALSE" and "0" are written exactly as they
        // are.
        QTest::newRow("text FALSE") << "Linux"
                                    << "HD" << QByteArray("\"FALSE\"") << "FALSE";
        QTest::newRow("text 0") << "Linux"
                                << "VERSION" << QByteArray("\"0\"") << "0";
        // A null value is written as an empty element.
        QTest::newRow("null") << "Linux"
                              << "COMMENTS" << QByteArray("null") << "";
        // A slot holding a boolean is written as a flag, not treated as a path.
        QTest::newRow("slot holding true") << "Linux"
                                           << "ADDITIONAL_FILE_001" << QByteArray("true") << "TRUE";
        // Any key that contains VIDEO, not only VIDEO itself, is left out of the sidecar.
        QTest::newRow("VIDEO") << "Linux"
                               << "VIDEO" << QByteArray("\"/a.mxf\"") << "<none>";
        QTest::newRow("name containing VIDEO") << "Linux"
                                               << "MY_VIDEO_2" << QByteArray("\"x\"") << "<none>";
        // Objects and arrays are never written.
        QTest::newRow("nested map") << "Linux"
                                    << "EXTRA" << QByteArray("{\"a\":\"b\"}") << "<none>";
        QTest::newRow("list") << "Linux"
                              << "EXTRA" << QByteArray("[\"a\"]") << "<none>";
    }
    // clang-format on
    void writtenValue()
    {
        QFETCH(QString, system);
        QFETCH(QString, key);
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        platform::setSystemName(system);
        const auto value = spot::writtenValue(key.toStdString(), Json::parse(json.toStdString()));
        QCOMPARE(value ? *value : QStringLiteral("<none>"), expected);
    }

    void writerEscapesTextAndKeepsLineEnds()
    {
        // An empty object rather than the template, so only these three elements appear in the
        // output.
        ClipRecord record = Json::object();
        record["TITLE"] = "A & B <c> \"q\" 'a'";
        record["COMMENTS"] = "one\ntwo\r\nthree\x01\x7f";
        record["PROJECT"] = "";
        const QByteArray bytes = spot::sidecarBytes(record);
        // Ampersands and angle brackets become entities, while both quote characters stay literal
        // in element text.
        QVERIFY(bytes.contains("\t<TITLE>A &amp; B &lt;c&gt; \"q\" 'a'</TITLE>\n"));
        // CR as a reference so the file has LF line ends only; U+0001 cannot be in XML.
        QVERIFY(bytes.contains("\t<COMMENTS>one\ntwo&#13;\nthree\x7f</COMMENTS>\n"));
        // An empty value is written as an open and close tag pair; the next check confirms that no
        // self-closing tag appears anywhere.
        QVERIFY(bytes.contains("\t<PROJECT></PROJECT>\n"));
        QVERIFY(!bytes.contains("/>"));
        // No raw CR byte appears anywhere, because the CR from the CRLF in COMMENTS was written as
        // a reference.
        QVERIFY(!bytes.contains('\r'));
        QVERIFY(bytes.endsWith("</COMMERCIAL_DETAILS>"));

        // Reading the bytes back shows the escaping and the CR reference decode to the original
        // text, while the dropped U+0001 stays gone and U+007F is kept.
        const spot::SidecarRead read = spot::parseSidecar(bytes);
        QVERIFY2(read.ok(), qPrintable(read.error));
        QCOMPARE(entryText(read, "TITLE"), QStringLiteral("A & B <c> \"q\" 'a'"));
        QCOMPARE(entryText(read, "COMMENTS"), QStringLiteral("one\ntwo\r\nthree\x7f"));
    }

    void writerKeepsZeroWidthNoBreakSpaces()
    {
        // U+FEFF is a character in a value, not a byte-order mark, wherever it stands.
        ClipRecord record = Prefs::clipTemplate();
        // The UTF-8 bytes of U+FEFF sit both at the very start of the value and in the middle of
        // it.
        record["COMMENTS"] = "\xEF\xBB\xBFnote\xEF\xBB\xBF end";
        const QByteArray bytes = spot::sidecarBytes(record);
        // Both are kept, including the leading one, which a reader stripping byte-order marks
        // could mistake for one.
        QVERIFY(bytes.contains("<COMMENTS>\xEF\xBB\xBFnote\xEF\xBB\xBF end</COMMENTS>"));
        // jsonform::text decodes the stored UTF-8 into QChar 0xFEFF at both places.
        QCOMPARE(jsonform::text(record["COMMENTS"]),
                 QChar(0xFEFF) + QStringLiteral("note") + QChar(0xFEFF) + QStringLiteral(" end"));
    }

    void writerLeavesOutKeysThatAreNoElementNames()
    {
        // The keys that get dropped contain a space, start with a digit, or are empty. A key with
        // a colon passes as an element name.
        ClipRecord record = Json::object();
        record["PRODUCT"] = "p";
        record["my key"] = "x";
        record["1ST"] = "x";
        record[""] = "x";
        record["NS:NAME"] = "ok";
        QStringList leftOut;
        // leftOut receives the dropped keys in record order, and the sidecar holds only the keys
        // that were written.
        const QByteArray bytes = spot::sidecarBytes(record, &leftOut);
        QCOMPARE(leftOut, QStringList({"my key", "1ST", ""}));
        const spot::SidecarRead read = spot::parseSidecar(bytes);
        QVERIFY2(read.ok(), qPrintable(read.error));
        QCOMPARE(keysOf(read.root()), QStringList({"PRODUCT", "NS:NAME"}));
    }

    void writeSidecarToFolder()
    {
        QTemporaryDir dir;
        // sidecarPath joins the folder with the base name plus ".xml".
        const QString path = spot::sidecarPath(dir.path(), "Mars_Mars-Delight_20_1_01-01-2000_HD");
        QCOMPARE(path, dir.filePath("Mars_Mars-Delight_20_1_01-01-2000_HD.xml"));
        // With an empty folder the result is just the file name.
        QCOMPARE(spot::sidecarPath(QString(), "name"), QStringLiteral("name.xml"));

        // An existing sidecar at the path is replaced, not appended to.
        writeFile(path, "an older sidecar");
        QString error;
        QVERIFY(spot::writeSidecar(path, Prefs::clipTemplate(), &error));
        QCOMPARE(readFile(path), testenv::readData("sidecar_template.xml"));
        // Only the sidecar is left in the folder, so writing leaves no temporary or backup file
        // behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
                 QStringList({QFileInfo(path).fileName()}));
    }

    // clang-format off
    void writeSidecarFailure_data() {
        QTest::addColumn<QString>("folder");
        // The folder path names a subfolder that does not exist.
        QTest::newRow("vanished folder") << "gone/away";
        // The folder path names a regular file, so nothing can be created under it.
        QTest::newRow("folder is a file") << "plain_file";
        // "." names the temporary folder itself; the row's failure comes from the file size limit
        // set below.
        QTest::newRow("full disk") << ".";
    }
    // clang-format on
    void writeSidecarFailure()
    {
        QFETCH(QString, folder);
        QTemporaryDir dir;
        // plain_file exists for every row, so the checks below can show that a failed write
        // touches nothing else in the folder.
        writeFile(dir.filePath("plain_file"), "x");
        const QString path = spot::sidecarPath(dir.filePath(folder), "spot");
        QString error;
        std::optional<testenv::FileSizeLimit> full;
        // Only the full-disk row sets the limit; the other rows fail on their path alone.
        if (folder == ".")
            full.emplace(512); // room for far less than the sidecar
        const bool written = spot::writeSidecar(path, Prefs::clipTemplate(), &error);
        // The limit is lifted before any check reads a file, so the checks themselves run without
        // it.
        full.reset();
        QVERIFY(!written);
        QVERIFY(!error.isEmpty());
        // A failed write leaves neither the target file nor a hidden partial file; QDir::Hidden
        // makes the listing include dot files.
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"plain_file"});
        QCOMPARE(readFile(dir.filePath("plain_file")), QByteArray("x"));
        // The user-facing message names the path it could not write.
        QVERIFY(spot::texts::cannotWriteSidecar(path, error).contains(path));
    }

    // ---- reading ----

    void roundTripRestoresTheRecord()
    {
        const ClipRecord written = editedRecord();
        const spot::SidecarRead read = spot::parseSidecar(spot::sidecarBytes(written));
        QVERIFY2(read.ok(), qPrintable(read.error));
        QCOMPARE(read.rootName(), QStringLiteral("COMMERCIAL_DETAILS"));

        // Applying the sidecar to a fresh template shows which written fields come back and which
        // do not.
        ClipRecord record = Prefs::clipTemplate();
        // No spot.mxf exists beside "/nowhere/x.xml", so videoToLoad stays empty.
        const spot::SidecarApplied applied = spot::applySidecar(record, read, "/nowhere/x.xml");
        QCOMPARE(applied.counted, 20); // 19 standard entries and CLIENT_ID
        // At least twelve entries are counted, so the read is complete, as
        // completeFromTwelveEntries fixes the threshold.
        QVERIFY(!applied.incomplete());
        QVERIFY(applied.skipped.isEmpty());
        QVERIFY(applied.videoToLoad.isEmpty());

        ClipRecord expected = written;
        // Times, length and video stay the record's own; slots come back as names.
        for (const char *key : {"TC_IN", "TC_OUT", "LENGTH", "VIDEO"})
            expected[key] = Prefs::clipTemplate()[key];
        // Slots come back as file names only. ADDITIONAL_FILE_002 already held a bare name, and
        // the empty slots stay empty.
        expected["ADDITIONAL_FILE_001"] = "script.pdf";
        expected["ADDITIONAL_FILE_004"] = "music cue.wav";
        // A reader turns CR LF into LF unless the CR is a reference, as written.
        QCOMPARE(QString::fromStdString(record.dump()), QString::fromStdString(expected.dump()));
        // CLIENT_ID is not a template key, so applying appends it after all of them.
        QCOMPARE(keysOf(record).last(), QStringLiteral("CLIENT_ID"));
    }

    void templateSidecarCountsNineteenEntries()
    {
        // The template sidecar is applied over the edited record, so every entry in the file
        // overwrites the edited value.
        const spot::SidecarRead read =
            spot::parseSidecar(testenv::readData("sidecar_template.xml"));
        QVERIFY2(read.ok(), qPrintable(read.error));
        ClipRecord record = editedRecord();
        const spot::SidecarApplied applied = spot::applySidecar(record, read, "/x/t.xml");
        QCOMPARE(applied.counted, 19);
        QVERIFY(!applied.incomplete());
        QCOMPARE(textAt(record, "PRODUCT"), QStringLiteral("Mars"));
        QCOMPARE(textAt(record, "LENGTH"), QStringLiteral("30"));
        // The file's flag texts become JSON booleans, replacing the edited record's values.
        QCOMPARE(record["HD"], Json(true));
        QCOMPARE(record["LOW_LOUDNESS_LEVEL"], Json(false));
        // An empty slot element clears the edited path.
        QCOMPARE(textAt(record, "ADDITIONAL_FILE_001"), QString());
        QCOMPARE(textAt(record, "CLIENT_ID"), QStringLiteral("C-42")); // not in the file: kept
    }

    // clang-format off
    void parse_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");   // part of the reason; empty: reads
        QTest::addColumn<QString>("product"); // PRODUCT when it reads

        // The UTF-8 bytes of U+FEFF, used as a leading byte-order mark.
        const QByteArray bom = "\xEF\xBB\xBF";
        const QByteArray plain = sidecarOf("<PRODUCT>Plain</PRODUCT>");
        // An empty file, a file holding only the mark and a file holding only white space all give
        // the same "empty" reason.
        QTest::newRow("empty") << QByteArray() << "the file is empty"
                               << "";
        QTest::newRow("byte-order mark only") << bom << "the file is empty"
                                              << "";
        QTest::newRow("white space only") << QByteArray(" \r\n\t") << "the file is empty"
                                          << "";
        // A truncated file reports the XML reader's own message after the common prefix.
        QTest::newRow("truncated") << testenv::readData("sidecar_truncated.xml")
                                   << "not well-formed XML: Premature end of document"
                                   << "";
        // 512 generated bytes that the reader must refuse as non-UTF-8; only the message prefix is
        // checked, not the offset.
        QByteArray binary;
        for (int i = 0; i < 512; ++i)
            binary += char((i * 37) & 0xff);
        QTest::newRow("binary") << binary << "not UTF-8 text (byte 0x"
                                << "";
        // The length is given explicitly because the array contains NUL bytes. 0x89 is a UTF-8
        // continuation byte, so the check fails at offset 0.
        QTest::newRow("png header") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)
                                    << "not UTF-8 text (byte 0x89 at offset 0)"
                                    << "";
        QTest::newRow("latin-1 letters")
            << testenv::readData("sidecar_latin1.xml") << "not UTF-8 text (byte 0xe9 at offset 78)"
            << "";
        // The declared encoding is ignored and the bytes are always read as UTF-8. Plain ASCII
        // reads either way.
        QTest::newRow("latin-1 declared, ascii only")
            << QByteArray(
                   "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><R><PRODUCT>Cafe</PRODUCT></R>")
            << ""
            << "Cafe";
        // The UTF-8 bytes for é read as é, not as the two Latin-1 characters the declaration would
        // suggest.
        QTest::newRow("latin-1 declared, utf-8 bytes")
            << QByteArray("<?xml version=\"1.0\" "
                          "encoding=\"ISO-8859-1\"?><R><PRODUCT>Caf\xc3\xa9</PRODUCT></R>")
            << ""
            << "Café";
        // An overlong two-byte form is refused at its lead byte 0xc0.
        QTest::newRow("overlong utf-8")
            << sidecarOf("<PRODUCT>\xc0\xaf</PRODUCT>") << "not UTF-8 text (byte 0xc0"
            << "";
        // ED A0 80 encodes a UTF-16 surrogate, which UTF-8 does not allow.
        QTest::newRow("utf-8 surrogate")
            << sidecarOf("<PRODUCT>\xed\xa0\x80</PRODUCT>") << "not UTF-8 text (byte 0xed"
            << "";
        // "<R><P>x</P></R>" is 15 bytes long (3 + 3 + 1 + 4 + 4), so the cut sequence starts at
        // offset 15.
        QTest::newRow("cut multibyte at end")
            << QByteArray("<R><P>x</P></R>\xe2\x82") << "not UTF-8 text (byte 0xe2 at offset 15)"
            << "";
        QTest::newRow("with byte-order mark") << bom + plain << ""
                                              << "Plain";
        QTest::newRow("without byte-order mark") << plain << ""
                                                 << "Plain";
        // Offsets count from the first byte of the file, including the mark: 3 bytes of mark plus
        // 3 of "<R>" put 0xff at offset 6.
        QTest::newRow("offset counts the mark") << bom + "<R>\xff</R>"
                                                << "(byte 0xff at offset 6)"
                                                << "";
        QTest::newRow("crlf") << testenv::readData("sidecar_crlf.xml") << ""
                              << "Crlf";
        QTest::newRow("no declaration") << QByteArray("<R><PRODUCT>Bare</PRODUCT></R>") << ""
                                        << "Bare";
        // 22 bytes: 9 for the open tag, "a", the NUL, "b", then 10 for the close tag. The explicit
        // length keeps the NUL, which XML does not allow.
        QTest::newRow("nul character")
            << sidecarOf(QByteArray("<PRODUCT>a\0b</PRODUCT>", 22)) << "not well-formed XML"
            << "";
        // A declaration with no root element.
        QTest::newRow("declaration only")
            << QByteArray("<?xml version=\"1.0\"?>\n") << "not well-formed XML"
            << "";
        // A second top-level element after the root is refused.
        QTest::newRow("junk after the root") << plain + "<MORE/>"
                                             << "not well-formed XML"
                                             << "";
        QTest::newRow("mismatched tags") << sidecarOf("<PRODUCT>x</TITLE>") << "not well-formed XML"
                                         << "";
        // Only the predefined entities exist without a DTD.
        QTest::newRow("undeclared entity")
            << sidecarOf("<PRODUCT>&nbsp;</PRODUCT>") << "Entity 'nbsp' not declared"
            << "";
        QTest::newRow("undeclared entity beside a definition")
            << QByteArray("<!DOCTYPE R [<!ENTITY a \"A\">]><R><PRODUCT>&a;&b;</PRODUCT></R>")
            << "Entity 'b' not declared. (line 1"
            << "";
        QTest::newRow("error line after a definition")
            << QByteArray("<!DOCTYPE R [\n<!ENTITY a \"A\">\n]>\n<R>\n<PRODUCT>x</TITLE>\n</R>")
            << "(line 5,"
            << "";

        // The reader compares every attribute with each before it: a tag
        // crowded with them is refused before it is parsed.
        QByteArray crowded;
        // Adds empty attributes until the tag reaches about a million bytes. The refusal depends
        // on the count passing ten, not on the size.
        for (int i = 0; crowded.size() < 1000000; ++i)
            crowded += " a" + QByteArray::number(i) + "=\"\"";
        QTest::newRow("element crowded with attributes")
            << sidecarOf("<PRODUCT>x</PRODUCT>\n<EXTRA" + crowded + "/>")
            << "the element <EXTRA> on line 4 has more than 10 attributes"
            << "";
        QTest::newRow("root crowded with attributes")
            << QByteArray("<R a=\"1\" b=\"1\" c=\"1\" d=\"1\" e=\"1\" f=\"1\" g=\"1\" h=\"1\" "
                          "i=\"1\" j=\"1\" k=\"1\"><PRODUCT>x</PRODUCT></R>")
            << "the element <R> on line 1 has more than 10 attributes"
            << "";
        // Exactly ten attributes pass, and equals signs inside values do not count as attributes.
        // Tags with eleven attributes inside a comment, a CDATA section or a processing
        // instruction are not counted either.
        QTest::newRow("ten attributes, equals signs in values, comments and CDATA")
            << sidecarOf("<!-- <X a='' b='' c='' d='' e='' f='' g='' h='' i='' j='' k=''> -->"
                         "<EXTRA a='=' b=\"==\" c='' d='' e='' f='' g='' h='' i='' j='a=b'>"
                         "<![CDATA[<Y a='' b='' c='' d='' e='' f='' g='' h='' i='' j='' k=''>]]>"
                         "</EXTRA><?pi a='' b='' c='' d='' e='' f='' g='' h='' i='' j='' k=''?>"
                         "<PRODUCT>Fine</PRODUCT>")
            << ""
            << "Fine";
        // One MiB of content plus the markup is over the 1024 KB limit.
        QTest::newRow("larger than 1 MB")
            << sidecarOf("<PRODUCT>" + QByteArray(1024 * 1024, 'x') + "</PRODUCT>")
            << "it is larger than 1024 KB"
            << "";
    }
    // clang-format on
    void parse()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QFETCH(QString, product);
        const spot::SidecarRead read = spot::parseSidecar(bytes);
        if (error.isEmpty()) {
            QVERIFY2(read.ok(), qPrintable(read.error));
            QCOMPARE(entryText(read, "PRODUCT"), product);
        } else {
            QVERIFY(!read.ok());
            QVERIFY2(read.error.contains(error), qPrintable(read.error));
            // A failed read leaves the document as an empty object, never a partial result.
            QCOMPARE(read.document, Json::object());
        }
    }

    void crlfSidecarReadsAsText()
    {
        const spot::SidecarRead read = spot::parseSidecar(testenv::readData("sidecar_crlf.xml"));
        QVERIFY2(read.ok(), qPrintable(read.error));
        // CR LF inside text reads as LF.
        QCOMPARE(entryText(read, "COMMENTS"), QStringLiteral("first line\nsecond line"));
        ClipRecord record = Prefs::clipTemplate();
        const spot::SidecarApplied applied = spot::applySidecar(record, read, "/x/crlf.xml");
        // The CRLF file gives 13 counted entries.
        QCOMPARE(applied.counted, 13);
        QCOMPARE(record["HD"], Json(false));
        QCOMPARE(record["MULTI_CHANNEL_AUDIO"], Json(true));
        QCOMPARE(record["LOW_LOUDNESS_LEVEL"], Json(false));
        // HD reads as false, so the base name has no "_HD" suffix.
        QCOMPARE(spot::baseName(record), QStringLiteral("Crlf_Line-ends_20_2_02-03-2024"));
    }

    void failedReadLeavesTheRecord()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("spot.mxf"), "video");
        ClipRecord record = Prefs::clipTemplate();
        // A text flag that a successful apply would turn into a boolean, as
        // flagsHeldAsTextInTheRecordBecomeBooleans shows. Here it must stay text because nothing
        // is applied.
        record["HD"] = "FALSE";
        const ClipRecord before = record;
        for (const QString name : {"sidecar_truncated.xml", "sidecar_latin1.xml"}) {
            const spot::SidecarRead read = spot::readSidecar(testenv::dataPath(name));
            QVERIFY(!read.ok());
            const spot::SidecarApplied applied =
                spot::applySidecar(record, read, dir.filePath("spot.xml"));
            QCOMPARE(applied.counted, 0);
            QVERIFY(applied.videoToLoad.isEmpty());
            // Even with a spot.mxf beside the given sidecar path, a failed read offers no video
            // and changes nothing.
            QCOMPARE(record, before);
        }
        // A file that does not exist gives a non-empty reason.
        const spot::SidecarRead missing = spot::readSidecar(dir.filePath("nothing.xml"));
        QVERIFY(!missing.ok());
        QVERIFY(!missing.error.isEmpty());
        const spot::SidecarRead folder = spot::readSidecar(dir.path());
        QVERIFY(!folder.ok());
        // A folder passed as the sidecar path is refused with a reason that mentions "folder".
        QVERIFY2(folder.error.contains("folder"), qPrintable(folder.error));
        // The user-facing message includes the reader's reason.
        QVERIFY(spot::texts::cannotReadSidecar("/a.xml", folder.error).contains(folder.error));
    }

    // clang-format off
    void specialFilesAreRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("FIFO") << "fifo" << "it is not a regular file";
        QTest::newRow("endless device") << "urandom" << "it is not a regular file";
        QTest::newRow("larger than 1 MB") << "large" << "it is larger than 1024 KB";
    }
    // clang-format on
    void specialFilesAreRefused()
    {
        // Refused at once: a FIFO without a writer would block the read for
        // ever, a device would be read until memory runs out.
        QFETCH(QString, kind);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QString path = dir.filePath("spot.xml");
        // A FIFO with mode 0600 and no writer.
        if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == "urandom")
            path = "/dev/urandom";
        else
            writeFile(path, sidecarOf("<COMMENTS>" + QByteArray(1024 * 1024, 'c') + "</COMMENTS>"));
        // readSidecar must return promptly with the reason; both the FIFO and the device are
        // refused before any read.
        const spot::SidecarRead read = spot::readSidecar(path);
        QVERIFY(!read.ok());
        QVERIFY2(read.error.contains(error), qPrintable(read.error));
    }

    void billionLaughsDropsTheEntities()
    {
        // The fixture's nested entity definitions are dropped instead of expanded, and the read
        // still succeeds.
        const spot::SidecarRead read =
            spot::readSidecar(testenv::dataPath("sidecar_billion_laughs.xml"));
        QVERIFY2(read.ok(), qPrintable(read.error));
        QCOMPARE(entryText(read, "PRODUCT"), QStringLiteral("Laughs"));
        // Two spaces remain where the entity reference stood between "before " and " after".
        QCOMPARE(entryText(read, "TITLE"), QStringLiteral("before  after"));
        // An element holding only an entity reference reads as empty text.
        QCOMPARE(entryText(read, "COMMENTS"), QString());
        // Predefined entities and character references are still decoded.
        QCOMPARE(entryText(read, "AGENCY"), QStringLiteral("&<>\"'éA"));
    }

    void externalEntitiesAreNeverRead()
    {
        const spot::SidecarRead read =
            spot::readSidecar(testenv::dataPath("sidecar_external_entity.xml"));
        QVERIFY2(read.ok(), qPrintable(read.error));
        QCOMPARE(entryText(read, "PRODUCT"), QStringLiteral("Outside"));
        // A reference to an external entity leaves only the surrounding brackets, and no content
        // from outside the file appears.
        QCOMPARE(entryText(read, "TITLE"), QStringLiteral("[]"));
        QCOMPARE(entryText(read, "COMMENTS"), QStringLiteral("[]"));
        QCOMPARE(entryText(read, "PROJECT"), QStringLiteral("[]"));
        QCOMPARE(keysOf(read.root()), QStringList({"PRODUCT", "TITLE", "COMMENTS", "PROJECT"}));
        // The whole dumped document is searched, so no entity content appears under any key or
        // attribute.
        QVERIFY(!QByteArray::fromStdString(read.document.dump()).contains("Mars"));
    }

    void internalEntityIsDroppedNotExpanded()
    {
        const spot::SidecarRead read = spot::parseSidecar(
            "<!DOCTYPE R [<!ENTITY co \"Company\">]><R><PRODUCT>A &co; B</PRODUCT>"
            "<TITLE>&co;</TITLE><X a=\"&co;\">t</X></R>");
        QVERIFY2(read.ok(), qPrintable(read.error));
        // "A &co; B" keeps the spaces on both sides of the dropped reference.
        QCOMPARE(entryText(read, "PRODUCT"), QStringLiteral("A  B"));
        QCOMPARE(entryText(read, "TITLE"), QString());
        QVERIFY(!QByteArray::fromStdString(read.document.dump()).contains("Company"));
    }

    void foreignSidecarInNestedForm()
    {
        // A sidecar with a different root, showing how nested XML maps to JSON.
        const spot::SidecarRead read = spot::readSidecar(testenv::dataPath("sidecar_foreign.xml"));
        QVERIFY2(read.ok(), qPrintable(read.error));
        QCOMPARE(read.rootName(), QStringLiteral("SPOT"));
        const Json &root = read.root();
        // Attributes become "@" keys and stray text becomes "#text", all in document order. An
        // element with an attribute and text becomes an object, repeated names become an array,
        // and a nested element becomes an object. Empty elements become "", and a prefixed name
        // keeps its prefix.
        QCOMPARE(keysOf(root),
                 QStringList({"@version", "@xmlns:x", "PRODUCT", "CLIENT_ID", "MY_LENGTH",
                              "ETC_CODE", "TC_IN", "ADDITIONAL_FILE_002", "ADDITIONAL_FILE_003",
                              "NESTED", "REPEAT", "WITH_ATTR", "x:CODE", "#text"}));
        QCOMPARE(root.value("PRODUCT", Json("<missing>")), Json("Foreign"));
        QCOMPARE(root.value("ADDITIONAL_FILE_002", Json("<missing>")), Json(""));
        QCOMPARE(root.value("ADDITIONAL_FILE_003", Json("<missing>")), Json(""));
        QCOMPARE(root.value("NESTED", Json("<missing>")), Json::parse(R"({"INNER": ["x", "y"]})"));
        QCOMPARE(root.value("REPEAT", Json("<missing>")), Json::parse(R"(["one", "two"])"));
        QCOMPARE(root.value("WITH_ATTR", Json("<missing>")),
                 Json::parse(R"({"@id": "7", "#text": "text"})"));
        // The escaped text in x:CODE reads back as plain characters.
        QCOMPARE(root.value("x:CODE", Json("<missing>")), Json("a <b> & c"));
        QCOMPARE(root.value("#text", Json("<missing>")), Json("stray text"));
    }

    void foreignSidecarAppliesOnlyTextEntries()
    {
        const spot::SidecarRead read = spot::readSidecar(testenv::dataPath("sidecar_foreign.xml"));
        ClipRecord record = Prefs::clipTemplate();
        record["ADDITIONAL_FILE_002"] = "old.pdf";
        record["ADDITIONAL_FILE_003"] = "older.pdf";
        const spot::SidecarApplied applied = spot::applySidecar(record, read, "/x/foreign.xml");
        // Every entry that is not plain text is skipped and listed in document order.
        QCOMPARE(applied.skipped,
                 QStringList({"@version", "@xmlns:x", "NESTED", "REPEAT", "WITH_ATTR", "#text"}));
        // PRODUCT, CLIENT_ID, two slots and x:CODE; the names with LENGTH or TC_ are skipped.
        QCOMPARE(applied.counted, 5);
        QVERIFY(applied.incomplete());
        QCOMPARE(textAt(record, "PRODUCT"), QStringLiteral("Foreign"));
        // TC_IN and LENGTH keep the template's values. MY_LENGTH and ETC_CODE, whose names contain
        // LENGTH or "TC_", are ignored without being listed as skipped.
        QCOMPARE(textAt(record, "TC_IN"), QStringLiteral("00:00:00:00"));
        QCOMPARE(textAt(record, "LENGTH"), QStringLiteral("20"));
        // Empty elements are the empty text: the slots are free again.
        QVERIFY(spot::isFreeSlot(record, "ADDITIONAL_FILE_002"));
        QVERIFY(spot::isFreeSlot(record, "ADDITIONAL_FILE_003"));
        // New keys come after the template's keys, in document order.
        QStringList added = keysOf(record).mid(Prefs::clipTemplate().size());
        QCOMPARE(added, QStringList({"CLIENT_ID", "x:CODE"}));
        QVERIFY(!record.contains("MY_LENGTH") && !record.contains("ETC_CODE"));
        QVERIFY(!record.contains("NESTED") && !record.contains("@version"));

        // The added keys go into every later sidecar, and read back.
        const spot::SidecarRead again = spot::parseSidecar(spot::sidecarBytes(record));
        QVERIFY2(again.ok(), qPrintable(again.error));
        QCOMPARE(entry(again, "x:CODE"), Json("a <b> & c"));
        QCOMPARE(entry(again, "CLIENT_ID"), Json("C-42"));

        // skippedEntries names the sidecar and joins the skipped keys with ", ".
        const QString line = spot::texts::skippedEntries("/x/foreign.xml", applied.skipped);
        QVERIFY(line.contains("/x/foreign.xml"));
        QVERIFY(line.contains("@version, @xmlns:x, NESTED, REPEAT, WITH_ATTR, #text"));
    }

    // clang-format off
    void rootWithoutChildren_data() {
        QTest::addColumn<QByteArray>("bytes");
        // The three rows have no child elements: an empty root, a root with only text, and a root
        // whose only element sits inside a comment.
        QTest::newRow("empty root") << QByteArray("<COMMERCIAL_DETAILS/>");
        QTest::newRow("text only")
            << QByteArray("<COMMERCIAL_DETAILS>PRODUCT</COMMERCIAL_DETAILS>");
        QTest::newRow("comment only") << QByteArray("<R><!-- <PRODUCT>x</PRODUCT> --></R>");
    }
    // clang-format on
    void rootWithoutChildren()
    {
        QFETCH(QByteArray, bytes);
        const spot::SidecarRead read = spot::parseSidecar(bytes);
        QVERIFY2(read.ok(), qPrintable(read.error));
        ClipRecord record = Prefs::clipTemplate();
        const spot::SidecarApplied applied = spot::applySidecar(record, read, "/x/r.xml");
        // Nothing is counted, so the read is incomplete and the record equals the template.
        QCOMPARE(applied.counted, 0);
        QVERIFY(applied.incomplete());
        QCOMPARE(record, Prefs::clipTemplate());
    }

    // clang-format off
    void completeFromTwelveEntries_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("incomplete");
        // Twelve counted entries is the threshold; eleven is still incomplete.
        QTest::newRow("11") << 11 << true;
        QTest::newRow("12") << 12 << false;
    }
    // clang-format on
    void completeFromTwelveEntries()
    {
        QFETCH(int, count);
        QFETCH(bool, incomplete);
        // A length entry and a timecode do not count.
        const QByteArray bytes =
            sidecarOf(entries(count, "KEY_%1") + "<LENGTH>5</LENGTH><TC_OUT>x</TC_OUT>");
        ClipRecord record = Prefs::clipTemplate();
        const spot::SidecarApplied applied =
            spot::applySidecar(record, spot::parseSidecar(bytes), "/x/k.xml");
        QCOMPARE(applied.counted, count);
        QCOMPARE(applied.incomplete(), incomplete);
    }

    // clang-format off
    void flagsReadAsBooleans_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        // Only "true" in any letter case, after trimming white space, reads as true. "yes", "1"
        // and empty read as false.
        QTest::newRow("TRUE") << "TRUE" << true;
        QTest::newRow("true") << "true" << true;
        QTest::newRow("True") << "True" << true;
        QTest::newRow("padded true") << "  true \n" << true;
        QTest::newRow("FALSE") << "FALSE" << false;
        QTest::newRow("yes") << "yes" << false;
        QTest::newRow("1") << "1" << false;
        QTest::newRow("empty") << "" << false;
    }
    // clang-format on
    void flagsReadAsBooleans()
    {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        const QByteArray value = text.toUtf8();
        const QByteArray bytes = sidecarOf("<HD>" + value + "</HD><MULTI_CHANNEL_AUDIO>" + value +
                                           "</MULTI_CHANNEL_AUDIO><LOW_LOUDNESS_LEVEL>" + value +
                                           "</LOW_LOUDNESS_LEVEL>");
        ClipRecord record = Prefs::clipTemplate();
        // Set to the opposite value, so the check proves the sidecar overwrote it.
        record["MULTI_CHANNEL_AUDIO"] = !expected;
        spot::applySidecar(record, spot::parseSidecar(bytes), "/x/f.xml");
        // All three flag keys are read with the same rule.
        for (const char *key : {"HD", "MULTI_CHANNEL_AUDIO", "LOW_LOUDNESS_LEVEL"})
            QCOMPARE(record[key], Json(expected));
        // HD FALSE from a sidecar no longer gives the "_HD" suffix.
        QCOMPARE(spot::baseName(record).endsWith("_HD"), expected);
    }

    void flagsHeldAsTextInTheRecordBecomeBooleans()
    {
        ClipRecord record = Prefs::clipTemplate();
        // A text flag already in the record becomes a boolean on apply even though the sidecar has
        // no entry for it.
        record["LOW_LOUDNESS_LEVEL"] = "True";
        record["HD"] = "FALSE";
        // Only text is converted; a number stays as it is.
        record["MULTI_CHANNEL_AUDIO"] = 1; // not text: stays as it is
        spot::applySidecar(record, spot::parseSidecar(sidecarOf("<PRODUCT>p</PRODUCT>")),
                           "/x/a.xml");
        QCOMPARE(record["LOW_LOUDNESS_LEVEL"], Json(true));
        QCOMPARE(record["HD"], Json(false));
        QCOMPARE(record["MULTI_CHANNEL_AUDIO"], Json(1));
    }

    // clang-format off
    void videoBesideTheSidecar_data() {
        // "{dir}" is replaced with the temporary folder before use.
        QTest::addColumn<QString>("video"); // the record's VIDEO, {dir} for the folder
        QTest::addColumn<bool>("mxfExists");
        QTest::addColumn<bool>("loads");
        // The spot.mxf beside the sidecar is offered when the record has another video or none
        // yet.
        QTest::newRow("another video") << "/elsewhere/other.mov" << true << true;
        QTest::newRow("no video yet") << "" << true << true;
        // It is not offered when the record's video is that file, or any file with the same base
        // name in that folder.
        QTest::newRow("the mxf itself") << "{dir}/spot.mxf" << true << false;
        QTest::newRow("a mov of that base") << "{dir}/spot.mov" << true << false;
        // It is not offered when no mxf of the sidecar's base name exists.
        QTest::newRow("no mxf beside it") << "/elsewhere/other.mov" << false << false;
    }
    // clang-format on
    void videoBesideTheSidecar()
    {
        QFETCH(QString, video);
        QFETCH(bool, mxfExists);
        QFETCH(bool, loads);
        QTemporaryDir dir;
        const QString xml = dir.filePath("spot.xml");
        writeFile(xml, testenv::readData("sidecar_template.xml"));
        if (mxfExists)
            writeFile(dir.filePath("spot.mxf"), "video");
        ClipRecord record = Prefs::clipTemplate();
        // QString::replace changes the fetched value in place before it is stored as a
        // std::string.
        record["VIDEO"] = video.replace("{dir}", dir.path()).toStdString();
        const spot::SidecarApplied applied =
            spot::applySidecar(record, spot::readSidecar(xml), xml);
        // The expected video is the sidecar's folder plus its base name with ".mxf".
        QCOMPARE(applied.videoToLoad, loads ? dir.filePath("spot.mxf") : QString());
    }

    void manyElements()
    {
        // Thousands of distinct names: all appended, in order.
        const spot::SidecarRead read = spot::parseSidecar(sidecarOf(entries(10000, "K_%1")));
        QVERIFY2(read.ok(), qPrintable(read.error));
        ClipRecord record = Prefs::clipTemplate();
        const spot::SidecarApplied applied = spot::applySidecar(record, read, "/x/m.xml");
        // All 10000 distinct names count and are appended in document order; the template's 23
        // keys come first.
        QCOMPARE(applied.counted, 10000);
        QCOMPARE(int(record.size()), int(Prefs::clipTemplate().size()) + 10000);
        const QStringList keys = keysOf(record);
        QCOMPARE(keys.at(23), QStringLiteral("K_0"));
        QCOMPARE(keys.last(), QStringLiteral("K_9999"));
        QCOMPARE(textAt(record, "K_9999"), QStringLiteral("v9999"));

        // Thousands of one name: one list, not taken.
        const spot::SidecarRead same = spot::parseSidecar(sidecarOf(entries(10000, "ITEM")));
        // Ten thousand elements of one name become a single array, which is skipped and leaves the
        // record equal to the template.
        QVERIFY2(same.ok(), qPrintable(same.error));
        QCOMPARE(int(entry(same, "ITEM").size()), 10000);
        ClipRecord other = Prefs::clipTemplate();
        const spot::SidecarApplied none = spot::applySidecar(other, same, "/x/i.xml");
        QCOMPARE(none.skipped, QStringList({"ITEM"}));
        QCOMPARE(other, Prefs::clipTemplate());

        QStringList names;
        for (int i = 0; i < 25; ++i)
            names << QStringLiteral("N%1").arg(i);
        // skippedEntries lists the first 20 names and sums the rest: 25 names give N0 to N19 and
        // "5 more".
        QVERIFY(spot::texts::skippedEntries("/x", names).endsWith("N19 and 5 more"));
    }

    void deepNesting()
    {
        // Twenty thousand nested elements must read without failing.
        const int depth = 20000;
        const QByteArray open = QByteArray("<A>").repeated(depth);
        const QByteArray close = QByteArray("</A>").repeated(depth);
        const spot::SidecarRead read =
            spot::parseSidecar(sidecarOf("<PRODUCT>Deep</PRODUCT>" + open + "x" + close));
        QVERIFY2(read.ok(), qPrintable(read.error));
        QCOMPARE(entry(read, "PRODUCT"), Json("Deep"));
        // The nested chain becomes one object, which applySidecar skips; only PRODUCT is counted.
        QVERIFY(entry(read, "A").is_object());
        ClipRecord record = Prefs::clipTemplate();
        const spot::SidecarApplied applied = spot::applySidecar(record, read, "/x/d.xml");
        QCOMPARE(applied.skipped, QStringList({"A"}));
        QCOMPARE(applied.counted, 1);

        // Deep and never closed is still refused.
        const spot::SidecarRead cut = spot::parseSidecar(sidecarOf(open + "x"));
        // The same depth left unclosed is still a well-formedness error.
        QVERIFY(!cut.ok());
        QVERIFY2(cut.error.contains("not well-formed"), qPrintable(cut.error));
    }

    // ---- base name and spot name ----

    // clang-format off
    void baseName_data() {
        QTest::addColumn<QByteArray>("changes"); // JSON merged into the template
        QTest::addColumn<QString>("expected");
        // The parts are PRODUCT, TITLE, LENGTH, VERSION and DATE joined by "_", with "_HD" added
        // when HD is true.
        QTest::newRow("template") << QByteArray("{}") << "Mars_Mars-Delight_20_1_01-01-2000_HD";
        // Boolean false, the text "FALSE" and the number 0 all leave out the suffix, and the text
        // "TRUE" keeps it.
        QTest::newRow("HD false") << QByteArray(R"({"HD": false})")
                                  << "Mars_Mars-Delight_20_1_01-01-2000";
        QTest::newRow("HD text FALSE")
            << QByteArray(R"({"HD": "FALSE"})") << "Mars_Mars-Delight_20_1_01-01-2000";
        QTest::newRow("HD text TRUE")
            << QByteArray(R"({"HD": "TRUE"})") << "Mars_Mars-Delight_20_1_01-01-2000_HD";
        QTest::newRow("HD 0") << QByteArray(R"({"HD": 0})") << "Mars_Mars-Delight_20_1_01-01-2000";
        // Each inner or trailing space becomes "-", while a leading space is dropped: " A  B "
        // gives "A--B-".
        QTest::newRow("spaces everywhere")
            << QByteArray(
                   R"({"PRODUCT": " A  B ", "TITLE": "x y", "LENGTH": "2 0", "VERSION": "v 1", "DATE": "01 01 2000"})")
            << "A--B-_x-y_2-0_v-1_01-01-2000_HD";
        // A control character is no part of a file name, not even as "-".
        QTest::newRow("tab is not a space")
            << QByteArray(R"({"TITLE": "a\tb"})") << "Mars_ab_20_1_01-01-2000_HD";
        // Empty fields still take their place, so the name starts with "__".
        QTest::newRow("empty fields")
            << QByteArray(R"({"PRODUCT": "", "TITLE": "", "HD": false})") << "__20_1_01-01-2000";
    }
    // clang-format on
    void baseName()
    {
        QFETCH(QByteArray, changes);
        QFETCH(QString, expected);
        ClipRecord record = Prefs::clipTemplate();
        // update merges the row's JSON over the template, replacing only the keys it names.
        record.update(Json::parse(changes.toStdString()));
        QCOMPARE(spot::baseName(record), expected);
    }

    // clang-format off
    void baseNameIsOneFileName_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("part"); // what the field gives the name
        QTest::newRow("ordinary") << "PRODUCT" << "Zephyr Bar 2" << "Zephyr-Bar-2";
        QTest::newRow("dots and dashes inside") << "TITLE" << "v2.1 - final" << "v2.1---final";
        QTest::newRow("letters of other scripts") << "PRODUCT" << "Café Ölmühle Ωμέγα 東京" << "Café-Ölmühle-Ωμέγα-東京";
        QTest::newRow("accent as a combining mark") << "TITLE" << "Cafe\u0301" << "Cafe\u0301";
        // Slashes are removed, runs of dots collapse to one, and leading dots go.
        // "../../etc/cron.d/x" becomes "....etccron.dx", then "etccron.dx".
        QTest::newRow("up a folder") << "PRODUCT" << "../x" << "x";
        QTest::newRow("up two folders") << "TITLE" << "../../etc/cron.d/x" << "etccron.dx";
        QTest::newRow("absolute path") << "PRODUCT" << "/tmp/evil" << "tmpevil";
        QTest::newRow("windows path") << "VERSION" << "C:\\Windows\\x" << "CWindowsx";
        QTest::newRow("dots alone") << "TITLE" << ".." << "";
        // A run of dots inside a part collapses to a single dot.
        QTest::newRow("dots inside") << "TITLE" << "a...b..c" << "a.b.c";
        QTest::newRow("hidden file") << "PRODUCT" << ".hidden" << "hidden";
        QTest::newRow("option") << "PRODUCT" << "-rf x" << "rf-x";
        // Every leading space, dot and dash is stripped, so neither a hidden name nor an
        // option-like name can result.
        QTest::newRow("space, dot, dash first") << "PRODUCT" << " .- x" << "x";
        // Control characters are removed, not turned into "-".
        QTest::newRow("control characters") << "DATE" << "01-01\n-2000\r\u0007\u001b" << "01-01-2000";
        QTest::newRow("direction override") << "TITLE" << "abc\u202Etxt.exe" << "abctxt.exe";
        // Characters that are special in shells or in Windows file names are removed.
        QTest::newRow("shell and windows characters") << "PRODUCT" << "a<b>c:d\"e|f?g*h$i`j;k&l'm" << "abcdefghijklm";
        QTest::newRow("nothing usable") << "LENGTH" << "/\\:*" << "";
    }
    // clang-format on
    void baseNameIsOneFileName()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, part);
        ClipRecord record = Prefs::clipTemplate();
        record[field.toStdString()] = value.toStdString();
        const QString name = spot::baseName(record);
        const int index =
            QStringList{"PRODUCT", "TITLE", "LENGTH", "VERSION", "DATE"}.indexOf(field);
        // The field's position among the five parts picks which underscore-separated part to
        // check.
        QCOMPARE(name.split('_').value(index), part);
        // Whatever the value, the name is one file in the chosen folder.
        const QString mxf = QDir("/deliveries").filePath(name + ".mxf");
        QCOMPARE(QFileInfo(mxf).absolutePath(), QString("/deliveries"));
        QCOMPARE(QDir::cleanPath(mxf), mxf);
        QVERIFY(!name.startsWith('.') && !name.startsWith('-'));
        // Only letters, numbers, marks, "_", "-" and "." may appear. Surrogates pass so that
        // characters outside the Basic Multilingual Plane, which QString stores as two units, are
        // allowed.
        for (const QChar c : name)
            QVERIFY2(c.isLetterOrNumber() || c.isMark() || QString("_-.").contains(c) ||
                         c.isSurrogate(),
                     qPrintable(name));
    }

    // clang-format off
    void baseNameLength_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("excess");
        // The limit is 96 characters, and the excess is the length minus 96, for example 130 - 96
        // = 34.
        QTest::newRow("96") << QString(96, 'a') << 0;
        QTest::newRow("97") << QString(97, 'a') << 1;
        QTest::newRow("130") << QString(130, 'a') << 34;
        // Characters, not UTF-16 units.
        QTest::newRow("96 clapperboards") << QStringLiteral("🎬").repeated(96) << 0;
        // Each clapperboard is two UTF-16 units but counts as one character, so 97 of them exceed
        // the limit by 1.
        QTest::newRow("97 clapperboards") << QStringLiteral("🎬").repeated(97) << 1;
    }
    // clang-format on
    void baseNameLength()
    {
        QFETCH(QString, name);
        QFETCH(int, excess);
        // baseNameExcess is 0 at or under the limit.
        QCOMPARE(spot::baseNameExcess(name), excess);
        const auto warning = spot::baseNameWarning(name);
        // A warning exists exactly when the excess is positive, and its text carries the excess.
        QCOMPARE(bool(warning), excess > 0);
        if (warning)
            QCOMPARE(*warning, QStringLiteral("Total length of filename is %1 chars too long. "
                                              "\nShorten the Product or Ttile field.")
                                   .arg(excess));
    }

    // clang-format off
    void parseSpotName_data() {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>(
            "fields"); // PRODUCT, TITLE, LENGTH, VERSION, DATE; empty: unchanged
        // A trailing "_HD" is dropped before splitting, so the other five parts fill the fields.
        QTest::newRow("delivery name with HD")
            << "Linux"
            << "/out/Mars_Delight_20_1_01-01-2000_HD.mxf"
            << QStringList({"Mars", "Delight", "20", "1", "01-01-2000"});
        QTest::newRow("five parts")
            << "Linux"
            << "B_T_30_2_02-02-2002.mov" << QStringList({"B", "T", "30", "2", "02-02-2002"});
        QTest::newRow("no extension") << "Linux"
                                      << "B_T_30_2_x" << QStringList({"B", "T", "30", "2", "x"});
        // Only the final extension is removed, so a dot earlier in the name stays in PRODUCT.
        QTest::newRow("dots before the extension")
            << "Linux"
            << "/o/a.b_c_d_e_f.mxf" << QStringList({"a.b", "c", "d", "e", "f"});
        // Empty parts are accepted as empty fields.
        QTest::newRow("empty parts") << "Linux"
                                     << "a____.mxf" << QStringList({"a", "", "", "", ""});
        QTest::newRow("four parts") << "Linux"
                                    << "Mars_Delight_20_1.mxf" << QStringList();
        QTest::newRow("seven parts") << "Linux"
                                     << "a_b_c_d_e_f_g.mxf" << QStringList();
        // Only the file name is split, and "spot" has no underscores.
        QTest::newRow("underscores in the folder only") << "Linux"
                                                        << "/a_b_c_d_e/spot.mxf" << QStringList();
        QTest::newRow("windows path")
            << "Windows"
            << "C:\\a_b\\P_T_10_3_d.mxf" << QStringList({"P", "T", "10", "3", "d"});
        // On Darwin the backslash is no separator, so the name "a_b_c\P_T_10_3_d" splits into
        // seven parts and is refused.
        QTest::newRow("backslash elsewhere") << "Darwin"
                                             << "a_b_c\\P_T_10_3_d.mxf" << QStringList();
    }
    // clang-format on
    void parseSpotName()
    {
        QFETCH(QString, system);
        QFETCH(QString, path);
        QFETCH(QStringList, fields);
        platform::setSystemName(system);
        ClipRecord record = Prefs::clipTemplate();
        // The function returns true exactly when it fills the fields; on false the record must
        // equal the template.
        QCOMPARE(spot::parseSpotName(record, path), !fields.isEmpty());
        if (fields.isEmpty()) {
            QCOMPARE(record, Prefs::clipTemplate());
            return;
        }
        QCOMPARE(QStringList({textAt(record, "PRODUCT"), textAt(record, "TITLE"),
                              textAt(record, "LENGTH"), textAt(record, "VERSION"),
                              textAt(record, "DATE")}),
                 fields);
        // No keys are added, and HD keeps the template's true whether or not the name had the
        // suffix.
        QCOMPARE(keysOf(record), keysOf(Prefs::clipTemplate()));
        QCOMPARE(record["HD"], Json(true));
    }

    void baseNameParsesBack()
    {
        ClipRecord record = editedRecord();
        record["HD"] = true;
        // A title without the characters baseName removes, so only the space-to-dash change shows
        // after parsing.
        record["TITLE"] = "Night Day";
        const QString name = spot::baseName(record);
        ClipRecord parsed = Prefs::clipTemplate();
        QVERIFY(spot::parseSpotName(parsed, "/out/" + name + ".mxf"));
        // Parsing does not undo the space-to-dash change, so "Zephyr Bar" comes back as
        // "Zephyr-Bar".
        QCOMPARE(textAt(parsed, "PRODUCT"), QStringLiteral("Zephyr-Bar"));
        QCOMPARE(textAt(parsed, "TITLE"), QStringLiteral("Night-Day"));
        QCOMPARE(textAt(parsed, "LENGTH"), QStringLiteral("30"));
        QCOMPARE(textAt(parsed, "DATE"), QStringLiteral("24-12-2023"));
    }

    // ---- extra files and flags ----

    void extraFileSlots()
    {
        ClipRecord record = Prefs::clipTemplate();
        record["ADDITIONAL_FILE_001"] = "/a/one.pdf";
        record["ADDITIONAL_FILE_003"] = "/a/three.pdf";
        // clearLastExtraFile empties the highest-numbered filled slot, here 003, and leaves 001
        // alone.
        QVERIFY(spot::clearLastExtraFile(record));
        QCOMPARE(textAt(record, "ADDITIONAL_FILE_003"), QString());
        QCOMPARE(textAt(record, "ADDITIONAL_FILE_001"), QStringLiteral("/a/one.pdf"));
        // addExtraFile fills the lowest free slot, here 002.
        QVERIFY(spot::addExtraFile(record, "/a/two.pdf"));
        QCOMPARE(textAt(record, "ADDITIONAL_FILE_002"), QStringLiteral("/a/two.pdf"));

        // These fill slots 003, 004 and 005, so all five are taken.
        for (const QString path : {"/3", "/4", "/5"})
            QVERIFY(spot::addExtraFile(record, path));
        const ClipRecord full = record;
        // With every slot full, the add returns false and changes nothing.
        QVERIFY(!spot::addExtraFile(record, "/6")); // a sixth is dropped
        QCOMPARE(record, full);

        // Clearing every slot gives back the template exactly, so the template's slots hold empty
        // text.
        spot::clearAllExtraFiles(record);
        ClipRecord expected = Prefs::clipTemplate();
        QCOMPARE(record, expected);
        // With nothing to clear, clearLastExtraFile returns false and leaves the record as it is.
        QVERIFY(!spot::clearLastExtraFile(record));
        QCOMPARE(record, expected);
    }

    // clang-format off
    void slotFreedom_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("free");
        // A slot is free only when it holds empty text; a blank, null or a name keeps it taken.
        QTest::newRow("empty text") << QByteArray("\"\"") << true;
        QTest::newRow("a blank") << QByteArray("\" \"") << false;
        QTest::newRow("null") << QByteArray("null") << false;
        QTest::newRow("a name") << QByteArray("\"x.pdf\"") << false;
    }
    // clang-format on
    void slotFreedom()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, free);
        ClipRecord record = Prefs::clipTemplate();
        record["ADDITIONAL_FILE_001"] = Json::parse(json.toStdString());
        QCOMPARE(spot::isFreeSlot(record, "ADDITIONAL_FILE_001"), free);
        // The new file goes to slot 001 when it is free, otherwise to the next free slot, 002.
        spot::addExtraFile(record, "/new.pdf");
        QCOMPARE(textAt(record, "ADDITIONAL_FILE_001") == "/new.pdf", free);
        QCOMPARE(textAt(record, "ADDITIONAL_FILE_002") == "/new.pdf", !free);
    }

    void missingSlotCountsAsFree()
    {
        ClipRecord record = Prefs::clipTemplate();
        // A slot key removed from the record counts as free.
        record.erase("ADDITIONAL_FILE_001");
        QVERIFY(spot::isFreeSlot(record, "ADDITIONAL_FILE_001"));
        // A missing key is not a filled slot, so there is nothing to clear.
        QVERIFY(!spot::clearLastExtraFile(record));
        // Adding recreates the missing key with the path.
        QVERIFY(spot::addExtraFile(record, "/a.pdf"));
        QCOMPARE(textAt(record, "ADDITIONAL_FILE_001"), QStringLiteral("/a.pdf"));
    }

    void flipFlag()
    {
        ClipRecord record = Prefs::clipTemplate();
        // flipFlag returns the new value; the template's false becomes true and then false again.
        QCOMPARE(spot::flipFlag(record, "LOW_LOUDNESS_LEVEL"), true);
        QCOMPARE(record["LOW_LOUDNESS_LEVEL"], Json(true));
        QCOMPARE(spot::flipFlag(record, "LOW_LOUDNESS_LEVEL"), false);
        QCOMPARE(record["LOW_LOUDNESS_LEVEL"], Json(false));
        // Text "FALSE" is read as false, so flipping gives a boolean true.
        record["MULTI_CHANNEL_AUDIO"] = "FALSE";
        QCOMPARE(spot::flipFlag(record, "MULTI_CHANNEL_AUDIO"), true);
        QCOMPARE(record["MULTI_CHANNEL_AUDIO"], Json(true));
    }
};

// Builds a main function around a QCoreApplication, without a GUI. The moc file is included
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSpot)
#include "test_spot.moc"
