// "Make!": validate the spot details, confirm the output file, write the
// sidecar and start the delivery render.
#include "app/dialogs.h"
#include "app/get_clip.h"
#include "app/mywindow.h"
#include "loudness/ebu_parser.h"
#include "render/delivery_verify.h"
#include "render/encode_command.h"
#include "render/render_texts.h"
#include "spot/delivery_checks.h"
#include "spot/sidecar_writer.h"
#include "spot/spot_record.h"
#include "spot/spot_texts.h"
#include "tools/delivery_runs.h"
#include "tools/encode_run.h"
#include "ui_mainwindow.h"
#include "util/console.h"
#include "util/file_identity.h"
#include "util/path_parts.h"

#include <QDir>
#include <QFileInfo>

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
    if ((!problems.fatalError.isEmpty() || !problems.mediumError.isEmpty()) && !force)
        warnuser(notTranscoding());

    const QString startFolder = prefs.text(prefs::key::LastLoc);
    createbasename();
    if (const auto problem = delivery::recordProblem(clip())) {
        warnuser(*problem);
        return;
    }

    const QString proposed =
        startFolder.isEmpty() ? basename : QDir(startFolder).filePath(basename);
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

    delivery::setDeliveryTimecodes(clip(), clipinfo->dur);

    // The gain, and whether the peaks need limiting, are settled before
    // anything is written: a clip that cannot meet both the target and the
    // true-peak maximum gets nothing that looks like a delivery.
    const Json &preset = prefs.get(prefs::key::PresetDict);
    const render::RenderRequest request = renderRequest();
    const render::PeakPlanner::Input input = render::peakPlannerInput(
        request, preset, clipinfo->truePeak, prefs.flag(prefs::key::LimitPeaks));
    const render::PeakPlanner planner(input);
    peakPlan.reset();
    if (planner.state() == render::PeakPlanner::State::Done) {
        peakPlan = planner.plan();
        deliver();
        return;
    }
    info(render::texts::limitingPeaks(planner.plan().reduction));
    peakplan.reset(new PeakPlanRun(this));
    connect(peakplan.get(), &PeakPlanRun::progress, this, &Mywindow::info);
    connect(peakplan.get(), &PeakPlanRun::finished, this, [this]() {
        const render::PeakPlanner &p = peakplan->planner();
        if (p.state() != render::PeakPlanner::State::Done) {
            info(render::texts::error());
            warnuser(p.failure());
            emit deliveryFinished(false);
            return;
        }
        peakPlan = p.plan();
        deliver();
    });
    connect(peakplan.get(), &PeakPlanRun::failedToStart, this,
            [this](const QString &program, const QString &reason) {
                info(render::texts::error());
                warnuser(QStringLiteral("Could not start FFmpeg (%1): %2").arg(program, reason));
                emit deliveryFinished(false);
            });
    peakplan->start(prefs.text(prefs::key::FFmpeg), request, input);
}

void Mywindow::deliver()
{
    if (peakPlan && peakPlan->limited())
        info(render::texts::limitingPeaks(peakPlan->reduction));
    if (!createXML())
        return;
    fireFF(render::texts::renderJob());
}

bool Mywindow::rendering() const
{
    return (encode && encode->running()) || (peakplan && peakplan->running()) ||
           (verification && verification->running());
}

render::RenderRequest Mywindow::renderRequest()
{
    render::RenderRequest request = render::renderRequest(
        jsonform::text(clip()["VIDEO"]), *clipinfo, prefs.get(prefs::key::PresetDict),
        prefs.flag(prefs::key::ForceTranscode), jsonform::truthy(clip()["LOW_LOUDNESS_LEVEL"]));
    request.plan = peakPlan;
    return request;
}

