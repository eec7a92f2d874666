#include "cli/cli_options.h"
#include "test_env.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// What the package holds besides the programs: the command line's manual page
// against its --help, the changelog against the project's version, and an
// install under a temporary prefix, its programs run as a user would.

namespace {

// --- the help --------------------------------------------------------------

const QRegularExpression kOption(QStringLiteral("(?<![\\w-])--[a-z0-9][a-z0-9-]*"));

QStringList optionsIn(const QString &text)
{
    QStringList found;
    auto it = kOption.globalMatch(text);
    while (it.hasNext()) {
        const QString option = it.next().captured();
        if (!found.contains(option))
            found << option;
    }
    return found;
}

struct Help
{
    QStringList commands;
    QMap<QString, QStringList> commandOptions; // from each command's usage
    QStringList options;                       // named anywhere in the help
    QStringList exitCodes;
};

// The usage lines ("  kestrune-cli CMD ...", indented continuations), every
// option the text names, and the exit codes after "exit codes:" (each a
// number, or 128+N, that starts an item of the comma-separated list).
Help readHelp(const QString &help)
{
    Help h;
    const QStringList lines = help.split(QLatin1Char('\n'));
    QString command;
    bool usage = false;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("usage:"))) {
            usage = true;
            continue;
        }
        if (!usage)
            continue;
        if (!line.startsWith(QLatin1Char(' ')))
            break;
        static const QRegularExpression start(QStringLiteral("^\\s*kestrune-cli\\s+(\\S+)"));
        const QRegularExpressionMatch m = start.match(line);
        if (m.hasMatch()) {
            command = m.captured(1).startsWith(QLatin1Char('-')) ? QString() : m.captured(1);
            if (!command.isEmpty())
                h.commands << command;
        }
        if (!command.isEmpty())
            h.commandOptions[command] += optionsIn(line);
    }
    h.options = optionsIn(help);
    const int codes = help.indexOf(QLatin1String("exit codes:"));
    if (codes >= 0) {
        static const QRegularExpression code(QStringLiteral("^(\\d+(?:\\s*\\+\\s*N)?)\\s"));
        for (const QString &item : help.mid(codes + 11).split(QLatin1Char(','))) {
            const QRegularExpressionMatch m = code.match(item.trimmed() + QLatin1Char(' '));
            if (m.hasMatch())
                h.exitCodes << m.captured(1).remove(QLatin1Char(' '));
        }
    }
    return h;
}

// --- the manual page -------------------------------------------------------

// Words of a macro line, double quotes grouping.
QStringList macroArguments(const QString &text)
{
    QStringList words;
    QString word;
    bool quoted = false;
    bool any = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            any = true;
        } else if (c == QLatin1Char(' ') && !quoted) {
            if (any)
                words << word;
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any)
        words << word;
    return words;
}

// A roff line as the reader sees its words: font changes and zero-width
// escapes dropped, \- a hyphen; the font macros' arguments joined as they
// print (the alternating ones without a space, .OP in brackets).
QString plainLine(const QString &line)
{
    QString text = line;
    if (text.startsWith(QLatin1Char('.'))) {
        const int space = text.indexOf(QLatin1Char(' '));
        const QString macro = text.mid(1, space < 0 ? -1 : space - 1);
        const QStringList args = macroArguments(space < 0 ? QString() : text.mid(space + 1));
        if (macro == QLatin1String("B") || macro == QLatin1String("I"))
            text = args.join(QLatin1Char(' '));
        else if (QStringList{"BR", "RB", "BI", "IB", "IR", "RI"}.contains(macro))
            text = args.join(QString());
        else if (macro == QLatin1String("OP"))
            text = QLatin1Char('[') + args.join(QLatin1Char(' ')) + QLatin1Char(']');
        else
            text = args.join(QLatin1Char(' '));
    }
    static const QRegularExpression font(QStringLiteral("\\\\f[BIRP]|\\\\[&c]"));
    text.remove(font);
    text.replace(QLatin1String("\\-"), QLatin1String("-"));
    text.replace(QLatin1String("\\ "), QLatin1String(" "));
    return text;
}

struct Page
{
    QMap<QString, QStringList> tags; // per section, the .TP and .TQ tags
    QMap<QString, QString> synopsis; // per command, its .SY block
};

