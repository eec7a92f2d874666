#include "prefs.h"

#include "prefs/builtin_presets.h"

#include "util/console.h"
#include "util/data_folder.h"
#include "util/platform.h"
#include "util/text_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <functional>

// The build's version (the project's, in CMakeLists.txt).
const char *const Prefs::kVersion = KESTRUNE_VERSION;
const char *const Prefs::kDefaultPresetName = "Netherlands";

namespace {

const char *const kPrefsFile = "preferences.json";
const char *const kExampleEmails = "delivery@example.com;traffic@example.com";

// What a stored value must be for the rest of the program to use it.
enum class Kind { Text, List, Map, Switch, Patchlist };

// What a version change or a value of the wrong kind does to a stored value.
enum class Rule {
    // Reset to the default when the version changes.
    Reset,
    // Kept across versions while it is text (a stored folder).
    KeepText,
    // Kept across versions while both tools name existing files.
    KeepTool,
    // Computed at every load, never repaired.
    EveryLoad,
    // Only read when a file holds it; never written or repaired.
    Optional,
    // A later addition: a fresh file leaves it out (the files of a first
    // start stay as they were), a missing one reads as its default, a value
    // of the wrong kind is repaired.
    Added,
};

// The default of a key, from the data folder of this load.
using MakeDefault = Json (*)(const QString &dataFolder);

struct Entry
{
    prefs::Key key;
    Kind kind;
    Rule rule;
    MakeDefault makeDefault;
};

const int kPatchlistSize = 17;

bool hasKind(const Json &value, Kind kind)
{
    switch (kind) {
    case Kind::Text:
        return value.is_string();
    case Kind::List:
        return value.is_array();
    case Kind::Map:
        return value.is_object();
    case Kind::Switch:
        return value.is_boolean() || value.is_number();
    case Kind::Patchlist:
        if (!value.is_array() || value.size() != kPatchlistSize)
            return false;
        for (const auto &v : value)
            if (!v.is_boolean() && !v.is_number())
                return false;
        return true;
    }
    return false;
}

QString windowsPath(const QString &path)
{
    QString p = path;
    return p.replace('/', '\\');
}

// The stored folders as the program opens them: Qt on Windows takes either
// separator, and a Windows name set by a test on another system then still
// names a real folder.
QString usablePath(const QString &stored)
{
    if (!platform::isWindows())
        return stored;
    QString p = stored;
    return p.replace('\\', '/');
}

// The stored folders as the user sees them, like the tool paths.
QString storedPath(const QString &path)
{
    return platform::isWindows() ? windowsPath(path) : path;
}

bool isExistingFile(const Json &value)
{
    return value.is_string() && !value.get_ref<const std::string &>().empty() &&
           QFileInfo(QString::fromStdString(value.get<std::string>())).isFile();
}

// How many broken settings files are kept: `.broken` is the latest,
// `.broken.1` the one before, and so on.
const int kBrokenCopies = 5;

// Moves `path` to `broken`, shifting earlier copies one place back; the
// oldest beyond kBrokenCopies goes. A folder there is only ever moved, or
// removed when empty.
bool keepBrokenCopy(const QString &path, const QString &broken)
{
    auto copy = [&broken](int n) {
        return n == 0 ? broken : broken + QLatin1Char('.') + QString::number(n);
    };
    const QFileInfo oldest(copy(kBrokenCopies - 1));
    if (oldest.isDir() && !oldest.isSymLink())
        QDir().rmdir(oldest.filePath());
    else if (oldest.exists() || oldest.isSymLink())
        QFile::remove(oldest.filePath());
    for (int n = kBrokenCopies - 2; n >= 0; --n)
        if (QFileInfo::exists(copy(n)) || QFileInfo(copy(n)).isSymLink())
            QFile::rename(copy(n), copy(n + 1));
    return QFile::rename(path, broken);
}

QString toolDefault(const QString &dataFolder, const QString &name)
{
    if (platform::isMac())
        return QStringLiteral("/Applications/") + name;
    if (platform::isWindows())
        return windowsPath(dataFolder + QStringLiteral("/FFmpeg/") + name + QStringLiteral(".exe"));
    // Elsewhere the system's own build on the search path is the natural choice.
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty() ? dataFolder + QStringLiteral("/FFmpeg/") + name : found;
}

QString vlcDefault()
{
    if (platform::isMac())
        return QStringLiteral("/Applications/VLC.app/Contents/MacOS/VLC");
    if (platform::isWindows())
        return QStringLiteral("C:\\Program Files (x86)\\VideoLAN\\VLC\\vlc.exe");
    const QString found = QStandardPaths::findExecutable(QStringLiteral("vlc"));
    return found.isEmpty() ? QStringLiteral("/usr/bin/vlc") : found;
}

Json patchlistDefault(const QString &)
{
    Json list = Json::array();
    for (int i = 0; i < kPatchlistSize; ++i)
        list.push_back(i < 2);
    return list;
}

namespace key = prefs::key;

// Every stored setting the program knows, in the order a fresh file holds
// them (after "version", set at construction): the refresh, the repair of a
// current file and the defaults all come from here.
// clang-format off
const Entry kTable[] = {
    {key::PresetPath, Kind::Text, Rule::KeepText, [](const QString &d) -> Json { return storedPath(QDir::cleanPath(QDir(d).absoluteFilePath(QStringLiteral("presets")))).toStdString(); }},
    {key::FFmpeg, Kind::Text, Rule::KeepTool, [](const QString &d) -> Json { return toolDefault(d, QStringLiteral("ffmpeg")).toStdString(); }},
    {key::FFprobe, Kind::Text, Rule::KeepTool, [](const QString &d) -> Json { return toolDefault(d, QStringLiteral("ffprobe")).toStdString(); }},
    {key::MainPos, Kind::List, Rule::Reset, [](const QString &) -> Json { return Json::array({100, 100}); }},
    {key::Clip, Kind::Map, Rule::Reset, [](const QString &) -> Json { return Prefs::clipTemplate(); }},
    {key::ColorSystem, Kind::Text, Rule::Reset, [](const QString &) -> Json { return "25"; }},
    {key::Version, Kind::Text, Rule::Reset, [](const QString &) -> Json { return Prefs::kVersion; }},
    {key::LastLoc, Kind::Text, Rule::Reset, [](const QString &) -> Json { return ""; }},
    {key::LastInputLoc, Kind::Text, Rule::Reset, [](const QString &) -> Json { return ""; }},
    {key::Email, Kind::Text, Rule::Reset, [](const QString &) -> Json { return kExampleEmails; }},
    {key::ForceTranscode, Kind::Switch, Rule::Reset, [](const QString &) -> Json { return 0; }},
    {key::Mp4, Kind::Switch, Rule::Reset, [](const QString &) -> Json { return 1; }},
    {key::Deinterlace, Kind::Switch, Rule::Reset, [](const QString &) -> Json { return 0; }},
    {key::OpenOutputFolder, Kind::Switch, Rule::Reset, [](const QString &) -> Json { return true; }},
    {key::PatchList, Kind::Patchlist, Rule::Reset, patchlistDefault},
    {key::Vlc, Kind::Text, Rule::Reset, [](const QString &) -> Json { return vlcDefault().toStdString(); }},
    {key::PresetList, Kind::List, Rule::Reset, [](const QString &) -> Json { return Json::array(); }},
    {key::Preset, Kind::Text, Rule::Reset, [](const QString &) -> Json { return ""; }},
    {key::PresetDict, Kind::Map, Rule::Reset, [](const QString &) -> Json { return Json::object(); }},
    {key::Fullscreen, Kind::Switch, Rule::Reset, [](const QString &) -> Json { return true; }},
    {key::ShowTC, Kind::Switch, Rule::Reset, [](const QString &) -> Json { return true; }},
    {key::ShowSafeArea, Kind::Switch, Rule::Reset, [](const QString &) -> Json { return false; }},
    {key::HideNonFatalErrors, Kind::Switch, Rule::Reset, [](const QString &) -> Json { return false; }},
    {key::AlwaysShowWrongVolume, Kind::Switch, Rule::Reset, [](const QString &) -> Json { return false; }},
    {key::LimitPeaks, Kind::Switch, Rule::Reset, [](const QString &) -> Json { return true; }},
    {key::PrefPath, Kind::Text, Rule::EveryLoad, [](const QString &d) -> Json { return storedPath(d).toStdString(); }},
    {key::ExportLocators, Kind::Switch, Rule::Optional, [](const QString &) -> Json { return nullptr; }},
    {key::ExportTxt, Kind::Switch, Rule::Optional, [](const QString &) -> Json { return nullptr; }},
    // The loudness graph shows itself when an analysis finishes.
    {key::ShowGraph, Kind::Switch, Rule::Added, [](const QString &) -> Json { return true; }},
    {key::AudioQC, Kind::Switch, Rule::Added, [](const QString &) -> Json { return true; }},
    {key::VideoQC, Kind::Switch, Rule::Added, [](const QString &) -> Json { return true; }},
};
// clang-format on

} // namespace

