#include "tools/delivery_job.h"

#include "render/render_texts.h"
#include "spot/spot_texts.h"
#include "tools/delivery_runs.h"
#include "tools/encode_run.h"

namespace {

// How much of a failed encode's output is kept for its message.
constexpr int kKeptLines = 20;

// Runs are let go of from the event loop, as a step often ends inside one of
// the run's own signals; they are the job's children, so a job that goes
// first takes them along.
template <class T> void dropLater(std::unique_ptr<T> &run)
{
    if (run) {
        run->disconnect();
        run.release()->deleteLater();
    }
}

} // namespace

DeliveryJob::DeliveryJob(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<DeliveryJob::Result>();
}

DeliveryJob::~DeliveryJob()
{
    stop();
}

bool DeliveryJob::running() const
{
    return m_running;
}

void DeliveryJob::enter(Stage stage)
{
    m_stage = stage;
    emit stageChanged(stage);
}

void DeliveryJob::start(const Request &request)
{
    stop();
    m_request = request;
    m_result = Result();
    m_running = true;
    enter(Stage::PlanningPeaks);
    if (m_request.settled) {
        m_result.plan = m_request.settled;
        planned();
        return;
    }
    const render::PeakPlanner planner(m_request.peaks);
    // Plain gain needs no trials: the render starts at once, so a file that
    // cannot be made is told before start() returns.
    if (planner.state() == render::PeakPlanner::State::Done) {
        m_result.plan = planner.plan();
        planned();
        return;
    }
    m_plan.reset(new PeakPlanRun(this));
    connect(m_plan.get(), &PeakPlanRun::progress, this, &DeliveryJob::progress);
    connect(m_plan.get(), &PeakPlanRun::trialStarted, this, &DeliveryJob::renderAhead);
    connect(m_plan.get(), &PeakPlanRun::finished, this, [this]() {
        const render::PeakPlanner &p = m_plan->planner();
        if (p.state() != render::PeakPlanner::State::Done) {
            fail(p.failure());
            return;
        }
        m_result.plan = p.plan();
        dropLater(m_plan);
        planned();
    });
    connect(m_plan.get(), &PeakPlanRun::failedToStart, this,
            [this](const QString &program, const QString &reason) {
                m_result.program = program;
                m_result.reason = reason;
                finish(Result::Kind::CouldNotStart);
            });
    m_plan->start(m_request.ffmpeg, m_request.render, m_request.peaks);
}

void DeliveryJob::planned()
{
    m_request.render.plan = m_result.plan;
    if (adoptAhead())
        return;
    dropAhead();
    encode(Stage::Rendering);
}

void DeliveryJob::renderAhead()
{
    // Each trial may be the last: the render with its figures runs beside
    // it, on the other core, so a plan settled by that trial finds its
    // delivery already under way. A render the plan moves past is thrown
    // away; one that cannot start here is left to the render after the
    // plan, which says why.
    dropAhead();
    const QString &finalPath = m_request.files.mxf;
    if (!m_running || !m_plan || render::outsideFolder(finalPath, m_request.folder))
        return;
    render::RenderRequest into = m_request.render;
    into.plan = m_plan->planner().plan();
    std::optional<QStringList> args;
    if (const auto partial = newEncode(finalPath, m_request.rewriteGop, nullptr)) {
        into.output = *partial;
        args = render::renderArguments(into);
    }
    if (!args) {
        m_encode->stop();
        m_encode.reset();
        return;
    }
    m_ahead = Ahead();
    m_ahead->plan = *into.plan;
    watchEncode(finalPath);
    m_ahead->commandLine = m_encode->start(m_request.ffmpeg, *args);
}

