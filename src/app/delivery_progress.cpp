#include "app/delivery_progress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

DeliveryProgress::DeliveryProgress(QWidget *parent)
    : QWidget(parent, Qt::Window), m_step(new QLabel(this)), m_bar(new QProgressBar(this)),
      m_left(new QLabel(this)), m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    setObjectName(QStringLiteral("DeliveryProgress"));
    setWindowTitle(QStringLiteral("Making the delivery"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMinimumWidth(420);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_left, 1);
    bottom->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_step);
    layout->addWidget(m_bar);
    layout->addLayout(bottom);
    connect(m_cancel, &QPushButton::clicked, this, &DeliveryProgress::cancelled);
}

void DeliveryProgress::begin(bool preview)
{
    m_preview = preview;
    m_step->clear();
    m_left->clear();
    m_bar->setRange(0, 0);
    m_cancel->setEnabled(true);
    show();
}

void DeliveryProgress::stage(DeliveryJob::Stage stage)
{
    using Stage = DeliveryJob::Stage;
    const int steps = m_preview ? 4 : 3;
    int step = 0;
    QString what;
    bool measured = false; // a step whose progress FFmpeg tells
    switch (stage) {
    case Stage::PlanningPeaks:
        step = 1;
        what = QStringLiteral("trials of the peak limiter on the sound");
        break;
    case Stage::Rendering:
        step = 2;
        what = QStringLiteral("rendering the MXF");
        measured = true;
        break;
    case Stage::Verifying:
        step = 3;
        what = QStringLiteral("checking the MXF");
        break;
    case Stage::Previewing:
        step = 4;
        what = QStringLiteral("rendering the preview MP4");
        measured = true;
        break;
    case Stage::WritingSidecar:
    case Stage::Placing:
        // Moments: the last step's text stays, the bar is full.
        m_bar->setRange(0, 100);
        m_bar->setValue(100);
        m_left->clear();
        m_cancel->setEnabled(false);
        return;
    default:
        return;
    }
    m_step->setText(QStringLiteral("Step %1 of %2: %3").arg(step).arg(steps).arg(what));
    m_left->clear();
    // A step without figures shows that it works, not how far it is.
    m_bar->setRange(0, measured ? 100 : 0);
    m_bar->setValue(0);
    m_clock.start();
}

void DeliveryProgress::fraction(double done)
{
    if (m_bar->maximum() == 0 || !std::isfinite(done))
        return;
    done = qBound(0.0, done, 1.0);
    m_bar->setValue(int(std::lround(done * 100)));
    // Told once a little of the step has run, so the guess is worth reading.
    const double elapsed = m_clock.isValid() ? m_clock.elapsed() / 1000.0 : 0;
    m_left->setText(done >= 0.02 && elapsed >= 1 ? remaining(elapsed * (1 - done) / done)
                                                 : QString());
}

void DeliveryProgress::end()
{
    hide();
}

QString DeliveryProgress::stepText() const
{
    return m_step->text();
}

QString DeliveryProgress::remainingText() const
{
    return m_left->text();
}

int DeliveryProgress::percent() const
{
    return m_bar->maximum() == 0 ? -1 : m_bar->value();
}

QString DeliveryProgress::remaining(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return QString();
    const long whole = std::lround(std::ceil(seconds));
    if (whole < 60)
        return QStringLiteral("about %1 s left").arg(qMax(1L, whole));
    return QStringLiteral("about %1 min %2 s left").arg(whole / 60).arg(whole % 60);
}
