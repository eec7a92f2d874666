#pragma once

#include "result/qc_report.h"

#include <QWidget>

#include <functional>

class Dialogs;
class LoudnessPlot;
class QLabel;
class QLineEdit;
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
    // Where the programme starts and ends (timecodes of the clip), and the
    // button that checks the clip again on the programme alone.
    QLineEdit *programmeFrom() const { return m_from; }
    QLineEdit *programmeTo() const { return m_to; }
    QPushButton *checkProgrammeButton() const { return m_checkProgramme; }
    // The fields as a clip's programme left them: empty for a new clip.
    void setProgramme(const QString &from, const QString &to);

    void saveReport();

signals:
    void playFrom(double seconds);
    // "Check the programme": the clip again, on the range in the fields.
    void programmeChanged(const QString &from, const QString &to);

private:
    Dialogs &m_dialogs;
    LoudnessPlot *m_plot;
    QLabel *m_figures;
    QPushButton *m_save;
    QPushButton *m_whole;
    QLineEdit *m_from;
    QLineEdit *m_to;
    QPushButton *m_checkProgramme;
    QString m_logo;
    QString m_folder;
    std::function<QList<QPair<QString, QString>>()> m_details;
};