Prefs::Prefs(const QString &version)
{
    values[prefs::key::Version.name()] = version.toStdString();
    for (const Entry &e : kTable)
        if (e.rule == Rule::Added)
            m_addedDefaults[e.key.name()] = e.makeDefault(QString());
}

const Json &Prefs::get(prefs::Key key) const
{
    static const Json null;
    auto it = values.find(key.name());
    if (it != values.end())
        return *it;
    it = m_addedDefaults.find(key.name());
    return it == m_addedDefaults.end() ? null : *it;
}

bool Prefs::flip(prefs::Key key)
{
    const bool now = !flag(key);
    values[key.name()] = now;
    return now;
}

ClipRecord Prefs::clipTemplate()
{
    ClipRecord clip = Json::object();
    clip["PRODUCT"] = "Mars";
    clip["TITLE"] = "Mars Delight";
    clip["VERSION"] = "1";
    clip["DATE"] = "01-01-2000";
    clip["TC_IN"] = "00:00:00:00";
    clip["TC_OUT"] = "00:00:19:24";
    clip["LENGTH"] = "20";
    clip["ASPECT_RATIO"] = "16F16";
    clip["ADVERTISER"] = "Acme";
    clip["AGENCY"] = "Acme";
    clip["PRODUCTION_COMPANY"] = "Ombrelay";
    clip["PROJECT"] = "Optional, your internal project name";
    clip["EMAIL_CONFIRMATION"] = kExampleEmails;
    clip["ADDITIONAL_FILE_001"] = "";
    clip["ADDITIONAL_FILE_002"] = "";
    clip["ADDITIONAL_FILE_003"] = "";
    clip["ADDITIONAL_FILE_004"] = "";
    clip["ADDITIONAL_FILE_005"] = "";
    clip["COMMENTS"] = "Your comments here";
    clip["HD"] = true;
    clip["MULTI_CHANNEL_AUDIO"] = false;
    clip["LOW_LOUDNESS_LEVEL"] = false;
    clip["VIDEO"] = "";
    return clip;
}

