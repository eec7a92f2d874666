#include "spot/sidecar_reader.h"

#include "spot/spot_record.h"
#include "util/path_parts.h"
#include "util/text_file.h"

#include <QFileInfo>
#include <QSet>
#include <QXmlStreamReader>

#include <unordered_map>
#include <vector>

namespace spot {

namespace {

// Elements deeper than this are still checked for well-formedness, but their
// content is not kept: the record takes only the root's text children, and a
// bounded depth keeps copying the value cheap.
constexpr int kMaxDepth = 64;

// The offset of the first byte that is not part of valid UTF-8 (overlong
// forms, surrogates and values past U+10FFFF included), or -1.
int firstInvalidUtf8(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const int n = bytes.size();
    int i = 0;
    while (i < n) {
        const unsigned lead = p[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length;
        unsigned cp;
        unsigned smallest;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, cp = lead & 0x1F, smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, cp = lead & 0x0F, smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, cp = lead & 0x07, smallest = 0x10000;
        } else {
            return i;
        }
        if (n - i < length)
            return i;
        for (int k = 1; k < length; ++k) {
            const unsigned next = p[i + k];
            if ((next & 0xC0) != 0x80)
                return i;
            cp = (cp << 6) | (next & 0x3F);
        }
        if (cp < smallest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return i;
        i += length;
    }
    return -1;
}

// An object's entries as the plain vector under the ordered map. Callers
// track the keys themselves: the map's own lookup is linear, which a file of
// thousands of elements would feel.
using Entries = Json::object_t::Container;

Entries &entriesOf(Json &object)
{
    return object.get_ref<Json::object_t &>();
}

void appendUnchecked(Json &object, const std::string &key, Json value)
{
    entriesOf(object).emplace_back(key, std::move(value));
}

// One open element while the document is read.
struct Frame
{
    std::string name;
    Json map = Json::object();
    std::unordered_map<std::string, size_t> index;
    QString text;
    bool structured = false; // has attributes or child elements

    void add(const std::string &key, Json value)
    {
        structured = true;
        const auto found = index.find(key);
        if (found == index.end()) {
            index.emplace(key, map.size());
            appendUnchecked(map, key, std::move(value));
            return;
        }
        // Values are texts or maps, so an array here is always a repeat list.
        Json &existing = entriesOf(map)[found->second].second;
        if (!existing.is_array())
            existing = Json::array({std::move(existing)});
        existing.push_back(std::move(value));
    }

    Json value()
    {
        const QString trimmed = text.trimmed();
        if (!structured)
            return trimmed.toStdString();
        if (!trimmed.isEmpty())
            add("#text", trimmed.toStdString());
        return std::move(map);
    }
};

// The document type definition, as far as reading needs it.
struct Doctype
{
    bool present = false;
    int start = 0; // its text in the decoded document: [start, end)
    int end = 0;
    QString name;
    QSet<QString> declared; // general entities it declares
    bool external = false;  // it names an external subset (never read)

    // A reference that an entity of the definition might resolve: dropped.
    bool drops(const QString &entity) const { return declared.contains(entity) || external; }
};

// Looks through the prolog for a document type definition. Stops at the
// first element; errors are left for the full read to report.
Doctype findDoctype(const QString &text)
{
    Doctype dtd;
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement)
            break;
        if (token != QXmlStreamReader::DTD)
            continue;
        const QString raw = reader.text().toString();
        dtd.end = static_cast<int>(reader.characterOffset());
        dtd.start = dtd.end - raw.size();
        if (dtd.start < 0 || text.midRef(dtd.start, raw.size()) != raw)
            break; // not where it should be: leave it, the entity limit still holds
        dtd.present = true;
        dtd.name = reader.dtdName().toString();
        dtd.external = !reader.dtdSystemId().isEmpty() || !reader.dtdPublicId().isEmpty();
        for (const auto &entity : reader.entityDeclarations())
            dtd.declared.insert(entity.name().toString());
        break;
    }
    return dtd;
}

// The document with its definition replaced by one that declares nothing
// but an (empty, never fetched) external subset. References to entities are
// then reported to us instead of being expanded. Line breaks are kept so
// error positions still point into the user's file.
QString withoutDefinitions(const QString &text, const Doctype &dtd)
{
    const int breaks = text.midRef(dtd.start, dtd.end - dtd.start).count(QLatin1Char('\n'));
    const QString stub = (breaks > 0 ? QString(breaks, QLatin1Char('\n')) : QStringLiteral(" ")) +
                         QStringLiteral("<!DOCTYPE %1 SYSTEM \"\">").arg(dtd.name);
    return text.left(dtd.start) + stub + text.mid(dtd.end);
}

// The sidecar's own elements carry no attributes; a foreign file may carry a
// namespace or two. The XML reader compares each attribute with every one
// before it, so a tag with thousands would take minutes: refused unread.
constexpr int kMaxAttributes = 10;

// The first start tag with more than kMaxAttributes attributes: its offset
// and name, found in one pass over the bytes (markup characters are ASCII, so
// UTF-8 needs no decoding). Comments, CDATA sections, processing
// instructions and declarations are stepped over; quoted values are skipped.
struct CrowdedTag
{
    int offset = -1;
    QByteArray name;
};

CrowdedTag firstCrowdedTag(const QByteArray &bytes)
{
    const char *p = bytes.constData();
    const int n = bytes.size();
    auto skipPast = [&](int from, const char *end) {
        const int at = bytes.indexOf(end, from);
        return at < 0 ? n : at + int(qstrlen(end));
    };
    // Past the '>' that closes markup opened at `from`, quoted text skipped.
    auto closeTag = [&](int from, int *equals) {
        char quote = 0;
        for (int i = from; i < n; ++i) {
            const char c = p[i];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '=' && equals) {
                ++*equals;
            } else if (c == '>') {
                return i + 1;
            }
        }
        return n;
    };
    int i = 0;
    while (i < n) {
        const int lt = bytes.indexOf('<', i);
        if (lt < 0 || lt + 1 >= n)
            break;
        const QByteArray head = bytes.mid(lt, 9);
        if (head.startsWith("<!--")) {
            i = skipPast(lt + 4, "-->");
        } else if (head.startsWith("<![CDATA[")) {
            i = skipPast(lt + 9, "]]>");
        } else if (head.startsWith("<?")) {
            i = skipPast(lt + 2, "?>");
        } else if (head.startsWith("<!") || head.startsWith("</")) {
            i = closeTag(lt + 2, nullptr);
        } else {
            int equals = 0;
            i = closeTag(lt + 1, &equals);
            if (equals > kMaxAttributes) {
                int end = lt + 1;
                while (end < n && !QChar::isSpace(uchar(p[end])) && p[end] != '/' && p[end] != '>')
                    ++end;
                return {lt, bytes.mid(lt + 1, qMin(end - lt - 1, 100))};
            }
        }
    }
    return {};
}

