#include "tools/clip_job.h"

#include "checks/conformance.h"
#include "clip/clip_load.h"
#include "loudness/ebu_parser.h"
#include "loudness/measure_command.h"
#include "tools/analysis_runs.h"
#include "tools/analysis_sequence.h"
#include "tools/clip_probe.h"
#include "tools/video_qc_run.h"
#include "util/private_temp.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>

ClipJob::ClipJob(const Prefs &prefs, const QString &video, QObject *parent)
    : QObject(parent), m_prefs(prefs), m_video(video)
{
    qRegisterMetaType<ClipJob::Stage>();
}

ClipJob::~ClipJob()
{
    stop();
}

void ClipJob::setTimeLimit(std::function<double(double)> limitFor)
{
    m_limit = std::make_unique<WorkLimit>(std::move(limitFor), [this]() { limitPassed(); });
}

void ClipJob::enter(Stage stage)
{
    m_stage = stage;
    emit stageChanged(stage);
}

void ClipJob::start()
{
    m_started = true;
    if (m_limit)
        m_limit->start();
    // Shown by the user's name, not by a link made for it.
    m_result.file = m_shownName.isEmpty() ? privatetemp::shownName(m_video) : m_shownName;
    // The checks asked for, known before anything runs: the EBU QC report
    // of a clip that cannot be analysed names them too.
    const QString preset = m_prefs.text(prefs::key::Preset);
    m_result.preset = preset.isEmpty() ? QString::fromLatin1(Prefs::kDefaultPresetName) : preset;
    m_result.limits = EbuLimits::fromPreset(m_prefs.get(prefs::key::PresetDict));
    m_result.rules = analysis::checkRules(m_prefs);
    const QFileInfo info(m_video);
    enter(Stage::Probing);
    if (!info.isFile()) {
        fail({Failure::Kind::NoFile, {}, {}, {}},
             info.exists() ? QStringLiteral("not a file: %1").arg(m_video)
                           : QStringLiteral("no such file: %1").arg(m_video));
        return;
    }
    // Spelt as given: the sidecar beside it is the one read.
    m_result.facts = ClipFacts::forPath(info.absoluteFilePath());
    m_probe = std::make_unique<ClipProbe>(&m_context);
    connect(m_probe.get(), &ClipProbe::probed, &m_context,
            [this](const ProbeResult &result) { probed(result); });
    m_probe->probe(m_prefs.text(prefs::key::FFprobe), &m_result.facts);
}

void ClipJob::probed(const ProbeResult &probe)
{
    if (probe.kind == ProbeResult::Kind::FailedToStart) {
        fail({Failure::Kind::CouldNotStart, probe.program, probe.reason, {}},
             QStringLiteral("Could not start %1: %2").arg(probe.program, probe.reason));
        return;
    }
    if (probe.kind == ProbeResult::Kind::Failed) {
        fail({Failure::Kind::ProbeFailed, {}, {}, probe.message}, probe.message);
        return;
    }
    const clipload::Outcome outcome = clipload::check(m_result.facts);
    if (!outcome.accepted()) {
        fail({Failure::Kind::Refused, {}, {}, outcome.refusal}, outcome.refusal);
        return;
    }
    m_result.times = outcome.times;
    // The length is known now, and with it the time the analysis may take.
    if (m_limit)
        m_limit->setClipLength(m_result.facts.dur);
    enter(Stage::Probed);
    if (!m_waitAfterProbe && !m_stopped)
        measure();
}

