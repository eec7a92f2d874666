#pragma once

#include "loudness/meter_reader.h"
#include "render/delivery_verify.h"
#include "render/encode_command.h"
#include "render/peak_limit.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <optional>

class ProcessJob;
class ProbeRun;

// The FFmpeg runs around a delivery render, shared by the window and the
// command line: the trials that settle the peak limiter before the render,
// and the check of the file after it. Each can be given up, after which
// nothing it still sends arrives.

class PeakPlanRun : public QObject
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
    // The planner is done or has failed.
    void finished();
    void failedToStart(const QString &program, const QString &reason);

private:
    void next();

    QPointer<ProcessJob> m_job;
    std::optional<render::PeakPlanner> m_planner;
    render::RenderRequest m_request;
    QString m_ffmpeg;
    MeterReader m_meter;
    bool m_active = false; // from start() until finished, a failed start or stop()
};

class VerifyRun : public QObject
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
    void finished(bool passed);

private:
    void measure();
    void complete();

    QPointer<ProbeRun> m_probe;
    QPointer<ProcessJob> m_job;
    QString m_ffmpeg;
    QString m_path;
    verify::Expectation m_expected;
    verify::Figures m_figures;
    QStringList m_failures;
    QStringList m_peakLines;
    MeterReader m_meter;
};