QString wellFormedError(const QXmlStreamReader &reader)
{
    return QStringLiteral("it is not well-formed XML: %1 (line %2, column %3)")
        .arg(reader.errorString())
        .arg(reader.lineNumber())
        .arg(reader.columnNumber());
}

} // namespace

QString SidecarRead::rootName() const
{
    if (!document.is_object() || document.empty())
        return QString();
    return QString::fromStdString(document.begin().key());
}

const Json &SidecarRead::root() const
{
    static const Json none;
    if (!document.is_object() || document.empty())
        return none;
    return document.begin().value();
}

SidecarRead parseSidecar(const QByteArray &bytes)
{
    SidecarRead result;
    QByteArray body = bytes;
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    if (body.trimmed().isEmpty()) {
        result.error = QStringLiteral("the file is empty");
        return result;
    }
    if (body.size() > textfile::kReadLimit) {
        result.error = QStringLiteral("it is larger than %1 KB, more than a sidecar ever holds")
                           .arg(textfile::kReadLimit / 1024);
        return result;
    }
    const int invalid = firstInvalidUtf8(body);
    if (invalid >= 0) {
        const int offset = invalid + (body.size() == bytes.size() ? 0 : 3);
        result.error = QStringLiteral("it is not UTF-8 text (byte 0x%1 at offset %2)")
                           .arg(static_cast<unsigned char>(body[invalid]), 2, 16, QLatin1Char('0'))
                           .arg(offset);
        return result;
    }

    const CrowdedTag crowded = firstCrowdedTag(body);
    if (crowded.offset >= 0) {
        result.error = QStringLiteral("the element <%1> on line %2 has more than %3 attributes; "
                                      "a sidecar's elements have none")
                           .arg(QString::fromUtf8(crowded.name))
                           .arg(body.left(crowded.offset).count('\n') + 1)
                           .arg(kMaxAttributes);
        return result;
    }

    // Handed over as text, the reader does not use the declared encoding.
    QString text = QString::fromUtf8(body);
    const Doctype dtd = findDoctype(text);
    if (dtd.present)
        text = withoutDefinitions(text, dtd);

    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false);
    std::vector<Frame> open;
    int ignoredDepth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (ignoredDepth > 0 || open.size() >= static_cast<size_t>(kMaxDepth)) {
                if (ignoredDepth++ == 0)
                    open.back().structured = true;
                break;
            }
            open.emplace_back();
            Frame &frame = open.back();
            frame.name = reader.qualifiedName().toString().toStdString();
            for (const auto &attribute : reader.attributes())
                frame.add("@" + attribute.qualifiedName().toString().toStdString(),
                          attribute.value().toString().toStdString());
            break;
        }
        case QXmlStreamReader::Characters:
            if (ignoredDepth == 0 && !open.empty())
                open.back().text += reader.text();
            break;
        case QXmlStreamReader::EntityReference:
            // Only a definition we replaced makes the reader report these.
            if (!dtd.drops(reader.name().toString()))
                reader.raiseError(
                    QStringLiteral("Entity '%1' not declared.").arg(reader.name().toString()));
            break;
        case QXmlStreamReader::EndElement: {
            if (ignoredDepth > 0) {
                --ignoredDepth;
                break;
            }
            Frame frame = std::move(open.back());
            open.pop_back();
            Json value = frame.value();
            if (open.empty())
                appendUnchecked(result.document, frame.name, std::move(value));
            else
                open.back().add(frame.name, std::move(value));
            break;
        }
        default:
            break;
        }
    }
    if (reader.hasError()) {
        result.error = wellFormedError(reader);
        result.document = Json::object();
    }
    return result;
}

