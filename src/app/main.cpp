#include "app/app_context.h"
#include "app/mywindow.h"
#include "app/theme.h"
#include "util/console.h"
#include "util/text_file.h"

#include <QApplication>

int main(int argc, char **argv)
{
    AppContext ctx(argc, argv);
    // Ties the running window to the installed menu entry and its icon
    // (the desktop file's name, without ".desktop").
    QGuiApplication::setDesktopFileName(QStringLiteral("com.ombrelay.kestrune"));
    console::print(QStringLiteral("ctx: ") + ctx.description());

    QString error;
    if (!loadTheme(ctx.resource(QStringLiteral("themes")), QStringLiteral("dark"), &error))
        console::print(QStringLiteral("failed to import resources.themes.dark"));

    if (const auto css = textfile::readAll(ctx.resource(QStringLiteral("style.css"))))
        qApp->setStyleSheet(QString::fromUtf8(*css));
    else
        console::print(QStringLiteral("style sheet missing: ") +
                       ctx.resource(QStringLiteral("style.css")));

    Mywindow window(ctx);
    window.show();
    return QApplication::exec();
}