Json Prefs::defaultPreset()
{
    Json preset = Json::object();
    preset["DB"] = "-23";
    preset["M"] = "";
    preset["S"] = "5";
    preset["LRA"] = "";
    preset["TP"] = "-1.0";
    preset["DIFF"] = "0.3";
    preset["SilenceThreshold"] = "-40";
    preset["warnMono"] = false;
    return preset;
}

Json Prefs::defaultFor(prefs::Key key) const
{
    for (const Entry &e : kTable)
        if (e.key == key)
            return e.makeDefault(m_dataFolder);
    return nullptr;
}

QString Prefs::getPresetPath() const
{
    return usablePath(text(prefs::key::PresetPath));
}

QString Prefs::prefPath() const
{
    return usablePath(text(prefs::key::PrefPath));
}

void Prefs::loadprefs()
{
    m_dataFolder = datafolder::path();
    values[prefs::key::PresetPath.name()] = defaultFor(prefs::key::PresetPath);
    preparePresetFolder();
    readStoredFile();
    if (!get(prefs::key::Version).is_string() ||
        text(prefs::key::Version) != QLatin1String(kVersion))
        refreshprefs();
    else
        repairKinds();
    choosePreset();
    values[prefs::key::PrefPath.name()] = defaultFor(prefs::key::PrefPath);
}

