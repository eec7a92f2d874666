#pragma once

#include "loudness/meter_reader.h"
#include "render/delivery_verify.h"
#include "render/encode_command.h"
#include "render/peak_limit.h"
#include "tools/tool_run.h"

#include <QPointer>
#include <QStringList>

#include <optional>

class ProbeRun;

// The FFmpeg runs around a delivery render, shared by the window and the
// command line: the trials that settle the peak limiter before the render,
// and the check of the file after it. Each can be given up, after which
// nothing it still sends arrives.

class PeakPlanRun : public ToolRun
{
    Q_OBJECT

public:
    explicit PeakPlanRun(QObject *parent = nullptr);
    ~PeakPlanRun() override;

    // Plans the render of `request`; finished() follows from the event loop,
    // at once when plain gain will do.
    void start(const QString &ffmpeg, const render::RenderRequest &request,
               const render::PeakPlanner::Input &input);
    void stop();
    bool running() const;

    const render::PeakPlanner &planner() const { return *m_planner; }

signals:
    void progress(const QString &text);
    // A trial with the planner's current gain() and ceiling() has started.
    void trialStarted();
    // The planner is done or has failed; outcome() is Done either way (a
    // trial that failed or stalled is one of the planner's answers).
    void finished();
    void failedToStart(const QString &program, const QString &reason);

private:
    void next();
    void jobLines(const QStringList &lines) override;
    void jobEnded(const JobEnd &end) override;
    void jobFailedToStart(const QString &program, const QString &reason) override;

    std::optional<render::PeakPlanner> m_planner;
    render::RenderRequest m_request;
    QString m_ffmpeg;
    MeterReader m_meter;
};

class VerifyRun : public ToolRun
{
    Q_OBJECT

public:
    explicit VerifyRun(QObject *parent = nullptr);
    ~VerifyRun() override;

    // Probes and measures the delivery at `path`; finished() follows.
    void start(const QString &ffprobe, const QString &ffmpeg, const QString &path,
               const verify::Expectation &expected);
    void stop();
    bool running() const;

    const verify::Figures &figures() const { return m_figures; }
    const QStringList &failures() const { return m_failures; }

signals:
    // The check is over. outcome() is Done when the file was probed and
    // measured (`passed` says whether it met the expectation); otherwise it
    // names what kept the check from its figures: CouldNotStart, Failed, or
    // the limit a tool passed.
    void finished(bool passed);

private:
    void measure();
    void complete();
    void jobLines(const QStringList &lines) override;
    void jobEnded(const JobEnd &end) override;
    void jobFailedToStart(const QString &program, const QString &reason) override;

    QPointer<ProbeRun> m_probe;
    QString m_ffmpeg;
    QString m_path;
    verify::Expectation m_expected;
    verify::Figures m_figures;
    QStringList m_failures;
    QStringList m_peakLines;
    MeterReader m_meter;
};
