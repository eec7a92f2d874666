#include "spot/spot_record.h"

#include "spot/spot_texts.h"
#include "util/platform.h"

#include <algorithm>

namespace spot {

namespace {

const Json *find(const ClipRecord &record, const QString &key) {
    if (!record.is_object())
        return nullptr;
    const auto it = record.find(key.toStdString());
    return it == record.end() ? nullptr : &*it;
}

QString textOf(const ClipRecord &record, const char *key) {
    const Json *value = find(record, QLatin1String(key));
    return value ? jsonform::text(*value) : QString();
}

} // namespace

const QStringList &slotKeys() {
    static const QStringList keys = {
        QStringLiteral("ADDITIONAL_FILE_001"), QStringLiteral("ADDITIONAL_FILE_002"),
        QStringLiteral("ADDITIONAL_FILE_003"), QStringLiteral("ADDITIONAL_FILE_004"),
        QStringLiteral("ADDITIONAL_FILE_005")};
    return keys;
}

bool isFreeSlot(const ClipRecord &record, const QString &key) {
    const Json *value = find(record, key);
    return !value || (value->is_string() && value->get_ref<const std::string &>().empty());
}

bool addExtraFile(ClipRecord &record, const QString &path) {
    for (const QString &key : slotKeys()) {
        if (isFreeSlot(record, key)) {
            record[key.toStdString()] = path.toStdString();
            return true;
        }
    }
    return false;
}

bool clearLastExtraFile(ClipRecord &record) {
    const QStringList &keys = slotKeys();
    for (auto it = keys.crbegin(); it != keys.crend(); ++it) {
        if (!isFreeSlot(record, *it)) {
            record[it->toStdString()] = "";
            return true;
        }
    }
    return false;
}

void clearAllExtraFiles(ClipRecord &record) {
    for (const QString &key : slotKeys())
        record[key.toStdString()] = "";
}

bool flag(const Json &value)
{
    // "FALSE" in a sidecar is a no, not a non-empty text.
    if (value.is_string())
        return jsonform::text(value).toLower() == QLatin1String("true");
    return jsonform::truthy(value);
}

bool flipFlag(ClipRecord &record, const char *key) {
    const Json *value = find(record, QLatin1String(key));
    const bool flipped = !(value && flag(*value));
    record[key] = flipped;
    return flipped;
}

QString fileNamePart(const QString &path) {
    int cut = path.lastIndexOf(QLatin1Char('/'));
    if (platform::isWindows())
        cut = std::max(cut, path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

QString baseName(const ClipRecord &record) {
    QString name =
        QStringList{textOf(record, "PRODUCT"), textOf(record, "TITLE"), textOf(record, "LENGTH"),
                    textOf(record, "VERSION"), textOf(record, "DATE")}
            .join(QLatin1Char('_'));
    const Json *hd = find(record, QStringLiteral("HD"));
    if (hd && flag(*hd))
        name += QStringLiteral("_HD");
    name.replace(QLatin1Char(' '), QLatin1Char('-'));
    return name;
}

int baseNameExcess(const QString &name) {
    // Characters, not UTF-16 units: a letter outside the BMP counts once.
    const int length = name.toUcs4().size();
    return std::max(0, length - kMaxBaseNameLength);
}

std::optional<QString> baseNameWarning(const QString &name) {
    const int excess = baseNameExcess(name);
    if (excess == 0)
        return std::nullopt;
    return texts::nameTooLong(excess);
}

bool parseSpotName(ClipRecord &record, const QString &path) {
    QString name = fileNamePart(path);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    const QStringList parts = name.split(QLatin1Char('_'));
    if (parts.size() != 5 && parts.size() != 6)
        return false;
    record["PRODUCT"] = parts[0].toStdString();
    record["TITLE"] = parts[1].toStdString();
    record["LENGTH"] = parts[2].toStdString();
    record["VERSION"] = parts[3].toStdString();
    record["DATE"] = parts[4].toStdString();
    return true;
}

} // namespace spot
