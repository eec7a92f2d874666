// The window's part in bringing a clip in: the probe, the loudness
// measurement, the evaluation and the conformance checks.
#include "app/dialogs.h"
#include "app/get_clip.h"
#include "app/mywindow.h"
#include "clip/clip_load.h"
#include "loudness/ebu_parser.h"
#include "loudness/measure_command.h"
#include "loudness/meter_reader.h"
#include "tools/analysis_runs.h"
#include "tools/delivery_runs.h"
#include "ui_mainwindow.h"
#include "util/console.h"
#include "util/private_temp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const char *const kAnalyze = "analyze";
}

void Mywindow::pickvideo()
{
    const QString path =
        m_dialogs->openFile(this, QStringLiteral("Select a video."), prefs.text("lastinputloc"),
                            QStringLiteral("video files(*.mxf *.mov *.mp4)"));
    if (!path.isEmpty())
        loadvideo(path);
}

void Mywindow::stopAnalysis()
{
    if (clipinfo)
        clipinfo->abandon();
    if (measurement) {
        measurement->disconnect(this);
        measurement->stop();
    }
    // Trials for the last clip's delivery would write its sidecar with the
    // new clip's record.
    if (peakplan && peakplan->running()) {
        peakplan->disconnect(this);
        peakplan->stop();
        emit deliveryFinished(false);
    }
}

void Mywindow::loadvideo(const QString &path)
{
    info(QStringLiteral("start analyzing, please wait a few seconds."));
    problems.clear();
    // Tools get absolute paths, spelt as the user picked them: the video
    // field shows that path, the sidecar is looked for beside it, and outputs
    // are compared with the source by file, not by path.
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    clip()["VIDEO"] = absolute.toStdString();
    stopAnalysis();
    clipinfo.reset(new GetClip(*this, absolute));
}

bool Mywindow::analysing() const
{
    return (clipinfo && clipinfo->probing()) || (measurement && measurement->running());
}

void Mywindow::toolFailedToStart(const QString &program, const QString &reason)
{
    const QString name =
        program == prefs.text("FFprobe") ? QStringLiteral("FFprobe") : QStringLiteral("FFmpeg");
    info(QStringLiteral("The analysis did not run: %1 could not be started.").arg(name));
    warnuser(QStringLiteral("Could not start %1 (%2): %3\nSet up FFmpeg and FFprobe from the "
                            "Setup menu.")
                 .arg(name, program, reason));
    emit loadFinished();
}

void Mywindow::toolFailed(const QString &message)
{
    info(QStringLiteral("This clip was not analyzed."));
    warnuser(message);
    emit loadFinished();
}

void Mywindow::resumeload()
{
    const clipload::Outcome outcome = clipload::check(*clipinfo);
    if (!outcome.accepted()) {
        info(QStringLiteral("This clip was not analyzed."));
        warnuser(outcome.refusal);
        emit loadFinished();
        return;
    }
    ClipRecord &record = clip();
    record["TC_IN"] = outcome.times.TC_IN.toStdString();
    record["LENGTH"] = outcome.times.LENGTH.toStdString();
    record["TC_OUT"] = outcome.times.TC_OUT.toStdString();

    const QString video = jsonform::text(record["VIDEO"]);
    const QString sidecar = clipload::sidecarPath(video);
    if (QFileInfo(sidecar).isFile())
        loadXML(sidecar); // keeps the timecodes and length just set
    else if (clipinfo->ext.toLower().contains(QLatin1String("xml")))
        parseSpotName(video);
    displayclip();
    prefs.setText("lastinputloc", QFileInfo(video).absolutePath());
    render_the_stuff(QLatin1String(kAnalyze));
}

void Mywindow::render_the_stuff(const QString &kind)
{
    fireFF(kind);
}

