// The window's part in bringing a clip in: it starts the clip's analysis
// and shows what each of its stages says.
#include "app/dialogs.h"
#include "app/get_clip.h"
#include "app/loudness_window.h"
#include "app/mywindow.h"
#include "app/window_place.h"
#include "checks/check_texts.h"
#include "clip/clip_load.h"
#include "loudness/measure_command.h"
#include "spot/spot_record.h"
#include "tools/analysis_runs.h"
#include "tools/analysis_sequence.h"
#include "tools/delivery_runs.h"
#include "ui_mainwindow.h"
#include "util/console.h"
#include "util/private_temp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

namespace {
const char *const kAnalyze = "analyze";
}

void Mywindow::pickvideo()
{
    const QString path = m_dialogs->openFile(this, QStringLiteral("Select a video."),
                                             prefs.text(prefs::key::LastInputLoc),
                                             QStringLiteral("video files(*.mxf *.mov *.mp4)"));
    if (!path.isEmpty())
        loadvideo(path);
}

void Mywindow::stopAnalysis()
{
    if (analysisJob) {
        analysisJob->disconnect(this);
        analysisJob->stop();
    }
    m_report.reset();
    m_findingsPending = false;
    // A delivery still settling its gain belongs to the clip that goes.
    stopDeliveryPlan();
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
    loudness->clear();
    clipinfo.reset(new GetClip(absolute, this));
    if (m_programme.video != absolute) {
        m_programme = {absolute, {}, {}};
        loudness->setProgramme({}, {});
    }
    // The window's programme rides in the job's copy of the preset, as the
    // command line's --from and --to do.
    Prefs jobPrefs = prefs;
    analysis::setProgramme(jobPrefs, m_programme.from, m_programme.to);
    analysisJob.reset(new ClipJob(jobPrefs, absolute, this));
    analysisJob->setShownName(clipinfo->fn);
    // The sidecar beside the clip is read before the measurement starts.
    analysisJob->setWaitAfterProbe(true);
    connect(analysisJob.get(), &ClipJob::stageChanged, this, &Mywindow::analysisStage);
    connect(analysisJob.get(), &ClipJob::progress, this, &Mywindow::info);
    connect(analysisJob.get(), &ClipJob::commandLine, this,
            [](const QString &command) { console::print(command); });
    connect(analysisJob.get(), &ClipJob::finished, this, &Mywindow::pictureChecked);
    analysisJob->start();
}

void Mywindow::checkProgramme(const QString &from, const QString &to)
{
    const QString video = jsonform::text(clip()["VIDEO"]);
    if (video.isEmpty() || !QFileInfo(video).isFile()) {
        m_dialogs->message(this, QStringLiteral("Programme"),
                           QStringLiteral("Load a clip first; the programme is a part of it."));
        return;
    }
    const QString start = clipinfo ? clipinfo->tc.value_or(QString()) : QString();
    const QString rate = analysis::findingsRate(prefs);
    for (const QString &tc : {from, to}) {
        if (!tc.isEmpty() && !fileqc::secondsAt(tc, start, rate)) {
            m_dialogs->message(this, QStringLiteral("Programme"),
                               QStringLiteral("\"%1\" is not a timecode: give the programme's "
                                              "start and end as HH:MM:SS:FF, or leave a field "
                                              "empty for the clip's start or end.")
                                   .arg(tc));
            return;
        }
    }
    m_programme = {QDir::cleanPath(QFileInfo(video).absoluteFilePath()), from, to};
    loadvideo(video);
}

void Mywindow::analysisStage(ClipJob::Stage stage)
{
    // The window's facts are the analysis's, as far as it has come.
    if (stage != ClipJob::Stage::Probing)
        static_cast<ClipFacts &>(*clipinfo) = analysisJob->result().facts;
    switch (stage) {
    case ClipJob::Stage::Probed:
        resumeload();
        break;
    case ClipJob::Stage::CheckingPicture:
        // The measurement's end is told while the picture is checked.
        analyzedone(0, QProcess::NormalExit);
        break;
    default:
        break;
    }
}

bool Mywindow::analysing() const
{
    // The picture checks too: a delivery made before they end could carry a
    // picture the broadcaster rejects.
    return analysisJob && analysisJob->running();
}

