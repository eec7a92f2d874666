// The make command: the delivery render, its check, the preview and the
// sidecar.
#include "cli/cli_runner.h"

#include "cli/cli_output.h"
#include "clip/clip_load.h"
#include "render/encode_command.h"
#include "render/render_texts.h"
#include "result/guidance.h"
#include "spot/delivery_checks.h"
#include "spot/sidecar_reader.h"
#include "spot/sidecar_writer.h"
#include "spot/spot_record.h"
#include "spot/spot_texts.h"
#include "tools/delivery_job.h"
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

namespace {

// The system's words when the output folder takes no new file (no
// permission, a read-only file system); nothing when it does.
std::optional<QString> folderNotWritable(const QString &folder)
{
    // The folder must be both writable and searchable (W_OK and X_OK) for a new file to be made in
    // it; access() tests this for the real user, and errno is read at once, before another call
    // can change it.
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0)
        return std::nullopt;
    return QString::fromLocal8Bit(std::strerror(errno));
}

// JSON has no number for NaN or infinity, so a missing or non-finite value becomes null rather
// than an invalid document.
Json optionalNumber(const std::optional<double> &v)
{
    return v && std::isfinite(*v) ? Json(*v) : Json(nullptr);
}

} // namespace

// Checks the output folder, analyses the clip, refuses what no delivery can mend, builds the
// spot's record, checks the names and outputs, then runs the DeliveryJob in a local loop and turns
// its result into an exit code. Every refusal passes through finish(), so with --json at most one
// object is printed.
int CliRunner::make(const CliOptions &options)
{
    // With --json one object goes to standard output whatever happens after
    // the analysis: the check's members and what became of the delivery.
    Json delivery = {{"mxf", nullptr},  {"mp4", nullptr},           {"xml", nullptr},
                     {"gain", nullptr}, {"peaks_limited", nullptr}, {"verified", nullptr},
                     {"passed", false}, {"failures", Json::array()}};
    // Empty until the analysis has run; finish() prints the JSON object only when it is set, so a
    // refusal over the output folder prints no object.
    std::optional<CliAnalysis> analysed;
    // With --json each path only goes into the delivery object; otherwise it is printed alone on
    // its line.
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
    // A refusal replaces any earlier failures with this one message and marks the delivery as not
    // passed.
    auto refuse = [&](const QString &message, int code = cliexit::failed) {
        toStderr(message);
        delivery["passed"] = false;
        delivery["failures"] = Json::array({message.toStdString()});
        return finish(code);
    };
    // The output could not be written for want of room or rights: a refusal
    // of its own, so a watch folder can try the clip again later.
    auto unwritable = [&](const QString &message, const QString &words) {
        // The only place output_error is set, so its presence tells the two kinds of refusal
        // apart.
        delivery["output_error"] = words.toStdString();
        return refuse(message, cliexit::unwritable);
    };
    // Stopped by a signal (main tells that) or by the time limit.
    auto stopped = [&]() {
        // No time limit passed means a signal stopped the run: the failure code alone, with no
        // message and no JSON object, since finish() is not reached.
        if (m_timeLimitPassed <= 0)
            return cliexit::failed;
        const QString message =
            QStringLiteral("%1: %2; its unfinished files were removed")
                .arg(analysed ? analysed->file : options.videos.first(),
                     cliout::timeLimitText(QStringLiteral("the delivery"), m_timeLimitPassed));
        // The analysis's own JSON then carries the timeout and message too, as finish() dumps
        // analysed->checkJson().
        if (analysed) {
            analysed->timedOut = m_timeLimitPassed;
            analysed->failure = message;
        }
        return refuse(message);
    };
    // No --out: the delivery goes into the current directory.
    const QString outFolder = options.out.isEmpty() ? QDir::currentPath() : options.out;
    const QFileInfo outInfo(outFolder);
    // False both for a missing path and for a path that is a file.
    if (!outInfo.isDir())
        return refuse(QStringLiteral("cannot write into the output folder: %1").arg(outFolder));
    if (const auto words = folderNotWritable(outFolder))
        return unwritable(
            QStringLiteral("cannot write into the output folder: %1 (%2)").arg(outFolder, *words),
            *words);
    // Canonical, so the later comparisons with the source and with existing files work on the real
    // path; the folder exists here, so this is not empty.
    const QString out = outInfo.canonicalFilePath();

    // The delivery's steps; its files wait under partial names until every
    // one of them is written, and on any return before that they are removed.
    DeliveryJob job;
    // One limit for the whole video: the analysis, the render and its check.
    cliout::WorkLimit limit(
        [&options](double clipSeconds) { return options.timeLimitFor(clipSeconds); },
        [this, &limit, &job]() {
            // The seconds are stored before interrupt(), so stopped() sees a time limit and not a
            // signal.
            m_timeLimitPassed = limit.seconds();
            job.stopForTimeLimit();
            interrupt();
        });
    // Started before the analysis, so the analysis counts against the same limit as the render.
    limit.start();
    analysed = analyse(options.videos.first());
    if (m_interrupted)
        return stopped();
    // The clip's length is known only now; the limit for it may depend on it.
    limit.setClipLength(analysed->facts.dur);
    const CliAnalysis &a = *analysed;
    if (!a.analysed())
        return refuse(QStringLiteral("%1: %2").arg(a.file, a.failure));

    // The analysis's choice, unless --transcode says yes or no.
    bool transcode = a.forceTranscode;
    if (options.transcode == CliOptions::Transcode::Yes)
        transcode = true;
    else if (options.transcode == CliOptions::Transcode::No)
        transcode = false;
    // No transcode mends these: say what will, and deliver only when told to.
    if (!a.lists.fatalError.isEmpty() && !options.force)
        return refuse(QStringLiteral("%1 will be rejected whatever the delivery does:\n  %2\n"
                                     "Give --force to deliver it anyway.")
                          .arg(a.file, guidance::unmendable(a).join(QStringLiteral("\n  "))));

    // The record: the template, then the sidecar, then the values given.
    ClipRecord record = Prefs::clipTemplate();
    // These are set before the sidecar is applied, so a sidecar entry with the same key comes
    // after them.
    record["DATE"] = spot::dateText(QDate::currentDate()).toStdString();
    record["VIDEO"] = a.facts.fullpath.toStdString();
    if (a.lowLoudness)
        record["LOW_LOUDNESS_LEVEL"] = true;
    spot::setTimes(record, a.times);
    const QString sidecarIn =
        options.sidecar.isEmpty() ? clipload::sidecarPath(a.facts.fullpath) : options.sidecar;
    // An explicit --sidecar counts even when the file is missing, which then fails to read and
    // refuses; the default path counts only when a file is there.
    const bool sidecarGiven = !options.sidecar.isEmpty() || QFileInfo(sidecarIn).isFile();
    if (sidecarGiven) {
        const spot::SidecarRead read = spot::readSidecar(sidecarIn);
        if (!read.ok())
            return refuse(spot::texts::cannotReadSidecar(sidecarIn, read.error));
        const spot::SidecarApplied applied = spot::applySidecar(record, read, sidecarIn);
        // Skipped entries are a warning; the delivery goes on.
        if (!applied.skipped.isEmpty())
            toStderr(spot::texts::skippedEntries(sidecarIn, applied.skipped));
    }
    // The first-start examples reach a broadcaster's system only on purpose.
    if (!options.force && !sidecarGiven) {
        QStringList given;
        for (const auto &set : options.sets)
            given << set.first;
        // The keys given with --set are passed along with the record.
        const QStringList examples = spot::exampleDetails(record, given);
        if (!examples.isEmpty())
            return refuse(QStringLiteral("the spot's details are still the first-start examples "
                                         "(%1): give the spot's own with --sidecar FILE.xml or "
                                         "--set KEY=VALUE, or --force to deliver them as they are")
                              .arg(examples.join(QStringLiteral(", "))));
    }
    // Applied last, over the template and the sidecar. Three keys are booleans: true only for
    // "true" in any case ("TRUE" gives true, "yes" gives false); every other key takes the text as
    // given.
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
    // The warning does not stop the delivery.
    if (const auto warning = spot::baseNameWarning(basename))
        toStderr(*warning);

    const render::DeliveryFiles files = render::deliveryFiles(out, basename);
    const QString &mxf = files.mxf;
    const QString &mp4 = files.mp4;
    // Compared by file: a link or hard link to the source is the source.
    const bool preview = options.mp4 ? *options.mp4 : m_prefs.flag(prefs::key::Mp4);
    if (const auto problem = render::outputProblem(files.outputs(preview), out, a.facts.fullpath,
                                                   spot::extraFiles(record)))
        return refuse(*problem);
    // A delivery made earlier is the user's work: replaced only on request.
    const QStringList existing = render::existingOutputs(files.outputs(preview));
    // Checked on the same outputs, with or without the preview, as the check before.
    if (!existing.isEmpty() && !options.replace)
        return refuse(render::texts::outputsExist(existing));

    // Runs after the sidecar and the --set values have been applied.
    delivery::setDeliveryTimecodes(record, a.facts.dur);
    const Json &preset = m_prefs.get(prefs::key::PresetDict);
    // Read from the finished record, so the sidecar or --set can turn low loudness on, not only
    // the analysis.
    const bool lowLoudness = jsonform::truthy(record["LOW_LOUDNESS_LEVEL"]);
    DeliveryJob::Request request;
    request.files = files;
    request.folder = out;
    request.render =
        render::renderRequest(a.facts.fullpath, a.facts, preset, transcode, lowLoudness);
    // Arguments that cannot be built refuse with the no-clip text.
    if (!render::renderArguments(request.render))
        return refuse(spot::texts::noClip());
    request.peaks = render::peakPlannerInput(request.render, preset, a.facts.truePeak,
                                             options.peaks == CliOptions::Peaks::Limit);
    // Without a transcode the GOP of the copied stream is rewritten instead.
    request.rewriteGop = !transcode;
    request.expected = verify::expectationFor(preset, lowLoudness, a.facts.dur);
    request.preview = preview;
    request.deinterlace = m_prefs.flag(prefs::key::Deinterlace);
    request.sidecar = spot::sidecarBytes(record);
    request.ffmpeg = m_prefs.text(prefs::key::FFmpeg);
    request.ffprobe = m_prefs.text(prefs::key::FFprobe);

    cliout::StepLoop loop;
    Progress progress;
    // Remembered so that leaving the Verifying stage can print the verified line.
    DeliveryJob::Stage previous = DeliveryJob::Stage::Idle;
    // Each step named: the MXF's render and the preview's both report
    // FFmpeg's time.
    QString step;
    QObject::connect(&job, &DeliveryJob::progress, &loop,
                     [&](const QString &text) { progress.line(step + text); });
    QObject::connect(&job, &DeliveryJob::fraction, &loop,
                     [&](double done) { progress.setFraction(done); });
    QObject::connect(&job, &DeliveryJob::commandLine, &loop, [&](const QString &line) {
        if (m_verbose) {
            progress.finish();
            console::print(line);
        }
    });
    // Each new stage ends the last progress line and starts its fraction again from 0; only the
    // MXF render and the preview get a step prefix.
    QObject::connect(&job, &DeliveryJob::stageChanged, &loop, [&](DeliveryJob::Stage stage) {
        using Stage = DeliveryJob::Stage;
        progress.finish();
        progress.setFraction(0);
        step = stage == Stage::Rendering    ? QStringLiteral("MXF: ")
               : stage == Stage::Previewing ? QStringLiteral("preview MP4: ")
                                            : QString();
        if (stage == Stage::Rendering) {
            // The peak plan is read at the start of the render and again after verifying; the gain
            // and the reduction (0 when nothing is limited) go into the JSON.
            const render::PeakPlan &plan = *job.plan();
            delivery["gain"] = plan.gain;
            delivery["peaks_limited"] = plan.limited() ? plan.reduction : 0.0;
            if (plan.limited())
                toStderr(render::texts::limitingPeaks(plan.reduction));
        } else if (stage == Stage::Verifying) {
            toStderr(render::texts::verifying());
        } else if (previous == Stage::Verifying) {
            const render::PeakPlan &plan = *job.plan();
            toStderr(render::texts::verified() +
                     (plan.limited()
                          ? QStringLiteral(". ") + render::texts::peaksLimited(plan.reduction)
                          : QString()));
        }
        previous = stage;
    });
    QObject::connect(&job, &DeliveryJob::finished, &loop, [&]() { loop.end(); });
    job.start(request);
    loop.wait();
    progress.finish();
    using Kind = DeliveryJob::Result::Kind;
    using Stage = DeliveryJob::Stage;
    const DeliveryJob::Result &result = job.result();
    // An interrupt, a stop or a timeout all end the same way: the job stopped, then stopped()
    // decides between signal and time limit.
    if (m_interrupted || result.kind == Kind::Stopped || result.kind == Kind::TimedOut) {
        job.stop();
        return stopped();
    }
    // Figures mean the verification ran: its measurements, and its failures in place of any
    // earlier ones.
    if (result.figures) {
        const verify::Figures &found = *result.figures;
        Json verified = Json::object();
        verified["integrated"] = optionalNumber(found.integrated);
        verified["true_peak"] = optionalNumber(found.truePeak);
        verified["duration"] = found.probed ? Json(found.facts.dur) : Json(nullptr);
        verified["streams"] = found.streams.size();
        delivery["verified"] = verified;
        Json reasons = Json::array();
        for (const QString &f : result.failures)
            reasons.push_back(f.toStdString());
        delivery["failures"] = reasons;
    }
    switch (result.kind) {
    case Kind::Delivered:
        delivery["passed"] = true;
        // Any made path that is neither the MXF nor the MP4 is recorded under xml.
        for (const QString &path : result.made)
            written(path == mxf ? "mxf" : path == mp4 ? "mp4" : "xml", path);
        return finish(cliexit::ok);
    case Kind::Unverified:
        // Rejected: nothing under the delivery's names; the MXF is kept
        // aside for a look.
        delivery["passed"] = false;
        if (!result.rejected.isEmpty())
            delivery["rejected"] = result.rejected.toStdString();
        toStderr(render::texts::verificationReport(result.failures).trimmed());
        if (!result.rejected.isEmpty())
            toStderr(render::texts::rejectedKept(result.rejected));
        return finish(cliexit::unverified);
    case Kind::CouldNotStart:
        // Failing to start during peak planning is a refusal with the message recorded; at other
        // stages the error and path are printed and the generic failure below follows.
        if (result.stage == Stage::PlanningPeaks)
            return refuse(
                QStringLiteral("Could not start %1: %2").arg(result.program, result.reason));
        toStderr(render::texts::error() + QStringLiteral(": ") + result.path);
        toStderr(QStringLiteral("Could not start %1: %2").arg(result.program, result.reason));
        break;
    case Kind::Failed:
    case Kind::Unwritable:
        // Outside the two encodes the message stands alone; during them FFmpeg's last output is
        // printed as well.
        if (result.stage != Stage::Rendering && result.stage != Stage::Previewing) {
            if (result.kind == Kind::Unwritable)
                return unwritable(result.message, result.outputError);
            return refuse(result.message);
        }
        // An encode that did not leave its file: what it said last.
        toStderr(render::texts::error() + QStringLiteral(": ") + result.path);
        if (!result.message.isEmpty())
            toStderr(result.message);
        for (const QString &line : result.output)
            toStderr(line);
        // An encode that could not write keeps the unwritable exit code, so a watch folder can
        // retry.
        if (result.kind == Kind::Unwritable)
            return unwritable(render::texts::outputNotWritten(result.outputError),
                              result.outputError);
        break;
    // Handled before the switch; listed so that every kind has a case.
    case Kind::Stopped:
    case Kind::TimedOut:
        break;
    }
    // The generic failure replaces any verification failures with the single error text.
    delivery["passed"] = false;
    delivery["failures"] = Json::array({render::texts::error().toStdString()});
    return finish(cliexit::failed);
}
