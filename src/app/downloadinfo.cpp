#include "app/downloadinfo.h"

#include "ui_downloadinfo.h"

#include <QCoreApplication>

downloadinfo::downloadinfo() : QDialog(nullptr), ui(std::make_unique<Ui::Dialog>())
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Download info"));
    label = ui->label_info;
}

downloadinfo::~downloadinfo() = default;

void downloadinfo::showpercentage(const QString &text)
{
    label->setText(text);
    emit percentageShown(text);
    QCoreApplication::processEvents();
}
