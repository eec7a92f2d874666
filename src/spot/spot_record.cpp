/*
 * Helpers that read and change a spot record held as a JSON object. They cover its date and time
 * fields, five extra-file slots filled in order and emptied from the end, and flags that read text
 * as well as booleans. They also build a file base name from the record and parse one back. A
 * missing key and an empty text both count as a free slot, so addExtraFile and clearLastExtraFile
 * together act like a stack. exampleDetails and reportDetails compare the record with
 * Prefs::clipTemplate() to tell template values from entered ones.
 */
#include "spot/spot_record.h"

#include "prefs/prefs.h"
#include "spot/spot_texts.h"
#include "util/path_parts.h"

#include <algorithm>

namespace spot {

QString dateText(const QDate &date)
{
    // With a four-digit year this is always ten characters, the length recordProblem checks.
    return date.toString(QStringLiteral("dd-MM-yyyy"));
}

void setTimes(ClipRecord &record, const clipload::RecordTimes &times)
{
    // All three time fields are overwritten from one times value, so they stay consistent with
    // each other.
    record["TC_IN"] = times.TC_IN.toStdString();
    record["LENGTH"] = times.LENGTH.toStdString();
    record["TC_OUT"] = times.TC_OUT.toStdString();
}

namespace {

const Json *find(const ClipRecord &record, const QString &key)
{
    // A record that is not an object has no entries, so lookups on it find nothing.
    if (!record.is_object())
        return nullptr;
    const auto it = record.find(key.toStdString());
    return it == record.end() ? nullptr : &*it;
}

QString textOf(const ClipRecord &record, const char *key)
{
    const Json *value = find(record, QLatin1String(key));
    return value ? jsonform::text(*value) : QString();
}

} // namespace

const QStringList &slotKeys()
{
    static const QStringList keys = {
        QStringLiteral("ADDITIONAL_FILE_001"), QStringLiteral("ADDITIONAL_FILE_002"),
        QStringLiteral("ADDITIONAL_FILE_003"), QStringLiteral("ADDITIONAL_FILE_004"),
        QStringLiteral("ADDITIONAL_FILE_005")};
    return keys;
}

bool isFreeSlot(const ClipRecord &record, const QString &key)
{
    const Json *value = find(record, key);
    // Free means absent or an empty string; any other value, even false or 0, occupies the slot.
    return !value || (value->is_string() && value->get_ref<const std::string &>().empty());
}

bool addExtraFile(ClipRecord &record, const QString &path)
{
    // The first free slot in order wins: with 001 and 003 filled, a new path goes into 002.
    for (const QString &key : slotKeys()) {
        if (isFreeSlot(record, key)) {
            record[key.toStdString()] = path.toStdString();
            return true;
        }
    }
    return false;
}

bool clearLastExtraFile(ClipRecord &record)
{
    const QStringList &keys = slotKeys();
    // Walks from 005 back to 001 and empties the highest filled slot; its key stays present as
    // empty text.
    for (auto it = keys.crbegin(); it != keys.crend(); ++it) {
        if (!isFreeSlot(record, *it)) {
            record[it->toStdString()] = "";
            return true;
        }
    }
    return false;
}

QStringList extraFiles(const ClipRecord &record)
{
    QStringList paths;
    for (const QString &key : slotKeys())
        if (!isFreeSlot(record, key))
            paths << textOf(record, key.toLatin1().constData());
    return paths;
}

void clearAllExtraFiles(ClipRecord &record)
{
    // Every slot becomes empty text, creating any key that was missing.
    for (const QString &key : slotKeys())
        record[key.toStdString()] = "";
}

// Text is true only when it equals "true" ignoring case, so "yes" or "1" as text reads as false.
bool flag(const Json &value)
{
    // "FALSE" in a sidecar is a no, not a non-empty text.
    if (value.is_string())
        return jsonform::text(value).toLower() == QLatin1String("true");
    return jsonform::truthy(value);
}

bool flipFlag(ClipRecord &record, const char *key)
{
    const Json *value = find(record, QLatin1String(key));
    // A missing key counts as false, so the first flip stores true; from then on the value is a
    // real boolean.
    const bool flipped = !(value && flag(*value));
    record[key] = flipped;
    return flipped;
}

QString safeNamePart(const QString &text)
{
    QString out;
    // Keeps letters, digits, combining marks (so a decomposed accented letter survives), space,
    // underscore, dash and dot; '/' or ':' are dropped.
    for (const uint c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        const bool mark = category == QChar::Mark_NonSpacing ||
                          category == QChar::Mark_SpacingCombining ||
                          category == QChar::Mark_Enclosing;
        if (QChar::isLetterOrNumber(c) || mark || c == ' ' || c == '_' || c == '-' || c == '.')
            out.append(QString::fromUcs4(&c, 1));
    }
    // ".." is a way up, wherever it stands.
    while (out.contains(QLatin1String("..")))
        out.replace(QLatin1String(".."), QLatin1String("."));
    // A leading dot hides the file, a leading dash (or the space that becomes
    // one) reads as an option.
    int lead = 0;
    // Example: " -.ab" has no "..", then loses its three leading characters to give "ab".
    while (lead < out.size() && (out[lead] == QLatin1Char('.') || out[lead] == QLatin1Char('-') ||
                                 out[lead] == QLatin1Char(' ')))
        ++lead;
    return out.mid(lead);
}

QString baseName(const ClipRecord &record)
{
    QStringList parts;
    for (const char *key : {"PRODUCT", "TITLE", "LENGTH", "VERSION", "DATE"})
        parts << safeNamePart(textOf(record, key));
    // Example: Soap, Big Wash, 30, 1 and an empty DATE join to "Soap_Big Wash_30_1_", and the line
    // below makes it "Soap_Big-Wash_30_1_".
    QString name = parts.join(QLatin1Char('_'));
    const Json *hd = find(record, QStringLiteral("HD"));
    if (hd && flag(*hd))
        name += QStringLiteral("_HD");
    // Spaces become dashes only after joining, so spaces kept by safeNamePart never reach the
    // name.
    name.replace(QLatin1Char(' '), QLatin1Char('-'));
    return name;
}

int baseNameExcess(const QString &name)
{
    // Characters, not UTF-16 units: a letter outside the BMP counts once.
    const int length = name.toUcs4().size();
    // A name of kMaxBaseNameLength + 3 characters gives 3; shorter names give 0.
    return std::max(0, length - kMaxBaseNameLength);
}

std::optional<QString> baseNameWarning(const QString &name)
{
    const int excess = baseNameExcess(name);
    if (excess == 0)
        return std::nullopt;
    return texts::nameTooLong(excess);
}

bool parseSpotName(ClipRecord &record, const QString &path)
{
    const QString name =
        pathparts::stem(pathparts::fileName(path, pathparts::Separators::Platform));
    const QStringList parts = name.split(QLatin1Char('_'));
    // A sixth part, such as the "HD" that baseName appends, is accepted but not read; on a wrong
    // count the record is left untouched.
    if (parts.size() != 5 && parts.size() != 6)
        return false;
    // Parts are stored as written: dashes are not turned back into spaces.
    record["PRODUCT"] = parts[0].toStdString();
    record["TITLE"] = parts[1].toStdString();
    record["LENGTH"] = parts[2].toStdString();
    record["VERSION"] = parts[3].toStdString();
    record["DATE"] = parts[4].toStdString();
    return true;
}

} // namespace spot

