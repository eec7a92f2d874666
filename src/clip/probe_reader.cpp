#include "clip/probe_reader.h"

#include "prefs/json_form.h"
#include "util/number_text.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <stdexcept>

using nlohmann::json;

namespace probe {

QStringList arguments(const QString &videoPath)
{
    return {QStringLiteral("-v"),   QStringLiteral("error"),        QStringLiteral("-print_format"),
            QStringLiteral("json"), QStringLiteral("-show_format"), QStringLiteral("-show_streams"),
            pathArgument(videoPath)};
}

namespace {

struct Unreadable : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

const json &need(const json &object, const char *key)
{
    if (!object.is_object())
        throw Unreadable("not an object");
    const auto it = object.find(key);
    if (it == object.end())
        throw Unreadable(std::string("missing ") + key);
    return *it;
}

const json *optionalField(const json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// FFprobe writes counts as JSON numbers and rates and sizes as strings; both
// forms are taken wherever a value is read, as text or as a number.
std::optional<QString> asText(const json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_number_integer())
        return QString::fromStdString(numtext::format(value.get<std::int64_t>()));
    if (value.is_number_unsigned())
        return QString::number(value.get<std::uint64_t>());
    if (value.is_number_float())
        return QString::fromStdString(numtext::format(value.get<double>()));
    return std::nullopt;
}

QString needText(const json &object, const char *key)
{
    const auto text = asText(need(object, key));
    if (!text)
        throw Unreadable(std::string("not text: ") + key);
    return *text;
}

double needNumber(const json &object, const char *key)
{
    const json &value = need(object, key);
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        if (const auto v = numtext::parse(value.get<std::string>()))
            return *v;
    }
    throw Unreadable(std::string("not a number: ") + key);
}

long long needInteger(const json &object, const char *key)
{
    const json &value = need(object, key);
    if (value.is_number_integer())
        return value.get<long long>();
    double v = 0;
    if (value.is_number_float()) {
        v = value.get<double>();
    } else if (value.is_string()) {
        const auto parsed = numtext::parse(value.get<std::string>());
        if (!parsed)
            throw Unreadable(std::string("not an integer: ") + key);
        v = *parsed;
    } else {
        throw Unreadable(std::string("not an integer: ") + key);
    }
    if (!std::isfinite(v) || v != std::trunc(v) || std::fabs(v) > 1e15)
        throw Unreadable(std::string("not an integer: ") + key);
    return static_cast<long long>(v);
}

// A whole number within [lowest, highest], so it fits the int it is kept in.
int needInt(const json &object, const char *key, long long lowest, long long highest)
{
    const long long v = needInteger(object, key);
    if (v < lowest || v > highest)
        throw Unreadable(std::string("out of range: ") + key);
    return int(v);
}

// The longest clip the program takes, in seconds: a header that declares
// more (or a negative or impossible length) is a broken or hostile file.
constexpr double kLongestClipSeconds = 2 * 24 * 3600;
constexpr int kMostChannels = 1024;
constexpr int kHighestIndex = 1 << 20;

std::optional<QString> optionalText(const json &object, const char *key)
{
    if (const json *value = optionalField(object, key))
        return asText(*value);
    return std::nullopt;
}

std::optional<QString> timecodeTag(const json &object)
{
    if (const json *tags = optionalField(object, "tags"))
        return optionalText(*tags, "timecode");
    return std::nullopt;
}

QString streamLabel(long long index)
{
    return QStringLiteral("0:") + QString::number(index);
}

// Everything the probe gives, read into a copy so that unreadable output
// leaves the caller's facts as they were reset.
void readInto(const json &doc, ClipFacts &f)
{
    const json &format = need(doc, "format");
    f.tc = timecodeTag(format);
    f.dur = needNumber(format, "duration");
    if (!(f.dur >= 0 && f.dur <= kLongestClipSeconds))
        throw Unreadable("duration out of range");

    const json &streams = need(doc, "streams");
    if (!streams.is_array())
        throw Unreadable("streams is not a list");
    if (!f.tc) {
        for (const json &stream : streams) {
            if ((f.tc = timecodeTag(stream)))
                break;
        }
    }

    for (const json &stream : streams) {
        const QString type = needText(stream, "codec_type");
        if (type == QLatin1String("audio")) {
            const int index = needInt(stream, "index", 0, kHighestIndex);
            // A stream without channels would pass for video in the track list.
            const int channels = needInt(stream, "channels", 1, kMostChannels);
            if (f.numchan > kMostChannels * 64)
                throw Unreadable("too many audio channels");
            f.tracklist.append({streamLabel(index), channels});
            f.numchan += channels;
            f.samrate = needText(stream, "sample_rate");
            f.sndCodec = needText(stream, "codec_name");
        } else if (type == QLatin1String("video")) {
            f.interlace = QStringLiteral("progressive");
            const int index = needInt(stream, "index", 0, kHighestIndex);
            f.tracklist.append({streamLabel(index), 0});
            if (!f.tc)
                f.tc = QStringLiteral("00:00:00:00");
            if (auto v = optionalText(stream, "pix_fmt"))
                f.colorsampling = v;
            if (auto v = optionalText(stream, "field_order"))
                f.interlace = v;
            if (auto v = optionalText(stream, "bit_rate"))
                f.vidbitrate = v;
            f.res = needText(stream, "width") + QLatin1Char('x') + needText(stream, "height");
            if (auto v = optionalText(stream, "codec_name"))
                f.codec = v;
        }
    }
}

} // namespace

bool read(const QByteArray &output, ClipFacts &facts)
{
    QString text = QString::fromUtf8(output);
    const int brace = text.indexOf(QLatin1Char('{'));
    if (brace > 0)
        text.remove(0, brace);

    facts.err = 1;
    facts.tc.reset();
    facts.dur = -1;
    facts.tracklist.clear();
    facts.numchan = 0;

    ClipFacts read = facts;
    // A hostile or broken tool's output nested a hundred thousand deep
    // would overflow the stack when the parsed value is freed; a real
    // probe nests a few levels.
    if (jsonform::nestingDepth(text.toUtf8(), jsonform::kMostNesting) > jsonform::kMostNesting)
        return false;
    try {
        const json doc = json::parse(text.toStdString());
        if (!doc.is_object())
            return false;
        readInto(doc, read);
    } catch (const std::exception &) {
        return false;
    }
    read.err = 0;
    read.startSecs = 0;
    facts = read;
    return true;
}

std::optional<QList<StreamInfo>> readStreams(const QByteArray &output)
{
    QString text = QString::fromUtf8(output);
    const int brace = text.indexOf(QLatin1Char('{'));
    if (brace > 0)
        text.remove(0, brace);
    QList<StreamInfo> list;
    if (jsonform::nestingDepth(text.toUtf8(), jsonform::kMostNesting) > jsonform::kMostNesting)
        return std::nullopt;
    try {
        const json doc = json::parse(text.toStdString());
        const json &streams = need(doc, "streams");
        if (!streams.is_array())
            return std::nullopt;
        for (const json &stream : streams) {
            StreamInfo info;
            info.index = needInt(stream, "index", 0, kHighestIndex);
            info.type = needText(stream, "codec_type");
            info.codec = optionalText(stream, "codec_name").value_or(QString());
            if (info.type == QLatin1String("audio")) {
                info.channels = needInt(stream, "channels", 0, kMostChannels);
                info.sampleRate = needInt(stream, "sample_rate", 0, 100000000);
            }
            info.timecode = timecodeTag(stream).value_or(QString());
            list.append(info);
        }
    } catch (const std::exception &) {
        return std::nullopt;
    }
    return list;
}

} // namespace probe
