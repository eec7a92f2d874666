#pragma once

#include "checks/conformance.h"
#include "cli/cli_options.h"
#include "clip/clip_facts.h"
#include "clip/clip_load.h"
#include "loudness/ebu_parser.h"
#include "prefs/prefs.h"
#include "render/delivery_verify.h"
#include "render/encode_command.h"
#include "render/peak_limit.h"
#include "render/staged_files.h"
#include "result/clip_result.h"

#include <QString>
#include <QVector>

#include <functional>
#include <optional>

// The result of analysing one video, as the window would judge it.
using CliAnalysis = ClipResult;

// Runs the commands. Results go to standard output, progress and messages to
// standard error.
class CliRunner
{
public:
    // `shippedFolder` holds the program's shipped files.
    explicit CliRunner(const QString &shippedFolder);

    int run(const CliOptions &options);

    // Stops the run at once (a signal): the tool running is ended, its
    // partial and temporary files removed, and no further step starts.
    void interrupt();
    bool interrupted() const { return m_interrupted; }

private:
    bool loadPrefs(const QString &preset);
    CliAnalysis analyse(const QString &video);
    int check(const CliOptions &options);
    int make(const CliOptions &options);
    int presets();
    int showPreset(const QString &name);
    int selftest();
    int watch(const CliOptions &options);

    QString m_shippedFolder;
    Prefs m_prefs;
    bool m_interrupted = false;
    // --verbose: print the FFmpeg command lines.
    bool m_verbose = false;
    // make: the seconds of the time limit that stopped the run; 0 when none did.
    double m_timeLimitPassed = 0;
};
