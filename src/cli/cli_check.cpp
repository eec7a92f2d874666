// Analysing a video and the check command that reports on it.
#include "cli/cli_runner.h"

#include "cli/cli_output.h"
#include "cli/cli_report.h"
#include "clip/clip_load.h"
#include "loudness/ebu_parser.h"
#include "tools/analysis_runs.h"
#include "tools/analysis_sequence.h"
#include "tools/clip_probe.h"
#include "util/console.h"
#include "util/private_temp.h"

#include <QFileInfo>
#include <QTimer>

using cliout::Progress;
using cliout::toStderr;
using cliout::toStdout;

int CliAnalysis::exitCode() const
{
    if (!analysed())
        return cliexit::failed;
    if (!lists.fatalError.isEmpty())
        return cliexit::fatal;
    if (!lists.minorError.isEmpty() || !lists.mediumError.isEmpty())
        return cliexit::fixable;
    return cliexit::ok;
}

QByteArray CliAnalysis::json() const
{
    return QByteArray::fromStdString(
        jsonObject().dump(-1, ' ', false, Json::error_handler_t::replace));
}

Json CliAnalysis::jsonObject() const
{
    auto list = [](const QStringList &l) {
        Json a = Json::array();
        for (const QString &s : l)
            a.push_back(s.toStdString());
        return a;
    };
    auto number = [](const std::optional<double> &v) { return v ? Json(*v) : Json(nullptr); };
    Json o = Json::object();
    o["file"] = file.toStdString();
    o["integrated"] = number(integrated);
    o["lra"] = number(lra);
    o["true_peak"] = number(truePeak);
    o["verdict"] = verdict ? Json(*verdict) : Json(nullptr);
    o["fatal"] = list(lists.fatalError);
    o["minor"] = list(lists.minorError);
    o["medium"] = list(lists.mediumError);
    o["force_transcode"] = forceTranscode;
    o["low_loudness"] = lowLoudness;
    o["report"] = report.toStdString();
    o["markers"] = markers.toStdString();
    return o;
}
CliAnalysis CliRunner::analyse(const QString &video)
{
    CliAnalysis a;
    // Shown by the user's name, not by a link cliArguments made for it.
    a.file = privatetemp::shownName(video);
    const QFileInfo info(video);
    // Spelt as given, like the window: the sidecar beside it is the one read.
    const QString path = info.absoluteFilePath();
    if (!info.isFile()) {
        a.failure = info.exists() ? QStringLiteral("not a file: %1").arg(video)
                                  : QStringLiteral("no such file: %1").arg(video);
        return a;
    }
    a.facts = ClipFacts::forPath(path);

    cliout::StepLoop loop;
    QString startFailure;
    auto failed = [&](const QString &program, const QString &reason) {
        startFailure = QStringLiteral("Could not start %1: %2").arg(program, reason);
        loop.end();
    };

    // Whether the step just waited for ended the analysis: the run was
    // interrupted, or its tool could not run.
    auto stepFailed = [&]() {
        if (m_interrupted)
            a.failure = QStringLiteral("stopped");
        else if (!startFailure.isEmpty())
            a.failure = startFailure;
        return !a.analysed();
    };

    ClipProbe probe;
    QObject::connect(&probe, &ClipProbe::probed, &loop, [&](const ProbeResult &result) {
        if (result.kind == ProbeResult::Kind::FailedToStart)
            failed(result.program, result.reason);
        else if (result.kind == ProbeResult::Kind::Failed)
            startFailure = result.message;
        loop.end();
    });
    probe.probe(m_prefs.text(prefs::key::FFprobe), &a.facts);
    loop.wait();
    if (stepFailed())
        return a;
    const clipload::Outcome outcome = clipload::check(a.facts);
    if (!outcome.accepted()) {
        a.failure = outcome.refusal;
        return a;
    }
    a.times = outcome.times;

    MeasureRun measure;
    // No WAV: nothing plays it here, and for a long clip it would fill the
    // temporary folder.
    const MeasureRun::Request request = analysis::measureRequest(m_prefs, path, a.facts, QString());

    Progress progress;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &loop, [&]() {
        const auto &samples = measure.meter().samples();
        if (!samples.isEmpty() && a.facts.dur > 0) {
            progress.setFraction(samples.last().T / a.facts.dur);
            progress.bar(samples.last().T / a.facts.dur, QFileInfo(path).fileName());
        }
    });
    if (progress.terminal())
        ticker.start(200);
    QObject::connect(&measure, &MeasureRun::progress, &loop,
                     [&](const QString &text) { progress.line(text); });
    QObject::connect(&measure, &MeasureRun::finished, &loop, [&]() { loop.end(); });
    QObject::connect(&measure, &MeasureRun::failedToStart, &loop, failed);
    const QString command = measure.start(request);
    if (!command.isEmpty())
        console::print(command);
    loop.wait();
    ticker.stop();
    progress.finish();
    if (stepFailed())
        return a;
    if (const auto why = analysis::notMeasured(measure)) {
        a.failure = analysis::scanError(why->isEmpty() ? measure.exitDetail() : *why);
        return a;
    }
    const EbuParser ebu = analysis::evaluate(measure.meter(), m_prefs, a.facts);
    const EbuStatus &status = ebu.status();
    a.integrated = status.I;
    a.lra = status.LRA;
    a.truePeak = status.TP;
    a.verdict = status.FatalError;
    a.report = ebu.report();
    a.markers = ebu.markers();
    a.samples = measure.meter().samples();
    a.ebu = ebu;
    const checks::CheckResult result = checks::checkproblems(
        a.facts, m_prefs.get(prefs::key::PresetDict), m_prefs.flag(prefs::key::ForceTranscode));
    a.lists = result.lists;
    a.forceTranscode = result.forceTranscode;
    a.lowLoudness = result.lowLoudness;
    return a;
}

int CliRunner::check(const CliOptions &options)
{
    int worst = cliexit::ok;
    for (const QString &video : options.videos) {
        const CliAnalysis a = analyse(video);
        if (m_interrupted)
            return cliexit::failed;
        if (!a.analysed())
            toStderr(QStringLiteral("%1: %2").arg(video, a.failure));
        if (options.json)
            toStdout(QString::fromUtf8(a.json()) + QLatin1Char('\n'));
        else if (a.analysed())
            toStdout(a.report + checks::infoText(&a.facts, a.lists) + QStringLiteral("\n\n"));
        worst = qMax(worst, a.exitCode());
        if (!clireport::write(options, a, m_prefs))
            worst = qMax(worst, cliexit::noReport);
    }
    return worst;
}