void Prefs::preparePresetFolder()
{
    if (m_readOnly)
        return;
    const QString presets = getPresetPath();
    if (!QFileInfo(presets).exists())
        console::print(QDir().mkpath(presets) ? QStringLiteral("succes")
                                              : QStringLiteral("mkdir settingsfolder failed"));

    const QDir dir(presets);
    if (dir.exists(QStringLiteral("courbd.ttf")) && dir.exists(QStringLiteral("EBUr095.png")))
        return;
    // The folder handed over is the shipped files' own on every platform
    // (inside the bundle on macOS).
    const QString shipped = m_shippedFolder;
    for (const QString &name : {QStringLiteral("courbd.ttf"), QStringLiteral("EBUr095.png")}) {
        const QString target = dir.filePath(name);
        if (QFileInfo::exists(target))
            QFile::remove(target);
        if (!QFile::copy(QDir(shipped).filePath(name), target)) {
            console::print(QStringLiteral("failed to copy font / png"));
            return;
        }
    }
}

void Prefs::readStoredFile()
{
    const QString path = QDir(m_dataFolder).filePath(QLatin1String(kPrefsFile));
    if (!QFileInfo::exists(path)) {
        refreshprefs();
        return;
    }
    QString error;
    std::optional<Json> parsed;
    if (const auto bytes = textfile::readAll(path, &error))
        parsed = jsonform::parse(*bytes, &error);
    else if (QFileInfo(path).isDir())
        error = QStringLiteral("it is a folder");
    if (parsed && !parsed->is_object()) {
        parsed.reset();
        error = QStringLiteral("it does not hold an object");
    }
    if (!parsed && m_readOnly) {
        console::print(
            QStringLiteral("could not read %1 (%2); using the defaults").arg(path, error));
        refreshprefs();
        return;
    }
    if (!parsed) {
        // Keep the user's hand edits before the defaults take the file's place.
        const QString broken = path + QStringLiteral(".broken");
        console::print(
            QStringLiteral("could not read %1 (%2); it is kept as %3").arg(path, error, broken));
        if (!keepBrokenCopy(path, broken))
            console::print(QStringLiteral("could not keep a copy of %1").arg(path));
        refreshprefs();
        return;
    }
    // A file without a version is of another version: it is rebuilt, not
    // taken as current because the version set at construction survived.
    if (!parsed->contains(prefs::key::Version.name()))
        values[prefs::key::Version.name()] = nullptr;
    for (auto it = parsed->begin(); it != parsed->end(); ++it)
        values[it.key()] = it.value();
}

void Prefs::repairKinds()
{
    for (const Entry &e : kTable) {
        if (e.rule == Rule::EveryLoad || e.rule == Rule::Optional)
            continue;
        const auto it = values.find(e.key.name());
        if (it == values.end()) {
            if (e.rule != Rule::Added)
                values[e.key.name()] = e.makeDefault(m_dataFolder);
        } else if (!hasKind(*it, e.kind)) {
            console::print(QStringLiteral("preferences: %1 has a value of the wrong kind; "
                                          "using the default")
                               .arg(QLatin1String(e.key.name())));
            *it = e.makeDefault(m_dataFolder);
        }
    }
}

void Prefs::refreshprefs()
{
    console::print(QStringLiteral("refresh"));
    auto rule = [this](Rule r, auto &&apply) {
        for (const Entry &e : kTable)
            if (e.rule == r)
                apply(e);
    };
    // The tools are kept only as a pair that both still exist.
    bool toolsFound = true;
    rule(Rule::KeepTool,
         [&](const Entry &e) { toolsFound = toolsFound && isExistingFile(get(e.key)); });
    if (!toolsFound)
        rule(Rule::KeepTool,
             [this](const Entry &e) { values[e.key.name()] = e.makeDefault(m_dataFolder); });
    // A stored folder is kept across versions, but only as text: anything
    // else would read as "" and put the presets in the working folder.
    rule(Rule::KeepText, [this](const Entry &e) {
        if (!get(e.key).is_string())
            values[e.key.name()] = e.makeDefault(m_dataFolder);
    });
    rule(Rule::Reset,
         [this](const Entry &e) { values[e.key.name()] = e.makeDefault(m_dataFolder); });
    saveprefs();
}

bool Prefs::saveprefs(QString *error)
{
    if (m_readOnly) {
        if (error)
            *error = QStringLiteral("the settings are read only");
        return false;
    }
    console::print(QStringLiteral("SAVING"));
    const QString path = QDir(m_dataFolder).filePath(QLatin1String(kPrefsFile));
    QString why;
    if (!textfile::writeAtomic(path, jsonform::toFileBytes(values), &why,
                               textfile::AtomicWriter::Links::Follow)) {
        const QString line = QStringLiteral("could not save %1: %2").arg(path, why);
        console::print(line);
        if (error)
            *error = line;
        return false;
    }
    return true;
}

