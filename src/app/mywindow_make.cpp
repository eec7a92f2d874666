// "Make!": validate the spot details, confirm the output file and start the
// delivery; the window shows what the delivery job tells.
#include "app/delivery_progress.h"
#include "app/dialogs.h"
#include "app/get_clip.h"
#include "app/mywindow.h"
#include "app/window_place.h"
#include "loudness/ebu_parser.h"
#include "render/delivery_verify.h"
#include "render/encode_command.h"
#include "render/render_texts.h"
#include "result/guidance.h"
#include "spot/delivery_checks.h"
#include "spot/sidecar_writer.h"
#include "spot/spot_record.h"
#include "spot/spot_texts.h"
#include "tools/delivery_job.h"
#include "ui_mainwindow.h"
#include "util/console.h"
#include "util/file_identity.h"
#include "util/path_parts.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

void Mywindow::make()
{
    using namespace spot::texts;
    if (!clipinfo) {
        warnuser(noClip());
        return;
    }
    if (analysing()) {
        warnuser(stillAnalysing());
        return;
    }
    // A refused clip or a failed measurement left nothing to deliver.
    if (!clipinfo->I) {
        warnuser(noClip());
        return;
    }
    // Two renders writing the same file would spoil the delivery.
    if (rendering()) {
        warnuser(stillRendering());
        return;
    }
    const bool force = prefs.flag(prefs::key::ForceTranscode);
    // Faults that no transcode mends: the user learns what will and decides;
    // the delivery checks' own faults keep their warning.
    if (analysisJob && guidance::beyondDeliveryChecks(analysisJob->result())) {
        const QString text = render::texts::rejectedAnyway(
            guidance::unmendable(analysisJob->result()).join(QStringLiteral("\n\n")));
        if (!m_dialogs->confirm(this, QStringLiteral("This clip will be rejected"), text,
                                QStringLiteral("Continue"))) {
            info(render::texts::makeCancelled());
            return;
        }
    } else if ((!problems.fatalError.isEmpty() || !problems.mediumError.isEmpty()) && !force) {
        warnuser(notTranscoding());
    }

    const QString startFolder = prefs.text(prefs::key::LastLoc);
    createbasename();
    if (const auto problem = delivery::recordProblem(clip())) {
        warnuser(*problem);
        return;
    }

    const QString proposed =
        startFolder.isEmpty() ? basename : QDir(startFolder).filePath(basename);
    // Whatever way make() ends, trials still running for it end with it.
    const auto endEarlyPlan = qScopeGuard([this]() { earlyPlan.reset(); });
    startEarlyPlan();
    const QString chosen = m_dialogs->saveFile(this, saveCaption(), proposed, saveFilter());
    if (chosen.isEmpty())
        return;
    const QFileInfo chosenInfo(chosen);
    prefs.setText(prefs::key::LastLoc, chosenInfo.absolutePath());

    // By the file, not the spelling: the clip may have been picked through a
    // linked folder, or the dialog may answer with one.
    const QString source = jsonform::text(clip()["VIDEO"]);
    const QString lastloc = chosenInfo.absolutePath();
    const render::DeliveryFiles files = render::deliveryFiles(lastloc, basename);
    const QStringList extras = spot::extraFiles(clip());
    if (fileid::sameFile(chosen, source)) {
        if (!problems.isEmpty() || force) {
            warnuser(needsWork());
            return;
        }
        if (const auto problem = render::outputProblem({files.xml}, lastloc, source, extras)) {
            warnuser(*problem);
            return;
        }
        if (createXML())
            warnuser(onlyXml());
        return;
    }
    if (pathparts::stem(chosenInfo.fileName()) != basename) {
        warnuser(nameChanged());
        return;
    }
    // Nothing the delivery writes may be a file it reads.
    if (const auto problem = render::outputProblem(files.outputs(prefs.flag(prefs::key::Mp4)),
                                                   lastloc, source, extras)) {
        warnuser(*problem);
        return;
    }

    // The save dialog's own question compares the name without its extension,
    // so it never sees the delivery's real files: asked here, by their names.
    const QStringList existing =
        render::existingOutputs(files.outputs(prefs.flag(prefs::key::Mp4)));
    if (!existing.isEmpty() &&
        !m_dialogs->ask(this, saveCaption(), render::texts::replaceQuestion(existing), false))
        return;

    delivery::setDeliveryTimecodes(clip(), clipinfo->dur);

    // Everything the delivery needs is taken now: edits made while it runs
    // belong to the next one.
    const Json &preset = prefs.get(prefs::key::PresetDict);
    peakPlan.reset();
    DeliveryJob::Request request;
    request.files = files;
    request.folder = lastloc;
    request.render = renderRequest();
    request.peaks = render::peakPlannerInput(request.render, preset, clipinfo->truePeak,
                                             prefs.flag(prefs::key::LimitPeaks));
    if (earlyPlan && !earlyPlan->running() &&
        earlyPlan->planner().state() == render::PeakPlanner::State::Done)
        request.settled = earlyPlan->planner().plan();
    request.rewriteGop = !force;
    request.expected = verify::expectationFor(
        preset, jsonform::truthy(clip()["LOW_LOUDNESS_LEVEL"]), clipinfo->dur);
    request.preview = prefs.flag(prefs::key::Mp4);
    request.deinterlace = prefs.flag(prefs::key::Deinterlace);
    QStringList leftOut;
    request.sidecar = spot::sidecarBytes(clip(), &leftOut);
    if (!leftOut.isEmpty())
        console::print(
            QStringLiteral("not written into %1: %2").arg(files.xml, leftOut.join(", ")));
    request.ffmpeg = prefs.text(prefs::key::FFmpeg);
    request.ffprobe = prefs.text(prefs::key::FFprobe);
    deliver(request);
}

