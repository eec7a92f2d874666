#pragma once

#include <QDialog>

#include <memory>

class QLabel;
namespace Ui {
class Dialog;
}

// The small progress window of a download: a top-level dialog with one label.
class downloadinfo : public QDialog
{
    Q_OBJECT

public:
    downloadinfo();
    ~downloadinfo() override;

    // Sets the label and lets the application repaint, since the download
    // loop keeps the event loop busy otherwise.
    void showpercentage(const QString &text);

    QLabel *label;

signals:
    // Each text shown, for whoever follows the download.
    void percentageShown(const QString &text);

private:
    std::unique_ptr<Ui::Dialog> ui;
};
