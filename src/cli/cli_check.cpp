// Analysing a video and the check command that reports on it.
#include "cli/cli_runner.h"

#include "cli/cli_output.h"
#include "cli/cli_report.h"
#include "clip/clip_load.h"
#include "loudness/ebu_parser.h"
#include "report/report_file.h"
#include "tools/clip_job.h"
#include "util/console.h"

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
    // `verbose`: the FFmpeg command lines are printed too; without it they
    // would break the progress line up.
    CheckDisplay(bool several, bool verbose);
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
    bool m_verbose;
    Progress m_progress;
    QTimer m_ticker;
    const ClipCheck *m_measuring = nullptr; // one at a time: the clip measured
    std::vector<const ClipCheck *> m_running;
    int m_drawn = 0;    // lines of bars on the screen
    QByteArray m_shown; // and what they say
};

// One clip of the check: its analysis, and what the display shows of it.
class ClipCheck
{
public:
    ClipCheck(const Prefs &prefs, const QString &video, CheckDisplay *display);

    void start(std::function<void()> done);
    bool ended() const { return m_ended; }
    const QString &video() const { return m_video; }
    const ClipResult &analysis() const { return m_job.result(); }
    // As the progress names the clip.
    QString label() const { return m_label; }
    void setLabel(const QString &label) { m_label = label; }
    std::optional<double> fraction() const { return m_job.fraction(); }
    // The seconds the check may take for a clip of the given length (0 while
    // it is not known); 0 for no limit. Set before start().
    void setTimeLimit(std::function<double(double clipSeconds)> limitFor)
    {
        m_job.setTimeLimit(std::move(limitFor));
    }

private:
    const QString m_video;
    QString m_label;
    CheckDisplay *m_display;
    bool m_ended = false;
    ClipJob m_job;
};

ClipCheck::ClipCheck(const Prefs &prefs, const QString &video, CheckDisplay *display)
    : m_video(video), m_display(display), m_job(prefs, video)
{
    QObject::connect(&m_job, &ClipJob::progress, &m_job,
                     [this](const QString &text) { m_display->progressLine(this, text); });
    QObject::connect(&m_job, &ClipJob::commandLine, &m_job,
                     [this](const QString &line) { m_display->command(line); });
    QObject::connect(&m_job, &ClipJob::stageChanged, &m_job, [this](ClipJob::Stage stage) {
        if (stage == ClipJob::Stage::Measuring || stage == ClipJob::Stage::CheckingPicture)
            m_display->measuring(this);
        else
            m_display->measured(this);
    });
}

void ClipCheck::start(std::function<void()> done)
{
    QObject::connect(&m_job, &ClipJob::finished, &m_job, [this, done = std::move(done)]() {
        m_ended = true;
        m_display->ended(this);
        done();
    });
    m_display->started(this);
    m_job.start();
}

CheckDisplay::CheckDisplay(bool several, bool verbose) : m_several(several), m_verbose(verbose)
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
    if (!m_verbose)
        return;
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
    CheckDisplay display(false, m_verbose);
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
    CheckDisplay display(jobs > 1 && options.videos.size() > 1, m_verbose);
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
                toStdout(QString::fromUtf8(a.checkJsonLine()) + QLatin1Char('\n'));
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
