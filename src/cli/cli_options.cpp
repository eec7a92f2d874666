#include "cli/cli_options.h"

#include "util/private_temp.h"

#include <QRegularExpression>
#include <QThread>

#include <cmath>
#include <cstdio>

namespace {

bool takeValue(const QStringList &args, int &i, QString *value, QString *error)
{
    const QString option = args.at(i);
    if (i + 1 >= args.size()) {
        *error = QStringLiteral("%1 needs a value").arg(option);
        return false;
    }
    *value = args.at(++i);
    return true;
}

} // namespace

QString cliUsage()
{
    return QStringLiteral(
        "usage:\n"
        "  kestrune-cli check [--preset NAME] [--json] [--jobs N]\n"
        "                     [--report FILE.pdf|FILE.json|FILE.xml]... [--report-dir DIR]\n"
        "                     [--time-limit S] [--from TC] [--to TC] [--verbose] VIDEO...\n"
        "  kestrune-cli make  [--out DIR] [--sidecar FILE.xml] [--set KEY=VALUE]...\n"
        "                     [--transcode auto|yes|no] [--mp4|--no-mp4] [--peaks limit|keep]\n"
        "                     [--preset NAME] [--json] [--time-limit S] [--replace] [--force]\n"
        "                     [--from TC] [--to TC] [--verbose] VIDEO\n"
        "  kestrune-cli watch IN --out DIR [--make] [--preset NAME] [--jobs N]\n"
        "                     [--settle S] [--poll S] [--time-limit S] [--verbose]\n"
        "  kestrune-cli presets [--show NAME]\n"
        "  kestrune-cli selftest\n"
        "  kestrune-cli --help | --version\n"
        "make renders with the gain that meets the preset's target; --peaks limit (the default)\n"
        "limits true peaks that the gain would push over the preset's maximum, --peaks keep\n"
        "applies plain gain. The written MXF is checked before make reports success.\n"
        "make refuses (exit 3) when a file it would write is already there; --replace\n"
        "replaces them. It refuses a clip with a problem that cannot be fixed, saying what\n"
        "to do instead, and the first-start example details (Mars, Acme, ...) when neither\n"
        "--sidecar nor --set gave the spot's own; --force delivers all the same.\n"
        "check --json prints one object per video: result (\"pass\", \"pass after fixing\",\n"
        "\"fail\" or \"not analysed\": the verdict over every finding, as the exit code),\n"
        "integrated (LUFS), lra (LU), true_peak (dBTP, as measured), true_peak_corrected\n"
        "(dBTP, after the gain to the target), verdict (the loudness alone: 0 conform,\n"
        "1 only the integrated loudness off, 2 range too high, 3 events), fatal, minor,\n"
        "medium, notes (the findings), force_transcode, low_loudness, report, markers,\n"
        "qc (the file checks' findings), qc_checks, start_timecode, frame_rate,\n"
        "ebu_qc_ids (each list's findings by the EBU QC ID of their check; each finding\n"
        "in qc has its ebu_qc_id too), error.\n"
        "Each finding in qc has a margin: how far its measured value is past the\n"
        "threshold that made it a finding (how sure it is). presets --show NAME prints a\n"
        "preset with each file check's severity (fatal, note, off) and thresholds.\n"
        "--report FILE (one video; give it once for each form) writes the QC report: a PDF\n"
        "for the client, the JSON of check --json and more, or for FILE.xml the EBU QC\n"
        "report, which names each check by its EBU QC ID and is written for a video that\n"
        "could not be analysed too. --report-dir DIR writes all three for each video.\n"
        "--from TC and --to TC say where the programme starts and ends (a timecode of\n"
        "the clip, or a time into it when before the clip's start timecode): the file\n"
        "checks leave the rest out and the loudness is measured on the programme alone.\n"
        "Without them a leader of bars, slate and black at the head is recognised and\n"
        "reported, not judged.\n"
        "--verbose prints each FFmpeg command line; progress stays on one line of\n"
        "standard error.\n"
        "watch takes each video that appears in IN once it has not changed for --settle\n"
        "seconds (default 10), checks it (with --make also delivers it into DIR/delivered,\n"
        "with a sidecar XML found beside it) and moves it with its reports into DIR/passed\n"
        "or DIR/failed; one line per clip goes to DIR/kestrune-watch.log. IN is also\n"
        "scanned every --poll seconds (default 5); up to --jobs clips run at once. It runs\n"
        "until stopped; a stop returns the clips in work to IN.\n"
        "A very quiet clip gets LOW_LOUDNESS_LEVEL=TRUE (never raised); --set\n"
        "LOW_LOUDNESS_LEVEL=FALSE wins over that and brings it to the target.\n"
        "check --jobs N analyses up to N videos at once (default: half the processors);\n"
        "the results still come in the order of the videos. Each video takes two\n"
        "processors: its loudness and its picture are checked side by side by two FFmpeg\n"
        "runs, so --jobs N runs at most N picture decodes and N meters at once.\n"
        "--time-limit S stops the work on one video after S seconds (0: never); by default\n"
        "check allows 120 s + 10 times the clip's length, make 300 s + 30 times; watch\n"
        "gives its check and make the same limit.\n"
        "exit codes: 0 no problem, 1 only fixable problems, 2 a problem that cannot be fixed,\n"
        "            3 not analysed, refused or past its time limit, 4 delivered but failed\n"
        "            its check, 5 a report could not be written, 6 make: the output could\n"
        "            not be written (disk full, no permission), nothing was made,\n"
        "            64 usage error, 128+N stopped by signal N\n");
}

