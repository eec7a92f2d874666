#include "report/loudness_plot.h"

#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

// The most stretches of one merged finding drawn as bands of their own.
constexpr int kMostBands = 200;

// Time labels in the clip's own timecode.
class TimecodeTicker : public QCPAxisTicker
{
public:
    explicit TimecodeTicker(const qc::Report *report) : m_report(report) {}

protected:
    QString getTickLabel(double tick, const QLocale &, QChar, int) override
    {
        // The clip's own timecode at that point of the time axis.
        return fileqc::timecodeAt(qMax(0.0, tick), m_report->startTimecode, m_report->rate);
    }

private:
    const qc::Report *m_report;
};

const double kFloor = -60; // LUFS at the bottom of the loudness axis
// The meter's windows: its figures are defined once they have filled.
const double kMomentaryWindow = 0.4;
const double kShortTermWindow = 3.0;
// The most rows of labels over the graph; the first sits this far down.
const int kLabelRows = 6;
const double kLabelRow = 0.05;
const int kEventPixels = 6;

QColor eventColor(const QString &kind)
{
    if (kind == QLatin1String("silence"))
        return QColor(120, 120, 120);
    if (kind == QLatin1String("clipping"))
        return QColor(200, 0, 0);
    if (kind == QLatin1String("peak"))
        return QColor(230, 120, 0);
    return QColor(150, 0, 170);
}

QString db(double v)
{
    return QString::number(v, 'f', 1);
}

} // namespace

LoudnessPlot::LoudnessPlot(QWidget *parent) : QCustomPlot(parent)
{
    setMouseTracking(true);
    // Wide antialiased polylines are stroked on Qt's slow path; the
    // short-term curve is two pixels wide.
    setPlottingHint(QCP::phFastPolylines, true);
    setInteractions(QCP::iRangeZoom | QCP::iRangeDrag);
    axisRect()->setRangeZoom(Qt::Horizontal);
    axisRect()->setRangeDrag(Qt::Horizontal);
    const QSharedPointer<QCPAxisTicker> ticker(new TimecodeTicker(&m_report));
    xAxis->setTicker(ticker);
    xAxis->setTickLabels(false);
    yAxis->setLabel(QStringLiteral("Loudness (LUFS)"));
    yAxis2->setVisible(false);

    // The true peaks in a lane of their own under the loudness, with their
    // own scale and grid, on the same time axis.
    m_peakLane = new QCPAxisRect(this);
    plotLayout()->addElement(1, 0, m_peakLane);
    m_peakLane->setRangeZoom(Qt::Horizontal);
    m_peakLane->setRangeDrag(Qt::Horizontal);
    QCPAxis *peakTime = m_peakLane->axis(QCPAxis::atBottom);
    peakTime->setTicker(ticker);
    m_peakLane->axis(QCPAxis::atLeft)->setLabel(QStringLiteral("True peak (dBTP)"));
    connect(xAxis, QOverload<const QCPRange &>::of(&QCPAxis::rangeChanged), peakTime,
            QOverload<const QCPRange &>::of(&QCPAxis::setRange));
    connect(peakTime, QOverload<const QCPRange &>::of(&QCPAxis::rangeChanged), xAxis,
            QOverload<const QCPRange &>::of(&QCPAxis::setRange));
    auto *margins = new QCPMarginGroup(this);
    axisRect()->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    m_peakLane->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    plotLayout()->setRowStretchFactor(0, 3);
    plotLayout()->setRowStretchFactor(1, 1.2);

    // The legend under the graph, never over the curves.
    legend->setVisible(true);
    legend->setFont(QFont(font().family(), 8));
    axisRect()->insetLayout()->take(legend);
    plotLayout()->addElement(2, 0, legend);
    plotLayout()->setRowStretchFactor(2, 0.001);
    legend->setFillOrder(QCPLegend::foColumnsFirst);
    legend->setWrap(4);
    legend->setBorderPen(Qt::NoPen);
    legend->setMargins(QMargins(6, 0, 6, 2));

    connect(xAxis, QOverload<const QCPRange &>::of(&QCPAxis::rangeChanged), this,
            &LoudnessPlot::keepInClip);
    connect(this, &QCustomPlot::beforeReplot, this, &LoudnessPlot::layOutLabels);
    showMessage(QStringLiteral("Nothing measured yet: load a clip."));
}

