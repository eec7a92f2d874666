// "Make!": validate the spot details, confirm the output file, write the
// sidecar and start the delivery render.
#include "app/dialogs.h"
#include "app/get_clip.h"
#include "app/mywindow.h"
#include "spot/delivery_checks.h"
#include "render/encode_command.h"
#include "render/render_texts.h"
#include "tools/encode_run.h"
#include "ui_mainwindow.h"
#include "util/console.h"

#include <QDir>
#include <QFileInfo>

void Mywindow::make()
{
    using namespace delivery::texts;
    if (!clipinfo) {
        warnuser(QLatin1String(noClip));
        return;
    }
    if (analysing()) {
        warnuser(QLatin1String(stillAnalysing));
        return;
    }
    // A refused clip or a failed measurement left nothing to deliver.
    if (!clipinfo->I) {
        warnuser(QLatin1String(noClip));
        return;
    }
    // Two renders writing the same file would spoil the delivery.
    if (rendering()) {
        warnuser(QLatin1String(stillRendering));
        return;
    }
    const bool force = prefs.flag("ForceTranscode");
    if ((!problems.fatalError.isEmpty() || !problems.mediumError.isEmpty()) && !force)
        warnuser(QLatin1String(notTranscoding));

    const QString startFolder = prefs.text("lastloc");
    createbasename();
    if (const auto problem = delivery::recordProblem(clip())) {
        warnuser(*problem);
        return;
    }

    const QString proposed =
        startFolder.isEmpty() ? basename : QDir(startFolder).filePath(basename);
    const QString chosen = m_dialogs->saveFile(this, QLatin1String(saveCaption), proposed,
                                               QLatin1String(saveFilter));
    if (chosen.isEmpty())
        return;
    const QFileInfo chosenInfo(chosen);
    prefs.setText("lastloc", chosenInfo.absolutePath());

    if (chosen == clipinfo->fullpath) {
        if (!problems.isEmpty() || force) {
            warnuser(QLatin1String(needsWork));
            return;
        }
        if (createXML())
            warnuser(QLatin1String(onlyXml));
        return;
    }
    const QString name = chosenInfo.fileName();
    const int dot = name.lastIndexOf('.');
    const QString stem = dot < 0 ? name : name.left(dot);
    if (stem != basename) {
        warnuser(QLatin1String(nameChanged));
        return;
    }

    delivery::setDeliveryTimecodes(clip(), clipinfo->dur);
    if (!createXML())
        return;
    fireFF(render::texts::renderJob());
}

bool Mywindow::rendering() const { return encode && encode->running(); }

void Mywindow::startEncode(const QString &kind)
{
    const QString ffmpeg = prefs.text("FFmpeg");
    const QString lastloc = prefs.text("lastloc");
    const bool preview = kind == render::texts::mp4Job();
    QString finalPath;
    std::optional<QStringList> args;
    if (preview) {
        finalPath = render::previewPath(lastloc, basename);
        args = render::previewArguments(render::deliveryPath(lastloc, basename),
                                        prefs.flag("Deinterlace"), render::partialPath(finalPath));
    } else {
        finalPath = render::deliveryPath(lastloc, basename);
        render::RenderRequest request;
        request.source = jsonform::text(clip()["VIDEO"]);
        request.output = render::partialPath(finalPath);
        request.tracklist = clipinfo->tracklist;
        request.target = render::targetLoudness(prefs.get("presetDict"));
        request.integrated = clipinfo->I;
        request.dur = clipinfo->dur;
        request.res = clipinfo->res;
        request.forceTranscode = prefs.flag("ForceTranscode");
        args = render::renderArguments(request);
    }
    if (!args) {
        info(render::texts::error());
        warnuser(QLatin1String(delivery::texts::noClip));
        emit deliveryFinished(false);
        return;
    }
    jobtype = kind;
    encode.reset(new EncodeRun(this));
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
    console::print(encode->start(ffmpeg, *args, render::partialPath(finalPath), finalPath));
}

void Mywindow::readStdOutputRender(const QStringList &lines)
{
    for (const QString &line : lines)
        error += line + QLatin1Char('\n');
    if (const auto progress = render::progressText(lines))
        info(*progress);
}

void Mywindow::renderdone(int exitCode, QProcess::ExitStatus)
{
    if (exitCode != 0) {
        info(render::texts::error());
        warnuser(error);
        emit deliveryFinished(false);
        return;
    }
    info(render::texts::renderDone());
    if (prefs.flag("Mp4")) {
        fireFF(render::texts::mp4Job());
        return;
    }
    if (prefs.flag("OpenOutputFolder"))
        open_file(prefs.text("lastloc"));
    emit deliveryFinished(true);
}

void Mywindow::mp4done(int exitCode, QProcess::ExitStatus)
{
    if (exitCode != 0) {
        info(render::texts::error());
        emit deliveryFinished(false);
        return;
    }
    info(render::texts::allDone());
    if (prefs.flag("OpenOutputFolder"))
        open_file(prefs.text("lastloc"));
    emit deliveryFinished(true);
}
