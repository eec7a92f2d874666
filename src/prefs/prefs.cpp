#include "prefs.h"

#include "util/console.h"
#include "util/data_folder.h"
#include "util/platform.h"
#include "util/text_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <functional>

const char *const Prefs::kVersion = "5.0.0";
const char *const Prefs::kDefaultPresetName = "Netherlands";

namespace {

const char *const kPrefsFile = "preferences.json";
const char *const kExampleEmails = "delivery@example.com;traffic@example.com";

// What a stored value must be for the rest of the program to use it.
enum class Kind { Text, List, Map, Switch, Patchlist };

struct KeyKind
{
    const char *key;
    Kind kind;
};

// The keys the defaults builder assigns, in the order a fresh set holds them
// (after version, presetpath, FFmpeg and FFprobe).
const KeyKind kBuiltKeys[] = {
    {"mainPos", Kind::List},
    {"clip", Kind::Map},
    {"colorsystem", Kind::Text},
    {"version", Kind::Text},
    {"lastloc", Kind::Text},
    {"lastinputloc", Kind::Text},
    {"email", Kind::Text},
    {"ForceTranscode", Kind::Switch},
    {"Mp4", Kind::Switch},
    {"Deinterlace", Kind::Switch},
    {"OpenOutputFolder", Kind::Switch},
    {"patchlist", Kind::Patchlist},
    {"Vlc", Kind::Text},
    {"presetlist", Kind::List},
    {"preset", Kind::Text},
    {"presetDict", Kind::Map},
    {"fullscreen", Kind::Switch},
    {"showTC", Kind::Switch},
    {"showSafeArea", Kind::Switch},
    {"Hide_non_fatal_errors", Kind::Switch},
    {"Always_show_wrong_volume", Kind::Switch},
    {"LimitPeaks", Kind::Switch},
    // Loudness graph: shown by itself when an analysis finishes.
    {"ShowGraph", Kind::Switch},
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

} // namespace

Prefs::Prefs(const QString &version)
{
    values["version"] = version.toStdString();
}

const Json &Prefs::get(const char *key) const
{
    static const Json null;
    const auto it = values.find(key);
    return it == values.end() ? null : *it;
}

bool Prefs::flip(const char *key)
{
    const bool now = !flag(key);
    values[key] = now;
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

QString Prefs::toolDefault(const QString &name) const
{
    if (platform::isMac())
        return QStringLiteral("/Applications/") + name;
    if (platform::isWindows())
        return windowsPath(m_dataFolder + QStringLiteral("/FFmpeg/") + name +
                           QStringLiteral(".exe"));
    // Elsewhere the system's own build on the search path is the natural choice.
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty() ? m_dataFolder + QStringLiteral("/FFmpeg/") + name : found;
}

QString Prefs::vlcDefault() const
{
    if (platform::isMac())
        return QStringLiteral("/Applications/VLC.app/Contents/MacOS/VLC");
    if (platform::isWindows())
        return QStringLiteral("C:\\Program Files (x86)\\VideoLAN\\VLC\\vlc.exe");
    const QString found = QStandardPaths::findExecutable(QStringLiteral("vlc"));
    return found.isEmpty() ? QStringLiteral("/usr/bin/vlc") : found;
}

Json Prefs::defaultFor(const std::string &key) const
{
    if (key == "mainPos")
        return Json::array({100, 100});
    if (key == "clip")
        return clipTemplate();
    if (key == "colorsystem")
        return "25";
    if (key == "version")
        return kVersion;
    if (key == "lastloc" || key == "lastinputloc" || key == "preset")
        return "";
    if (key == "email")
        return kExampleEmails;
    if (key == "ForceTranscode" || key == "Deinterlace")
        return 0;
    if (key == "Mp4")
        return 1;
    if (key == "OpenOutputFolder" || key == "fullscreen" || key == "showTC" || key == "LimitPeaks")
        return true;
    // Loudness graph.
    if (key == "ShowGraph")
        return true;
    if (key == "showSafeArea" || key == "Hide_non_fatal_errors" ||
        key == "Always_show_wrong_volume")
        return false;
    if (key == "patchlist") {
        Json list = Json::array();
        for (int i = 0; i < kPatchlistSize; ++i)
            list.push_back(i < 2);
        return list;
    }
    if (key == "Vlc")
        return vlcDefault().toStdString();
    if (key == "presetlist")
        return Json::array();
    if (key == "presetDict")
        return Json::object();
    if (key == "FFmpeg")
        return toolDefault(QStringLiteral("ffmpeg")).toStdString();
    if (key == "FFprobe")
        return toolDefault(QStringLiteral("ffprobe")).toStdString();
    if (key == "presetpath")
        return storedPath(
                   QDir::cleanPath(QDir(m_dataFolder).absoluteFilePath(QStringLiteral("presets"))))
            .toStdString();
    return nullptr;
}

QString Prefs::getPresetPath() const
{
    return usablePath(text("presetpath"));
}

QString Prefs::prefPath() const
{
    return usablePath(text("prefpath"));
}

void Prefs::loadprefs()
{
    m_dataFolder = datafolder::path();
    values["presetpath"] = defaultFor("presetpath");
    preparePresetFolder();
    readStoredFile();
    if (!get("version").is_string() || text("version") != QLatin1String(kVersion))
        refreshprefs();
    else
        repairKinds();
    choosePreset();
    values["prefpath"] = storedPath(m_dataFolder).toStdString();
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
    if (!parsed->contains("version"))
        values["version"] = nullptr;
    for (auto it = parsed->begin(); it != parsed->end(); ++it)
        values[it.key()] = it.value();
}

void Prefs::repairKinds()
{
    const KeyKind leading[] = {
        {"presetpath", Kind::Text}, {"FFmpeg", Kind::Text}, {"FFprobe", Kind::Text}};
    auto repair = [this](const KeyKind &k) {
        const auto it = values.find(k.key);
        if (it == values.end()) {
            values[k.key] = defaultFor(k.key);
        } else if (!hasKind(*it, k.kind)) {
            console::print(QStringLiteral("preferences: %1 has a value of the wrong kind; "
                                          "using the default")
                               .arg(QLatin1String(k.key)));
            *it = defaultFor(k.key);
        }
    };
    for (const auto &k : leading)
        repair(k);
    for (const auto &k : kBuiltKeys)
        repair(k);
}

void Prefs::refreshprefs()
{
    console::print(QStringLiteral("refresh"));
    if (!(isExistingFile(get("FFmpeg")) && isExistingFile(get("FFprobe")))) {
        values["FFmpeg"] = defaultFor("FFmpeg");
        values["FFprobe"] = defaultFor("FFprobe");
    }
    // A stored folder is kept across versions, but only as text: anything
    // else would read as "" and put the presets in the working folder.
    if (!get("presetpath").is_string())
        values["presetpath"] = defaultFor("presetpath");
    for (const auto &k : kBuiltKeys)
        values[k.key] = defaultFor(k.key);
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
    values["presetlist"] = list;

    if (get("preset").is_string() && names.contains(text("preset")))
        console::print(QStringLiteral("Found preset"));
    else if (!names.isEmpty())
        values["preset"] = names.first().toStdString();

    const QString path = dir.filePath(text("preset") + QStringLiteral(".json"));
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
    values["presetDict"] = *preset;
}