Page readPage(const QString &roff)
{
    Page page;
    QString section;
    QString block;
    bool inBlock = false;
    bool tagNext = false;
    for (const QString &line : roff.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String(".\\\"")))
            continue;
        if (line.startsWith(QLatin1String(".SH "))) {
            section = plainLine(line);
            continue;
        }
        if (line.startsWith(QLatin1String(".SY"))) {
            inBlock = true;
            block.clear();
            continue;
        }
        if (line.startsWith(QLatin1String(".YS"))) {
            inBlock = false;
            const QStringList words = block.simplified().split(QLatin1Char(' '));
            if (!words.isEmpty() && !words.first().startsWith(QLatin1Char('-')))
                page.synopsis[words.first()] = block.simplified();
            continue;
        }
        if (inBlock) {
            block += plainLine(line) + QLatin1Char(' ');
            continue;
        }
        if (line == QLatin1String(".TP") || line == QLatin1String(".TQ")) {
            tagNext = true;
            continue;
        }
        if (tagNext) {
            page.tags[section] << plainLine(line).simplified();
            tagNext = false;
        }
    }
    return page;
}

// What the help names that the page does not document, one line each.
QStringList missingFromPage(const QString &help, const QString &roff)
{
    const Help h = readHelp(help);
    const Page page = readPage(roff);
    QStringList missing;
    QSet<QString> commands;
    for (const QString &tag : page.tags.value(QStringLiteral("COMMANDS")))
        commands << tag.section(QLatin1Char(' '), 0, 0);
    QSet<QString> described;
    for (const QString &tag : page.tags.value(QStringLiteral("OPTIONS")))
        for (const QString &option : optionsIn(tag))
            described << option;
    QSet<QString> codes;
    for (const QString &tag : page.tags.value(QStringLiteral("EXIT STATUS")))
        codes << QString(tag).remove(QLatin1Char(' '));

    for (const QString &command : h.commands) {
        if (!commands.contains(command))
            missing << QStringLiteral("command ") + command;
        if (!page.synopsis.contains(command)) {
            missing << QStringLiteral("synopsis of ") + command;
            continue;
        }
        const QSet<QString> listed = [&] {
            const QStringList l = optionsIn(page.synopsis.value(command));
            return QSet<QString>(l.begin(), l.end());
        }();
        for (const QString &option : h.commandOptions.value(command))
            if (!listed.contains(option))
                missing << QStringLiteral("option %1 in the synopsis of %2").arg(option, command);
    }
    for (const QString &option : h.options)
        if (!described.contains(option))
            missing << QStringLiteral("option ") + option;
    for (const QString &code : h.exitCodes)
        if (!codes.contains(code))
            missing << QStringLiteral("exit code ") + code;
    return missing;
}

QString cliManPage()
{
    return QString::fromUtf8(testenv::readFile(QStringLiteral(KESTRUNE_CLI_MANPAGE)));
}

// --- the install -----------------------------------------------------------

// A finished run: its exit code (-2 for a crash, -1 when it did not end in
// time) and its two outputs.
struct Ran
{
    int code = -1;
    QByteArray out;
    QByteArray err;
};

