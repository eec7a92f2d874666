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

    const CliParse parse = parseCli(QCoreApplication::arguments().mid(1));
    if (!parse.ok()) {
        std::fprintf(stderr, "kestrune-cli: %s\n", qPrintable(parse.error));
        return cliexit::usage;
    }
    CliRunner runner(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("resources")));
    return runner.run(parse.options);
}