void ClipJob::measure()
{
    if (m_stopped || m_stage != Stage::Probed)
        return;
    m_pictureRequest = analysis::videoQcRequest(m_prefs, m_result.facts.fullpath, m_result.facts);
    MeasureRun::Request request =
        analysis::measureRequest(m_prefs, m_result.facts.fullpath, m_result.facts, m_tempsound);
    // With no picture to check, the tracks' checks take the second processor.
    request.checksApart = !m_pictureRequest;
    m_measure = std::make_unique<MeasureRun>(this);
    connect(m_measure.get(), &MeasureRun::progress, &m_context,
            [this](const QString &text) { emit progress(text); });
    connect(m_measure.get(), &MeasureRun::finished, &m_context, [this]() { measured(); });
    connect(m_measure.get(), &MeasureRun::failedToStart, &m_context,
            [this](const QString &program, const QString &reason) {
                fail({Failure::Kind::CouldNotStart, program, reason, {}},
                     QStringLiteral("Could not start %1: %2").arg(program, reason));
            });
    connect(m_measure.get(), &MeasureRun::restarted, &m_context,
            [this](const QString &command) { emit commandLine(command); });
    enter(Stage::Measuring);
    const QString command = m_measure->start(request);
    if (command.isEmpty())
        return; // refused before FFmpeg: the failure comes, with nothing to wait for
    emit commandLine(command);
    if (const QString beside = m_measure->besideCommandLine(); !beside.isEmpty())
        emit commandLine(beside);
    // The picture beside the sound: a second FFmpeg, on the other processor,
    // from the facts the probe read.
    if (!m_finishing && !m_stopped)
        checkPicture();
}

void ClipJob::measured()
{
    if (m_measure->outOfSpace()) {
        const QString why = measure::noSpaceMessage(QFileInfo(m_tempsound).path());
        fail({Failure::Kind::OutOfSpace, {}, {}, why}, analysis::scanError(why));
        return;
    }
    if (const auto why = analysis::notMeasured(*m_measure)) {
        // Nothing measured: the facts keep "NA" and no checks run.
        fail({Failure::Kind::NotMeasured, {}, {}, *why},
             analysis::scanError(why->isEmpty() ? m_measure->exitDetail() : *why));
        return;
    }
    ClipResult &r = m_result;
    const EbuParser ebu = analysis::evaluate(m_measure->meter(), m_prefs, r.facts);
    static_cast<qc::Report &>(r) = qc::build(r.file, r.facts, m_prefs.text(prefs::key::Preset), ebu,
                                             m_measure->meter().samples());
    r.rules = analysis::checkRules(m_prefs);
    const checks::CheckResult checked = checks::checkproblems(
        r.facts, m_prefs.get(prefs::key::PresetDict), m_prefs.flag(prefs::key::ForceTranscode));
    r.addChecks(checked.lists);
    r.forceTranscode = checked.forceTranscode;
    r.lowLoudness = checked.lowLoudness;
    const fileqc::Result &audio = m_measure->audioQc();
    r.audioQc = fileqc::stateText(m_prefs.flag(prefs::key::AudioQC), audio);
    m_audioFindings = audio.findings;
    m_measured = true;
    if (m_pictureRun && !m_pictureCouldNotStart) {
        // The loudness is known; a front end may show it while the picture
        // checks go on, and the findings come once they have ended too. It
        // may also end the job from the stage's signal.
        const QPointer<ClipJob> alive(this);
        enter(Stage::CheckingPicture);
        if (alive && !m_stopped && m_pictureRun && !m_pictureRun->running())
            pictureChecked();
        return;
    }
    addFindings(nullptr);
    finish();
}

void ClipJob::checkPicture()
{
    const auto &request = m_pictureRequest;
    if (!request) {
        m_result.videoQc = fileqc::stateText(false, {});
        return;
    }
    m_pictureRun = std::make_unique<VideoQcRun>(this);
    connect(m_pictureRun.get(), &VideoQcRun::progress, &m_context,
            [this](const QString &text) { emit progress(text); });
    connect(m_pictureRun.get(), &VideoQcRun::finished, &m_context, [this]() {
        if (m_measured)
            pictureChecked();
    });
    connect(m_pictureRun.get(), &VideoQcRun::failedToStart, &m_context,
            [this](const QString &program, const QString &reason) {
                // The loudness result stands; only the picture goes unchecked.
                m_pictureCouldNotStart = true;
                m_result.videoQc = QStringLiteral("the picture could not be checked: could "
                                                  "not start %1: %2")
                                       .arg(program, reason);
            });
    m_result.videoQc = QStringLiteral("running");
    const QString command = m_pictureRun->start(*request);
    if (!command.isEmpty())
        emit commandLine(command);
}

void ClipJob::pictureChecked()
{
    if (m_finishing)
        return;
    const fileqc::Result &video = m_pictureRun->result();
    m_result.videoQc = fileqc::stateText(true, video);
    addFindings(&video);
    finish();
}

