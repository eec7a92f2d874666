/*
 * Turns a spot record into sidecar XML bytes and writes them to disk. sidecarBytes walks the
 * record in its own order and asks writtenValue for each entry's text. It drops entries that have
 * no text or whose key is not an XML name, then escapes each text and wraps it in a tab-indented
 * element under the fixed root. writeSidecar hands those bytes to an atomic write. The name and
 * character tests use XML's own code point ranges.
 */
#include "spot/sidecar_writer.h"

#include "spot/spot_record.h"
#include "util/number_text.h"
#include "util/path_parts.h"
#include "util/text_file.h"

#include <QDir>

#include <algorithm>

namespace spot {

namespace {

// Code points that may begin an XML name. Letters past ASCII come in as whole ranges, so 'É'
// (0xC9) passes, while a digit or '-' fails here but passes isNameChar.
bool isNameStart(uint c)
{
    return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(uint c)
{
    return isNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool isXmlName(const QString &name)
{
    // toUcs4 joins surrogate pairs, so a character past U+FFFF is checked as one code point.
    const QVector<uint> chars = name.toUcs4();
    // An empty key is never a name, so it lands in leftOut.
    if (chars.isEmpty() || !isNameStart(chars.front()))
        return false;
    return std::all_of(chars.begin() + 1, chars.end(), isNameChar);
}

bool isXmlChar(uint c)
{
    // Tab, line feed, carriage return and everything else except the other control characters, the
    // surrogates, 0xFFFE and 0xFFFF.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Element text: &, < and > as entities, quotes as they are. A carriage return
// as a reference, since a reader turns a raw one into a line feed and the
// file keeps LF line ends. Characters XML cannot hold at all are left out.
QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const uint c : text.toUcs4()) {
        switch (c) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '\r':
            out += QLatin1String("&#13;");
            break;
        default:
            // Not through fromUcs4(), which takes a U+FEFF for a byte-order
            // mark and drops it.
            if (!isXmlChar(c))
                break;
            // A code point past U+FFFF goes back in as its two UTF-16 surrogates.
            if (QChar::requiresSurrogates(c)) {
                out += QChar(QChar::highSurrogate(c));
                out += QChar(QChar::lowSurrogate(c));
            } else {
                out += QChar(c);
            }
        }
    }
    return out;
}

// Unsigned integers are read as uint64, so values above the signed range keep their digits; other
// integers go through int64.
QString numberText(const Json &value)
{
    if (value.is_number_float())
        return QString::fromStdString(numtext::format(value.get<double>()));
    if (value.is_number_unsigned())
        return QString::number(value.get<std::uint64_t>());
    return QString::fromStdString(numtext::format(value.get<std::int64_t>()));
}

} // namespace

std::optional<QString> writtenValue(const std::string &key, const Json &value)
{
    // Tested first, so a key such as VIDEO is never written, whatever its value.
    if (key.find("VIDEO") != std::string::npos)
        return std::nullopt;
    if (key.find("ADDITIONAL_FILE") != std::string::npos && value.is_string())
        // Only the name travels with the delivery; on Windows "\\" separates too.
        return pathparts::fileName(jsonform::text(value), pathparts::Separators::Platform);
    switch (value.type()) {
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: {
        const double number = value.get<double>();
        // Only 0 and 1 become flags: 1.0 is written TRUE, while 2 or 0.5 go to numberText as
        // numbers.
        if (number == 0.0)
            return QStringLiteral("FALSE");
        if (number == 1.0)
            return QStringLiteral("TRUE");
        return numberText(value);
    }
    case Json::value_t::string:
        return jsonform::text(value);
    // A null entry becomes an empty element rather than being dropped.
    case Json::value_t::null:
        return QString();
    // Arrays and objects have no single text, so the caller skips them.
    default:
        return std::nullopt;
    }
}

QByteArray sidecarBytes(const ClipRecord &record, QStringList *leftOut)
{
    const QString root = QLatin1String(kSidecarRoot);
    // The declared encoding matches the toUtf8 bytes produced below.
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<%1>\n").arg(root);
    if (record.is_object()) {
        for (auto it = record.begin(); it != record.end(); ++it) {
            const auto text = writtenValue(it.key(), *it);
            if (!text)
                continue;
            const QString name = QString::fromStdString(it.key());
            // Names failing the test are reported when the caller passed a list, and are never
            // written.
            if (!isXmlName(name)) {
                if (leftOut)
                    leftOut->append(name);
                continue;
            }
            xml += QStringLiteral("\t<") + name + QLatin1Char('>') + escaped(*text) +
                   QStringLiteral("</") + name + QStringLiteral(">\n");
        }
    }
    // Nothing follows the closing root tag, not even a line feed.
    xml += QStringLiteral("</%1>").arg(root);
    // The three leading bytes are the UTF-8 byte-order mark.
    return QByteArray("\xEF\xBB\xBF") + xml.toUtf8();
}

QString sidecarPath(const QString &folder, const QString &basename)
{
    const QString name = basename + QStringLiteral(".xml");
    // An empty folder gives the bare name; for example, folder "out" and base "A_B" give
    // "out/A_B.xml".
    return folder.isEmpty() ? name : QDir(folder).filePath(name);
}

bool writeSidecar(const QString &path, const ClipRecord &record, QString *error)
{
    return textfile::writeAtomic(path, sidecarBytes(record), error);
}

} // namespace spot
