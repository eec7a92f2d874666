#pragma once

#include "prefs/json_form.h"
#include "prefs/pref_keys.h"

#include <QString>
#include <QStringList>

// The spot record: upper-case keys in insertion order, text or boolean values.
using ClipRecord = Json;

// Every setting that outlives a run: a bag of named values saved and loaded
// whole as preferences.json in the data folder, beside a folder of loudness
// presets. Values are read and assigned by their keys (prefs::key); what each
// holds when new or broken is in the one table in prefs.cpp.
class Prefs
{
public:
    explicit Prefs(const QString &version = QLatin1String(kVersion));

    // Where the program's own shipped files are (the font and the overlay
    // are copied from there into the presets folder).
    void setShippedFolder(const QString &folder) { m_shippedFolder = folder; }

    // A read-only load touches no file: nothing is created, copied, kept or
    // saved (the command line reads the user's settings but never changes them).
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }

    void loadprefs();
    void refreshprefs();
    // False when nothing was saved: a read-only load, or a write that failed
    // (`error` says why; the file saved before is left as it was).
    bool saveprefs(QString *error = nullptr);
    void makePresets();
    bool savePreset(const QString &name, const Json &map);
    // The presets folder and the data folder as stored (key::PresetPath,
    // key::PrefPath; with backslashes on Windows), in the form to open them by.
    QString getPresetPath() const;
    QString prefPath() const;

    Json &operator[](prefs::Key key) { return values[key.name()]; }
    const Json &get(prefs::Key key) const;
    bool contains(prefs::Key key) const { return values.contains(key.name()); }

    bool flag(prefs::Key key) const { return jsonform::truthy(get(key)); }
    QString text(prefs::Key key) const { return jsonform::text(get(key)); }
    void setText(prefs::Key key, const QString &value) { values[key.name()] = value.toStdString(); }
    // A switch flip stores the logical not of the stored value as a boolean.
    bool flip(prefs::Key key);

    // The spot record, held here as `clip` (not a copy).
    ClipRecord &clip() { return values[prefs::key::Clip.name()]; }

    // The data folder computed by the load, where every save goes.
    QString dataFolder() const { return m_dataFolder; }

    // What the user is told when the settings could not be saved.
    static QString notSaved(const QString &error);

    static ClipRecord clipTemplate();
    static Json defaultPreset();
    static const char *const kVersion;
    static const char *const kDefaultPresetName;

    Json values = Json::object();

private:
    void preparePresetFolder();
    void readStoredFile();
    void repairKinds();
    void choosePreset();
    Json defaultFor(prefs::Key key) const;

    QString m_dataFolder;
    QString m_shippedFolder;
    bool m_readOnly = false;
    // What the keys added after the first release read as while a file lacks them.
    Json m_addedDefaults = Json::object();
};
