// A stored preferences.json and a loudness preset, loaded as the command line
// loads them (read-only: the load touches no file). The input is the
// preferences file, then a NUL byte, then the preset file.
#include "fuzz_check.h"

#include "loudness/ebu_parser.h"
#include "prefs/prefs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace {

// The data folder the load reads: one temporary folder for the whole run.
struct DataFolder
{
    QTemporaryDir base;
    QString folder;

    DataFolder()
    {
        FUZZ_CHECK(base.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(base.path()));
        folder = base.path() + QStringLiteral("/Kestrune");
        FUZZ_CHECK(QDir().mkpath(folder + QStringLiteral("/presets")));
        // The load reports what it does on standard output; libFuzzer's own
        // report goes to standard error.
        const int null = open("/dev/null", O_WRONLY);
        FUZZ_CHECK(null >= 0 && dup2(null, STDOUT_FILENO) >= 0);
        close(null);
    }
};

void put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes) == bytes.size());
}

bool hasKinds(const Prefs &prefs)
{
    const Json &patchlist = prefs.get(prefs::key::PatchList);
    return prefs.get(prefs::key::Clip).is_object() &&
           prefs.get(prefs::key::PresetDict).is_object() &&
           prefs.get(prefs::key::PresetList).is_array() &&
           prefs.get(prefs::key::Preset).is_string() &&
           prefs.get(prefs::key::ColorSystem).is_string() &&
           prefs.get(prefs::key::PresetPath).is_string() &&
           prefs.get(prefs::key::FFmpeg).is_string() &&
           prefs.get(prefs::key::FFprobe).is_string() && patchlist.is_array() &&
           patchlist.size() == 17;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static DataFolder dataFolder;

    const auto *nul = static_cast<const std::uint8_t *>(std::memchr(data, 0, size));
    const std::size_t prefsSize = nul ? std::size_t(nul - data) : size;
    const QByteArray prefsBytes = fuzz::bytes(data, prefsSize);
    const QString presetFile = dataFolder.folder + QStringLiteral("/presets/Netherlands.json");
    put(dataFolder.folder + QStringLiteral("/preferences.json"), prefsBytes);
    if (nul)
        put(presetFile, fuzz::bytes(nul + 1, size - prefsSize - 1));
    else
        QFile::remove(presetFile);

    Prefs prefs;
    prefs.setReadOnly(true);
    prefs.loadprefs();
    // Whatever the files held, the rest of the program gets values of the
    // kinds it reads.
    FUZZ_CHECK(hasKinds(prefs));
    const EbuSettings settings = EbuSettings::fromPrefs(prefs);
    EbuLimits::fromPreset(settings.presetDict);

    // The file form reads back to the same value.
    if (const auto parsed = jsonform::parse(prefsBytes)) {
        const auto again = jsonform::parse(jsonform::toFileBytes(*parsed));
        FUZZ_CHECK(again && *again == *parsed);
    }
    return 0;
}
