// The make command: the delivery render, its check, the preview and the
// sidecar.
#include "cli/cli_runner.h"

#include "cli/cli_output.h"
#include "clip/clip_load.h"
#include "render/encode_command.h"
#include "render/render_texts.h"
#include "spot/delivery_checks.h"
#include "spot/sidecar_reader.h"
#include "spot/sidecar_writer.h"
#include "spot/spot_record.h"
#include "spot/spot_texts.h"
#include "tools/delivery_runs.h"
#include "tools/encode_run.h"
#include "util/console.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include <QFile>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>

using cliout::Progress;
using cliout::toStderr;
using cliout::toStdout;

bool CliRunner::encode(const ArgumentsFor &arguments, const QString &finalPath, bool rewriteGop,
                       render::StagedFiles *staged, QString *outputError)
{
    cliout::StepLoop loop;
    EncodeRun run;
    run.setRewriteGopTimecodes(rewriteGop);
    run.setKeepPartial(true);
    QString failure;
    const std::optional<QString> partial = run.createPartial(finalPath, &failure);
    const std::optional<QStringList> args = partial ? arguments(*partial) : std::nullopt;
    if (!args) {
        toStderr(render::texts::error() + QStringLiteral(": ") + finalPath);
        toStderr(partial ? spot::texts::noClip() : failure);
        if (const auto words = render::outputErrorIn(failure))
            *outputError = *words;
        return false;
    }
    Progress progress;
    QStringList output;
    QObject::connect(&run, &EncodeRun::output, &loop, [&](const QStringList &lines) {
        output += lines;
        if (const auto text = render::progressText(lines))
            progress.line(*text);
    });
    QObject::connect(&run, &EncodeRun::finished, &loop, [&]() { loop.end(); });
    QObject::connect(&run, &EncodeRun::failedToStart, &loop,
                     [&](const QString &program, const QString &reason) {
                         output << QStringLiteral("Could not start %1: %2").arg(program, reason);
                         loop.end();
                     });
    console::print(run.start(m_prefs.text(prefs::key::FFmpeg), *args));
    loop.wait();
    progress.finish();
    if (m_interrupted)
        return false;
    const auto written = run.outcome() == ToolRun::Outcome::Done ? run.takePartial() : std::nullopt;
    if (!written) {
        toStderr(render::texts::error() + QStringLiteral(": ") + finalPath);
        const QStringList last = output.mid(qMax(0, output.size() - 20));
        for (const QString &line : last)
            toStderr(line);
        if (const auto words = render::outputErrorIn(last.join(QLatin1Char('\n'))))
            *outputError = *words;
        return false;
    }
    staged->adopt(*written, finalPath);
    return true;
}

std::optional<render::PeakPlan> CliRunner::planPeaks(const render::RenderRequest &request,
                                                     const render::PeakPlanner::Input &input,
                                                     QString *failure)
{
    cliout::StepLoop loop;
    PeakPlanRun run;
    Progress progress;
    QObject::connect(&run, &PeakPlanRun::progress, &loop,
                     [&](const QString &text) { progress.line(text); });
    QObject::connect(&run, &PeakPlanRun::finished, &loop, [&]() { loop.end(); });
    QObject::connect(&run, &PeakPlanRun::failedToStart, &loop,
                     [&](const QString &program, const QString &reason) {
                         *failure = QStringLiteral("Could not start %1: %2").arg(program, reason);
                         loop.end();
                     });
    run.start(m_prefs.text(prefs::key::FFmpeg), request, input);
    loop.wait();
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
    cliout::StepLoop loop;
    VerifyRun run;
    toStderr(render::texts::verifying());
    QObject::connect(&run, &VerifyRun::finished, &loop, [&]() { loop.end(); });
    run.start(m_prefs.text(prefs::key::FFprobe), m_prefs.text(prefs::key::FFmpeg), mxf, expected);
    loop.wait();
    *failures = run.failures();
    return run.figures();
}