QString Prefs::notSaved(const QString &error)
{
    return QStringLiteral("Your settings could not be saved; the settings saved before are kept, "
                          "so the changes of this session are lost.\n%1\n"
                          "Make room on the disk or check the folder's permissions.")
        .arg(error);
}

void Prefs::makePresets()
{
    savePreset(QLatin1String(kDefaultPresetName), defaultPreset());
}

bool Prefs::savePreset(const QString &name, const Json &map)
{
    if (m_readOnly)
        return false;
    const QString path = QDir(getPresetPath()).filePath(name + QStringLiteral(".json"));
    QString error;
    if (!textfile::writeAtomic(path, jsonform::toFileBytes(map), &error,
                               textfile::AtomicWriter::Links::Follow)) {
        console::print(QStringLiteral("could not save preset %1: %2").arg(path, error));
        return false;
    }
    return true;
}

void Prefs::choosePreset()
{
    const QDir dir(getPresetPath());
    auto listPresets = [&dir]() {
        QStringList names;
        for (const QString &entry :
             dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDir::Unsorted))
            if (entry.endsWith(QLatin1String(".json")))
                names.append(entry.chopped(5));
        return names;
    };
    if (listPresets().isEmpty())
        makePresets();
    const QStringList names = listPresets();
    Json list = Json::array();
    for (const QString &n : names)
        list.push_back(n.toStdString());
    values[prefs::key::PresetList.name()] = list;

    // A built-in preset chosen before stays current while no file shadows it.
    const auto builtin = names.contains(text(prefs::key::Preset))
                             ? std::optional<Json>()
                             : builtinpresets::find(text(prefs::key::Preset));
    if (builtin && get(prefs::key::Preset).is_string()) {
        values[prefs::key::PresetDict.name()] = *builtin;
        return;
    }
    if (get(prefs::key::Preset).is_string() && names.contains(text(prefs::key::Preset)))
        console::print(QStringLiteral("Found preset"));
    else if (!names.isEmpty())
        values[prefs::key::Preset.name()] = names.first().toStdString();

    const QString path = dir.filePath(text(prefs::key::Preset) + QStringLiteral(".json"));
    QString error;
    std::optional<Json> preset;
    if (names.isEmpty())
        error = QStringLiteral("there is no preset in %1").arg(getPresetPath());
    else if (const auto bytes = textfile::readAll(path, &error))
        preset = jsonform::parse(*bytes, &error);
    if (preset && !preset->is_object()) {
        preset.reset();
        error = QStringLiteral("it does not hold an object");
    }
    if (!preset) {
        // The user's file stays as it is; the analysis still needs limits.
        console::print(QStringLiteral("could not read preset %1 (%2); using the values of %3")
                           .arg(names.isEmpty() ? QStringLiteral("-") : path, error,
                                QLatin1String(kDefaultPresetName)));
        preset = defaultPreset();
    }
    values[prefs::key::PresetDict.name()] = *preset;
}

std::optional<Json> Prefs::readPreset(const QString &name, QString *error) const
{
    const QString path = QDir(getPresetPath()).filePath(name + QStringLiteral(".json"));
    QString why;
    if (!QFileInfo::exists(path)) {
        if (auto builtin = builtinpresets::find(name))
            return builtin;
    }
    std::optional<Json> preset;
    if (const auto bytes = textfile::readAll(path, &why))
        preset = jsonform::parse(*bytes, &why);
    if (preset && preset->is_object())
        return preset;
    if (error)
        *error = preset ? QStringLiteral("%1: it does not hold an object").arg(path)
                        : QStringLiteral("%1: %2").arg(path, why);
    return std::nullopt;
}

QStringList Prefs::presetNames() const
{
    QStringList user;
    for (const Json &name : get(prefs::key::PresetList))
        user << jsonform::text(name);
    return builtinpresets::withUserPresets(user);
}

bool Prefs::isBuiltinPreset(const QString &name) const
{
    return builtinpresets::find(name) &&
           !QFileInfo::exists(QDir(getPresetPath()).filePath(name + QStringLiteral(".json")));
}