void Mywindow::fireFF(const QString &kind)
{
    if (kind != QLatin1String(kAnalyze)) {
        startEncode(kind);
        return;
    }
    const QString video = jsonform::text(clip()["VIDEO"]);
    // The previous job's WAV goes; a missing file is fine.
    if (tempsound)
        QFile::remove(*tempsound);
    // In the run's own folder: a name in the shared temporary folder could be
    // planted by another user or taken by another run.
    QString why;
    const QString folder = privatetemp::folder(&why);
    if (folder.isEmpty()) {
        info(QStringLiteral("ERROR scanning file"));
        warnuser(why);
        emit loadFinished();
        return;
    }
    tempsound = measure::tempSoundPath(folder, video);
    jobtype = kind;

    MeasureRun::Request request;
    request.ffmpeg = prefs.text("FFmpeg");
    request.video = video;
    request.tracklist = clipinfo->tracklist;
    request.patchlist = patchlistFrom(prefs.get("patchlist"));
    request.tempsound = *tempsound;
    request.startSamples = clipinfo->startSecs;
    request.declaredDuration = clipinfo->dur;
    const QString rate = prefs.text("colorsystem");
    request.colorsystem = rate.isEmpty() ? QStringLiteral("25") : rate;

    measurement.reset(new MeasureRun(this));
    connect(measurement.get(), &MeasureRun::progress, this, &Mywindow::info);
    connect(measurement.get(), &MeasureRun::finished, this,
            [this](int exitCode) { analyzedone(exitCode, QProcess::NormalExit); });
    connect(measurement.get(), &MeasureRun::failedToStart, this, &Mywindow::toolFailedToStart);
    const QString command = measurement->start(request);
    if (!command.isEmpty())
        console::print(command);
}

void Mywindow::analyzedone(int exitCode, QProcess::ExitStatus)
{
    const MeterReader &meter = measurement->meter();
    if (measurement->outOfSpace()) {
        info(QStringLiteral("ERROR scanning file"));
        warnuser(measure::noSpaceMessage(QFileInfo(tempsound.value_or(QString())).path()));
        emit loadFinished();
        return;
    }
    if (exitCode != 0 || !meter.measured()) {
        // Nothing measured: the facts keep "NA" and no checks run.
        info(QStringLiteral("ERROR scanning file"));
        // A tool that hung or gave impossible figures, or a truncated file,
        // is told with its reason.
        const QString why = measurement->whyNotMeasured(exitCode);
        if (!why.isEmpty())
            warnuser(QStringLiteral("ERROR scanning file: ") + why);
        emit loadFinished();
        return;
    }
    const EbuParser ebu(meter.samples(), prefs, meter.summary());
    ebu.exportFiles();
    const EbuStatus &status = ebu.status();
    clipinfo->I = status.I;
    clipinfo->thresh = status.thresh;
    clipinfo->TP = status.TP;
    clipinfo->FatalError = status.FatalError;
    clipinfo->truePeak = meter.truePeak();
    info(QStringLiteral("Analyzing done"));
    checkproblems();
    endMeasurement();
    emit loadFinished();
}

void Mywindow::checkproblems()
{
    const checks::CheckResult result = checks::checkproblems(
        *clipinfo, prefs.get("presetDict"), prefs.flag("ForceTranscode"), problems);
    problems = result.lists;
    if (result.lowLoudness) {
        clip()["LOW_LOUDNESS_LEVEL"] = true;
        ui->checkBox_LOW_LOUDNESS_LEVEL->setChecked(true);
    }
    prefs["ForceTranscode"] = result.forceTranscode;
    ui->checkBox_ForceTranscode->setChecked(result.forceTranscode);
}

void Mywindow::endMeasurement()
{
    const checks::MeasurementEnd end = checks::measurementEnd(
        problems, clipinfo->I, prefs.get("presetDict"), prefs.flag("Hide_non_fatal_errors"),
        prefs.flag("Always_show_wrong_volume"));
    if (end.show == checks::MeasurementEnd::Show::WrongVolume)
        warnuser(end.message);
    else if (end.show == checks::MeasurementEnd::Show::Info)
        showinfo();
    info(end.status);
}

void Mywindow::showinfo()
{
    warnuser(checks::infoText(clipinfo.get(), problems));
}
