// The window's part in bringing a clip in: the probe, the loudness
// measurement, the evaluation and the conformance checks.
#include "app/dialogs.h"
#include "app/get_clip.h"
#include "app/loudness_window.h"
#include "app/mywindow.h"
#include "checks/check_texts.h"
#include "clip/clip_load.h"
#include "loudness/ebu_parser.h"
#include "loudness/measure_command.h"
#include "loudness/meter_reader.h"
#include "report/qc_report.h"
#include "spot/spot_record.h"
#include "tools/analysis_runs.h"
#include "tools/analysis_sequence.h"
#include "tools/delivery_runs.h"
#include "tools/video_qc_run.h"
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
    const QString path = m_dialogs->openFile(this, QStringLiteral("Select a video."),
                                             prefs.text(prefs::key::LastInputLoc),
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
    if (pictureChecks) {
        pictureChecks->disconnect(this);
        pictureChecks->stop();
        pictureChecks.reset();
    }
    m_report.reset();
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
    connect(clipinfo.get(), &GetClip::probed, this, &Mywindow::probed);
    clipinfo->getFFinfo(prefs.text(prefs::key::FFprobe));
}

void Mywindow::probed(const ProbeResult &result)
{
    switch (result.kind) {
    case ProbeResult::Kind::Read:
        resumeload();
        break;
    case ProbeResult::Kind::FailedToStart:
        toolFailedToStart(result.program, result.reason);
        break;
    case ProbeResult::Kind::Failed:
        toolFailed(result.message);
        break;
    }
}

bool Mywindow::analysing() const
{
    // The picture checks too: a delivery made before they end could carry a
    // picture the broadcaster rejects.
    return (clipinfo && clipinfo->probing()) || (measurement && measurement->running()) ||
           (pictureChecks && pictureChecks->running());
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
    spot::setTimes(record, outcome.times);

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
        info(analysis::scanError());
        warnuser(why);
        emit loadFinished();
        return;
    }
    tempsound = measure::tempSoundPath(folder, video);
    jobtype = kind;

    const MeasureRun::Request request =
        analysis::measureRequest(prefs, video, *clipinfo, *tempsound);

    measurement.reset(new MeasureRun(this));
    connect(measurement.get(), &MeasureRun::progress, this, &Mywindow::info);
    connect(measurement.get(), &MeasureRun::finished, this,
            [this](int exitCode) { analyzedone(exitCode, QProcess::NormalExit); });
    connect(measurement.get(), &MeasureRun::failedToStart, this, &Mywindow::toolFailedToStart);
    connect(measurement.get(), &MeasureRun::restarted, this,
            [](const QString &command) { console::print(command); });
    const QString command = measurement->start(request);
    if (!command.isEmpty())
        console::print(command);
}

void Mywindow::analyzedone(int, QProcess::ExitStatus)
{
    if (measurement->outOfSpace()) {
        info(analysis::scanError());
        warnuser(measure::noSpaceMessage(QFileInfo(tempsound.value_or(QString())).path()));
        emit loadFinished();
        return;
    }
    if (const auto why = analysis::notMeasured(*measurement)) {
        // Nothing measured: the facts keep "NA" and no checks run.
        info(analysis::scanError());
        // A tool that hung or gave impossible figures, or a truncated file,
        // is told with its reason.
        loudness->setReport(qc::Report(), *why);
        if (!why->isEmpty())
            warnuser(analysis::scanError(*why));
        emit loadFinished();
        return;
    }
    const EbuParser ebu = analysis::evaluate(measurement->meter(), prefs, *clipinfo);
    info(QStringLiteral("Analyzing done"));
    checkproblems();
    joinAudioChecks();
    showGraph(ebu);
    // Before the findings box, which waits for the user: the picture is
    // checked while they read it.
    startPictureChecks();
    endMeasurement();
    emit loadFinished();
}

void Mywindow::joinAudioChecks()
{
    const fileqc::Result &audio = measurement->audioQc();
    const bool force =
        fileqc::join(problems, audio.findings, prefs.flag(prefs::key::ForceTranscode));
    prefs[prefs::key::ForceTranscode] = force;
    ui->checkBox_ForceTranscode->setChecked(force);
}

