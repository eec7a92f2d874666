#pragma once

#include "tools/delivery_job.h"

#include <QElapsedTimer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// The progress of a Make!: each step named (the trials of the limiter, the
// render of the MXF, its check, the preview), a bar for the step, the time
// it has left where that can be told, and Cancel. A window of its own, so
// the main window's form stays as it is; it does not take the focus.
class DeliveryProgress : public QWidget
{
    Q_OBJECT

public:
    explicit DeliveryProgress(QWidget *parent = nullptr);

    // A delivery starts: with or without a preview, which adds a step.
    void begin(bool preview);
    void stage(DeliveryJob::Stage stage);
    // How far the running step is, 0 to 1.
    void fraction(double done);
    // The delivery ended, whichever way: the window goes.
    void end();

    QString stepText() const;
    QString remainingText() const;
    int percent() const;
    QPushButton *cancelButton() const { return m_cancel; }

    // "about 1 min 20 s left" for `seconds`; empty while not known.
    static QString remaining(double seconds);

signals:
    void cancelled();

private:
    QLabel *m_step;
    QProgressBar *m_bar;
    QLabel *m_left;
    QPushButton *m_cancel;
    bool m_preview = false;
    QElapsedTimer m_clock;
};