bool DeliveryJob::adoptAhead()
{
    if (!m_ahead || !m_encode || !m_result.plan || m_ahead->plan.gain != m_result.plan->gain ||
        m_ahead->plan.ceiling != m_result.plan->ceiling)
        return false;
    const Ahead ahead = *m_ahead;
    m_ahead.reset();
    enter(Stage::Rendering);
    emit commandLine(ahead.commandLine);
    if (!m_output.isEmpty())
        emit output(m_output);
    if (ahead.fraction)
        emit fraction(*ahead.fraction);
    if (ahead.progress)
        emit progress(*ahead.progress);
    if (ahead.exitCode)
        encoded(*ahead.exitCode);
    return true;
}

void DeliveryJob::dropAhead()
{
    if (!m_ahead)
        return;
    m_ahead.reset();
    // Its stop removes the partial file, finished or not.
    if (m_encode)
        m_encode->stop();
    dropLater(m_encode);
}

std::optional<QString> DeliveryJob::newEncode(const QString &finalPath, bool rewriteGop,
                                              QString *failure)
{
    m_encode.reset(new EncodeRun(this));
    m_encode->setKeepPartial(true);
    m_encode->setRewriteGopTimecodes(rewriteGop);
    return m_encode->createPartial(finalPath, failure);
}

void DeliveryJob::encode(Stage stage)
{
    enter(stage);
    const bool preview = stage == Stage::Previewing;
    const QString finalPath = preview ? m_request.files.mp4 : m_request.files.mxf;
    if (const auto outside = render::outsideFolder(finalPath, m_request.folder)) {
        fail(*outside, finalPath);
        return;
    }
    QString failure;
    const std::optional<QString> partial =
        newEncode(finalPath, m_request.rewriteGop && !preview, &failure);
    if (!partial) {
        fail(failure, finalPath);
        return;
    }
    std::optional<QStringList> args;
    if (preview) {
        args = render::previewArguments(m_staged.partialOf(m_request.files.mxf),
                                        m_request.deinterlace, *partial);
    } else {
        render::RenderRequest into = m_request.render;
        into.output = *partial;
        args = render::renderArguments(into);
    }
    if (!args) {
        fail(spot::texts::noClip(), finalPath);
        return;
    }
    watchEncode(finalPath);
    emit commandLine(m_encode->start(m_request.ffmpeg, *args));
}

void DeliveryJob::watchEncode(const QString &finalPath)
{
    m_output.clear();
    connect(m_encode.get(), &EncodeRun::output, this, [this](const QStringList &lines) {
        m_output += lines;
        if (m_output.size() > kKeptLines)
            m_output.erase(m_output.begin(), m_output.end() - kKeptLines);
        const auto seconds = render::progressSeconds(lines);
        std::optional<double> done;
        if (seconds && m_request.expected.duration > 0)
            done = qMin(1.0, *seconds / m_request.expected.duration);
        const auto text = render::progressText(lines);
        // A render ahead of its plan is not told of until it is the delivery's.
        if (m_ahead) {
            if (done)
                m_ahead->fraction = done;
            if (text)
                m_ahead->progress = text;
            return;
        }
        emit output(lines);
        // The fraction first, so a bar drawn with the status line is current.
        if (done)
            emit fraction(*done);
        if (text)
            emit progress(*text);
    });
    connect(m_encode.get(), &EncodeRun::finished, this, [this](int exitCode) {
        if (m_ahead)
            m_ahead->exitCode = exitCode;
        else
            encoded(exitCode);
    });
    connect(m_encode.get(), &EncodeRun::failedToStart, this,
            [this, finalPath](const QString &program, const QString &reason) {
                if (m_ahead) {
                    dropAhead();
                    return;
                }
                m_result.program = program;
                m_result.reason = reason;
                m_result.path = finalPath;
                finish(Result::Kind::CouldNotStart);
            });
}