void Mywindow::toolFailedToStart(const QString &program, const QString &reason)
{
    const QString name = program == prefs.text(prefs::key::FFprobe) ? QStringLiteral("FFprobe")
                                                                    : QStringLiteral("FFmpeg");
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

void Mywindow::analysisFailed()
{
    const ClipJob::Failure &failure = analysisJob->failure();
    using Kind = ClipJob::Failure::Kind;
    switch (failure.kind) {
    case Kind::CouldNotStart:
        toolFailedToStart(failure.program, failure.reason);
        return;
    case Kind::NoFile:
        // As the probe of a file that is not there would end.
        toolFailed(clipload::cannotProcessMessage());
        return;
    case Kind::ProbeFailed:
    case Kind::Refused:
        toolFailed(failure.message);
        return;
    case Kind::OutOfSpace:
        info(analysis::scanError());
        warnuser(failure.message);
        break;
    case Kind::NotMeasured:
    case Kind::TimeLimit:
    case Kind::None:
        // Nothing measured: the facts keep "NA" and no checks run.
        info(analysis::scanError());
        // A tool that hung or gave impossible figures, or a truncated file,
        // is told with its reason.
        loudness->setReport(qc::Report(), failure.message);
        if (!failure.message.isEmpty())
            warnuser(analysis::scanError(failure.message));
        break;
    }
    emit loadFinished();
}

void Mywindow::resumeload()
{
    ClipRecord &record = clip();
    spot::setTimes(record, analysisJob->result().times);

    const QString video = jsonform::text(record["VIDEO"]);
    const QString sidecar = clipload::sidecarPath(video);
    if (QFileInfo(sidecar).isFile())
        loadXML(sidecar); // keeps the timecodes and length just set
    else if (clipinfo->ext.toLower().contains(QLatin1String("xml")))
        parseSpotName(video);
    displayclip();
    prefs.setText(prefs::key::LastInputLoc, QFileInfo(video).absolutePath());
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
        analysisJob->stop();
        info(analysis::scanError());
        warnuser(why);
        emit loadFinished();
        return;
    }
    tempsound = measure::tempSoundPath(folder, video);
    jobtype = kind;
    analysisJob->setTempSound(*tempsound);
    analysisJob->measure();
}

void Mywindow::analyzedone(int, QProcess::ExitStatus)
{
    const ClipResult &result = analysisJob->result();
    if (!result.analysed()) {
        analysisFailed();
        return;
    }
    info(QStringLiteral("Analyzing done"));
    checkproblems();
    showGraph();
    if (analysisJob->running()) {
        // One box with every finding, once the picture checks have ended
        // too: a box now would be followed by a second one on top of it.
        m_findingsPending = true;
        info(QStringLiteral("Analyzing done; checking the picture..."));
    } else {
        endMeasurement();
    }
    emit loadFinished();
}

void Mywindow::pictureChecked(const ClipResult &result)
{
    static_cast<ClipFacts &>(*clipinfo) = result.facts;
    if (!result.analysed()) {
        m_findingsPending = false;
        analysisFailed();
        return;
    }
    if (!m_report) {
        // No picture checks: the measurement's end is the analysis's.
        analyzedone(0, QProcess::NormalExit);
        return;
    }
    // Every check's findings, the picture's with the transcode they turn on.
    checkproblems();
    refreshReport(result);
    // A leader found: the field offers where the programme starts.
    for (const fileqc::Finding &f : result.qc)
        if (f.kind == QLatin1String("leader") && m_programme.from.isEmpty())
            loudness->programmeFrom()->setPlaceholderText(
                fileqc::timecodeAt(f.out, result.startTimecode, result.rate));
    if (m_findingsPending) {
        m_findingsPending = false;
        endMeasurement();
    }
    const fileqc::Result *video = analysisJob->pictureResult();
    if (!video) {
        // FFmpeg could not be started for the picture checks.
        m_endStatus = QStringLiteral("%1 Note: the picture was not checked, FFmpeg "
                                     "could not be started.")
                          .arg(m_endStatus.trimmed());
    } else if (!video->ran) {
        // The loudness result stands; the user learns why the picture was not checked.
        m_endStatus = QStringLiteral("%1 Note: %2.").arg(m_endStatus.trimmed(), video->notRun);
    }
    info(m_endStatus);
    emit pictureChecksFinished();
}

void Mywindow::refreshReport(const ClipResult &result)
{
    if (!m_report)
        return;
    *m_report = result;
    loudness->setReport(*m_report);
}

void Mywindow::showGraph()
{
    m_report = std::make_unique<ClipResult>(analysisJob->result());
    loudness->setLogo(QDir(prefs.prefPath()).filePath(QStringLiteral("logo.png")));
    loudness->setFolder(clipinfo->folder);
    loudness->setReport(*m_report);
    if (prefs.flag(prefs::key::ShowGraph))
        showLoudness();
}

void Mywindow::showLoudness()
{
    // Beside the main window, never over Make!.
    if (!loudness->isVisible())
        windowplace::open(*this, *loudness);
    // The user goes on in the main window: the graph does not take the focus.
    loudness->setAttribute(Qt::WA_ShowWithoutActivating);
    loudness->show();
    loudness->raise();
}

void Mywindow::checkproblems()
{
    const ClipResult &result = analysisJob->result();
    problems = result.lists;
    if (result.lowLoudness) {
        clip()["LOW_LOUDNESS_LEVEL"] = true;
        ui->checkBox_LOW_LOUDNESS_LEVEL->setChecked(true);
    }
    prefs[prefs::key::ForceTranscode] = result.forceTranscode;
    ui->checkBox_ForceTranscode->setChecked(result.forceTranscode);
}

void Mywindow::endMeasurement()
{
    const checks::MeasurementEnd end = checks::measurementEnd(
        problems, clipinfo->I, prefs.get(prefs::key::PresetDict),
        prefs.flag(prefs::key::HideNonFatalErrors), prefs.flag(prefs::key::AlwaysShowWrongVolume));
    m_endStatus = end.status;
    if (end.show == checks::MeasurementEnd::Show::WrongVolume)
        warnuser(end.message);
    else if (end.show == checks::MeasurementEnd::Show::Info)
        showinfo();
    // The picture checks may have ended while the box was open, and said so.
    info(m_endStatus);
}

void Mywindow::showinfo()
{
    warnuser(checks::infoText(clipinfo.get(), problems));
}