void Mywindow::startEarlyPlan()
{
    earlyPlan.reset();
    peakPlan.reset();
    const render::RenderRequest request = renderRequest();
    const auto input =
        render::peakPlannerInput(request, prefs.get(prefs::key::PresetDict), clipinfo->truePeak,
                                 prefs.flag(prefs::key::LimitPeaks));
    if (render::PeakPlanner(input).state() != render::PeakPlanner::State::Trial)
        return;
    earlyPlan.reset(new PeakPlanRun(this));
    earlyPlan->start(prefs.text(prefs::key::FFmpeg), request, input);
}

void Mywindow::deliver(const DeliveryJob::Request &request)
{
    // The gain, and whether the peaks need limiting, are settled before
    // anything is written: a clip that cannot meet both the target and the
    // true-peak maximum gets nothing that looks like a delivery.
    const render::PeakPlanner planner(request.peaks);
    if (planner.state() != render::PeakPlanner::State::Done)
        info(render::texts::limitingPeaks(planner.plan().reduction));
    delivery.reset(new DeliveryJob(this));
    connect(delivery.get(), &DeliveryJob::stageChanged, this, &Mywindow::deliveryStage);
    connect(delivery.get(), &DeliveryJob::progress, this, &Mywindow::info);
    connect(delivery.get(), &DeliveryJob::output, this, &Mywindow::readStdOutputRender);
    connect(delivery.get(), &DeliveryJob::commandLine, this,
            [](const QString &line) { console::print(line); });
    if (!makeProgress) {
        makeProgress = new DeliveryProgress(this);
        connect(makeProgress, &DeliveryProgress::cancelled, this, &Mywindow::cancelDelivery);
    }
    connect(delivery.get(), &DeliveryJob::stageChanged, makeProgress, &DeliveryProgress::stage);
    connect(delivery.get(), &DeliveryJob::fraction, makeProgress, &DeliveryProgress::fraction);
    // Gone before the end is told, so no box stands beside a finished bar.
    connect(delivery.get(), &DeliveryJob::finished, makeProgress, &DeliveryProgress::end);
    connect(delivery.get(), &DeliveryJob::finished, this, &Mywindow::deliveryEnded);
    // Below or beside the main window, never over Make! or the graph.
    if (!makeProgress->isVisible()) {
        makeProgress->adjustSize();
        windowplace::open(*this, *makeProgress, true);
    }
    makeProgress->begin(request.preview);
    delivery->start(request);
}

void Mywindow::cancelDelivery()
{
    if (!rendering())
        return;
    delivery->stop();
    makeProgress->end();
    info(render::texts::makeCancelled());
    emit deliveryFinished(false);
}

void Mywindow::stopDeliveryPlan()
{
    if (delivery && delivery->running() && delivery->stage() == DeliveryJob::Stage::PlanningPeaks) {
        delivery->stop();
        if (makeProgress)
            makeProgress->end();
        emit deliveryFinished(false);
    }
}

