#include "dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

void RealDialogs::message(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::about(parent, title, text);
}

bool RealDialogs::ask(QWidget *parent, const QString &title, const QString &text,
                      bool yesIsDefault)
{
    const auto answer =
        QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                              yesIsDefault ? QMessageBox::Yes : QMessageBox::No);
    return answer == QMessageBox::Yes;
}

QString RealDialogs::openFile(QWidget *parent, const QString &caption, const QString &folder,
                              const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

QString RealDialogs::saveFile(QWidget *parent, const QString &caption, const QString &path,
                              const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, caption, path, filter);
}