double CliOptions::timeLimitFor(double clipSeconds) const
{
    if (timeLimit)
        return *timeLimit;
    // Room for a slow machine shared with other work: a check reads the clip
    // about twice, a delivery renders, checks and previews it.
    const double length = std::isfinite(clipSeconds) ? qMax(0.0, clipSeconds) : 0.0;
    return std::ceil(command == Command::Make ? 300 + 30 * length : 120 + 10 * length);
}

int cliDefaultJobs()
{
    return qMax(1, QThread::idealThreadCount() / 2);
}

QStringList cliArguments(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        QString problem;
        args.append(privatetemp::openableName(QByteArray(argv[i]), &problem));
        if (!problem.isEmpty())
            std::fprintf(stderr, "kestrune-cli: %s: %s\n", qPrintable(args.last()),
                         qPrintable(problem));
    }
    return args;
}

CliParse parseCli(const QStringList &args)
{
    CliParse parse;
    CliOptions &o = parse.options;
    o.jobs = cliDefaultJobs();
    if (args.isEmpty()) {
        parse.error = QStringLiteral("no command given (try --help)");
        return parse;
    }
    const QString command = args.first();
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        o.command = CliOptions::Command::Help;
        return parse;
    }
    if (command == QLatin1String("--version")) {
        o.command = CliOptions::Command::Version;
        return parse;
    }
    if (command == QLatin1String("check"))
        o.command = CliOptions::Command::Check;
    else if (command == QLatin1String("make"))
        o.command = CliOptions::Command::Make;
    else if (command == QLatin1String("watch"))
        o.command = CliOptions::Command::Watch;
    else if (command == QLatin1String("presets"))
        o.command = CliOptions::Command::Presets;
    else if (command == QLatin1String("selftest"))
        o.command = CliOptions::Command::Selftest;
    else {
        parse.error = QStringLiteral("unknown command: %1").arg(command);
        return parse;
    }

    const bool make = o.command == CliOptions::Command::Make;
    const bool check = o.command == CliOptions::Command::Check;
    const bool watch = o.command == CliOptions::Command::Watch;
    // A number of seconds: settle may be 0, the poll must be positive.
    auto seconds = [&](int &i, double *value, bool zeroAllowed) {
        QString text;
        if (!takeValue(args, i, &text, &parse.error))
            return false;
        bool number = false;
        const double v = text.toDouble(&number);
        if (!number || !(zeroAllowed ? v >= 0 : v > 0) || v > 86400) {
            parse.error = QStringLiteral("%1 takes a number of seconds%2, got: %3")
                              .arg(args.at(i - 1),
                                   zeroAllowed ? QString() : QStringLiteral(" above 0"), text);
            return false;
        }
        *value = v;
        return true;
    };
    static const QRegularExpression keyForm(QStringLiteral("^[A-Za-z_][A-Za-z0-9_.-]*$"));
    bool onlyFiles = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args.at(i);
        if (onlyFiles || !a.startsWith(QLatin1Char('-')) || a == QLatin1String("-")) {
            o.videos.append(a);
            continue;
        }
        QString value;
        if (a == QLatin1String("--")) {
            onlyFiles = true;
        } else if (a == QLatin1String("--preset") && (check || make || watch)) {
            if (!takeValue(args, i, &o.preset, &parse.error))
                return parse;
        } else if (a == QLatin1String("--json") && (check || make)) {
            o.json = true;
        } else if (a == QLatin1String("--report") && check) {
            if (!takeValue(args, i, &value, &parse.error))
                return parse;
            o.reports << value;
        } else if (a == QLatin1String("--report-dir") && check) {
            if (!takeValue(args, i, &o.reportDir, &parse.error))
                return parse;
        } else if (a == QLatin1String("--out") && (make || watch)) {
            if (!takeValue(args, i, &o.out, &parse.error))
                return parse;
        } else if (a == QLatin1String("--sidecar") && make) {
            if (!takeValue(args, i, &o.sidecar, &parse.error))
                return parse;
        } else if (a == QLatin1String("--set") && make) {
            if (!takeValue(args, i, &value, &parse.error))
                return parse;
            const int eq = value.indexOf(QLatin1Char('='));
            if (eq < 0) {
                parse.error = QStringLiteral("--set needs KEY=VALUE, got: %1").arg(value);
                return parse;
            }
            const QString key = value.left(eq);
            if (!keyForm.match(key).hasMatch()) {
                parse.error = QStringLiteral("--set: not a usable key: %1").arg(key);
                return parse;
            }
            o.sets.append({key, value.mid(eq + 1)});
        } else if (a == QLatin1String("--transcode") && make) {
            if (!takeValue(args, i, &value, &parse.error))
                return parse;
            if (value == QLatin1String("auto"))
                o.transcode = CliOptions::Transcode::Auto;
            else if (value == QLatin1String("yes"))
                o.transcode = CliOptions::Transcode::Yes;
            else if (value == QLatin1String("no"))
                o.transcode = CliOptions::Transcode::No;
            else {
                parse.error =
                    QStringLiteral("--transcode takes auto, yes or no, got: %1").arg(value);
                return parse;
            }
        } else if (a == QLatin1String("--peaks") && make) {
            if (!takeValue(args, i, &value, &parse.error))
                return parse;
            if (value == QLatin1String("limit"))
                o.peaks = CliOptions::Peaks::Limit;
            else if (value == QLatin1String("keep"))
                o.peaks = CliOptions::Peaks::Keep;
            else {
                parse.error = QStringLiteral("--peaks takes limit or keep, got: %1").arg(value);
                return parse;
            }
        } else if (a == QLatin1String("--make") && watch) {
            o.watchMake = true;
        } else if (a == QLatin1String("--jobs") && (check || watch)) {
            if (!takeValue(args, i, &value, &parse.error))
                return parse;
            bool number = false;
            o.jobs = value.toInt(&number);
            if (!number || o.jobs < 1) {
                parse.error =
                    QStringLiteral("--jobs takes a number of videos of at least 1, got: %1")
                        .arg(value);
                return parse;
            }
        } else if (a == QLatin1String("--settle") && watch) {
            if (!seconds(i, &o.settle, true))
                return parse;
        } else if (a == QLatin1String("--poll") && watch) {
            if (!seconds(i, &o.poll, false))
                return parse;
        } else if (a == QLatin1String("--time-limit") && (check || make || watch)) {
            double limit = 0;
            if (!seconds(i, &limit, true))
                return parse;
            o.timeLimit = limit;
        } else if ((a == QLatin1String("--from") || a == QLatin1String("--to")) &&
                   (check || make)) {
            if (!takeValue(args, i, &value, &parse.error))
                return parse;
            static const QRegularExpression tc(
                QStringLiteral("^\\d{1,2}:\\d{2}:\\d{2}[:;.]\\d{2,3}$"));
            if (!tc.match(value).hasMatch()) {
                parse.error =
                    QStringLiteral("%1 takes a timecode (HH:MM:SS:FF), got: %2").arg(a, value);
                return parse;
            }
            (a == QLatin1String("--from") ? o.from : o.to) = value;
        } else if (a == QLatin1String("--show") && o.command == CliOptions::Command::Presets) {
            if (!takeValue(args, i, &o.show, &parse.error))
                return parse;
        } else if (a == QLatin1String("--replace") && make) {
            o.replace = true;
        } else if (a == QLatin1String("--force") && make) {
            o.force = true;
        } else if (a == QLatin1String("--verbose") && (check || make || watch)) {
            o.verbose = true;
        } else if (a == QLatin1String("--mp4") && make) {
            o.mp4 = true;
        } else if (a == QLatin1String("--no-mp4") && make) {
            o.mp4 = false;
        } else {
            parse.error = QStringLiteral("unknown option for %1: %2").arg(command, a);
            return parse;
        }
    }
    if (check && o.videos.isEmpty())
        parse.error = QStringLiteral("check needs at least one video");
    else if (check && !o.reports.isEmpty() && o.videos.size() != 1)
        parse.error = QStringLiteral("--report takes one video; use --report-dir for several");
    else if (make && o.videos.size() != 1)
        parse.error = QStringLiteral("make needs exactly one video");
    else if (watch && o.videos.size() != 1)
        parse.error = QStringLiteral("watch needs exactly one folder to watch");
    else if (watch && o.out.isEmpty())
        parse.error = QStringLiteral("watch needs --out DIR for the results");
    else if (o.command == CliOptions::Command::Presets && !o.videos.isEmpty())
        parse.error = QStringLiteral("presets takes no arguments");
    else if (o.command == CliOptions::Command::Selftest && !o.videos.isEmpty())
        parse.error = QStringLiteral("selftest takes no arguments");
    return parse;
}
