// The command line of kestrune-cli. The input is split into arguments at
// every NUL or line break.
#include "fuzz_check.h"

#include "cli/cli_options.h"

#include <QRegularExpression>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QStringList arguments;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != '\0' && data[i] != '\n')
            continue;
        arguments.append(QString::fromUtf8(fuzz::bytes(data + start, i - start)));
        start = i + 1;
    }
    if (size == 0)
        arguments.clear();

    const CliParse parse = parseCli(arguments);
    if (!parse.ok()) {
        // A usage error is one line (no argument holds a line break here).
        FUZZ_CHECK(!parse.error.contains(QLatin1Char('\n')));
        return 0;
    }
    const CliOptions &o = parse.options;
    using Command = CliOptions::Command;
    switch (o.command) {
    case Command::Check:
        FUZZ_CHECK(!o.videos.isEmpty());
        break;
    case Command::Make:
        FUZZ_CHECK(o.videos.size() == 1);
        break;
    case Command::Presets:
        FUZZ_CHECK(o.videos.isEmpty());
        break;
    case Command::Help:
    case Command::Version:
        break;
    }
    // Every video is one of the arguments, and every --set key is a usable key.
    for (const QString &video : o.videos)
        FUZZ_CHECK(arguments.contains(video));
    static const QRegularExpression keyForm(QStringLiteral("^[A-Za-z_][A-Za-z0-9_.-]*$"));
    for (const auto &set : o.sets)
        FUZZ_CHECK(keyForm.match(set.first).hasMatch() &&
                   arguments.contains(set.first + QLatin1Char('=') + set.second));
    return 0;
}