void Mywindow::startPictureChecks()
{
    const auto request =
        analysis::videoQcRequest(prefs, jsonform::text(clip()["VIDEO"]), *clipinfo);
    if (!request)
        return;
    m_report->videoQc = QStringLiteral("running");
    pictureChecks.reset(new VideoQcRun(this));
    connect(pictureChecks.get(), &VideoQcRun::progress, this, &Mywindow::info);
    connect(pictureChecks.get(), &VideoQcRun::finished, this, &Mywindow::pictureChecked);
    connect(pictureChecks.get(), &VideoQcRun::failedToStart, this,
            [this](const QString &program, const QString &reason) {
                m_report->videoQc =
                    QStringLiteral("the picture could not be checked: could not start %1: %2")
                        .arg(program, reason);
                m_endStatus = QStringLiteral("%1 Note: the picture was not checked, FFmpeg "
                                             "could not be started.")
                                  .arg(m_endStatus.trimmed());
                info(m_endStatus);
                refreshReport();
                emit pictureChecksFinished();
            });
    const QString command = pictureChecks->start(*request);
    if (!command.isEmpty())
        console::print(command);
}

void Mywindow::pictureChecked()
{
    const fileqc::Result &video = pictureChecks->result();
    m_report->videoQc = fileqc::stateText(true, video);
    if (!video.ran) {
        // The loudness result stands; the user learns why the picture was not checked.
        m_endStatus = QStringLiteral("%1 Note: %2.").arg(m_endStatus.trimmed(), video.notRun);
    } else {
        ProblemLists found;
        const bool force =
            fileqc::join(found, video.findings, prefs.flag(prefs::key::ForceTranscode));
        fileqc::join(problems, video.findings, prefs.flag(prefs::key::ForceTranscode));
        prefs[prefs::key::ForceTranscode] = force;
        ui->checkBox_ForceTranscode->setChecked(force);
        m_report->qc += video.findings;
        // Nothing more to say, or only notes: the measurement's own words stay.
        const bool hidden =
            prefs.flag(prefs::key::HideNonFatalErrors) && found.fatalError.isEmpty();
        if (!found.isEmpty() && !hidden) {
            m_endStatus = checks::texts::doneIssues();
            info(m_endStatus);
            refreshReport();
            warnuser(QStringLiteral("The picture checks found:\n\n") +
                     checks::infoText(clipinfo.get(), found));
            emit pictureChecksFinished();
            return;
        }
    }
    // The progress lines gave way to the measurement's closing words.
    info(m_endStatus);
    refreshReport();
    emit pictureChecksFinished();
}

void Mywindow::refreshReport()
{
    if (!m_report)
        return;
    m_report->lists = problems;
    m_report->forceTranscode = prefs.flag(prefs::key::ForceTranscode);
    loudness->setReport(*m_report);
}

void Mywindow::showGraph(const EbuParser &ebu)
{
    m_report = std::make_unique<qc::Report>(qc::build(clipinfo->fn, *clipinfo,
                                                      prefs.text(prefs::key::Preset), ebu,
                                                      measurement->meter().samples()));
    m_report->lowLoudness = m_lowLoudnessFound;
    const fileqc::Result &audio = measurement->audioQc();
    m_report->audioQc = fileqc::stateText(prefs.flag(prefs::key::AudioQC), audio);
    m_report->qc = audio.findings;
    loudness->setLogo(QDir(prefs.prefPath()).filePath(QStringLiteral("logo.png")));
    loudness->setFolder(clipinfo->folder);
    refreshReport();
    if (prefs.flag(prefs::key::ShowGraph))
        showLoudness();
}

void Mywindow::showLoudness()
{
    loudness->show();
    loudness->raise();
}

void Mywindow::checkproblems()
{
    const checks::CheckResult result =
        checks::checkproblems(*clipinfo, prefs.get(prefs::key::PresetDict),
                              prefs.flag(prefs::key::ForceTranscode), problems);
    problems = result.lists;
    m_lowLoudnessFound = result.lowLoudness;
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
