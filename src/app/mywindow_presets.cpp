// The window's choice of loudness preset.
#include "mywindow.h"

#include "ui_mainwindow.h"

#include <QActionGroup>
#include <QMenu>

void Mywindow::buildPresetMenu()
{
    // Added beside the form's own entries, after the peak switch, so the
    // form itself stays as it is.
    menuPreset = new QMenu(QStringLiteral("Loudness preset"), this);
    menuPreset->setObjectName(QStringLiteral("menuPreset"));
    const QList<QAction *> setup = ui->menuSetup->actions();
    ui->menuSetup->insertMenu(setup.value(setup.indexOf(actionLimitPeaks) + 1), menuPreset);

    auto *group = new QActionGroup(menuPreset);
    const QString current = prefs.text(prefs::key::Preset);
    bool builtinStarted = false;
    for (const QString &name : prefs.presetNames()) {
        const bool builtin = prefs.isBuiltinPreset(name);
        if (builtin && !builtinStarted) {
            builtinStarted = true;
            menuPreset->addSection(QStringLiteral("Built-in"));
        }
        QAction *action = menuPreset->addAction(name);
        action->setCheckable(true);
        action->setChecked(name == current);
        action->setActionGroup(group);
        connect(action, &QAction::triggered, this, [this, name]() { choosepreset(name); });
    }
}

void Mywindow::choosepreset(const QString &name)
{
    QString error;
    const std::optional<Json> dict = prefs.readPreset(name, &error);
    if (!dict) {
        warnuser(QStringLiteral("The preset %1 cannot be read, so the current one stays in use: "
                                "%2. Correct or remove the file and start Kestrune again.")
                     .arg(name, error));
        for (QAction *action : menuPreset->actions())
            action->setChecked(action->text() == prefs.text(prefs::key::Preset));
        return;
    }
    prefs[prefs::key::Preset] = name.toStdString();
    prefs[prefs::key::PresetDict] = *dict;
    // A clip already measured keeps the verdict it was given; the next load
    // is judged against this preset.
    info(QStringLiteral("Loudness preset: %1").arg(name));
}
