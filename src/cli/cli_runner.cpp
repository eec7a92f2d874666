#include "cli/cli_runner.h"

#include "cli/cli_report.h"

#include "clip/clip_load.h"
#include "clip/probe_reader.h"
#include "loudness/ebu_parser.h"
#include "render/encode_command.h"
#include "render/render_texts.h"
#include "spot/delivery_checks.h"
#include "spot/sidecar_reader.h"
#include "spot/sidecar_writer.h"
#include "spot/spot_record.h"
#include "spot/spot_texts.h"
#include "tools/analysis_runs.h"
#include "tools/analysis_sequence.h"
#include "tools/delivery_runs.h"
#include "tools/encode_run.h"
#include "util/console.h"
#include "util/private_temp.h"
#include "util/text_file.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {

void toStderr(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void toStdout(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// A progress bar on a terminal; plain lines otherwise.
class Progress
{
public:
    Progress() : m_terminal(isatty(fileno(stderr)) != 0) {}
    ~Progress() { finish(); }

    void bar(double fraction, const QString &label)
    {
        if (!m_terminal)
            return;
        const int width = 30;
        const int filled = qBound(0, int(fraction * width), width);
        const QString line =
            QStringLiteral("\r[%1%2] %3% %4")
                .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char('.')))
                .arg(qBound(0, int(fraction * 100), 100), 3)
                .arg(label);
        std::fputs(line.toUtf8().constData(), stderr);
        std::fflush(stderr);
        m_open = true;
    }
    void line(const QString &text)
    {
        if (m_terminal)
            bar(m_lastFraction, text);
        else
            toStderr(text);
    }
    void setFraction(double f) { m_lastFraction = f; }
    void finish()
    {
        if (m_open)
            std::fputc('\n', stderr);
        m_open = false;
    }
    bool terminal() const { return m_terminal; }

private:
    bool m_terminal;
    bool m_open = false;
    double m_lastFraction = 0;
};

} // namespace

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

CliRunner::CliRunner(const QString &shippedFolder) : m_shippedFolder(shippedFolder) {}

void CliRunner::interrupt()
{
    m_interrupted = true;
    // Ends every event loop the run waits in, and any it would enter later
    // returns at once; each step then sees the flag and unwinds, and the
    // runs' destructors end their tools and remove their files.
    QCoreApplication::exit(1);
}

int CliRunner::run(const CliOptions &options)
{
    switch (options.command) {
    case CliOptions::Command::Help:
        toStdout(cliUsage());
        return cliexit::ok;
    case CliOptions::Command::Version:
        toStdout(QStringLiteral("kestrune-cli %1\n").arg(QLatin1String(Prefs::kVersion)));
        return cliexit::ok;
    case CliOptions::Command::Presets:
        if (!loadPrefs(QString()))
            return cliexit::usage;
        return presets();
    case CliOptions::Command::Check:
        if (!loadPrefs(options.preset))
            return cliexit::usage;
        return check(options);
    case CliOptions::Command::Make:
        if (!loadPrefs(options.preset))
            return cliexit::usage;
        return make(options);
    }
    return cliexit::usage;
}

bool CliRunner::loadPrefs(const QString &preset)
{
    m_prefs.setShippedFolder(m_shippedFolder);
    m_prefs.setReadOnly(true);
    m_prefs.loadprefs();
    if (preset.isEmpty())
        return true;
    const QString path = QDir(m_prefs.getPresetPath()).filePath(preset + QStringLiteral(".json"));
    QString error;
    std::optional<Json> dict;
    if (const auto bytes = textfile::readAll(path, &error))
        dict = jsonform::parse(*bytes, &error);
    if (!dict || !dict->is_object()) {
        toStderr(QStringLiteral("no usable preset named %1 (%2)").arg(preset, path));
        return false;
    }
    m_prefs["preset"] = preset.toStdString();
    m_prefs["presetDict"] = *dict;
    return true;
}