void LoudnessPlot::reset()
{
    clearGraphs();
    clearItems();
    m_momentary = m_shortTerm = m_integrated = m_target = m_bandHigh = m_bandLow = m_peaks =
        m_peaksOver = m_peakMax = nullptr;
    m_eventMarkers.clear();
    m_qcMarks.clear();
    m_labels.clear();
    m_messageItem = nullptr;
    m_message.clear();
}

void LoudnessPlot::showMessage(const QString &message)
{
    reset();
    m_report = qc::Report();
    m_message = message;
    legend->setVisible(false);
    m_messageItem = new QCPItemText(this);
    m_messageItem->position->setType(QCPItemPosition::ptAxisRectRatio);
    m_messageItem->position->setCoords(0.5, 0.5);
    m_messageItem->setText(message);
    m_end = 1;
    xAxis->setRange(0, 1);
    yAxis->setRange(kFloor, 0);
    m_peakLane->axis(QCPAxis::atLeft)->setRange(-30, 3);
    replot();
}

void LoudnessPlot::setReport(const qc::Report &report)
{
    if (!report.measured()) {
        showMessage(QStringLiteral("The loudness could not be measured, so there is no graph."));
        return;
    }
    reset();
    m_report = report;
    legend->setVisible(true);
    const QVector<LoudnessSample> &s = report.samples;
    const int n = s.size();
    QVector<double> t(n), m(n), st(n), tp(n), overT, overV;
    const qc::Report &r = m_report;
    const EbuLimits &L = r.limits;
    const double gain = L.TLUFS - *r.integrated;
    for (int i = 0; i < n; ++i) {
        t[i] = s[i].T;
        // Silence reads as minus infinity; it sits on the floor. Before a
        // window has filled (0.4 s, 3 s) its loudness is not defined: a gap.
        m[i] = t[i] < kMomentaryWindow - 1e-6 ? qQNaN() : qMax(kFloor, s[i].M);
        st[i] = t[i] < kShortTermWindow - 1e-6 ? qQNaN() : qMax(kFloor, s[i].S);
        tp[i] = qMax(s[i].FTPL, s[i].FTPR);
        // Over the limit after the gain that brings the clip to its target,
        // as the evaluation judges it.
        if (tp[i] > 0 || tp[i] + gain > L.TTP) {
            overT << t[i];
            overV << tp[i];
        }
    }
    m_end = n ? qMax(t.last(), 0.1) : 1;

    QCPAxis *peakTime = m_peakLane->axis(QCPAxis::atBottom);
    QCPAxis *peakValue = m_peakLane->axis(QCPAxis::atLeft);
    auto line = [this, peakValue, peakTime](const QString &name, const QColor &color,
                                            Qt::PenStyle style, QCPAxis *value) {
        QCPGraph *g = addGraph(value == peakValue ? peakTime : xAxis, value);
        g->setName(name);
        g->setPen(QPen(color, 1, style));
        return g;
    };
    m_peaks = line(QStringLiteral("True peak"), QColor(90, 130, 180), Qt::SolidLine, peakValue);
    m_peaks->setData(t, tp, true);
    m_peaksOver = line(QStringLiteral("True peak over the limit"), QColor(220, 0, 0), Qt::SolidLine,
                       peakValue);
    m_peaksOver->setLineStyle(QCPGraph::lsNone);
    m_peaksOver->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 4));
    m_peaksOver->setData(overT, overV, true);
    // The meter's highest true peak, the figure the report states.
    if (r.truePeak && std::isfinite(*r.truePeak)) {
        m_peakMax = line(QStringLiteral("Highest true peak %1 dBTP").arg(db(*r.truePeak)),
                         QColor(220, 0, 0), Qt::DashDotLine, peakValue);
        m_peakMax->setData({0, m_end}, {*r.truePeak, *r.truePeak}, true);
    }

    const double target = L.TLUFS;
    // The band only when the preset sets a tolerance (100 stands for none).
    if (L.TDIFF < 100) {
        m_bandHigh = line(QStringLiteral("Tolerance"), QColor(0, 150, 0, 60), Qt::SolidLine, yAxis);
        m_bandLow = line(QString(), QColor(0, 150, 0, 60), Qt::SolidLine, yAxis);
        m_bandHigh->setData({0, m_end}, {target + L.TDIFF, target + L.TDIFF}, true);
        m_bandLow->setData({0, m_end}, {target - L.TDIFF, target - L.TDIFF}, true);
        m_bandHigh->setBrush(QColor(0, 150, 0, 30));
        m_bandHigh->setChannelFillGraph(m_bandLow);
        legend->removeItem(legend->itemCount() - 1);
    }
    m_target = line(QStringLiteral("Target %1 LUFS").arg(db(target)), QColor(0, 130, 0),
                    Qt::DashLine, yAxis);
    m_target->setData({0, m_end}, {target, target}, true);

    m_momentary = line(QStringLiteral("Momentary"), QColor(90, 150, 220), Qt::SolidLine, yAxis);
    m_momentary->setData(t, m, true);
    m_shortTerm = line(QStringLiteral("Short-term"), QColor(0, 40, 140), Qt::SolidLine, yAxis);
    m_shortTerm->setPen(QPen(QColor(0, 40, 140), 2));
    m_shortTerm->setData(t, st, true);
    m_integrated = line(QStringLiteral("Integrated %1 LUFS").arg(db(*r.integrated)),
                        QColor(0, 0, 0), Qt::SolidLine, yAxis);
    m_integrated->setData({0, m_end}, {*r.integrated, *r.integrated}, true);

    for (const qc::Event &e : r.events) {
        auto *marker = new QCPItemStraightLine(this);
        marker->setPen(QPen(eventColor(e.kind), 1, Qt::DotLine));
        marker->point1->setCoords(e.in, 0);
        marker->point2->setCoords(e.in, 1);
        auto *label = new QCPItemText(this);
        label->setPositionAlignment(Qt::AlignTop | Qt::AlignLeft);
        label->position->setTypeX(QCPItemPosition::ptPlotCoords);
        label->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
        label->position->setCoords(e.in, kLabelRow);
        label->setText(e.kind);
        label->setColor(eventColor(e.kind));
        label->setFont(QFont(font().family(), 7));
        m_eventMarkers << marker;
        m_labels << label;
    }

    // The file checks' stretches, as a band along the top of the graph (the
    // legend sits at the foot), each labelled with its kind inside the band.
    for (const fileqc::Finding &f : r.qc) {
        if (f.in < 0)
            continue;
        const QColor color =
            f.group == fileqc::Group::Audio ? QColor(230, 120, 0) : QColor(140, 0, 170);
        // A merged finding shows each of its stretches while they are few
        // enough to tell apart; thousands are one band over their span.
        QVector<fileqc::Range> stretches{{f.in, f.out}};
        if (!f.ranges.isEmpty() && f.ranges.size() <= kMostBands)
            stretches = f.ranges;
        for (const fileqc::Range &s : qAsConst(stretches)) {
            auto *band = new QCPItemRect(this);
            for (QCPItemPosition *corner : {band->topLeft, band->bottomRight}) {
                corner->setTypeX(QCPItemPosition::ptPlotCoords);
                corner->setTypeY(QCPItemPosition::ptAxisRectRatio);
            }
            // At least a pixel's worth, so a single frame shows.
            band->topLeft->setCoords(s.in, 0.0);
            band->bottomRight->setCoords(qMax(s.out, s.in + m_end / 1000), 0.045);
            band->setPen(QPen(color));
            band->setBrush(QColor(color.red(), color.green(), color.blue(), 90));
            m_qcMarks << band;
        }
        auto *label = new QCPItemText(this);
        label->setPositionAlignment(Qt::AlignTop | Qt::AlignLeft);
        label->position->setTypeX(QCPItemPosition::ptPlotCoords);
        label->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
        label->position->setCoords(f.in, 0.0);
        label->setText(f.kind);
        label->setColor(color.darker(150));
        label->setFont(QFont(font().family(), 7));
        m_labels << label;
    }

    yAxis->setRange(kFloor, qMax(0.0, target + 10));
    // The lane from well under the limit to above full scale and the peaks.
    double highest = 3;
    for (double v : qAsConst(tp))
        if (std::isfinite(v))
            highest = qMax(highest, v + 1);
    const double limitLine = L.TTP < 100 ? L.TTP : -1.0;
    peakValue->setRange(qMax(kFloor, std::floor(limitLine) - 24), std::ceil(highest));
    zoomOut();
}

