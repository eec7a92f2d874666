#include "app/loudness_window.h"

#include "app/dialogs.h"
#include "report/loudness_plot.h"
#include "report/report_file.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

LoudnessWindow::LoudnessWindow(Dialogs &dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window), m_dialogs(dialogs), m_plot(new LoudnessPlot(this)),
      m_figures(new QLabel(this)), m_save(new QPushButton(QStringLiteral("Save report…"), this))
{
    setObjectName(QStringLiteral("LoudnessWindow"));
    setWindowTitle(QStringLiteral("Loudness"));
    resize(1000, 480);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_figures, 1);
    bottom->addWidget(m_save);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_plot, 1);
    layout->addLayout(bottom);
    connect(m_save, &QPushButton::clicked, this, &LoudnessWindow::saveReport);
    connect(m_plot, &LoudnessPlot::playFrom, this, &LoudnessWindow::playFrom);
    clear();
}

void LoudnessWindow::clear()
{
    // Also what a refused clip leaves: the load told the user why.
    m_plot->showMessage(
        QStringLiteral("Nothing measured yet: the graph appears when a clip's analysis finishes."));
    m_figures->setText(QString());
    m_save->setEnabled(false);
}

void LoudnessWindow::setReport(const qc::Report &report, const QString &failure)
{
    if (!report.measured()) {
        m_plot->showMessage(
            QStringLiteral("The loudness of this clip could not be measured%1.")
                .arg(failure.isEmpty() ? QString() : QStringLiteral(":\n") + failure));
        m_figures->setText(QString());
        m_save->setEnabled(false);
        return;
    }
    m_plot->setReport(report);
    // A figure the meter did not give is said so, never shown as a number.
    const auto figure = [](std::optional<double> v, const char *unit) {
        return v && std::isfinite(*v)
                   ? QString::number(*v, 'f', 1) + QLatin1Char(' ') + QLatin1String(unit)
                   : QStringLiteral("not measured");
    };
    m_figures->setText(QStringLiteral("%1   I %2   LRA %3   true peak %4   %5")
                           .arg(report.file, figure(report.integrated, "LUFS"),
                                figure(report.lra, "LU"), figure(report.truePeak, "dBTP"),
                                report.verdictWord()));
    m_save->setEnabled(true);
}

void LoudnessWindow::saveReport()
{
    const qc::Report &report = m_plot->report();
    if (!report.measured())
        return;
    const QString suggested =
        QDir(m_folder).filePath(QFileInfo(report.file).completeBaseName() + QStringLiteral(".pdf"));
    const QString path =
        m_dialogs.saveFile(this, QStringLiteral("Save the QC report"), suggested,
                           QStringLiteral("PDF report (*.pdf);;JSON report (*.json)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!qcfile::write(report, path, m_logo, &error))
        m_dialogs.message(this, QStringLiteral("Warning"), error);
}