int CliRunner::presets()
{
    const QString current = m_prefs.text("preset");
    for (const auto &name : m_prefs.get("presetlist")) {
        const QString n = jsonform::text(name);
        toStdout((n == current ? QStringLiteral("* ") : QStringLiteral("  ")) + n +
                 QLatin1Char('\n'));
    }
    return cliexit::ok;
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

    QEventLoop loop;
    QString startFailure;
    auto failed = [&](const QString &program, const QString &reason) {
        startFailure = QStringLiteral("Could not start %1: %2").arg(program, reason);
        loop.quit();
    };

    ProbeRun probe;
    QByteArray output;
    QObject::connect(&probe, &ProbeRun::done, &loop, [&](const QByteArray &o) {
        output = o;
        loop.quit();
    });
    QObject::connect(&probe, &ProbeRun::failedToStart, &loop, failed);
    QObject::connect(&probe, &ProbeRun::failed, &loop, [&](const QString &message) {
        startFailure = message;
        loop.quit();
    });
    probe.start(m_prefs.text("FFprobe"), path);
    loop.exec();
    if (m_interrupted) {
        a.failure = QStringLiteral("stopped");
        return a;
    }
    if (!startFailure.isEmpty()) {
        a.failure = startFailure;
        return a;
    }
    probe::read(output, a.facts);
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
    int exitCode = -1;
    QObject::connect(&measure, &MeasureRun::progress, &loop,
                     [&](const QString &text) { progress.line(text); });
    QObject::connect(&measure, &MeasureRun::finished, &loop, [&](int code) {
        exitCode = code;
        loop.quit();
    });
    QObject::connect(&measure, &MeasureRun::failedToStart, &loop, failed);
    const QString command = measure.start(request);
    if (!command.isEmpty())
        console::print(command);
    loop.exec();
    ticker.stop();
    progress.finish();
    if (m_interrupted) {
        a.failure = QStringLiteral("stopped");
        return a;
    }
    if (!startFailure.isEmpty()) {
        a.failure = startFailure;
        return a;
    }
    if (const auto why = analysis::notMeasured(measure, exitCode)) {
        a.failure = analysis::scanError(why->isEmpty() ? measure.exitDetail(exitCode) : *why);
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
    const checks::CheckResult result =
        checks::checkproblems(a.facts, m_prefs.get("presetDict"), m_prefs.flag("ForceTranscode"));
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

bool CliRunner::encode(const ArgumentsFor &arguments, const QString &finalPath, bool rewriteGop)
{
    QEventLoop loop;
    EncodeRun run;
    run.setRewriteGopTimecodes(rewriteGop);
    QString failure;
    const std::optional<QString> partial = run.createPartial(finalPath, &failure);
    const std::optional<QStringList> args = partial ? arguments(*partial) : std::nullopt;
    if (!args) {
        toStderr(render::texts::error() + QStringLiteral(": ") + finalPath);
        toStderr(partial ? QString::fromLatin1(delivery::texts::noClip) : failure);
        return false;
    }
    Progress progress;
    QStringList output;
    int exitCode = -1;
    QObject::connect(&run, &EncodeRun::output, &loop, [&](const QStringList &lines) {
        output += lines;
        if (const auto text = render::progressText(lines))
            progress.line(*text);
    });
    QObject::connect(&run, &EncodeRun::finished, &loop, [&](int code) {
        exitCode = code;
        loop.quit();
    });
    QObject::connect(&run, &EncodeRun::failedToStart, &loop,
                     [&](const QString &program, const QString &reason) {
                         output << QStringLiteral("Could not start %1: %2").arg(program, reason);
                         loop.quit();
                     });
    console::print(run.start(m_prefs.text("FFmpeg"), *args));
    loop.exec();
    progress.finish();
    if (m_interrupted)
        return false;
    if (exitCode != 0) {
        toStderr(render::texts::error() + QStringLiteral(": ") + finalPath);
        for (const QString &line : output.mid(qMax(0, output.size() - 20)))
            toStderr(line);
        return false;
    }
    return true;
}

std::optional<render::PeakPlan> CliRunner::planPeaks(const render::RenderRequest &request,
                                                     const render::PeakPlanner::Input &input,
                                                     QString *failure)
{
    QEventLoop loop;
    PeakPlanRun run;
    Progress progress;
    QObject::connect(&run, &PeakPlanRun::progress, &loop,
                     [&](const QString &text) { progress.line(text); });
    QObject::connect(&run, &PeakPlanRun::finished, &loop, [&]() { loop.quit(); });
    QObject::connect(&run, &PeakPlanRun::failedToStart, &loop,
                     [&](const QString &program, const QString &reason) {
                         *failure = QStringLiteral("Could not start %1: %2").arg(program, reason);
                         loop.quit();
                     });
    run.start(m_prefs.text("FFmpeg"), request, input);
    loop.exec();
    progress.finish();
    if (m_interrupted)
        *failure = QStringLiteral("stopped");
    if (!failure->isEmpty())
        return std::nullopt;
    if (run.planner().state() != render::PeakPlanner::State::Done) {
        *failure = run.planner().failure();
        return std::nullopt;
    }
    return run.planner().plan();
}

verify::Figures CliRunner::verifyDelivery(const QString &mxf, const verify::Expectation &expected,
                                          QStringList *failures)
{
    QEventLoop loop;
    VerifyRun run;
    toStderr(render::texts::verifying());
    QObject::connect(&run, &VerifyRun::finished, &loop, [&]() { loop.quit(); });
    run.start(m_prefs.text("FFprobe"), m_prefs.text("FFmpeg"), mxf, expected);
    loop.exec();
    *failures = run.failures();
    return run.figures();
}

namespace {

Json optionalNumber(const std::optional<double> &v)
{
    return v && std::isfinite(*v) ? Json(*v) : Json(nullptr);
}

} // namespace

int CliRunner::make(const CliOptions &options)
{
    // With --json one object goes to standard output whatever happens after
    // the analysis: the check's members and what became of the delivery.
    Json delivery = {{"mxf", nullptr},  {"mp4", nullptr},           {"xml", nullptr},
                     {"gain", nullptr}, {"peaks_limited", nullptr}, {"verified", nullptr},
                     {"passed", false}, {"failures", Json::array()}};
    std::optional<CliAnalysis> analysed;
    auto written = [&](const char *key, const QString &path) {
        delivery[key] = path.toStdString();
        if (!options.json)
            toStdout(path + QLatin1Char('\n'));
    };
    auto finish = [&](int code) {
        if (options.json && analysed) {
            Json o = analysed->jsonObject();
            o["delivery"] = delivery;
            toStdout(
                QString::fromStdString(o.dump(-1, ' ', false, Json::error_handler_t::replace)) +
                QLatin1Char('\n'));
        }
        return code;
    };
    auto refuse = [&](const QString &message) {
        toStderr(message);
        delivery["passed"] = false;
        delivery["failures"] = Json::array({message.toStdString()});
        return finish(cliexit::failed);
    };
    const QString outFolder = options.out.isEmpty() ? QDir::currentPath() : options.out;
    const QFileInfo outInfo(outFolder);
    if (!outInfo.isDir() || !outInfo.isWritable())
        return refuse(QStringLiteral("cannot write into the output folder: %1").arg(outFolder));
    const QString out = outInfo.canonicalFilePath();

    analysed = analyse(options.videos.first());
    if (m_interrupted)
        return cliexit::failed;
    const CliAnalysis &a = *analysed;
    if (!a.analysed())
        return refuse(QStringLiteral("%1: %2").arg(a.file, a.failure));

    bool transcode = a.forceTranscode;
    if (options.transcode == CliOptions::Transcode::Yes)
        transcode = true;
    else if (options.transcode == CliOptions::Transcode::No)
        transcode = false;
    if (!a.lists.fatalError.isEmpty() && options.transcode != CliOptions::Transcode::Yes)
        return refuse(QStringLiteral("%1 will be rejected (%2); give --transcode yes to deliver "
                                     "it anyway")
                          .arg(a.file, a.lists.fatalError.join(QStringLiteral("; "))));

    // The record: the template, then the sidecar, then the values given.
    ClipRecord record = Prefs::clipTemplate();
    record["DATE"] = spot::dateText(QDate::currentDate()).toStdString();
    record["VIDEO"] = a.facts.fullpath.toStdString();
    if (a.lowLoudness)
        record["LOW_LOUDNESS_LEVEL"] = true;
    spot::setTimes(record, a.times);
    const QString sidecarIn =
        options.sidecar.isEmpty() ? clipload::sidecarPath(a.facts.fullpath) : options.sidecar;
    if (!options.sidecar.isEmpty() || QFileInfo(sidecarIn).isFile()) {
        const spot::SidecarRead read = spot::readSidecar(sidecarIn);
        if (!read.ok())
            return refuse(spot::texts::cannotReadSidecar(sidecarIn, read.error));
        const spot::SidecarApplied applied = spot::applySidecar(record, read, sidecarIn);
        if (!applied.skipped.isEmpty())
            toStderr(spot::texts::skippedEntries(sidecarIn, applied.skipped));
    }
    for (const auto &set : options.sets) {
        const std::string key = set.first.toStdString();
        if (key == "HD" || key == "MULTI_CHANNEL_AUDIO" || key == "LOW_LOUDNESS_LEVEL")
            record[key] = set.second.toLower() == QLatin1String("true");
        else
            record[key] = set.second.toStdString();
    }
    if (const auto problem = delivery::recordProblem(record))
        return refuse(*problem);
    const QString basename = spot::baseName(record);
    if (const auto warning = spot::baseNameWarning(basename))
        toStderr(*warning);

    const QString mxf = render::deliveryPath(out, basename);
    const QString mp4 = render::previewPath(out, basename);
    const QString xml = spot::sidecarPath(out, basename);
    // Compared by file: a link or hard link to the source is the source.
    const bool preview = options.mp4 ? *options.mp4 : m_prefs.flag("Mp4");
    QStringList outputs{mxf, xml};
    if (preview)
        outputs << mp4;
    if (const auto problem =
            render::outputProblem(outputs, out, a.facts.fullpath, spot::extraFiles(record)))
        return refuse(*problem);

    delivery::setDeliveryTimecodes(record, a.facts.dur);
    const Json &preset = m_prefs.get("presetDict");
    const bool lowLoudness = jsonform::truthy(record["LOW_LOUDNESS_LEVEL"]);
    render::RenderRequest request =
        render::renderRequest(a.facts.fullpath, a.facts, preset, transcode, lowLoudness);
    if (!render::renderArguments(request))
        return refuse(QLatin1String(delivery::texts::noClip));

    const render::PeakPlanner::Input input = render::peakPlannerInput(
        request, preset, a.facts.truePeak, options.peaks == CliOptions::Peaks::Limit);
    QString planFailure;
    const std::optional<render::PeakPlan> plan = planPeaks(request, input, &planFailure);
    if (m_interrupted)
        return cliexit::failed;
    if (!plan)
        return refuse(planFailure);
    request.plan = plan;
    delivery["gain"] = plan->gain;
    delivery["peaks_limited"] = plan->limited() ? plan->reduction : 0.0;
    if (plan->limited())
        toStderr(render::texts::limitingPeaks(plan->reduction));

    const auto renderArgs = render::renderArguments(request);
    if (!renderArgs)
        return refuse(QLatin1String(delivery::texts::noClip));
    const auto renderTo = [&](const QString &partial) {
        render::RenderRequest into = request;
        into.output = partial;
        return render::renderArguments(into);
    };
    if (!encode(renderTo, mxf, !transcode)) {
        if (m_interrupted)
            return cliexit::failed;
        delivery["passed"] = false;
        delivery["failures"] = Json::array({render::texts::error().toStdString()});
        return finish(cliexit::failed);
    }
    written("mxf", mxf);

    QStringList failures;
    const verify::Figures found =
        verifyDelivery(mxf, verify::expectationFor(preset, lowLoudness, a.facts.dur), &failures);
    if (m_interrupted)
        return cliexit::failed;
    Json verified = Json::object();
    verified["integrated"] = optionalNumber(found.integrated);
    verified["true_peak"] = optionalNumber(found.truePeak);
    verified["duration"] = found.probed ? Json(found.facts.dur) : Json(nullptr);
    verified["streams"] = found.streams.size();
    delivery["verified"] = verified;
    delivery["passed"] = failures.isEmpty();
    Json reasons = Json::array();
    for (const QString &f : failures)
        reasons.push_back(f.toStdString());
    delivery["failures"] = reasons;
    if (!failures.isEmpty()) {
        toStderr(render::texts::verificationReport(failures).trimmed());
        return finish(cliexit::unverified);
    }
    toStderr(render::texts::verified() +
             (plan->limited() ? QStringLiteral(". ") + render::texts::peaksLimited(plan->reduction)
                              : QString()));

    if (preview) {
        const auto previewTo = [&](const QString &partial) {
            return std::optional<QStringList>(
                render::previewArguments(mxf, m_prefs.flag("Deinterlace"), partial));
        };
        if (!encode(previewTo, mp4)) {
            if (m_interrupted)
                return cliexit::failed;
            delivery["passed"] = false;
            delivery["failures"] = Json::array({render::texts::error().toStdString()});
            return finish(cliexit::failed);
        }
        written("mp4", mp4);
    }
    QString error;
    if (!spot::writeSidecar(xml, record, &error))
        return refuse(spot::texts::cannotWriteSidecar(xml, error));
    written("xml", xml);
    return finish(cliexit::ok);
}
