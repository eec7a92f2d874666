/*
 * Reads the base addresses of the download services from JSON, joins bases with service paths, and
 * formats download progress and the content-length header. readSources starts from defaultSources
 * and replaces a platform's base only when its value is a string that passes usableBase. Each
 * rejected key adds a note to the problem text; missing keys add nothing.
 */
#include "util/download_sources.h"

#include "util/number_text.h"

#include <nlohmann/json.hpp>

#include <QUrl>

namespace downloads {

const char *const kMacFFprobePath = "/ffmpeg/getrelease/ffprobe/zip";
const char *const kMacFFmpegPath = "/ffmpeg/getrelease/ffmpeg/zip";
const char *const kWinEssentialsPath = "/ffmpeg/builds/ffmpeg-release-essentials.zip";
const char *const kWinFullPath = "/ffmpeg/builds/ffmpeg-release-full.7z";

Sources defaultSources()
{
    return {QStringLiteral("https://evermeet.cx"), QStringLiteral("https://www.gyan.dev")};
}

namespace {

// A base address must be an absolute HTTPS address without a query: the
// downloads are never made over plain HTTP.
bool usableBase(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
           !url.hasQuery() && !url.hasFragment();
}

void take(const nlohmann::json &doc, const char *key, QString *value, QStringList *problems)
{
    if (!doc.contains(key))
        return;
    const nlohmann::json &v = doc[key];
    if (v.is_string() && usableBase(QString::fromStdString(v.get<std::string>()))) {
        *value = QString::fromStdString(v.get<std::string>());
        return;
    }
    problems->append(QStringLiteral("%1 is not an https address").arg(QLatin1String(key)));
}

} // namespace

Sources readSources(const QByteArray &json, QString *problem)
{
    Sources sources = defaultSources();
    QStringList problems;
    // Parsing without exceptions yields a discarded value on malformed input, which fails
    // is_object and keeps both defaults.
    const nlohmann::json doc =
        nlohmann::json::parse(json.constData(), json.constData() + json.size(), nullptr, false);
    if (!doc.is_object()) {
        problems.append(QStringLiteral("not a JSON object"));
    } else {
        take(doc, "macos", &sources.macos, &problems);
        take(doc, "windows", &sources.windows, &problems);
    }
    if (problem)
        *problem = problems.join(QStringLiteral("; "));
    return sources;
}

QString url(const QString &base, const char *path)
{
    QString joined = base;
    while (joined.endsWith(QLatin1Char('/')))
        joined.chop(1);
    return joined + QLatin1String(path);
}

QString progressPrefix(const QString &filePath)
{
    if (filePath.endsWith(QLatin1String("ffmpeg.zip")))
        return QStringLiteral("downloading FFmpeg: ");
    if (filePath.endsWith(QLatin1String("ffprobe.zip")))
        return QStringLiteral("downloading FFprobe: ");
    return QStringLiteral("downloading FFmpeg / FFprobe: ");
}

QString progressText(const QString &prefix, std::int64_t chunksBefore, std::int64_t size,
                     std::int64_t bytesBefore)
{
    if (size <= 0) {
        // No size to divide by: show what has arrived.
        return prefix + QString::number(bytesBefore) + QStringLiteral(" bytes");
    }
    // The percentage counts whole chunks, not bytes: a size of 20000 is about 2.44 chunks, so 2
    // chunks before give 200/2.44 = 81.9, shown as 81%.
    const double steps = double(size) / kChunkSize;
    const auto percent = numtext::truncToInt(double(chunksBefore) * 100 / steps);
    return prefix + QString::number(percent ? *percent : 0) + QLatin1Char('%');
}

// An absent header is not an error: it reports size 0, which progressText treats as an unknown
// length.
bool readContentLength(const QByteArray &header, bool present, std::int64_t *size)
{
    if (!present) {
        *size = 0;
        return true;
    }
    const QByteArray digits = header.trimmed();
    if (digits.isEmpty())
        return false;
    // Only ASCII digits pass, so a sign, a decimal point or inner space makes the header invalid
    // rather than partly read.
    for (char c : digits)
        if (c < '0' || c > '9')
            return false;
    bool ok = false;
    // toLongLong can still fail on a digit string too long for a 64-bit value.
    const qlonglong value = digits.toLongLong(&ok);
    if (!ok)
        return false;
    *size = value;
    return true;
}

} // namespace downloads