namespace spot {

QStringList exampleDetails(const ClipRecord &record, const QStringList &given)
{
    // A record field still equal to its template value is counted as untouched example text.
    const ClipRecord examples = Prefs::clipTemplate();
    QStringList found;
    for (const QString &name : exampleKeys()) {
        // Names the caller lists as given are never reported, even when they match the template.
        if (given.contains(name))
            continue;
        const std::string key = name.toStdString();
        const auto it = record.find(key);
        // examples.at needs every exampleKeys name to be in the template.
        if (it != record.end() && *it == examples.at(key))
            found << QStringLiteral("%1 \"%2\"")
                         .arg(name, QString::fromStdString(it->get<std::string>()));
    }
    return found;
}

QStringList exampleKeys()
{
    return {QStringLiteral("PRODUCT"),
            QStringLiteral("TITLE"),
            QStringLiteral("ADVERTISER"),
            QStringLiteral("AGENCY"),
            QStringLiteral("PRODUCTION_COMPANY"),
            QStringLiteral("PROJECT"),
            QStringLiteral("EMAIL_CONFIRMATION"),
            QStringLiteral("COMMENTS")};
}

} // namespace spot

namespace spot {

QList<QPair<QString, QString>> reportDetails(const ClipRecord &record)
{
    const ClipRecord examples = Prefs::clipTemplate();
    static const QList<QPair<const char *, const char *>> shown = {
        {"PRODUCT", "Product"},       {"TITLE", "Title"},   {"VERSION", "Version"},
        {"ADVERTISER", "Advertiser"}, {"AGENCY", "Agency"}, {"DATE", "Date"}};
    QList<QPair<QString, QString>> details;
    for (const auto &field : shown) {
        const auto it = record.find(field.first);
        // Only text fields are listed, in table order, labelled from the table.
        if (it == record.end() || !it->is_string())
            continue;
        const QString value = QString::fromStdString(it->get<std::string>()).trimmed();
        // The version alone may well be the spot's own "1".
        const bool example = *it == examples.at(field.first) &&
                             QLatin1String(field.first) != QLatin1String("VERSION");
        // Blank values and values still equal to the template are left out, for example a TITLE
        // never changed from the template's.
        if (!value.isEmpty() && !example)
            details.append({QString::fromLatin1(field.second), value});
    }
    return details;
}

} // namespace spot
