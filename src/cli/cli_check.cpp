// Analysing a video and the check command that reports on it.
#include "cli/cli_runner.h"

#include "cli/cli_output.h"
#include "cli/cli_report.h"
#include "clip/clip_load.h"
#include "loudness/ebu_parser.h"
#include "report/report_file.h"
#include "tools/analysis_runs.h"
#include "tools/analysis_sequence.h"
#include "tools/clip_probe.h"
#include "util/console.h"
#include "util/private_temp.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

using cliout::Progress;
using cliout::toStderr;
using cliout::toStdout;

int CliAnalysis::exitCode() const
{
    if (!analysed())
        return cliexit::failed;
    if (!lists.fatalError.isEmpty())
        return cliexit::fatal;
    if (!lists.minorError.isEmpty() || !lists.mediumError.isEmpty())
        return cliexit::fixable;
    return cliexit::ok;
}

QByteArray CliAnalysis::json() const
{
    return QByteArray::fromStdString(
        jsonObject().dump(-1, ' ', false, Json::error_handler_t::replace));
}

Json CliAnalysis::jsonObject() const
{
    Json o = qcfile::checkJson(*this);
    if (timedOut) {
        o["timed_out"] = true;
        o["time_limit"] = *timedOut;
        o["error"] = failure.toStdString();
    }
    return o;
}

namespace {

class ClipCheck;

// What the user sees of the clips being checked, on standard error. One clip
// at a time: its command line, then a bar on a terminal or FFmpeg's progress
// lines otherwise. Several at once: on a terminal a block of one bar per
// running clip, redrawn in place below whatever else is printed; otherwise
// plain lines that name their clip.
class CheckDisplay
{
public:
    explicit CheckDisplay(bool several);
    ~CheckDisplay() { hide(); }

    void started(const ClipCheck *clip);
    void command(const QString &line);
    void progressLine(const ClipCheck *clip, const QString &text);
    void measuring(const ClipCheck *clip);
    void measured(const ClipCheck *clip);
    void ended(const ClipCheck *clip);
    // Takes the bars away while something else is printed, and puts them back.
    void hide();
    void show();

private:
    bool board() const { return m_several && m_progress.terminal(); }
    void tick();

    bool m_several;
    Progress m_progress;
    QTimer m_ticker;
    const ClipCheck *m_measuring = nullptr; // one at a time: the clip measured
    std::vector<const ClipCheck *> m_running;
    int m_drawn = 0;    // lines of bars on the screen
    QByteArray m_shown; // and what they say
};

// One clip's analysis, as the window runs it: the file is looked at, probed,
// measured and judged, each step started by the end of the one before, so
// several clips can be on their way at once. `done` is called once, from the
// event loop; a check destroyed before that ends its tools.
class ClipCheck
{
public:
    ClipCheck(const Prefs &prefs, const QString &video, CheckDisplay *display)
        : m_prefs(prefs), m_video(video), m_display(display)
    {
    }

    void start(std::function<void()> done);
    bool ended() const { return m_ended; }
    const QString &video() const { return m_video; }
    const CliAnalysis &analysis() const { return m_a; }
    // As the progress names the clip.
    QString label() const { return m_label; }
    void setLabel(const QString &label) { m_label = label; }
    // How much of the clip has been measured, when that is known.
    std::optional<double> fraction() const;
    // The seconds the check may take for a clip of the given length (0 while
    // it is not known); 0 for no limit. Set before start().
    void setTimeLimit(std::function<double(double clipSeconds)> limitFor)
    {
        m_limit =
            std::make_unique<cliout::WorkLimit>(std::move(limitFor), [this]() { limitPassed(); });
    }

private:
    void limitPassed();
    void probed(const ProbeResult &result);
    void measured();
    void checkPicture();
    void pictureChecked();
    void finish(const QString &failure = QString());

