#pragma once

#include "app/dialogs.h"

#include <QQueue>
#include <QString>
#include <QStringList>

#include <functional>

// Dialogs that answer from queues and remember what the program showed.
class ScriptedDialogs : public Dialogs
{
public:
    struct Shown
    {
        QString kind; // "message", "ask", "open", "save"
        QString title;
        QString text;
        QString extra; // folder or path, and filter
    };

    QList<Shown> shown;
    QQueue<bool> answers;  // for ask; No when empty
    QQueue<QString> files; // for openFile and saveFile; cancel when empty
    // What the user does while the save dialog is open (the window's work
    // goes on meanwhile); nothing when empty.
    std::function<void()> whileSaving;

    void message(QWidget *, const QString &title, const QString &text) override
    {
        shown.append({QStringLiteral("message"), title, text, QString()});
    }
    bool ask(QWidget *, const QString &title, const QString &text, bool yesIsDefault) override
    {
        shown.append({QStringLiteral("ask"), title, text,
                      yesIsDefault ? QStringLiteral("Yes") : QStringLiteral("No")});
        return answers.isEmpty() ? false : answers.dequeue();
    }
    QString openFile(QWidget *, const QString &caption, const QString &folder,
                     const QString &filter) override
    {
        shown.append({QStringLiteral("open"), caption, folder, filter});
        return files.isEmpty() ? QString() : files.dequeue();
    }
    QString saveFile(QWidget *, const QString &caption, const QString &path,
                     const QString &filter) override
    {
        shown.append({QStringLiteral("save"), caption, path, filter});
        if (whileSaving)
            whileSaving();
        return files.isEmpty() ? QString() : files.dequeue();
    }

    QStringList messages() const
    {
        QStringList out;
        for (const auto &s : shown)
            if (s.kind == QLatin1String("message"))
                out.append(s.text);
        return out;
    }
};
