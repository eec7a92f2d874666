// "Make!": validate the spot details, confirm the output file, write the
// sidecar and start the delivery render.
#include "app/dialogs.h"
#include "app/get_clip.h"
#include "app/mywindow.h"
#include "timecode/timecode.h"
#include "render/encode_command.h"
#include "render/render_texts.h"
#include "tools/encode_run.h"
#include "ui_mainwindow.h"
#include "util/console.h"

#include <QDir>
#include <QFileInfo>

namespace maketexts {
const char *const noClip = "I can't find a clip to process...";
const char *const stillAnalysing = "I'm not yet done analyzing, please wait a few seconds";
const char *const stillRendering =
    "I'm still making the last delivery, please wait until it is done.";
const char *const notTranscoding =
    "You've choosen NOT to transcode, this WILL result in a rejected clip!";
const char *const dateWrong = "Date format seems wrong,\nit should be dd-mm-yyyy";
const char *const noProduct = "Please enter a Product name";
const char *const noTitle = "Please enter the Title";
const char *const noVersion = "Please enter a version number";
const char *const noAdvertiser = "Please enter an Advertiser name";
const char *const noAgency = "Please enter a Buro / Agency name";
const char *const saveCaption = "Make Spot / XML";
const char *const saveFilter = "MXF (*.mxf)";
const char *const needsWork =
    "This clip needs work, cannot overwrite the source clip. \n Please pick a different output "
    "folder!";
const char *const onlyXml = "Done, I've only added XML";
const char *const nameChanged = "You're NOT supposed to change the name! \n I'm not going to do "
                                "anything.";
} // namespace maketexts

namespace {

QString recordText(const ClipRecord &record, const char *key)
{
    return record.contains(key) ? jsonform::text(record[key]) : QString();
}

} // namespace

void Mywindow::make()
{
    using namespace maketexts;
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

    const ClipRecord &record = clip();
    const struct {
        const char *key;
        const char *message;
    } required[] = {{"PRODUCT", noProduct},       {"TITLE", noTitle}, {"VERSION", noVersion},
                    {"ADVERTISER", noAdvertiser}, {"AGENCY", noAgency}};
    if (recordText(record, "DATE").size() != 10) {
        warnuser(QLatin1String(dateWrong));
        return;
    }
    for (const auto &r : required) {
        if (recordText(record, r.key).isEmpty()) {
            warnuser(QLatin1String(r.message));
            return;
        }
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

    ClipRecord &rec = clip();
    rec["TC_IN"] = "00:00:00:00";
    const Timecode out =
        Timecode::fromSeconds("25", clipinfo->dur) - Timecode::fromTimecode("25", "00:00:00:01");
    rec["TC_OUT"] = out.toStdString();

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
        warnuser(QLatin1String(maketexts::noClip));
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
