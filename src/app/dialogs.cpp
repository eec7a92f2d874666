#include "dialogs.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// Beyond this a text no longer fits a plain message box on a small screen.
const int kShortLines = 20;
const int kShortChars = 1500;
} // namespace

QDialog *RealDialogs::messageBox(QWidget *parent, const QString &title, const QString &text)
{
    if (text.count(QLatin1Char('\n')) < kShortLines && text.size() < kShortChars) {
        auto *box = new QMessageBox(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
        box->setAttribute(Qt::WA_DeleteOnClose);
        return box;
    }
    auto *dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    auto *layout = new QVBoxLayout(dialog);
    auto *view = new QPlainTextEdit(text, dialog);
    view->setObjectName(QStringLiteral("messageText"));
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(view);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    layout->addWidget(buttons);
    // At most two thirds of the screen, whatever the text's length.
    QRect screen(0, 0, 1024, 768);
    if (const QScreen *s =
            parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen())
        screen = s->availableGeometry();
    dialog->resize(qMin(760, screen.width() * 2 / 3), qMin(520, screen.height() * 2 / 3));
    // The end of the output is where the failure is.
    view->moveCursor(QTextCursor::End);
    return dialog;
}

void RealDialogs::message(QWidget *parent, const QString &title, const QString &text)
{
    messageBox(parent, title, text)->exec();
}

bool RealDialogs::ask(QWidget *parent, const QString &title, const QString &text, bool yesIsDefault)
{
    const auto answer =
        QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                              yesIsDefault ? QMessageBox::Yes : QMessageBox::No);
    return answer == QMessageBox::Yes;
}

bool RealDialogs::confirm(QWidget *parent, const QString &title, const QString &text,
                          const QString &proceed)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
    QPushButton *go = box.addButton(proceed, QMessageBox::AcceptRole);
    QPushButton *stop = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(stop);
    box.setEscapeButton(stop);
    box.exec();
    return box.clickedButton() == go;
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

QString RealDialogs::openProgram(QWidget *parent, const QString &caption, const QString &folder,
                                 const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, folder, filter, nullptr,
                                        QFileDialog::DontUseNativeDialog);
}