void ClipJob::addFindings(const fileqc::Result *video)
{
    const ClipFacts &facts = m_result.facts;
    const QString start = facts.tc.value_or(QString());
    fileqc::Programme programme = analysis::programme(m_prefs, facts);
    QList<fileqc::Finding> found = m_audioFindings;
    if (video && video->ran) {
        found << video->findings;
        if (const auto &leader = video->leader) {
            // Tone: steady sound under the bars, read off the meter.
            QString tone;
            if (leader->bars.in >= 0 && m_measure) {
                double low = 1e9, high = -1e9;
                for (const LoudnessSample &s : m_measure->meter().samples())
                    if (s.T > leader->bars.in + 0.5 && s.T <= leader->bars.out) {
                        low = qMin(low, s.M);
                        high = qMax(high, s.M);
                    }
                if (high > -70)
                    tone = high - low <= 1.5 && low > -70 ? QStringLiteral("tone")
                                                          : QStringLiteral("sound");
            }
            found.prepend(fileqc::leaderFinding(*leader, tone, start, m_result.rate));
            if (programme.from < 0)
                programme.from = leader->end;
        }
    }
    // Slack at the edges of the programme: the silenced leader's sound
    // ends on a frame of audio, not on the sample.
    const double frame = 0.05;
    m_result.addFileChecks(fileqc::judge(found, analysis::checkRules(m_prefs), programme, frame));
}

const fileqc::Result *ClipJob::pictureResult() const
{
    return m_pictureRun && !m_pictureCouldNotStart && !m_pictureRun->running()
               ? &m_pictureRun->result()
               : nullptr;
}

void ClipJob::limitPassed()
{
    if (m_finishing)
        return;
    endTools();
    m_result.timedOut = m_limit->seconds();
    fail({Failure::Kind::TimeLimit, {}, {}, {}},
         timeLimitText(QStringLiteral("the check"), m_limit->seconds()));
}

void ClipJob::fail(const Failure &failure, const QString &text)
{
    if (m_finishing)
        return;
    m_failure = failure;
    m_result.failure = text;
    // Checks that are on but never got to run are not "off".
    const QString off = QStringLiteral("off");
    const QString notRun = QStringLiteral("not run: the clip was not analysed");
    if (m_result.audioQc == off && m_prefs.flag(prefs::key::AudioQC))
        m_result.audioQc = notRun;
    if (m_prefs.flag(prefs::key::VideoQC))
        m_result.videoQc = notRun;
    // The picture checks beside a measurement that failed end with it.
    m_pictureRun.reset();
    finish();
}

void ClipJob::finish()
{
    if (m_finishing)
        return;
    m_finishing = true;
    if (m_limit)
        m_limit->stop();
    // From the event loop: a step may end inside the start of a tool, and
    // the caller then goes on from a clean stack.
    QTimer::singleShot(0, &m_context, [this]() {
        if (m_stopped)
            return;
        enter(Stage::Done);
        emit finished(m_result);
    });
}

void ClipJob::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    if (m_limit)
        m_limit->stop();
    endTools();
}

void ClipJob::endTools()
{
    // Each run ends its FFmpeg and removes its temporary files as it goes;
    // the probe's run is given up.
    m_pictureRun.reset();
    m_measure.reset();
    m_probe.reset();
}

std::optional<double> ClipJob::fraction() const
{
    // The two runs side by side: the one behind says how far the whole is.
    const double dur = m_result.facts.dur;
    if (dur <= 0)
        return std::nullopt;
    std::optional<double> sound, picture;
    if (m_measure && !m_measured) {
        const auto &samples = m_measure->meter().samples();
        if (samples.isEmpty())
            return std::nullopt;
        sound = samples.last().T / dur;
    }
    if (m_pictureRun && m_pictureRun->running())
        picture = m_pictureRun->position() / dur;
    if (sound && picture)
        return std::min(*sound, *picture);
    return sound ? sound : picture;
}

std::optional<double> ClipJob::decoded() const
{
    const QVector<LoudnessSample> &samples =
        m_measure ? m_measure->meter().samples() : m_result.samples;
    if (samples.isEmpty())
        return std::nullopt;
    return samples.last().T;
}

const MeterReader *ClipJob::meter() const
{
    return m_measure ? &m_measure->meter() : nullptr;
}