    const Prefs &m_prefs;
    const QString m_video;
    QString m_label;
    CheckDisplay *m_display;
    QString m_path;
    CliAnalysis m_a;
    QString m_startFailure;
    std::function<void()> m_done;
    bool m_ended = false;
    bool m_finishing = false;
    std::unique_ptr<cliout::WorkLimit> m_limit;
    // Declared before the runs, so it goes after them: the probe's run and
    // anything left of the jobs go with it.
    QObject m_context;
    std::unique_ptr<ClipProbe> m_probe;
    std::unique_ptr<MeasureRun> m_measure;
    std::unique_ptr<VideoQcRun> m_pictureRun;
};

void ClipCheck::start(std::function<void()> done)
{
    m_done = std::move(done);
    if (m_limit)
        m_limit->start();
    // Shown by the user's name, not by a link cliArguments made for it.
    m_a.file = privatetemp::shownName(m_video);
    const QFileInfo info(m_video);
    // Spelt as given, like the window: the sidecar beside it is the one read.
    m_path = info.absoluteFilePath();
    m_display->started(this);
    if (!info.isFile()) {
        finish(info.exists() ? QStringLiteral("not a file: %1").arg(m_video)
                             : QStringLiteral("no such file: %1").arg(m_video));
        return;
    }
    m_a.facts = ClipFacts::forPath(m_path);
    m_probe = std::make_unique<ClipProbe>(&m_context);
    QObject::connect(m_probe.get(), &ClipProbe::probed, &m_context,
                     [this](const ProbeResult &result) { probed(result); });
    m_probe->probe(m_prefs.text(prefs::key::FFprobe), &m_a.facts);
}

void ClipCheck::probed(const ProbeResult &result)
{
    if (result.kind == ProbeResult::Kind::FailedToStart) {
        finish(QStringLiteral("Could not start %1: %2").arg(result.program, result.reason));
        return;
    }
    if (result.kind == ProbeResult::Kind::Failed) {
        finish(result.message);
        return;
    }
    const clipload::Outcome outcome = clipload::check(m_a.facts);
    if (!outcome.accepted()) {
        finish(outcome.refusal);
        return;
    }
    m_a.times = outcome.times;
    // The length is known now, and with it the time the check may take.
    if (m_limit)
        m_limit->setClipLength(m_a.facts.dur);

    m_measure = std::make_unique<MeasureRun>();
    // No WAV: nothing plays it here, and for a long clip it would fill the
    // temporary folder.
    const MeasureRun::Request request =
        analysis::measureRequest(m_prefs, m_path, m_a.facts, QString());
    QObject::connect(m_measure.get(), &MeasureRun::progress, &m_context,
                     [this](const QString &text) { m_display->progressLine(this, text); });
    QObject::connect(m_measure.get(), &MeasureRun::finished, &m_context, [this]() { measured(); });
    QObject::connect(m_measure.get(), &MeasureRun::failedToStart, &m_context,
                     [this](const QString &program, const QString &reason) {
                         m_startFailure =
                             QStringLiteral("Could not start %1: %2").arg(program, reason);
                         measured();
                     });
    QObject::connect(m_measure.get(), &MeasureRun::restarted, &m_context,
                     [this](const QString &command) { m_display->command(command); });
    m_display->measuring(this);
    const QString command = m_measure->start(request);
    if (!command.isEmpty())
        m_display->command(command);
}

void ClipCheck::measured()
{
    m_display->measured(this);
    if (!m_startFailure.isEmpty()) {
        finish(m_startFailure);
        return;
    }
    if (const auto why = analysis::notMeasured(*m_measure)) {
        finish(analysis::scanError(why->isEmpty() ? m_measure->exitDetail() : *why));
        return;
    }
    const EbuParser ebu = analysis::evaluate(m_measure->meter(), m_prefs, m_a.facts);
    qc::takeEvaluation(m_a, ebu);
    m_a.samples = m_measure->meter().samples();
    m_a.ebu = ebu;
    const checks::CheckResult result = checks::checkproblems(
        m_a.facts, m_prefs.get(prefs::key::PresetDict), m_prefs.flag(prefs::key::ForceTranscode));
    m_a.lists = result.lists;
    m_a.forceTranscode = result.forceTranscode;
    m_a.lowLoudness = result.lowLoudness;
    m_a.startTimecode = m_a.facts.tc.value_or(QStringLiteral("00:00:00:00"));
    const fileqc::Result &audio = m_measure->audioQc();
    m_a.audioQc = fileqc::stateText(m_prefs.flag(prefs::key::AudioQC), audio);
    m_a.qc = audio.findings;
    m_a.forceTranscode = fileqc::join(m_a.lists, audio.findings, m_a.forceTranscode);
    checkPicture();
}

void ClipCheck::checkPicture()
{
    const auto request = analysis::videoQcRequest(m_prefs, m_path, m_a.facts);
    if (!request) {
        m_a.videoQc = fileqc::stateText(false, {});
        finish();
        return;
    }
    m_pictureRun = std::make_unique<VideoQcRun>();
    QObject::connect(m_pictureRun.get(), &VideoQcRun::progress, &m_context,
                     [this](const QString &text) { m_display->progressLine(this, text); });
    QObject::connect(m_pictureRun.get(), &VideoQcRun::finished, &m_context,
                     [this]() { pictureChecked(); });
    QObject::connect(m_pictureRun.get(), &VideoQcRun::failedToStart, &m_context,
                     [this](const QString &program, const QString &reason) {
                         // The loudness result stands; only the picture goes unchecked.
                         m_a.videoQc = QStringLiteral("the picture could not be checked: could "
                                                      "not start %1: %2")
                                           .arg(program, reason);
                         finish();
                     });
    m_display->measuring(this);
    const QString command = m_pictureRun->start(*request);
    if (!command.isEmpty())
        m_display->command(command);
}

void ClipCheck::pictureChecked()
{
    m_display->measured(this);
    const fileqc::Result &video = m_pictureRun->result();
    m_a.videoQc = fileqc::stateText(true, video);
    m_a.qc += video.findings;
    m_a.forceTranscode = fileqc::join(m_a.lists, video.findings, m_a.forceTranscode);
    finish();
}

void ClipCheck::limitPassed()
{
    if (m_finishing)
        return;
    // Given up as a stop signal gives them up: each run ends its FFmpeg and
    // removes its temporary files.
    m_pictureRun.reset();
    m_measure.reset();
    m_probe.reset();
    m_display->measured(this);
    m_a.timedOut = m_limit->seconds();
    finish(cliout::timeLimitText(QStringLiteral("the check"), m_limit->seconds()));
}

void ClipCheck::finish(const QString &failure)
{
    if (m_finishing)
        return;
    m_finishing = true;
    if (m_limit)
        m_limit->stop();
    m_a.failure = failure;
    // Checks that are on but never got to run are not "off".
    if (!failure.isEmpty()) {
        const QString off = QStringLiteral("off");
        const QString notRun = QStringLiteral("not run: the clip was not analysed");
        if (m_a.audioQc == off && m_prefs.flag(prefs::key::AudioQC))
            m_a.audioQc = notRun;
        if (m_a.videoQc == off && m_prefs.flag(prefs::key::VideoQC))
            m_a.videoQc = notRun;
    }
    // From the event loop: a step may end inside the start of a tool, and
    // the caller then starts the next clip from a clean stack.
    QTimer::singleShot(0, &m_context, [this]() {
        m_ended = true;
        m_display->ended(this);
        m_done();
    });
}

std::optional<double> ClipCheck::fraction() const
{
    if (m_pictureRun && m_pictureRun->running() && m_a.facts.dur > 0)
        return m_pictureRun->position() / m_a.facts.dur;
    if (!m_measure)
        return std::nullopt;
    const auto &samples = m_measure->meter().samples();
    if (samples.isEmpty() || m_a.facts.dur <= 0)
        return std::nullopt;
    return samples.last().T / m_a.facts.dur;
}

CheckDisplay::CheckDisplay(bool several) : m_several(several)
{
    QObject::connect(&m_ticker, &QTimer::timeout, &m_ticker, [this]() { tick(); });
    if (m_progress.terminal())
        m_ticker.start(200);
}

void CheckDisplay::started(const ClipCheck *clip)
{
    if (!m_several)
        return;
    m_running.push_back(clip);
    show();
}

void CheckDisplay::command(const QString &line)
{
    hide();
    console::print(line);
    show();
}

void CheckDisplay::progressLine(const ClipCheck *clip, const QString &text)
{
    if (!m_several)
        m_progress.line(text);
    else if (!m_progress.terminal())
        toStderr(clip->label() + QStringLiteral(": ") + text);
}

void CheckDisplay::measuring(const ClipCheck *clip)
{
    if (!m_several) {
        m_measuring = clip;
        m_progress.setFraction(0);
    }
}

void CheckDisplay::measured(const ClipCheck *clip)
{
    if (m_measuring == clip) {
        m_measuring = nullptr;
        m_progress.finish();
    }
}

void CheckDisplay::ended(const ClipCheck *clip)
{
    if (!m_several)
        return;
    hide();
    m_running.erase(std::remove(m_running.begin(), m_running.end(), clip), m_running.end());
    show();
}

void CheckDisplay::hide()
{
    if (m_drawn == 0)
        return;
    // Back to the first bar's line, and everything from there down erased.
    QByteArray up = "\r";
    if (m_drawn > 1)
        up += "\x1b[" + QByteArray::number(m_drawn - 1) + "A";
    up += "\x1b[J";
    std::fwrite(up.constData(), 1, size_t(up.size()), stderr);
    std::fflush(stderr);
    m_drawn = 0;
}

void CheckDisplay::show()
{
    if (!board() || m_running.empty())
        return;
    // A line longer than the terminal would wrap, and the way back up would
    // miss the block's top.
    winsize size = {};
    const int columns =
        ::ioctl(fileno(stderr), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    QStringList lines;
    for (const ClipCheck *clip : m_running)
        lines << cliout::barText(clip->fraction().value_or(0), clip->label()).left(columns - 1);
    const QByteArray bytes = lines.join(QLatin1Char('\n')).toUtf8();
    if (m_drawn > 0 && bytes == m_shown)
        return;
    hide();
    m_shown = bytes;
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
    m_drawn = int(m_running.size());
}

void CheckDisplay::tick()
{
    if (m_several) {
        show();
        return;
    }
    if (!m_measuring)
        return;
    if (const auto fraction = m_measuring->fraction()) {
        m_progress.setFraction(*fraction);
        m_progress.bar(*fraction, m_measuring->label());
    }
}

} // namespace

CliAnalysis CliRunner::analyse(const QString &video)
{
    CheckDisplay display(false);
    ClipCheck clip(m_prefs, video, &display);
    clip.setLabel(QFileInfo(video).fileName());
    cliout::StepLoop loop;
    clip.start([&]() { loop.end(); });
    loop.wait();
    CliAnalysis a = clip.analysis();
    if (m_interrupted)
        a.failure = QStringLiteral("stopped");
    return a;
}

int CliRunner::check(const CliOptions &options)
{
    // Refused like make refuses an output that is its source: the files on
    // disk decide it, so it is a refusal (3), not a usage error.
    if (const auto problem = clireport::refusal(options)) {
        toStderr(*problem);
        return cliexit::failed;
    }
    const int jobs = qMax(1, options.jobs);
    CheckDisplay display(jobs > 1 && options.videos.size() > 1);
    std::vector<std::unique_ptr<ClipCheck>> clips;
    const QStringList labels = cliout::distinctLabels(options.videos);
    for (int i = 0; i < options.videos.size(); ++i) {
        clips.push_back(std::make_unique<ClipCheck>(m_prefs, options.videos.at(i), &display));
        clips.back()->setLabel(labels.at(i));
        clips.back()->setTimeLimit(
            [&options](double clipSeconds) { return options.timeLimitFor(clipSeconds); });
    }

    cliout::StepLoop loop;
    int worst = cliexit::ok;
    QSet<QString> reportNames;
    size_t started = 0;
    size_t reported = 0;
    int running = 0;
    std::function<void()> startMore;
    // Each result as soon as those before it are out: the order of the
    // arguments, whichever clip ends first.
    auto clipEnded = [&]() {
        --running;
        display.hide();
        for (; reported < clips.size() && clips[reported]->ended(); ++reported) {
            const CliAnalysis &a = clips[reported]->analysis();
            if (!a.analysed())
                toStderr(QStringLiteral("%1: %2").arg(clips[reported]->video(), a.failure));
            if (options.json)
                toStdout(QString::fromUtf8(a.json()) + QLatin1Char('\n'));
            else if (a.analysed())
                toStdout(a.reportText + checks::infoText(&a.facts, a.lists) +
                         QStringLiteral("\n\n"));
            worst = qMax(worst, a.exitCode());
            if (!clireport::write(options, a, m_prefs, &reportNames))
                worst = qMax(worst, cliexit::noReport);
        }
        display.show();
        if (reported == clips.size())
            loop.end();
        else
            startMore();
    };
    startMore = [&]() {
        for (; running < jobs && started < clips.size(); ++started) {
            ++running;
            clips[started]->start(clipEnded);
        }
    };
    startMore();
    loop.wait();
    // An interrupt ends the wait; the checks still running end their tools
    // as they go.
    if (m_interrupted)
        return cliexit::failed;
    return worst;
}
