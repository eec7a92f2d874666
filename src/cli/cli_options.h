#pragma once

#include "result/exit_codes.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// The command line of kestrune-cli.
struct CliOptions
{
    enum class Command { Check, Make, Watch, Presets, Selftest, Help, Version };
    enum class Transcode { Auto, Yes, No };
    enum class Peaks { Limit, Keep };

    Command command = Command::Help;
    QString preset;
    bool json = false;
    QStringList videos;
    QString out;
    QString sidecar;
    QList<QPair<QString, QString>> sets;
    Transcode transcode = Transcode::Auto;
    std::optional<bool> mp4;
    // make: replace a delivery's files that are already there.
    bool replace = false;
    // make: deliver a clip that will be rejected, or with the first-start
    // example details, all the same.
    bool force = false;
    // Print each FFmpeg command line as it starts.
    bool verbose = false;
    Peaks peaks = Peaks::Limit;
    QStringList reports; // check --report FILE, once for each form wanted
    QString reportDir;   // check --report-dir DIR
    // How many clips check or watch works on at once.
    int jobs = 1;
    // watch: deliver each clip too; seconds a file must stay unchanged,
    // seconds between scans.
    bool watchMake = false;
    double settle = 10;
    double poll = 5;
    // check and make: --time-limit, the seconds one video may take; 0 for
    // none; nothing for the default, which grows with the clip's length.
    std::optional<double> timeLimit;
    // check and make: where the programme starts and ends (timecodes);
    // the file checks leave the rest out and the loudness is measured on
    // the programme alone.
    QString from;
    QString to;
    // presets --show NAME: the preset's members and its checks' rules.
    QString show;

    // The seconds a video of `clipSeconds` may take (0 while its length is
    // not known yet), rounded up; 0 when there is no limit.
    double timeLimitFor(double clipSeconds) const;
};

struct CliParse
{
    CliOptions options;
    QString error; // a usage error, in one line; empty when the line was understood
    bool ok() const { return error.isEmpty(); }
};

// The program's arguments, without its name, from the raw bytes of argv. A
// file whose name does not survive the local encoding is given as a link to
// it in the run's private temporary folder, so it is still found.
QStringList cliArguments(int argc, char **argv);

// `arguments` without the program name.
CliParse parseCli(const QStringList &arguments);

QString cliUsage();

// The clips analysed at once when --jobs is not given: half the processors,
// at least one. Each clip runs two FFmpeg side by side (the meter and the
// picture), so this keeps every processor busy and no more.
int cliDefaultJobs();