namespace {

// The system's words when the output folder takes no new file (no
// permission, a read-only file system); nothing when it does.
std::optional<QString> folderNotWritable(const QString &folder)
{
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0)
        return std::nullopt;
    return QString::fromLocal8Bit(std::strerror(errno));
}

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
            Json o = analysed->checkJson();
            o["delivery"] = delivery;
            toStdout(
                QString::fromStdString(o.dump(-1, ' ', false, Json::error_handler_t::replace)) +
                QLatin1Char('\n'));
        }
        return code;
    };
    auto refuse = [&](const QString &message, int code = cliexit::failed) {
        toStderr(message);
        delivery["passed"] = false;
        delivery["failures"] = Json::array({message.toStdString()});
        return finish(code);
    };
    // The output could not be written for want of room or rights: a refusal
    // of its own, so a watch folder can try the clip again later.
    auto unwritable = [&](const QString &message, const QString &words) {
        delivery["output_error"] = words.toStdString();
        return refuse(message, cliexit::unwritable);
    };
    // Stopped by a signal (main tells that) or by the time limit.
    auto stopped = [&]() {
        if (m_timeLimitPassed <= 0)
            return cliexit::failed;
        const QString message =
            QStringLiteral("%1: %2; its unfinished files were removed")
                .arg(analysed ? analysed->file : options.videos.first(),
                     cliout::timeLimitText(QStringLiteral("the delivery"), m_timeLimitPassed));
        if (analysed) {
            analysed->timedOut = m_timeLimitPassed;
            analysed->failure = message;
        }
        return refuse(message);
    };
    // The delivery's files wait under partial names until every one of them
    // is written; on any return before that they are removed.
    render::StagedFiles staged;
    QString outputError;
    // An encode that did not leave its file; the reason is told.
    auto encodeFailed = [&]() {
        if (m_interrupted)
            return stopped();
        if (!outputError.isEmpty())
            return unwritable(render::texts::outputNotWritten(outputError), outputError);
        delivery["passed"] = false;
        delivery["failures"] = Json::array({render::texts::error().toStdString()});
        return finish(cliexit::failed);
    };
    // Every staged file under its final name, before any path is printed:
    // standard output names only files that are there. The exit code when
    // they could not all be placed (and none was).
    auto placeFailed = [&]() -> std::optional<int> {
        QString failedPath;
        QString reason;
        if (staged.place(&failedPath, &reason))
            return std::nullopt;
        const QString message = render::texts::cannotPlaceOutput(failedPath, reason) +
                                QStringLiteral("\n") + render::texts::nothingMade();
        if (const auto words = render::outputErrorIn(reason))
            return unwritable(message, *words);
        return refuse(message);
    };

    const QString outFolder = options.out.isEmpty() ? QDir::currentPath() : options.out;
    const QFileInfo outInfo(outFolder);
    if (!outInfo.isDir())
        return refuse(QStringLiteral("cannot write into the output folder: %1").arg(outFolder));
    if (const auto words = folderNotWritable(outFolder))
        return unwritable(
            QStringLiteral("cannot write into the output folder: %1 (%2)").arg(outFolder, *words),
            *words);
    const QString out = outInfo.canonicalFilePath();

    // One limit for the whole video: the analysis, the render and its check.
    cliout::WorkLimit limit(
        [&options](double clipSeconds) { return options.timeLimitFor(clipSeconds); },
        [this, &limit]() {
            m_timeLimitPassed = limit.seconds();
            interrupt();
        });
    limit.start();
    analysed = analyse(options.videos.first());
    if (m_interrupted)
        return stopped();
    limit.setClipLength(analysed->facts.dur);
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

    const render::DeliveryFiles files = render::deliveryFiles(out, basename);
    const QString &mxf = files.mxf;
    const QString &mp4 = files.mp4;
    const QString &xml = files.xml;
    // Compared by file: a link or hard link to the source is the source.
    const bool preview = options.mp4 ? *options.mp4 : m_prefs.flag(prefs::key::Mp4);
    if (const auto problem = render::outputProblem(files.outputs(preview), out, a.facts.fullpath,
                                                   spot::extraFiles(record)))
        return refuse(*problem);

    delivery::setDeliveryTimecodes(record, a.facts.dur);
    const Json &preset = m_prefs.get(prefs::key::PresetDict);
    const bool lowLoudness = jsonform::truthy(record["LOW_LOUDNESS_LEVEL"]);
    render::RenderRequest request =
        render::renderRequest(a.facts.fullpath, a.facts, preset, transcode, lowLoudness);
    if (!render::renderArguments(request))
        return refuse(spot::texts::noClip());

    const render::PeakPlanner::Input input = render::peakPlannerInput(
        request, preset, a.facts.truePeak, options.peaks == CliOptions::Peaks::Limit);
    QString planFailure;
    const std::optional<render::PeakPlan> plan = planPeaks(request, input, &planFailure);
    if (m_interrupted)
        return stopped();
    if (!plan)
        return refuse(planFailure);
    request.plan = plan;
    delivery["gain"] = plan->gain;
    delivery["peaks_limited"] = plan->limited() ? plan->reduction : 0.0;
    if (plan->limited())
        toStderr(render::texts::limitingPeaks(plan->reduction));

    const auto renderArgs = render::renderArguments(request);
    if (!renderArgs)
        return refuse(spot::texts::noClip());
    const auto renderTo = [&](const QString &partial) {
        render::RenderRequest into = request;
        into.output = partial;
        return render::renderArguments(into);
    };
    if (!encode(renderTo, mxf, !transcode, &staged, &outputError))
        return encodeFailed();
    // Checked, and read for the preview, under its partial name.
    const QString mxfWritten = staged.partialOf(mxf);

    QStringList failures;
    const verify::Figures found = verifyDelivery(
        mxfWritten, verify::expectationFor(preset, lowLoudness, a.facts.dur), &failures);
    if (m_interrupted)
        return stopped();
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
        // Delivered but rejected: the MXF alone is put in place, for a look.
        if (const auto code = placeFailed())
            return *code;
        written("mxf", mxf);
        toStderr(render::texts::verificationReport(failures).trimmed());
        return finish(cliexit::unverified);
    }
    toStderr(render::texts::verified() +
             (plan->limited() ? QStringLiteral(". ") + render::texts::peaksLimited(plan->reduction)
                              : QString()));

    if (preview) {
        const auto previewTo = [&](const QString &partial) {
            return std::optional<QStringList>(render::previewArguments(
                mxfWritten, m_prefs.flag(prefs::key::Deinterlace), partial));
        };
        if (!encode(previewTo, mp4, false, &staged, &outputError))
            return encodeFailed();
    }
    QString error;
    const std::optional<QString> xmlWritten = staged.create(xml, &error);
    if (!xmlWritten || !staged.write(*xmlWritten, spot::sidecarBytes(record), &error)) {
        const QString message = spot::texts::cannotWriteSidecar(xml, error);
        if (const auto words = render::outputErrorIn(error))
            return unwritable(message, *words);
        return refuse(message);
    }
    if (const auto code = placeFailed())
        return *code;
    written("mxf", mxf);
    if (preview)
        written("mp4", mp4);
    written("xml", xml);
    return finish(cliexit::ok);
}
