#pragma once

#include "result/qc_report.h"

#include <qcustomplot.h>

// The loudness graph, drawn the same in the Loudness window and in the PDF:
// momentary and short-term loudness over the clip's timecode, the
// integrated loudness, the preset's target with its tolerance band, the
// true peaks on a second axis with those over the limit marked, and every
// event at its time. QCustomPlot thins each curve to the pixels it covers,
// so an hour of 100-ms samples zooms without delay.
class LoudnessPlot : public QCustomPlot
{
    Q_OBJECT

public:
    explicit LoudnessPlot(QWidget *parent = nullptr);

    // Draws a measured report; one that is not measured shows the failure.
    void setReport(const qc::Report &report);
    // No curves, only `message` in the middle (nothing measured yet, or why
    // the measurement failed).
    void showMessage(const QString &message);

    const QString &message() const { return m_message; }
    bool hasReport() const { return m_report.measured(); }
    const qc::Report &report() const { return m_report; }

    QCPGraph *momentary() const { return m_momentary; }
    QCPGraph *shortTerm() const { return m_shortTerm; }
    QCPGraph *integratedLine() const { return m_integrated; }
    QCPGraph *targetLine() const { return m_target; }
    QCPGraph *truePeaks() const { return m_peaks; }
    QCPGraph *peaksOver() const { return m_peaksOver; }
    // The highest true peak as a line; null when the meter gave none.
    QCPGraph *peakMaximum() const { return m_peakMax; }
    // One marker per event, in the report's order.
    const QList<QCPItemStraightLine *> &eventMarkers() const { return m_eventMarkers; }
    // The file checks' findings that have a stretch, one band each.
    const QList<QCPItemRect *> &qcMarks() const { return m_qcMarks; }

    // Shows the whole clip.
    void zoomOut();
    // The true peaks' lane under the loudness: its own axis and grid, so a
    // peak is never read on the loudness scale.
    QCPAxisRect *peakLane() const { return m_peakLane; }
    // The labels of the events and the file checks' bands, as laid out for
    // the last replot; a label that found no free row is hidden.
    const QList<QCPItemText *> &labels() const { return m_labels; }
    // The timecode and values at a point of the time axis, for the hover.
    QString valuesAt(double seconds) const;
    // Where to play from for a double click at pixel `x`: an event's start
    // when one is within a few pixels, else the point under the mouse.
    double playTimeAt(double x) const;

    // Small: the legend wraps to the width it gets, so the plot never holds
    // its window wider than the space beside the main window.
    QSize minimumSizeHint() const override { return QSize(240, 200); }

signals:
    // A double click asks to play the clip from `seconds` into it.
    void playFrom(double seconds);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Rows for the labels, so that none is drawn over another.
    void layOutLabels();
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void reset();
    void keepInClip(const QCPRange &range);

    qc::Report m_report;
    QString m_message;
    QCPItemText *m_messageItem = nullptr;
    QCPGraph *m_momentary = nullptr;
    QCPGraph *m_shortTerm = nullptr;
    QCPGraph *m_integrated = nullptr;
    QCPGraph *m_target = nullptr;
    QCPGraph *m_bandHigh = nullptr;
    QCPGraph *m_bandLow = nullptr;
    QCPGraph *m_peaks = nullptr;
    QCPGraph *m_peaksOver = nullptr;
    QCPGraph *m_peakMax = nullptr;
    QList<QCPItemStraightLine *> m_eventMarkers;
    QList<QCPItemRect *> m_qcMarks;
    QList<QCPItemText *> m_labels;
    QCPAxisRect *m_peakLane = nullptr;
    double m_end = 1;
};
