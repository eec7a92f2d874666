// The Loudness graph and the QC report of a 60-minute clip, against the
// analysis of the same clip in the same process: filling the graph with its
// 36,000 samples per curve and zooming all the way out, and writing the PDF
// report, each as a ratio of the analysis (goal: under 0.05x); then the
// longest frame while wheel-zooming in and out (goal: under 50 ms).
//
// Prints figures with their goals and asserts nothing about time: the
// machines this runs on are shared. Exits non-zero only when something
// fails to run.
#include "bench_support.h"
#include "clip/clip_facts.h"
#include "clip/probe_reader.h"
#include "prefs/prefs.h"
#include "report/loudness_plot.h"
#include "report/report_file.h"
#include "tools/analysis_runs.h"
#include "tools/analysis_sequence.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using bench::Fail;
using bench::fail;
using bench::findTool;

constexpr int kClipSeconds = 3600;
constexpr double kRatioGoal = 0.05;
constexpr double kFrameGoalMs = 50;
constexpr int kZoomSteps = 30;

// An hour of programme: pink noise at a broadcast level, a quiet passage,
// a silence and loud bursts, so the graph has events to mark.
void makeClip(const QString &ffmpeg, const QString &path)
{
    const QString level = QStringLiteral(
        "volume='if(between(t,600,900),0.2,if(between(t,1800,1805),0,if(lt(mod(t,300),1),4,1)))'"
        ":eval=frame");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i",
                     QStringLiteral("anoisesrc=c=pink:a=0.08:r=48000:d=%1").arg(kClipSeconds),
                     "-af", level + ",pan=stereo|c0=c0|c1=c0", "-c:a", "flac", path});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        fail(QStringLiteral("the clip could not be made: ") + QString::fromUtf8(p.readAll()));
}

template <class Run, class Signal> void waitFor(Run &run, Signal signal)
{
    QEventLoop loop;
    QObject::connect(&run, signal, &loop, [&loop]() { loop.quit(); });
    loop.exec();
}

// The analysis the window and check run: probe, measurement, evaluation.
qc::Report analyse(const Prefs &prefs, const QString &path, double *ms)
{
    QElapsedTimer clock;
    clock.start();
    ClipFacts facts = ClipFacts::forPath(path);
    ProbeRun probe;
    QByteArray output;
    bool probed = false;
    QEventLoop loop;
    QObject::connect(&probe, &ProbeRun::done, &loop, [&](const QByteArray &o) {
        output = o;
        probed = true;
        loop.quit();
    });
    QObject::connect(&probe, &ProbeRun::failed, &loop, [&]() { loop.quit(); });
    QObject::connect(&probe, &ProbeRun::failedToStart, &loop, [&]() { loop.quit(); });
    probe.start(prefs.text(prefs::key::FFprobe), path);
    loop.exec();
    if (!probed)
        fail(QStringLiteral("the probe failed"));
    probe::read(output, facts);

    MeasureRun measure;
    QObject::connect(&measure, &MeasureRun::finished, &loop, [&]() { loop.quit(); });
    QObject::connect(&measure, &MeasureRun::failedToStart, &loop, [&]() { loop.quit(); });
    measure.start(analysis::measureRequest(prefs, path, facts, QString()));
    loop.exec();
    if (const auto why = analysis::notMeasured(measure))
        fail(QStringLiteral("the measurement failed: ") +
             (why->isEmpty() ? measure.exitDetail() : *why));
    const EbuParser ebu = analysis::evaluate(measure.meter(), prefs, facts);
    qc::Report report = qc::build(QFileInfo(path).fileName(), facts, prefs.text(prefs::key::Preset),
                                  ebu, measure.meter().samples());
    *ms = clock.nsecsElapsed() / 1e6;
    return report;
}

void wheel(LoudnessPlot &plot, int delta)
{
    const QPoint at = plot.axisRect()->rect().center();
    QWheelEvent event(at, plot.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&plot, &event);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    // The preferences and presets of a first start, not the user's.
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QApplication app(argc, argv);
    try {
        Prefs prefs;
        prefs.setReadOnly(true);
        prefs.loadprefs();
        prefs.setText(prefs::key::FFmpeg, findTool("ffmpeg"));
        prefs.setText(prefs::key::FFprobe, findTool("ffprobe"));

        const QString clip = home.filePath(QStringLiteral("hour.mkv"));
        std::printf("making a %d-minute clip...\n", kClipSeconds / 60);
        std::fflush(stdout);
        makeClip(prefs.text(prefs::key::FFmpeg), clip);

        double analysisMs = 0;
        const qc::Report report = analyse(prefs, clip, &analysisMs);
        std::printf("analysis: %.0f ms, %d samples, %d events\n", analysisMs,
                    int(report.samples.size()), int(report.events.size()));
        if (report.samples.size() < kClipSeconds * 10 - 20)
            fail(QStringLiteral("the analysis gave too few samples"));

        LoudnessPlot plot;
        plot.resize(1200, 500);
        plot.show();
        QElapsedTimer clock;
        clock.start();
        plot.setReport(report);
        plot.zoomOut();
        plot.replot(QCustomPlot::rpImmediateRefresh);
        const double fillMs = clock.nsecsElapsed() / 1e6;

        // Wheel all the way in, then all the way out; every step one frame.
        double longest = 0;
        std::vector<double> frames;
        for (int i = 0; i < 2 * kZoomSteps; ++i) {
            clock.restart();
            wheel(plot, i < kZoomSteps ? 120 : -120);
            plot.replot(QCustomPlot::rpImmediateRefresh);
            frames.push_back(clock.nsecsElapsed() / 1e6);
            longest = qMax(longest, frames.back());
        }
        std::sort(frames.begin(), frames.end());
        const double medianFrame = frames[frames.size() / 2];
        if (plot.xAxis->range().upper - plot.xAxis->range().lower < kClipSeconds - 60)
            fail(QStringLiteral("the zoom did not come back out to the whole clip"));

        const QString pdf = home.filePath(QStringLiteral("report.pdf"));
        clock.restart();
        QString error;
        if (!qcfile::write(report, pdf, QString(), &error))
            fail(error);
        const double pdfMs = clock.nsecsElapsed() / 1e6;

        std::printf("graph filled and zoomed out: %.1f ms = %.4fx the analysis (goal < %.2fx)\n",
                    fillMs, fillMs / analysisMs, kRatioGoal);
        std::printf("PDF report written: %.1f ms = %.4fx the analysis (goal < %.2fx), %lld bytes\n",
                    pdfMs, pdfMs / analysisMs, kRatioGoal, QFileInfo(pdf).size());
        std::printf("longest zoom frame: %.1f ms over %d wheel steps (goal < %.0f ms), median "
                    "%.1f ms\n",
                    longest, 2 * kZoomSteps, kFrameGoalMs, medianFrame);
    } catch (const Fail &f) {
        std::fprintf(stderr, "bench_report: %s\n", qPrintable(f.what));
        return 1;
    }
    return 0;
}
