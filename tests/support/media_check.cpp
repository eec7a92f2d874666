#include "media_check.h"

#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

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

double peakOf(const QString &path, const QString &mix)
{
    const QString out =
        meterOutput(path, mix + "astats=measure_perchannel=none:measure_overall=Peak_level");
    const QString peak = lastCapture(out, "Peak level dB:\\s*(\\S+)");
    if (peak.contains("inf"))
        return -std::numeric_limits<double>::infinity();
    bool ok = false;
    const double value = peak.toDouble(&ok);
    return ok ? value : std::numeric_limits<double>::quiet_NaN();
}

} // namespace mediacheck
