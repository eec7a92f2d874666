#include "cli/cli_options.h"
#include "cli/cli_report.h"
#include "cli/cli_runner.h"
#include "util/console.h"
#include "util/shipped_folder.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// A signal handler may do next to nothing: it writes the signal's number
// into a pipe, and the event loop reads it and stops the run the normal way,
// so the tools are ended and their partial and temporary files removed.
int signalPipe[2] = {-1, -1};

void onSignal(int signal)
{
    const unsigned char number = static_cast<unsigned char>(signal);
    const ssize_t written = ::write(signalPipe[1], &number, 1);
    (void)written;
}

bool catchStopSignals()
{
    if (::pipe(signalPipe) != 0)
        return false;
    for (const int fd : signalPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    return true;
}
#endif

} // namespace

int main(int argc, char **argv)
{
    const auto app = clireport::makeApplication(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kestrune"));
    // Standard output carries the results; diagnostics go to standard error.
    console::useStandardError(true);

    // From the raw bytes: a file name that is not UTF-8 is still found.
    const CliParse parse = parseCli(cliArguments(argc, argv));
    if (!parse.ok()) {
        std::fprintf(stderr, "kestrune-cli: %s\n", qPrintable(parse.error));
        return cliexit::usage;
    }
    CliRunner runner(shippedfolder::find(QCoreApplication::applicationDirPath()));

#ifdef Q_OS_UNIX
    int caught = 0;
    std::unique_ptr<QSocketNotifier> notifier;
    if (catchStopSignals()) {
        notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [&]() {
            unsigned char number = 0;
            if (::read(signalPipe[0], &number, 1) != 1 || caught)
                return;
            caught = number;
            if (parse.options.command == CliOptions::Command::Watch)
                std::fprintf(stderr,
                             "kestrune-cli: stopped by signal %d (%s); the running clips are "
                             "stopped and returned to the watched folder\n",
                             caught, strsignal(caught));
            else
                std::fprintf(stderr,
                             "kestrune-cli: stopped by signal %d (%s); the running tool was "
                             "ended and its unfinished files removed\n",
                             caught, strsignal(caught));
            runner.interrupt();
        });
    }
    const int code = runner.run(parse.options);
    // The shells' way of telling that a signal ended the program.
    return caught ? 128 + caught : code;
#else
    return runner.run(parse.options);
#endif
}
