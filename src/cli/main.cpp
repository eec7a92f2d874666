#include "cli/cli_options.h"
#include "cli/cli_runner.h"
#include "util/console.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kestrune"));
    // Standard output carries the results; diagnostics go to standard error.
    console::useStandardError(true);

    // From the raw bytes: a file name that is not UTF-8 is still found.
    const CliParse parse = parseCli(cliArguments(argc, argv));
    if (!parse.ok()) {
        std::fprintf(stderr, "kestrune-cli: %s\n", qPrintable(parse.error));
        return cliexit::usage;
    }
    CliRunner runner(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("resources")));
    return runner.run(parse.options);
}
