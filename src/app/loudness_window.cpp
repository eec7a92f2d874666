#include "app/loudness_window.h"

#include "app/dialogs.h"
#include "report/loudness_plot.h"
#include "report/report_file.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

LoudnessWindow::LoudnessWindow(Dialogs &dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window), m_dialogs(dialogs), m_plot(new LoudnessPlot(this)),
      m_figures(new QLabel(this)), m_save(new QPushButton(QStringLiteral("Save report…"), this)),
      m_whole(new QPushButton(QStringLiteral("Whole clip"), this)), m_from(new QLineEdit(this)),
      m_to(new QLineEdit(this)),
      m_checkProgramme(new QPushButton(QStringLiteral("Check the programme"), this))
{
    setObjectName(QStringLiteral("LoudnessWindow"));
    setWindowTitle(QStringLiteral("Loudness"));
    resize(1000, 560);
    auto *hint = new QLabel(QStringLiteral("Double-click the graph to play the clip from there; "
                                           "scroll to zoom, drag to move, double-click an axis or "
                                           "\"Whole clip\" to see it all."),
                            this);
    hint->setWordWrap(true);
    QFont small = hint->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    hint->setFont(small);
    m_figures->setTextFormat(Qt::RichText);
    // The window may be placed narrow beside the main one: the line wraps.
    m_figures->setWordWrap(true);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_figures, 1);
    bottom->addWidget(m_whole);
    bottom->addWidget(m_save);
    // A leader of bars, slate and black before the spot, or a tail after it:
    // the file checks and the loudness then judge the programme alone.
    m_from->setObjectName(QStringLiteral("programmeFrom"));
    m_to->setObjectName(QStringLiteral("programmeTo"));
    for (QLineEdit *field : {m_from, m_to}) {
        field->setPlaceholderText(QStringLiteral("HH:MM:SS:FF"));
        field->setMaximumWidth(
            field->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00:000")) + 16);
        field->setToolTip(
            QStringLiteral("A timecode of the clip; empty: from its start, to its end"));
    }
    auto *programme = new QHBoxLayout;
    programme->addWidget(new QLabel(QStringLiteral("Programme from"), this));
    programme->addWidget(m_from);
    programme->addWidget(new QLabel(QStringLiteral("to"), this));
    programme->addWidget(m_to);
    programme->addWidget(m_checkProgramme);
    programme->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_plot, 1);
    layout->addWidget(hint);
    layout->addLayout(programme);
    layout->addLayout(bottom);
    connect(m_checkProgramme, &QPushButton::clicked, this,
            [this] { emit programmeChanged(m_from->text().trimmed(), m_to->text().trimmed()); });
    connect(m_from, &QLineEdit::returnPressed, m_checkProgramme, &QPushButton::click);
    connect(m_to, &QLineEdit::returnPressed, m_checkProgramme, &QPushButton::click);
    connect(m_save, &QPushButton::clicked, this, &LoudnessWindow::saveReport);
    connect(m_whole, &QPushButton::clicked, m_plot, &LoudnessPlot::zoomOut);
    connect(m_plot, &LoudnessPlot::playFrom, this, &LoudnessWindow::playFrom);
    clear();
}

void LoudnessWindow::setProgramme(const QString &from, const QString &to)
{
    m_from->setText(from);
    m_to->setText(to);
    m_from->setPlaceholderText(QStringLiteral("HH:MM:SS:FF"));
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
    // The verdict in its colour, as on the PDF.
    m_figures->setText(QStringLiteral("%1 &nbsp; I %2 &nbsp; LRA %3 &nbsp; true peak %4 &nbsp; "
                                      "<b><span style=\"color:%5\">%6</span></b>")
                           .arg(report.file.toHtmlEscaped(), figure(report.integrated, "LUFS"),
                                figure(report.lra, "LU"), figure(report.truePeak, "dBTP"),
                                qcfile::verdictColour(qc::verdictOf(report.lists)),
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
                           QStringLiteral("PDF report (*.pdf);;JSON report (*.json);;"
                                          "EBU QC report (*.xml)"));
    if (path.isEmpty())
        return;
    qc::Report named = report;
    if (m_details)
        named.details = m_details();
    QString error;
    if (!qcfile::write(named, path, m_logo, &error))
        m_dialogs.message(this, QStringLiteral("Warning"), error);
}
