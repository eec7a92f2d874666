#pragma once

#include "result/qc_report.h"

#include <QWidget>

#include <functional>

class Dialogs;
class LoudnessPlot;
class QLabel;
class QPushButton;

// The "Loudness" window: the graph of the current clip's analysis, a line
// of its figures and "Save report…". It follows the current clip: a new load
// clears it, a finished analysis fills it, a failed one says so.
class LoudnessWindow : public QWidget
{
    Q_OBJECT

public:
    LoudnessWindow(Dialogs &dialogs, QWidget *parent = nullptr);

    // A new clip is being loaded: nothing to show yet.
    void clear();
    // The analysis ended; `report` not measured shows why with `failure`.
    void setReport(const qc::Report &report, const QString &failure = QString());
    // Where the report's logo comes from; empty or unreadable: none.
    void setLogo(const QString &path) { m_logo = path; }
    // Where "Save report…" starts.
    void setFolder(const QString &folder) { m_folder = folder; }
    // The spot's details as the report should name them, asked for when the
    // report is saved (the form may have changed since the analysis).
    void setDetails(std::function<QList<QPair<QString, QString>>()> details)
    {
        m_details = std::move(details);
    }

    LoudnessPlot *plot() const { return m_plot; }
    QPushButton *saveButton() const { return m_save; }
    // Shows the whole clip again after zooming.
    QPushButton *wholeClipButton() const { return m_whole; }
    QLabel *figures() const { return m_figures; }

    void saveReport();

signals:
    void playFrom(double seconds);

private:
    Dialogs &m_dialogs;
    LoudnessPlot *m_plot;
    QLabel *m_figures;
    QPushButton *m_save;
    QPushButton *m_whole;
    QString m_logo;
    QString m_folder;
    std::function<QList<QPair<QString, QString>>()> m_details;
};