bool Mywindow::rendering() const
{
    return delivery && delivery->running();
}

render::RenderRequest Mywindow::renderRequest()
{
    render::RenderRequest request = render::renderRequest(
        jsonform::text(clip()["VIDEO"]), *clipinfo, prefs.get(prefs::key::PresetDict),
        prefs.flag(prefs::key::ForceTranscode), jsonform::truthy(clip()["LOW_LOUDNESS_LEVEL"]));
    request.plan = peakPlan;
    return request;
}

void Mywindow::deliveryStage(DeliveryJob::Stage stage)
{
    using Stage = DeliveryJob::Stage;
    switch (stage) {
    case Stage::Rendering:
        peakPlan = delivery->plan();
        fireFF(render::texts::renderJob());
        break;
    case Stage::Verifying:
        renderdone(0, QProcess::NormalExit);
        break;
    case Stage::Previewing:
        verifydone(true);
        fireFF(render::texts::mp4Job());
        break;
    case Stage::WritingSidecar:
        if (!delivery->request().preview)
            verifydone(true);
        break;
    default:
        break;
    }
}

void Mywindow::startEncode(const QString &kind)
{
    // The job has started the encode; the window notes which it is.
    jobtype = kind;
    if (kind == render::texts::renderJob() && peakPlan && peakPlan->limited())
        info(render::texts::limitingPeaks(peakPlan->reduction));
}

void Mywindow::readStdOutputRender(const QStringList &lines)
{
    for (const QString &line : lines)
        error += line + QLatin1Char('\n');
}

void Mywindow::deliveryEnded(const DeliveryJob::Result &result)
{
    using Kind = DeliveryJob::Result::Kind;
    using Stage = DeliveryJob::Stage;
    switch (result.kind) {
    case Kind::Delivered:
        if (delivery->request().preview)
            mp4done(0, QProcess::NormalExit);
        else
            delivered();
        return;
    case Kind::Unverified:
        verifydone(false);
        return;
    case Kind::CouldNotStart:
        info(render::texts::error());
        warnuser(
            QStringLiteral("Could not start FFmpeg (%1): %2").arg(result.program, result.reason));
        emit deliveryFinished(false);
        return;
    case Kind::Stopped:
        return;
    case Kind::Failed:
    case Kind::Unwritable:
    case Kind::TimedOut:
        break;
    }
    if (result.stage == Stage::Rendering) {
        renderdone(-1, QProcess::CrashExit);
    } else if (result.stage == Stage::Previewing) {
        mp4done(-1, QProcess::CrashExit);
    } else {
        info(render::texts::error());
        warnuser(result.message);
        emit deliveryFinished(false);
    }
}

void Mywindow::renderdone(int exitCode, QProcess::ExitStatus)
{
    if (exitCode != 0) {
        info(render::texts::error());
        const QString &message = delivery->result().message;
        warnuser(message.isEmpty() ? error : message);
        emit deliveryFinished(false);
        return;
    }
    info(render::texts::renderDone());
    // Nothing is called done before the written file has been checked.
    info(render::texts::verifying());
}

QString Mywindow::withPeakNote(const QString &status) const
{
    if (!peakPlan || !peakPlan->limited())
        return status;
    return status + QStringLiteral(". ") + render::texts::peaksLimited(peakPlan->reduction);
}

void Mywindow::verifydone(bool passed)
{
    if (!passed) {
        const DeliveryJob::Result &result = delivery->result();
        info(render::texts::verificationFailed());
        QString report = render::texts::verificationReport(result.failures);
        if (!result.rejected.isEmpty())
            report += QLatin1Char('\n') + render::texts::rejectedKept(result.rejected);
        warnuser(report);
        emit deliveryFinished(false);
        return;
    }
    info(withPeakNote(render::texts::verified()));
}

void Mywindow::mp4done(int exitCode, QProcess::ExitStatus)
{
    if (exitCode != 0) {
        info(render::texts::error());
        // FFmpeg's own failure shows in the status only; a preview that could
        // not even be begun says why.
        if (!delivery->result().message.isEmpty())
            warnuser(delivery->result().message);
        emit deliveryFinished(false);
        return;
    }
    info(withPeakNote(render::texts::allDone()));
    delivered();
}

void Mywindow::delivered()
{
    if (prefs.flag(prefs::key::OpenOutputFolder))
        open_file(prefs.text(prefs::key::LastLoc));
    emit deliveryFinished(true);
}
