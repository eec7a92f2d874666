// The window's part in bringing a clip in: the probe, the loudness
// measurement, the evaluation and the conformance checks.
#include "app/dialogs.h"
#include "app/get_clip.h"
#include "app/mywindow.h"
#include "clip/clip_load.h"
#include "loudness/ebu_parser.h"
#include "loudness/measure_command.h"
#include "loudness/meter_reader.h"
#include "tools/process_job.h"
#include "ui_mainwindow.h"
#include "util/console.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const char *const kAnalyze = "analyze";

QList<bool> patchlistOf(const Json &value)
{
    QList<bool> list;
    if (value.is_array())
        for (const auto &v : value)
            list.append(jsonform::truthy(v));
    return list;
}

// Ends a job that is no longer wanted; nothing it still sends arrives.
void dropJob(ProcessJob *job, QObject *receiver)
{
    if (!job)
        return;
    job->disconnect(receiver);
    if (job->isRunning()) {
        QObject::connect(job, &ProcessJob::stopped, job, &QObject::deleteLater);
        job->stop();
    } else {
        job->deleteLater();
    }
}

} // namespace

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
    if (jobtype == QLatin1String(kAnalyze))
        dropJob(m_ffjob, this);
}

void Mywindow::loadvideo(const QString &path)
{
    info(QStringLiteral("start analyzing, please wait a few seconds."));
    problems.clear();
    // Tools get absolute paths, links resolved.
    const QFileInfo file(path);
    const QString absolute =
        file.exists() ? file.canonicalFilePath() : QDir::cleanPath(file.absoluteFilePath());
    clip()["VIDEO"] = absolute.toStdString();
    stopAnalysis();
    clipinfo = std::make_unique<GetClip>(*this, absolute);
}

bool Mywindow::analysing() const
{
    return (clipinfo && clipinfo->probing()) ||
           (m_ffjob && jobtype == QLatin1String(kAnalyze) && m_ffjob->isRunning());
}

void Mywindow::toolFailedToStart(const QString &program, const QString &reason)
{
    const QString name = program == prefs.text("FFprobe") ? QStringLiteral("FFprobe")
                                                         : QStringLiteral("FFmpeg");
    info(QStringLiteral("The analysis did not run: %1 could not be started.").arg(name));
    warnuser(QStringLiteral("Could not start %1 (%2): %3\nSet up FFmpeg and FFprobe from the "
                            "Setup menu.")
                 .arg(name, program, reason));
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
        emit sidecarBeside(sidecar);
    displayclip();
    prefs.setText("lastinputloc", QFileInfo(video).absolutePath());
    render_the_stuff(QLatin1String(kAnalyze));
}

void Mywindow::render_the_stuff(const QString &kind) { fireFF(kind); }

void Mywindow::fireFF(const QString &kind)
{
    const QString video = jsonform::text(clip()["VIDEO"]);
    const measure::TrackScan scan =
        measure::scanTracks(clipinfo->tracklist, patchlistOf(prefs.get("patchlist")));

    // The previous job's WAV goes; a missing file is fine.
    if (tempsound)
        QFile::remove(*tempsound);
    tempsound = measure::tempSoundPath(QDir::tempPath(), video);

    const QString ffmpeg = prefs.text("FFmpeg");
    const QStringList args =
        measure::analyzeArguments(video, measure::analyzeGraph(scan), *tempsound);

    meter = std::make_unique<MeterReader>(video, clipinfo->startSecs,
                                          prefs.text("colorsystem").isEmpty()
                                              ? QStringLiteral("25")
                                              : prefs.text("colorsystem"));
    auto *job = new ProcessJob(this);
    m_ffjob = job;
    jobtype = kind;
    console::print(ffmpeg + ' ' + args.join(' '));
    connect(job, &ProcessJob::linesRead, this, &Mywindow::readStdOutput);
    connect(job, &ProcessJob::finished, this, &Mywindow::analyzedone);
    connect(job, &ProcessJob::failedToStart, this, [this, job, ffmpeg](const QString &reason) {
        job->deleteLater();
        toolFailedToStart(ffmpeg, reason);
    });
    job->start(ffmpeg, args);
}

void Mywindow::readStdOutput(const QStringList &lines)
{
    if (!meter)
        return;
    for (const QString &line : lines)
        if (const auto progress = meter->readLine(line))
            info(*progress);
}

void Mywindow::analyzedone(int exitCode, QProcess::ExitStatus)
{
    if (ProcessJob *job = m_ffjob) {
        m_ffjob = nullptr;
        job->deleteLater();
    }
    if (exitCode != 0 || !meter || !meter->summary().usable()) {
        // Nothing measured: the facts keep "NA" and no checks run.
        info(QStringLiteral("ERROR scanning file"));
        emit loadFinished();
        return;
    }
    const EbuParser ebu(meter->samples(), prefs, meter->summary());
    ebu.exportFiles();
    const EbuStatus &status = ebu.status();
    clipinfo->I = status.I;
    clipinfo->thresh = status.thresh;
    clipinfo->TP = status.TP;
    clipinfo->FatalError = status.FatalError;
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
    const checks::MeasurementEnd end =
        checks::measurementEnd(problems, clipinfo->I, prefs.get("presetDict"),
                               prefs.flag("Hide_non_fatal_errors"),
                               prefs.flag("Always_show_wrong_volume"));
    if (end.show == checks::MeasurementEnd::Show::WrongVolume)
        warnuser(end.message);
    else if (end.show == checks::MeasurementEnd::Show::Info)
        showinfo();
    info(end.status);
}

void Mywindow::showinfo() { warnuser(checks::infoText(clipinfo.get(), problems)); }
