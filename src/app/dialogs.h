#pragma once

#include <QString>

class QDialog;
class QWidget;

// Everything that waits for a person: message boxes, questions and file
// dialogs. The window uses the real ones; tests install a scripted set.
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    // A modal information box with one OK button.
    virtual void message(QWidget *parent, const QString &title, const QString &text) = 0;
    // A Yes/No question with the question icon; true for Yes. Escape or
    // closing the box counts as No.
    virtual bool ask(QWidget *parent, const QString &title, const QString &text,
                     bool yesIsDefault) = 0;
    // A warning that lets the user go on or stop, with `proceed` and "Cancel"
    // as its buttons (Cancel the default); true to go on. Answered like a
    // question unless a set needs its own.
    virtual bool confirm(QWidget *parent, const QString &title, const QString &text,
                         const QString &proceed)
    {
        Q_UNUSED(proceed)
        return ask(parent, title, text, false);
    }
    // The chosen path, or empty when the user cancelled.
    virtual QString openFile(QWidget *parent, const QString &caption, const QString &folder,
                             const QString &filter) = 0;
    virtual QString saveFile(QWidget *parent, const QString &caption, const QString &path,
                             const QString &filter) = 0;
    // The pick of a program (FFmpeg, VLC). Answered like any open-file
    // dialog unless a set needs its own.
    virtual QString openProgram(QWidget *parent, const QString &caption, const QString &folder,
                                const QString &filter)
    {
        return openFile(parent, caption, folder, filter);
    }
};

// The dialogs a person sees.
class RealDialogs : public Dialogs
{
public:
    // The information box, not yet shown. A long text (the whole output of a
    // failed render, say) goes into a scrolling read-only view, so the OK
    // button always stays on screen.
    static QDialog *messageBox(QWidget *parent, const QString &title, const QString &text);

    void message(QWidget *parent, const QString &title, const QString &text) override;
    bool ask(QWidget *parent, const QString &title, const QString &text,
             bool yesIsDefault) override;
    bool confirm(QWidget *parent, const QString &title, const QString &text,
                 const QString &proceed) override;
    QString openFile(QWidget *parent, const QString &caption, const QString &folder,
                     const QString &filter) override;
    QString saveFile(QWidget *parent, const QString &caption, const QString &path,
                     const QString &filter) override;
    // Qt's own file dialog, whose filter works the same on every system.
    QString openProgram(QWidget *parent, const QString &caption, const QString &folder,
                        const QString &filter) override;
};