Ran runProgram(const QString &program, const QStringList &args, int ms = 120000)
{
    QProcess p;
    p.start(program, args);
    Ran r;
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished();
    } else {
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

int unixMode(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

} // namespace

class TestPackage : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_prefix;
    QString m_installLog;

    QString installed(const QString &relative) const { return m_prefix.filePath(relative); }

private slots:
    // One install for the tests that look at it, as a user would make it.
    void initTestCase()
    {
        QVERIFY(m_prefix.isValid());
        const Ran install =
            runProgram(QStringLiteral(KESTRUNE_CMAKE),
                       {"--install", KESTRUNE_BUILD_DIR, "--prefix", m_prefix.path()});
        m_installLog = QString::fromUtf8(install.out + install.err);
        QVERIFY2(install.code == 0, qPrintable(m_installLog));
    }

    // --- the command line's manual page ----------------------------------

    // The help is read as the page check needs it: a reader that found
    // nothing would pass any page.
    void helpIsRead()
    {
        const Help h = readHelp(cliUsage());
        for (const char *command : {"check", "make", "watch", "presets", "selftest"})
            QVERIFY2(h.commands.contains(command), command);
        QVERIFY(h.commandOptions.value("check").contains("--report-dir"));
        QVERIFY(h.commandOptions.value("watch").contains("--settle"));
        QVERIFY(!h.commandOptions.value("presets").contains("--json"));
        for (const char *option : {"--help", "--version", "--json", "--no-mp4", "--time-limit"})
            QVERIFY2(h.options.contains(option), option);
        for (const char *code : {"0", "1", "2", "3", "4", "5", "6", "64", "128+N"})
            QVERIFY2(h.exitCodes.contains(code), code);
    }

    // Each row edits the help or the page; `missing` is what the check must
    // then report (nothing for the two as they are).
    // clang-format off
    void manPageDocumentsTheHelp_data()
    {
        QTest::addColumn<QString>("helpFrom");
        QTest::addColumn<QString>("helpTo");
        QTest::addColumn<QString>("pageFrom");
        QTest::addColumn<QString>("pageTo");
        QTest::addColumn<QStringList>("missing");
        QTest::newRow("as they are") << "" << "" << "" << "" << QStringList{};
        QTest::newRow("an option the page lacks")
            << "[--verbose] VIDEO...\n" << "[--verbose] [--dry-run] VIDEO...\n" << "" << ""
            << QStringList{"option --dry-run in the synopsis of check", "option --dry-run"};
        QTest::newRow("an option of a command its synopsis lacks")
            << "  kestrune-cli presets [--show NAME]\n" << "  kestrune-cli presets [--show NAME] [--json]\n"
            << "" << "" << QStringList{"option --json in the synopsis of presets"};
        QTest::newRow("a command the page lacks")
            << "  kestrune-cli selftest\n" << "  kestrune-cli selftest\n  kestrune-cli export [--json]\n"
            << "" << "" << QStringList{"command export", "synopsis of export"};
        QTest::newRow("an exit code the page lacks")
            << "64 usage error," << "64 usage error, 65 bad data," << "" << ""
            << QStringList{"exit code 65"};
        QTest::newRow("the page without an exit code")
            << "" << "" << ".TP\n.B 64\nUsage error.\n" << "" << QStringList{"exit code 64"};
        QTest::newRow("the page names an option only in passing")
            << "" << "" << ".TP\n.B \\-\\-replace\n" << "" << QStringList{"option --replace"};
        QTest::newRow("the page without a command's entry")
            << "" << "" << ".TP\n.B selftest\n" << "" << QStringList{"command selftest"};
        QTest::newRow("the page's synopsis without an option")
            << "" << "" << ".OP \\-\\-settle S\n" << "" << QStringList{"option --settle in the synopsis of watch"};
    }
    // clang-format on

    void manPageDocumentsTheHelp()
    {
        QFETCH(QString, helpFrom);
        QFETCH(QString, helpTo);
        QFETCH(QString, pageFrom);
        QFETCH(QString, pageTo);
        QFETCH(QStringList, missing);
        QString help = cliUsage();
        QString page = cliManPage();
        QVERIFY2(!page.isEmpty(), KESTRUNE_CLI_MANPAGE " missing");
        if (!helpFrom.isEmpty()) {
            QVERIFY2(help.contains(helpFrom), qPrintable(helpFrom));
            help.replace(helpFrom, helpTo);
        }
        if (!pageFrom.isEmpty()) {
            QVERIFY2(page.contains(pageFrom), qPrintable(pageFrom));
            page.replace(pageFrom, pageTo);
        }
        QCOMPARE(missingFromPage(help, page), missing);
    }

    // --- versions --------------------------------------------------------

    // The package's version is the project's; the changelog's newest entry
    // must be that version's (it gives the release date too).
    void changelogNamesThisVersion()
    {
        const QByteArray changelog = testenv::readFile(QStringLiteral(KESTRUNE_CHANGELOG));
        const QByteArray expected = "kestrune (" KESTRUNE_VERSION ") ";
        QVERIFY2(changelog.startsWith(expected),
                 qPrintable("packaging/changelog starts with \"" +
                            changelog.left(changelog.indexOf('\n')) + "\"; add an entry for " +
                            KESTRUNE_VERSION));
    }

    // --- the install -----------------------------------------------------

    // clang-format off
    void installedFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("mode");
        const QString res = KESTRUNE_INSTALL_RESOURCE_DIR;
        QTest::newRow("window") << "bin/kestrune" << 0755;
        QTest::newRow("command line") << "bin/kestrune-cli" << 0755;
        QTest::newRow("style sheet") << res + "/style.css" << 0644;
        QTest::newRow("dark theme") << res + "/themes/dark/palette.json" << 0644;
        QTest::newRow("manual") << res + "/manual.pdf" << 0644;
        QTest::newRow("overlay") << res + "/EBUr095.png" << 0644;
        QTest::newRow("font (a copy outside /usr)") << res + "/courbd.ttf" << 0644;
        QTest::newRow("download sources") << res + "/download_sources.json" << 0644;
        QTest::newRow("menu entry") << "share/applications/com.ombrelay.kestrune.desktop" << 0644;
        QTest::newRow("icon") << "share/icons/hicolor/scalable/apps/com.ombrelay.kestrune.svg" << 0644;
        QTest::newRow("metainfo") << "share/metainfo/com.ombrelay.kestrune.metainfo.xml" << 0644;
        QTest::newRow("window's page") << "share/man/man1/kestrune.1.gz" << 0644;
        QTest::newRow("command line's page") << "share/man/man1/kestrune-cli.1.gz" << 0644;
        QTest::newRow("watch unit") << "lib/systemd/user/kestrune-watch@.service" << 0644;
        QTest::newRow("copyright") << "share/doc/kestrune/copyright" << 0644;
        QTest::newRow("changelog") << "share/doc/kestrune/changelog.gz" << 0644;
    }
    // clang-format on

    void installedFile()
    {
        QFETCH(QString, path);
        QFETCH(int, mode);
        QVERIFY2(QFileInfo(installed(path)).isFile(), qPrintable(path + "\n" + m_installLog));
        QCOMPARE(QString::number(unixMode(installed(path)), 8), QString::number(mode, 8));
    }

    // Compressed as Debian wants them: gzip without a name or time stamp.
    void compressedFilesHaveNoStamp_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("window's page") << "share/man/man1/kestrune.1.gz";
        QTest::newRow("command line's page") << "share/man/man1/kestrune-cli.1.gz";
        QTest::newRow("changelog") << "share/doc/kestrune/changelog.gz";
    }

    void compressedFilesHaveNoStamp()
    {
        QFETCH(QString, path);
        const QByteArray gz = testenv::readFile(installed(path));
        QVERIFY2(gz.size() > 10 && gz.startsWith("\x1f\x8b"), qPrintable(path));
        const int flags = static_cast<unsigned char>(gz.at(3));
        QCOMPARE(flags & 0x08, 0); // no file name
        QCOMPARE(gz.mid(4, 4), QByteArray(4, '\0'));
        const Ran unzipped = runProgram("gzip", {"-dc", installed(path)});
        QCOMPARE(unzipped.code, 0);
        QVERIFY(unzipped.out.size() > 500);
    }

    // The unit runs the command line of the same install.
    void watchUnitRunsTheInstalledCli()
    {
        const QString unit = QString::fromUtf8(
            testenv::readFile(installed("lib/systemd/user/kestrune-watch@.service")));
        const QString start = QStringLiteral("\nExecStart=") + installed("bin/kestrune-cli") +
                              QStringLiteral(" watch %h/%I/in --out %h/%I/out");
        QVERIFY2(unit.contains(start), qPrintable(unit));
        QVERIFY(unit.contains("\nWantedBy=default.target\n"));
    }

    void installedCliRuns()
    {
        const Ran version = runProgram(installed("bin/kestrune-cli"), {"--version"});
        QCOMPARE(version.code, 0);
        QCOMPARE(version.out, QByteArray("kestrune-cli " KESTRUNE_VERSION "\n"));
        const Ran help = runProgram(installed("bin/kestrune-cli"), {"--help"});
        QCOMPARE(help.code, 0);
        QCOMPARE(QString::fromUtf8(help.out), cliUsage());
    }

    // The installed window finds the installed shipped files: its first
    // start copies the font and the overlay from there into the presets
    // folder, and the theme and style sheet load.
    void installedWindowFindsItsFiles()
    {
        testenv::TempHome home;
        const QString prefs = home.dataFolder() + "/preferences.json";
        QProcess window;
        window.setProcessChannelMode(QProcess::MergedChannels);
        window.start(installed("bin/kestrune"), QStringList());
        QVERIFY2(window.waitForStarted(), qPrintable(window.errorString()));
        const bool started = testenv::waitUntil(
            [&] { return QFileInfo::exists(prefs) || window.state() != QProcess::Running; },
            120000);
        QTest::qWait(500); // the lines printed around the first start
        window.kill();
        window.waitForFinished();
        const QString out = QString::fromUtf8(window.readAll());
        QVERIFY2(started && QFileInfo::exists(prefs), qPrintable(out));

        const QString resources = installed(KESTRUNE_INSTALL_RESOURCE_DIR);
        QVERIFY2(out.contains("resources=" + resources + ")"), qPrintable(out));
        QVERIFY2(!out.contains("style sheet missing"), qPrintable(out));
        QVERIFY2(!out.contains("failed to import"), qPrintable(out));
        for (const char *name : {"courbd.ttf", "EBUr095.png"}) {
            const QByteArray copied = testenv::readFile(home.dataFolder() + "/presets/" + name);
            QVERIFY2(!copied.isEmpty(), name);
            QVERIFY2(copied == testenv::readFile(resources + "/" + name), name);
        }
        QCOMPARE(testenv::readFile(resources + "/courbd.ttf"),
                 testenv::readFile(KESTRUNE_MONO_BOLD_FONT));
    }
};

QTEST_MAIN(TestPackage)
#include "test_package.moc"