void DeliveryJob::encoded(int)
{
    const bool preview = m_stage == Stage::Previewing;
    const QString finalPath = preview ? m_request.files.mp4 : m_request.files.mxf;
    const auto written =
        m_encode->outcome() == ToolRun::Outcome::Done ? m_encode->takePartial() : std::nullopt;
    dropLater(m_encode);
    if (!written) {
        m_result.output = m_output;
        fail(QString(), finalPath);
        return;
    }
    m_staged.adopt(*written, finalPath);
    if (preview) {
        writeSidecar();
        return;
    }
    // Checked, and read for the preview, under its partial name.
    enter(Stage::Verifying);
    m_verify.reset(new VerifyRun(this));
    connect(m_verify.get(), &VerifyRun::finished, this, &DeliveryJob::verified);
    m_verify->start(m_request.ffprobe, m_request.ffmpeg, m_staged.partialOf(m_request.files.mxf),
                    m_request.expected);
}

void DeliveryJob::verified()
{
    m_result.figures = m_verify->figures();
    m_result.failures = m_verify->failures();
    dropLater(m_verify);
    if (!m_result.failures.isEmpty()) {
        // Kept for a look, under a name no one takes for the delivery.
        QString reason;
        if (const auto aside =
                m_staged.setAside(m_request.files.mxf, QStringLiteral("rejected"), &reason))
            m_result.rejected = *aside;
        m_result.path = m_request.files.mxf;
        finish(Result::Kind::Unverified);
        return;
    }
    if (m_request.preview)
        encode(Stage::Previewing);
    else
        writeSidecar();
}

void DeliveryJob::writeSidecar()
{
    enter(Stage::WritingSidecar);
    const QString &xml = m_request.files.xml;
    QString error;
    const std::optional<QString> partial = m_staged.create(xml, &error);
    if (!partial || !m_staged.write(*partial, m_request.sidecar, &error)) {
        m_result.outputError = render::outputErrorIn(error).value_or(QString());
        fail(spot::texts::cannotWriteSidecar(xml, error), xml);
        return;
    }
    enter(Stage::Placing);
    QString failedPath;
    if (!m_staged.place(&failedPath, &error)) {
        m_result.outputError = render::outputErrorIn(error).value_or(QString());
        fail(render::texts::cannotPlaceOutput(failedPath, error) + QStringLiteral("\n") +
                 render::texts::nothingMade(),
             failedPath);
        return;
    }
    m_result.made << m_request.files.mxf;
    if (m_request.preview)
        m_result.made << m_request.files.mp4;
    m_result.made << xml;
    m_stage = Stage::Done;
    finish(Result::Kind::Delivered);
}

void DeliveryJob::fail(const QString &message, const QString &path)
{
    m_result.message = message;
    if (!path.isEmpty())
        m_result.path = path;
    if (m_result.outputError.isEmpty()) {
        const QString text = message.isEmpty() ? m_result.output.join(QLatin1Char('\n')) : message;
        m_result.outputError = render::outputErrorIn(text).value_or(QString());
    }
    finish(m_result.outputError.isEmpty() ? Result::Kind::Failed : Result::Kind::Unwritable);
}

void DeliveryJob::finish(Result::Kind kind)
{
    endTools();
    m_running = false;
    m_result.kind = kind;
    m_result.stage = m_stage;
    emit finished(m_result);
}

void DeliveryJob::endTools()
{
    // Each run's stop ends its tool and removes the partial file it holds;
    // the set removes the finished ones that were never placed.
    if (m_plan)
        m_plan->stop();
    if (m_encode)
        m_encode->stop();
    if (m_verify)
        m_verify->stop();
    dropLater(m_plan);
    dropLater(m_encode);
    dropLater(m_verify);
    m_ahead.reset();
    m_staged.discard();
}

void DeliveryJob::stop()
{
    if (!m_running) {
        endTools();
        return;
    }
    endTools();
    m_running = false;
    m_result.kind = Result::Kind::Stopped;
    m_result.stage = m_stage;
}

void DeliveryJob::stopForTimeLimit()
{
    if (!m_running)
        return;
    finish(Result::Kind::TimedOut);
}
