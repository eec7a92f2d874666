#pragma once

#include "prefs/json_form.h"

#include <QString>
#include <QStringList>

// The spot record: upper-case keys in insertion order, text or boolean values.
using ClipRecord = Json;

// Every setting that outlives a run: a bag of named values saved and loaded
// whole as preferences.json in the data folder, beside a folder of loudness
// presets. Values are read and assigned by their keys.
class Prefs
{
public:
    explicit Prefs(const QString &version = QStringLiteral("5.0.0"));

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
    // The presets folder and the data folder as stored ("presetpath",
    // "prefpath"; with backslashes on Windows), in the form to open them by.
    QString getPresetPath() const;
    QString prefPath() const;

    Json &operator[](const char *key) { return values[key]; }
    const Json &get(const char *key) const;
    bool contains(const char *key) const { return values.contains(key); }

    bool flag(const char *key) const { return jsonform::truthy(get(key)); }
    QString text(const char *key) const { return jsonform::text(get(key)); }
    void setText(const char *key, const QString &value) { values[key] = value.toStdString(); }
    // A switch flip stores the logical not of the stored value as a boolean.
    bool flip(const char *key);

    // The spot record, held here as `clip` (not a copy).
    ClipRecord &clip() { return values["clip"]; }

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
    QString toolDefault(const QString &name) const;
    QString vlcDefault() const;
    Json defaultFor(const std::string &key) const;

    QString m_dataFolder;
    QString m_shippedFolder;
    bool m_readOnly = false;
};
