#include "media_check.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <limits>

namespace mediacheck {

QByteArray runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s %s failed:\n%s", qPrintable(program), qPrintable(args.join(' ')),
                 p.readAll().constData());
        return {};
    }
    return p.readAll();
}

QJsonObject ffprobe(const QString &path)
{
    const QByteArray out =
        runTool("ffprobe", {"-v", "error", "-show_streams", "-show_format", "-of", "json", path});
    return QJsonDocument::fromJson(out).object();
}

QString meterOutput(const QString &path, const QString &graph)
{
    return QString::fromUtf8(runTool("ffmpeg", {"-hide_banner", "-nostats", "-i", path,
                                                "-filter_complex", graph, "-f", "null", "-"}));
}

QString lastCapture(const QString &text, const QString &pattern)
{
    QString last;
    QRegularExpressionMatchIterator it = QRegularExpression(pattern).globalMatch(text);
    while (it.hasNext())
        last = it.next().captured(1);
    return last;
}

double loudnessOf(const QString &path, const QString &mix)
{
    const QString out = meterOutput(path, mix + "loudnorm=print_format=json");
    bool ok = false;
    const double value = lastCapture(out, "\"input_i\"\\s*:\\s*\"([^\"]*)\"").toDouble(&ok);
    return ok ? value : std::numeric_limits<double>::quiet_NaN();
}

double ebumeterLoudness(const QString &path)
{
    const QString out = QString::fromUtf8(runTool("ebur128", {"--lufs", path}));
    bool ok = false;
    const double value = lastCapture(out, "Integrated loudness:\\s*(-?[0-9.]+) LUFS").toDouble(&ok);
    return ok ? value : std::numeric_limits<double>::quiet_NaN();
}

namespace {

// A peak figure as the meters print it; "-inf" for digital silence.
double peakValue(const QString &text)
{
    if (text.contains("inf"))
        return -std::numeric_limits<double>::infinity();
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

double peakOf(const QString &path, const QString &mix)
{
    const QString out =
        meterOutput(path, mix + "astats=measure_perchannel=none:measure_overall=Peak_level");
    return peakValue(lastCapture(out, "Peak level dB:\\s*(\\S+)"));
}

double ebumeterPairLoudness(const QString &path, const QString &left, const QString &right)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath("pair.wav");
    // Each stream mono, merged in input order: overlapping layouts keep it.
    runTool("ffmpeg", {"-hide_banner", "-v", "error", "-i", path, "-filter_complex",
                       QString("[%1]pan=mono|c0=c0[a];[%2]pan=mono|c0=c0[b];[a][b]amerge=inputs=2")
                           .arg(left, right),
                       "-c:a", "pcm_s24le", "-ar", "48000", wav});
    if (!QFile::exists(wav))
        return std::numeric_limits<double>::quiet_NaN();
    return ebumeterLoudness(wav);
}

double truePeakOf(const QString &path, const QString &mix)
{
    const QString out = meterOutput(path, mix + "ebur128=peak=true");
    return peakValue(lastCapture(out, "Peak:\\s*(\\S+)\\s*dBFS"));
}

QJsonObject mediaInfoTrack(const QString &path, const QString &type)
{
    const QJsonObject info = QJsonDocument::fromJson(runTool("mediainfo", {"--Output=JSON", path}))
                                 .object()
                                 .value("media")
                                 .toObject();
    for (const QJsonValue &track : info.value("track").toArray())
        if (track.toObject().value("@type").toString() == type)
            return track.toObject();
    return {};
}

QString decodedMd5(const QString &path, const QString &stream)
{
    const QByteArray out = runTool(
        "ffmpeg", {"-hide_banner", "-v", "error", "-i", path, "-map", stream, "-f", "md5", "-"});
    return QString::fromLatin1(out).trimmed();
}

QStringList gopTimecodes(const QString &path)
{
    const QByteArray out = runTool(
        "ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_frames", "-show_entries",
                    "frame_side_data=side_data_type,timecode", "-of", "json", path});
    QStringList codes;
    for (const QJsonValue &frame :
         QJsonDocument::fromJson(out).object().value("frames").toArray()) {
        for (const QJsonValue &side : frame.toObject().value("side_data_list").toArray()) {
            const QJsonObject data = side.toObject();
            if (data.value("side_data_type").toString() == "GOP timecode")
                codes << data.value("timecode").toString();
        }
    }
    return codes;
}

} // namespace mediacheck