SidecarRead readSidecar(const QString &path)
{
    QString error;
    const auto bytes = textfile::readAll(path, &error);
    if (!bytes) {
        SidecarRead result;
        result.error = QFileInfo(path).isDir() ? QStringLiteral("it is a folder") : error;
        if (result.error.isEmpty())
            result.error = QStringLiteral("it cannot be read");
        return result;
    }
    return parseSidecar(*bytes);
}

SidecarApplied applySidecar(ClipRecord &record, const SidecarRead &read, const QString &xmlPath)
{
    SidecarApplied applied;
    if (!read.ok())
        return applied; // a file that could not be read changes nothing
    if (!record.is_object())
        record = Json::object();

    // The record's own lookup is linear; a foreign file may add thousands of keys.
    Entries &entries = entriesOf(record);
    std::unordered_map<std::string, size_t> index;
    for (size_t i = 0; i < entries.size(); ++i)
        index.emplace(entries[i].first, i);

    const Json &root = read.root();
    if (root.is_object()) {
        for (auto it = root.begin(); it != root.end(); ++it) {
            const std::string &key = it.key();
            // Times and length always come from the probe, never from a sidecar.
            if (key.find("TC_") != std::string::npos || key.find("LENGTH") != std::string::npos)
                continue;
            if (!it->is_string() || key.empty() || key.front() == '@' || key.front() == '#') {
                applied.skipped.append(QString::fromStdString(key));
                continue;
            }
            const auto found = index.find(key);
            if (found != index.end()) {
                entries[found->second].second = *it;
            } else {
                index.emplace(key, entries.size());
                appendUnchecked(record, key, *it);
            }
            ++applied.counted;
        }
    }

    // Flags held as text become booleans; HD too, so that FALSE means no.
    for (const char *key : {"HD", "MULTI_CHANNEL_AUDIO", "LOW_LOUDNESS_LEVEL"}) {
        const auto found = index.find(key);
        if (found != index.end() && entries[found->second].second.is_string())
            entries[found->second].second = flag(entries[found->second].second);
    }

    const QString base =
        pathparts::withoutExtension(xmlPath, pathparts::Separators::SlashAndBackslash);
    const QString video = base + QStringLiteral(".mxf");
    const auto videoEntry = index.find("VIDEO");
    const QString current =
        videoEntry == index.end() ? QString() : jsonform::text(entries[videoEntry->second].second);
    if (QFileInfo(video).isFile() && !current.contains(base))
        applied.videoToLoad = video;
    return applied;
}

} // namespace spot