void LoudnessPlot::zoomOut()
{
    xAxis->setRange(0, m_end);
    replot();
}

void LoudnessPlot::keepInClip(const QCPRange &range)
{
    // Zooming out past the clip or dragging off it shows nothing.
    const double length = m_end;
    double lower = range.lower, upper = range.upper;
    if (upper - lower > length) {
        lower = 0;
        upper = length;
    } else if (lower < 0) {
        upper -= lower;
        lower = 0;
    } else if (upper > length) {
        lower -= upper - length;
        upper = length;
    }
    if (lower != range.lower || upper != range.upper)
        xAxis->setRange(lower, upper);
}

QString LoudnessPlot::valuesAt(double seconds) const
{
    const QVector<LoudnessSample> &s = m_report.samples;
    if (s.isEmpty())
        return QString();
    auto it = std::lower_bound(s.cbegin(), s.cend(), seconds,
                               [](const LoudnessSample &x, double t) { return x.T < t; });
    if (it == s.cend())
        --it;
    return QStringLiteral("%1\nM %2 LUFS  S %3 LUFS\nTrue peak %4 dBTP")
        .arg(m_report.timecodeAt(it->T), db(it->M), db(it->S), db(qMax(it->FTPL, it->FTPR)));
}

double LoudnessPlot::playTimeAt(double x) const
{
    double best = -1;
    double bestDistance = kEventPixels + 1;
    for (const qc::Event &e : m_report.events) {
        const double d = std::abs(xAxis->coordToPixel(e.in) - x);
        if (d < bestDistance) {
            bestDistance = d;
            best = e.in;
        }
    }
    for (const fileqc::Finding &f : m_report.qc) {
        if (f.in < 0)
            continue;
        const double d = std::abs(xAxis->coordToPixel(f.in) - x);
        if (d < bestDistance) {
            bestDistance = d;
            best = f.in;
        }
    }
    if (best >= 0)
        return best;
    return qBound(0.0, xAxis->pixelToCoord(x), m_end);
}