void Mywindow::startEncode(const QString &kind)
{
    const QString ffmpeg = prefs.text(prefs::key::FFmpeg);
    const QString lastloc = prefs.text(prefs::key::LastLoc);
    const bool preview = kind == render::texts::mp4Job();
    const render::DeliveryFiles files = render::deliveryFiles(lastloc, basename);
    const QString finalPath = preview ? files.mp4 : files.mxf;
    if (const auto outside = render::outsideFolder(finalPath, lastloc)) {
        info(render::texts::error());
        warnuser(*outside);
        emit deliveryFinished(false);
        return;
    }
    std::unique_ptr<EncodeRun, DeleteLater> run(new EncodeRun(this));
    QString failure;
    const std::optional<QString> partial = run->createPartial(finalPath, &failure);
    if (!partial) {
        info(render::texts::error());
        warnuser(failure);
        emit deliveryFinished(false);
        return;
    }
    std::optional<QStringList> args;
    if (preview) {
        args = render::previewArguments(files.mxf, prefs.flag(prefs::key::Deinterlace), *partial);
    } else {
        render::RenderRequest request = renderRequest();
        request.output = *partial;
        args = render::renderArguments(request);
    }
    if (!args) {
        info(render::texts::error());
        warnuser(spot::texts::noClip());
        emit deliveryFinished(false);
        return;
    }
    jobtype = kind;
    encode = std::move(run);
    encode->setRewriteGopTimecodes(!preview && !prefs.flag(prefs::key::ForceTranscode));
    connect(encode.get(), &EncodeRun::output, this, &Mywindow::readStdOutputRender);
    connect(encode.get(), &EncodeRun::finished, this, [this, preview](int exitCode) {
        if (preview)
            mp4done(exitCode, QProcess::NormalExit);
        else
            renderdone(exitCode, QProcess::NormalExit);
    });
    connect(encode.get(), &EncodeRun::failedToStart, this,
            [this](const QString &program, const QString &reason) {
                info(render::texts::error());
                warnuser(QStringLiteral("Could not start FFmpeg (%1): %2").arg(program, reason));
                emit deliveryFinished(false);
            });
    console::print(encode->start(ffmpeg, *args));
}

void Mywindow::readStdOutputRender(const QStringList &lines)
{
    for (const QString &line : lines)
        error += line + QLatin1Char('\n');
    if (const auto progress = render::progressText(lines))
        info(*progress);
}

void Mywindow::renderdone(int, QProcess::ExitStatus)
{
    if (encode->outcome() != ToolRun::Outcome::Done) {
        info(render::texts::error());
        warnuser(error);
        emit deliveryFinished(false);
        return;
    }
    info(render::texts::renderDone());
    // Nothing is called done before the written file has been checked.
    const Json &preset = prefs.get(prefs::key::PresetDict);
    verification.reset(new VerifyRun(this));
    connect(verification.get(), &VerifyRun::finished, this, &Mywindow::verifydone);
    info(render::texts::verifying());
    verification->start(prefs.text(prefs::key::FFprobe), prefs.text(prefs::key::FFmpeg),
                        render::deliveryPath(prefs.text(prefs::key::LastLoc), basename),
                        verify::expectationFor(preset,
                                               jsonform::truthy(clip()["LOW_LOUDNESS_LEVEL"]),
                                               clipinfo ? clipinfo->dur : 0));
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
        info(render::texts::verificationFailed());
        warnuser(render::texts::verificationReport(verification->failures()));
        emit deliveryFinished(false);
        return;
    }
    info(withPeakNote(render::texts::verified()));
    if (prefs.flag(prefs::key::Mp4)) {
        fireFF(render::texts::mp4Job());
        return;
    }
    if (prefs.flag(prefs::key::OpenOutputFolder))
        open_file(prefs.text(prefs::key::LastLoc));
    emit deliveryFinished(true);
}

void Mywindow::mp4done(int, QProcess::ExitStatus)
{
    if (encode->outcome() != ToolRun::Outcome::Done) {
        info(render::texts::error());
        emit deliveryFinished(false);
        return;
    }
    info(withPeakNote(render::texts::allDone()));
    if (prefs.flag(prefs::key::OpenOutputFolder))
        open_file(prefs.text(prefs::key::LastLoc));
    emit deliveryFinished(true);
}