void LoudnessPlot::mouseDoubleClickEvent(QMouseEvent *event)
{
    QCustomPlot::mouseDoubleClickEvent(event);
    if (!hasReport())
        return;
    // On the curves: play from there; on an axis or the legend: the whole
    // clip again.
    if (axisRect()->rect().contains(event->pos()) || m_peakLane->rect().contains(event->pos()))
        emit playFrom(playTimeAt(event->pos().x()));
    else
        zoomOut();
}

void LoudnessPlot::resizeEvent(QResizeEvent *event)
{
    // As many legend columns as fit, one for every 230 pixels or so, and
    // as many timecodes on the time axis as stay apart.
    legend->setWrap(qBound(1, width() / 230, 4));
    xAxis->ticker()->setTickCount(qBound(2, width() / 140, 8));
    QCustomPlot::resizeEvent(event);
}

void LoudnessPlot::layOutLabels()
{
    // Left to right, each in the first row where it clears the one before.
    QList<QCPItemText *> order = m_labels;
    std::stable_sort(order.begin(), order.end(), [](QCPItemText *a, QCPItemText *b) {
        return a->position->key() < b->position->key();
    });
    // A row a line of the labels' font high, in as many rows as fit in the
    // upper half of the graph.
    const double height = qMax(1, axisRect()->height());
    const double line = QFontMetricsF(QFont(font().family(), 7)).height() + 1;
    const int rows = qBound(1, int(height / 2 / line), kLabelRows);
    QVector<double> rowEnd(rows, -1e9);
    for (QCPItemText *label : qAsConst(order)) {
        const double x = xAxis->coordToPixel(label->position->key());
        const double width = QFontMetricsF(label->font()).horizontalAdvance(label->text()) + 4;
        int row = 0;
        while (row < rows && rowEnd[row] > x)
            ++row;
        if (row == rows) {
            // No free row: the band or marker stays, the hover names it.
            label->setVisible(false);
            continue;
        }
        rowEnd[row] = x + width;
        label->setVisible(true);
        label->position->setCoords(label->position->key(), (1 + row * line) / height);
    }
}

void LoudnessPlot::mouseMoveEvent(QMouseEvent *event)
{
    QCustomPlot::mouseMoveEvent(event);
    if (hasReport() && axisRect()->rect().contains(event->pos()))
        QToolTip::showText(event->globalPos(), valuesAt(xAxis->pixelToCoord(event->pos().x())),
                           this);
}
