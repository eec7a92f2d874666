#include "clip/probe_reader.h"
#include "render/encode_command.h"
#include "render/render_texts.h"
#include "media_check.h"
#include "test_clips.h"
#include "track_text.h"
#include "tools/process_job.h"
#include "util/number_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// clang-format off
const QStringList kMpeg2 = {"-r", "25", "-flags", "+ilme+ildct", "-top", "1",
                            "-c:v", "mpeg2video", "-b:v", "50000k", "-maxrate", "50000k",
                            "-bufsize", "3835k", "-minrate", "50000k", "-pix_fmt", "yuv422p",
                            "-profile:v", "0", "-level:v", "2"};

// The render's arguments around the parts that vary between cases.
QStringList renderList(const QString &source, const QString &videoLabel, const QString &graph,
                       const QStringList &video, const QString &seconds, const QString &output)
{
    QStringList args{"-hide_banner", "-threads", "0",
                     "-i", source,
                     "-f", "lavfi", "-i", "anullsrc=channel_layout=mono:sample_rate=48000",
                     "-map", videoLabel,
                     "-filter_complex", graph,
                     "-c:a", "pcm_s24le", "-ar", "48000", "-map", "[left]", "-map", "[right]"};
    for (int i = 0; i < 6; ++i)
        args << "-map" << "1:0";
    return args + video + QStringList{"-t", seconds, "-timecode", "00:00:00:00", output, "-y"};
}
// clang-format on

const QString kTwoMono = "['0:1']pan=mono|c0=c0,volume=-2.1dB[left];"
                         "['0:2']pan=mono|c0=c0,volume=-2.1dB[right]";

// ---- real runs ---------------------------------------------------------

struct JobRun
{
    bool finished = false;
    int exitCode = -1;
    QStringList lines;
};

// Runs FFmpeg through the program's own job class, as the window does.
JobRun runFfmpegJob(const QStringList &args)
{
    ProcessJob job;
    JobRun run;
    QObject::connect(&job, &ProcessJob::linesRead,
                     [&run](const QStringList &lines) { run.lines += lines; });
    QSignalSpy finished(&job, &ProcessJob::finished);
    QSignalSpy failed(&job, &ProcessJob::failedToStart);
    job.start(QStringLiteral("ffmpeg"), args);
    if (finished.isEmpty() && failed.isEmpty())
        finished.wait(600000);
    if (!finished.isEmpty()) {
        run.finished = true;
        run.exitCode = finished.first().at(0).toInt();
    }
    return run;
}

using mediacheck::ffprobe;
using mediacheck::loudnessOf;
using mediacheck::peakOf;

// The top-level box types of an MP4 file, in file order.
QStringList topLevelBoxes(const QString &path)
{
    QFile file(path);
    QStringList types;
    if (!file.open(QIODevice::ReadOnly))
        return types;
    const qint64 end = file.size();
    qint64 at = 0;
    while (at + 8 <= end) {
        file.seek(at);
        const QByteArray head = file.read(16);
        quint64 size = (quint64(quint8(head[0])) << 24) | (quint64(quint8(head[1])) << 16) |
                       (quint64(quint8(head[2])) << 8) | quint64(quint8(head[3]));
        types << QString::fromLatin1(head.mid(4, 4));
        if (size == 1 && head.size() == 16) {
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = (size << 8) | quint8(head[i]);
        } else if (size == 0) {
            size = quint64(end - at);
        }
        if (size < 8)
            break;
        at += qint64(size);
    }
    return types;
}

// The clip as the program's probe reads it.
ClipFacts probeClip(const QString &path)
{
    ClipFacts facts = ClipFacts::forPath(path);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("ffprobe", probe::arguments(path));
    p.waitForFinished(60000);
    probe::read(p.readAll(), facts);
    return facts;
}

QJsonArray streamsOf(const QJsonObject &probe)
{
    return probe.value("streams").toArray();
}

} // namespace

class TestRender : public QObject
{
    Q_OBJECT

private slots:
    void gainText_data();
    void gainText();
    void targetLoudness_data();
    void targetLoudness();
    void audioGraph_data();
    void audioGraph();
    void renderArguments_data();
    void renderArguments();
    void refusedRenders_data();
    void refusedRenders();
    void previewArguments_data();
    void previewArguments();
    void paths_data();
    void paths();
    void progressLine_data();
    void progressLine();
    void progressOfLines();

    void realRender_data();
    void realRender();
    void realPreview_data();
    void realPreview();

private:
    QString clipPath(const QString &key);

    QTemporaryDir m_work;
};

// ---- the gain ----------------------------------------------------------

void TestRender::gainText_data()
{
    QTest::addColumn<double>("target");
    QTest::addColumn<double>("integrated");
    QTest::addColumn<QString>("expected");

    QTest::newRow("a little loud") << -23.0 << -20.9 << "-2.1dB";
    QTest::newRow("on target") << -23.0 << -23.0 << "0.0dB";
    QTest::newRow("four places, half to even") << -23.0 << -30.123456 << "7.1235dB";
    QTest::newRow("two places kept") << -23.0 << -24.45 << "1.45dB";
    QTest::newRow("negative zero keeps its sign") << -23.0 << -22.99999 << "-0.0dB";
    QTest::newRow("smallest step, no exponent") << -23.0 << -23.0001 << "0.0001dB";
    QTest::newRow("other target") << -24.0 << -16.0 << "-8.0dB";
}

void TestRender::gainText()
{
    QFETCH(double, target);
    QFETCH(double, integrated);
    QFETCH(QString, expected);
    QCOMPARE(render::gainText(target, integrated), expected);
}

void TestRender::targetLoudness_data()
{
    QTest::addColumn<QByteArray>("preset");
    QTest::addColumn<double>("expected");

    QTest::newRow("text") << QByteArray(R"({"DB": "-23"})") << -23.0;
    QTest::newRow("other text") << QByteArray(R"({"DB": "-24.5"})") << -24.5;
    QTest::newRow("number") << QByteArray(R"({"DB": -18})") << -18.0;
    QTest::newRow("missing") << QByteArray(R"({"LRA": "20"})") << -23.0;
    QTest::newRow("not a number") << QByteArray(R"({"DB": "loud"})") << -23.0;
}

void TestRender::targetLoudness()
{
    QFETCH(QByteArray, preset);
    QFETCH(double, expected);
    QCOMPARE(render::targetLoudness(Json::parse(preset.toStdString())), expected);
}

// ---- the audio graph ---------------------------------------------------

void TestRender::audioGraph_data()
{
    QTest::addColumn<QString>("tracklist");
    QTest::addColumn<QString>("expected"); // empty: no graph

    QTest::newRow("two mono") << "0:0/0 0:1/1 0:2/1" << kTwoMono;
    QTest::newRow("one stereo") << "0:0/0 0:1/2"
                                << "['0:1']pan=mono|c0=c0,volume=-2.1dB[left];"
                                   "['0:1']pan=mono|c0=c1,volume=-2.1dB[right]";
    QTest::newRow("eight mono: first two") << monoTracks(8) << kTwoMono;
    QTest::newRow("six channels: first two") << "0:0/0 0:1/6"
                                             << "['0:1']pan=mono|c0=c0,volume=-2.1dB[left];"
                                                "['0:1']pan=mono|c0=c1,volume=-2.1dB[right]";
    QTest::newRow("stereo then six channels") << "0:0/0 0:1/2 0:2/6"
                                              << "['0:1']pan=mono|c0=c0,volume=-2.1dB[left];"
                                                 "['0:1']pan=mono|c0=c1,volume=-2.1dB[right]";
    // The layout that used to name [left] twice.
    QTest::newRow("mono then stereo") << "0:0/0 0:1/1 0:2/2"
                                      << "['0:1']pan=mono|c0=c0,volume=-2.1dB[left];"
                                         "['0:2']pan=mono|c0=c0,volume=-2.1dB[right]";
    QTest::newRow("mono then six channels then mono")
        << "0:0/0 0:1/1 0:2/6 0:3/1"
        << "['0:1']pan=mono|c0=c0,volume=-2.1dB[left];"
           "['0:2']pan=mono|c0=c0,volume=-2.1dB[right]";
    QTest::newRow("video last") << "0:0/1 0:1/1 0:2/0"
                                << "['0:0']pan=mono|c0=c0,volume=-2.1dB[left];"
                                   "['0:1']pan=mono|c0=c0,volume=-2.1dB[right]";
    QTest::newRow("video between the tracks") << "0:0/0 0:1/1 0:2/0 0:3/1"
                                              << "['0:1']pan=mono|c0=c0,volume=-2.1dB[left];"
                                                 "['0:3']pan=mono|c0=c0,volume=-2.1dB[right]";
    QTest::newRow("one mono track") << "0:0/0 0:1/1"
                                    << "";
    QTest::newRow("video only") << "0:0/0"
                                << "";
    QTest::newRow("nothing") << ""
                             << "";
}

void TestRender::audioGraph()
{
    QFETCH(QString, tracklist);
    QFETCH(QString, expected);
    const std::optional<QString> graph = render::audioGraph(tracks(tracklist), "-2.1dB");
    if (expected.isEmpty()) {
        QVERIFY(!graph);
        return;
    }
    QVERIFY(graph);
    QCOMPARE(*graph, expected);
    QCOMPARE(graph->count("[left]"), 1);
    QCOMPARE(graph->count("[right]"), 1);
}

// ---- the render's arguments --------------------------------------------

void TestRender::renderArguments_data()
{
    QTest::addColumn<QString>("tracklist");
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("res");
    QTest::addColumn<double>("dur");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("expected");

    const QString src = "/spots/Acme Spot.mov";
    const QString out = "/deliveries/Mars_Mars-Delight_20_1_01-01-2000_HD.partial.mxf";
    const QString stereo = "['0:1']pan=mono|c0=c0,volume=-2.1dB[left];"
                           "['0:1']pan=mono|c0=c1,volume=-2.1dB[right]";
    const QStringList copy{"-c:v", "copy"};
    const QStringList tff = QStringList{"-vf", "setfield=tff"} + kMpeg2;
    const QStringList scaled =
        QStringList{"-vf", "setfield=tff,scale=1920x1080:flags=lanczos"} + kMpeg2;

    QTest::newRow("copy") << "0:0/0 0:1/1 0:2/1" << false << "1920x1080" << 30.0 << src << out
                          << renderList(src, "0:0", kTwoMono, copy, "30", out);
    QTest::newRow("copy ignores the size")
        << "0:0/0 0:1/2" << false << "1280x720" << 30.0 << src << out
        << renderList(src, "0:0", stereo, copy, "30", out);
    QTest::newRow("transcode at full size")
        << "0:0/0 0:1/1 0:2/1" << true << "1920x1080" << 30.0 << src << out
        << renderList(src, "0:0", kTwoMono, tff, "30", out);
    QTest::newRow("transcode and scale")
        << "0:0/0 0:1/2" << true << "1280x720" << 30.0 << src << out
        << renderList(src, "0:0", stereo, scaled, "30", out);
    QTest::newRow("transcode, size unknown") << "0:0/0 0:1/2" << true << "" << 30.0 << src << out
                                             << renderList(src, "0:0", stereo, scaled, "30", out);
    QTest::newRow("29.96 s") << monoTracks(8) << false << "1920x1080" << 29.96 << src << out
                             << renderList(src, "0:0", kTwoMono, copy, "30", out);
    QTest::newRow("30.5 s, to even") << monoTracks(8) << false << "1920x1080" << 30.5 << src << out
                                     << renderList(src, "0:0", kTwoMono, copy, "30", out);
    QTest::newRow("31.5 s, to even") << monoTracks(8) << false << "1920x1080" << 31.5 << src << out
                                     << renderList(src, "0:0", kTwoMono, copy, "32", out);
    QTest::newRow("last video stream") << "0:0/0 0:1/2 0:2/0" << false << "1920x1080" << 5.0 << src
                                       << out << renderList(src, "0:2", stereo, copy, "5", out);
    QTest::newRow("names that read as options")
        << "0:0/0 0:1/2" << false << "1920x1080" << 5.0 << "-y.mov"
        << "-i.mxf" << renderList("./-y.mov", "0:0", stereo, copy, "5", "./-i.mxf");
}

void TestRender::renderArguments()
{
    QFETCH(QString, tracklist);
    QFETCH(bool, force);
    QFETCH(QString, res);
    QFETCH(double, dur);
    QFETCH(QString, source);
    QFETCH(QString, output);
    QFETCH(QStringList, expected);

    render::RenderRequest request;
    request.source = source;
    request.output = output;
    request.tracklist = tracks(tracklist);
    request.target = -23.0;
    request.integrated = -20.9;
    request.dur = dur;
    if (!res.isEmpty())
        request.res = res;
    request.forceTranscode = force;
    const std::optional<QStringList> args = render::renderArguments(request);
    QVERIFY(args);
    QCOMPARE(*args, expected);
}

void TestRender::refusedRenders_data()
{
    QTest::addColumn<QString>("tracklist");
    QTest::addColumn<double>("integrated"); // NaN: not measured
    QTest::addColumn<double>("dur");

    const double na = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("no video stream") << "0:0/2" << -20.0 << 5.0;
    QTest::newRow("not measured") << "0:0/0 0:1/2" << na << 5.0;
    QTest::newRow("one mono track") << "0:0/0 0:1/1" << -20.0 << 5.0;
    QTest::newRow("not probed") << "0:0/0 0:1/2" << -20.0 << -1.0;
    QTest::newRow("endless") << "0:0/0 0:1/2" << -20.0 << std::numeric_limits<double>::infinity();
}

void TestRender::refusedRenders()
{
    QFETCH(QString, tracklist);
    QFETCH(double, integrated);
    QFETCH(double, dur);

    render::RenderRequest request;
    request.source = "/spots/a.mov";
    request.output = "/out/a.mxf";
    request.tracklist = tracks(tracklist);
    if (!std::isnan(integrated))
        request.integrated = integrated;
    request.dur = dur;
    QVERIFY(!render::renderArguments(request));
}

// ---- the preview's arguments -------------------------------------------

void TestRender::previewArguments_data()
{
    QTest::addColumn<bool>("deinterlace");
    QTest::addColumn<QString>("graph");

    QTest::newRow("interlaced") << false << "[0:1][0:2]amerge=inputs=2";
    QTest::newRow("deinterlaced") << true << "yadif;[0:1][0:2]amerge=inputs=2";
}

void TestRender::previewArguments()
{
    QFETCH(bool, deinterlace);
    QFETCH(QString, graph);
    const QString mxf = "/deliveries/Mars_Mars-Delight_20_1_01-01-2000_HD.mxf";
    const QString mp4 = "/deliveries/Mars_Mars-Delight_20_1_01-01-2000_HD.partial.mp4";
    // clang-format off
    const QStringList expected{"-hide_banner", "-threads", "0",
                               "-i", mxf,
                               "-filter_complex", graph,
                               "-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "slow",
                               "-crf", "22",
                               "-c:a", "aac", "-ac", "2", "-strict", "-2", "-ab", "128k",
                               "-profile:v", "main", "-level", "3.1", "-movflags", "faststart",
                               "-aspect", "16:9",
                               mp4, "-y"};
    // clang-format on
    QCOMPARE(render::previewArguments(mxf, deinterlace, mp4), expected);
}

// ---- output names ------------------------------------------------------

void TestRender::paths_data()
{
    QTest::addColumn<QString>("lastloc");
    QTest::addColumn<QString>("basename");
    QTest::addColumn<QString>("mxf");
    QTest::addColumn<QString>("mp4");
    QTest::addColumn<QString>("partialMxf");

    const QString name = "Mars_Mars-Delight_20_1_01-01-2000_HD";
    QTest::newRow("folder") << "/deliveries" << name << "/deliveries/" + name + ".mxf"
                            << "/deliveries/" + name + ".mp4"
                            << "/deliveries/" + name + ".partial.mxf";
    QTest::newRow("folder with a slash") << "/deliveries/" << name << "/deliveries/" + name + ".mxf"
                                         << "/deliveries/" + name + ".mp4"
                                         << "/deliveries/" + name + ".partial.mxf";
    QTest::newRow("dots in folder and name") << "/a.b"
                                             << "Spot.v2"
                                             << "/a.b/Spot.v2.mxf"
                                             << "/a.b/Spot.v2.mp4"
                                             << "/a.b/Spot.v2.partial.mxf";
}

void TestRender::paths()
{
    QFETCH(QString, lastloc);
    QFETCH(QString, basename);
    QFETCH(QString, mxf);
    QFETCH(QString, mp4);
    QFETCH(QString, partialMxf);
    QCOMPARE(render::deliveryPath(lastloc, basename), mxf);
    QCOMPARE(render::previewPath(lastloc, basename), mp4);
    QCOMPARE(render::partialPath(mxf), partialMxf);
    // The partial name keeps the extension FFmpeg reads the container from.
    QCOMPARE(QFileInfo(render::partialPath(mp4)).suffix(), QString("mp4"));
}

// ---- progress ----------------------------------------------------------

void TestRender::progressLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected"); // empty: nothing shown

    QTest::newRow("FFmpeg's progress line")
        << "frame=  250 fps= 68 q=2.0 size=   20224kB time=00:00:10.00 bitrate=57526.0kbits/s "
           "speed=2.68x"
        << "rendering at: 00:00:10.00";
    QTest::newRow("alone") << "time=00:00:12.40"
                           << "rendering at: 00:00:12.40";
    QTest::newRow("blank after the mark") << "size=1kB time= 00:00:01.00 x"
                                          << "rendering at: 00:00:01.00";
    QTest::newRow("first of two") << "time=00:00:01.00 time=00:00:02.00"
                                  << "rendering at: 00:00:01.00";
    QTest::newRow("not yet known") << "size=N/A time=N/A bitrate=N/A"
                                   << "rendering at: N/A";
    QTest::newRow("ends at the mark") << "frame=1 time="
                                      << "";
    QTest::newRow("only blanks after the mark") << "frame=1 time=   "
                                                << "";
    QTest::newRow("no mark") << "  Duration: 00:00:05.00, start: 0.000000"
                             << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestRender::progressLine()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    const std::optional<QString> text = render::progressText(line);
    if (expected.isEmpty())
        QVERIFY(!text);
    else
        QCOMPARE(text.value_or("(none)"), expected);
}

void TestRender::progressOfLines()
{
    QCOMPARE(render::progressText(QStringList{"Input #0, mov", "frame=1 time=",
                                              "frame=25 time=00:00:01.00 bitrate=N/A",
                                              "frame=50 time=00:00:02.00 bitrate=N/A"})
                 .value_or("(none)"),
             QString("rendering at: 00:00:01.00"));
    QVERIFY(!render::progressText(QStringList{"Input #0, mov", "Stream mapping:"}));
    QVERIFY(!render::progressText(QStringList{}));
}

// ---- real renders with FFmpeg ------------------------------------------

// The generated clips, and two made here for layouts the shared set lacks.
QString TestRender::clipPath(const QString &key)
{
    using testclips::Clip;
    if (key == "conform")
        return testclips::path(Clip::ConformMxf);
    if (key == "loud")
        return testclips::path(Clip::LoudMp4);
    if (key == "stereo6")
        return testclips::path(Clip::Stereo6Mov);
    if (key == "tc10")
        return testclips::path(Clip::Tc10Mxf);
    const QString made = m_work.filePath(key + ".mov");
    if (QFileInfo::exists(made))
        return made;
    bool ok = false;
    if (key == "44k") {
        // Delivery video, but CD-rate sound: only the audio needs fixing.
        ok = testclips::ffmpeg({"-f",       "lavfi",
                                "-i",       "testsrc=size=1920x1080:rate=25",
                                "-f",       "lavfi",
                                "-i",       "sine=frequency=1000:sample_rate=44100:duration=2",
                                "-t",       "2",
                                "-ac",      "2",
                                "-c:v",     "mpeg2video",
                                "-pix_fmt", "yuv422p",
                                "-b:v",     "50M",
                                "-minrate", "50M",
                                "-maxrate", "50M",
                                "-bufsize", "17825792",
                                "-flags",   "+ildct+ilme",
                                "-top",     "1",
                                "-vf",      "setfield=tff",
                                "-c:a",     "pcm_s24le",
                                made});
    } else if (key == "mono-stereo") {
        // A mono tone, then a stereo track whose left is 12 dB lower and
        // whose right is silent.
        ok = testclips::ffmpeg({"-f",
                                "lavfi",
                                "-i",
                                "testsrc=size=320x240:rate=25",
                                "-f",
                                "lavfi",
                                "-i",
                                "sine=frequency=1000:sample_rate=48000:duration=2",
                                "-t",
                                "2",
                                "-filter_complex",
                                "[1:a]asplit=2[m][s];[s]volume=-12dB,pan=stereo|c0=c0|c1=0*c0[st]",
                                "-map",
                                "0:v",
                                "-map",
                                "[m]",
                                "-map",
                                "[st]",
                                "-c:v",
                                "mpeg2video",
                                "-c:a",
                                "pcm_s24le",
                                made});
    }
    return ok ? made : QString();
}

void TestRender::realRender_data()
{
    QTest::addColumn<QString>("clip");
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("db");
    QTest::addColumn<QString>("mix");          // the source's measured pair
    QTest::addColumn<double>("leftOverRight"); // peak difference, dB

    const QString pair = "[0:1][0:2]amerge=inputs=2,";
    QTest::newRow("conforming MXF, copied") << "conform" << false << "-23" << pair << 0.0;
    QTest::newRow("conforming MXF, transcoded") << "conform" << true << "-23" << pair << 0.0;
    QTest::newRow("too loud MP4, transcoded and scaled") << "loud" << true << "-23"
                                                         << "[0:1]" << 0.0;
    QTest::newRow("stereo and 6 channels, other target") << "stereo6" << true << "-24"
                                                         << "[0:1]" << 0.0;
    QTest::newRow("start at 10:00:00:00, copied") << "tc10" << false << "-23" << pair << 0.0;
    QTest::newRow("44.1 kHz sound, copied") << "44k" << false << "-23"
                                            << "[0:1]" << 0.0;
    // The stereo track's left taken alone: amerge would put a mono and a
    // stereo input in the order of their channel positions, not in input order.
    QTest::newRow("mono then stereo") << "mono-stereo" << true << "-23"
                                      << "[0:2]pan=mono|c0=c0[r];[0:1][r]amerge=inputs=2," << 12.0;
}

void TestRender::realRender()
{
    QFETCH(QString, clip);
    QFETCH(bool, force);
    QFETCH(QString, db);
    QFETCH(QString, mix);
    QFETCH(double, leftOverRight);

    const QString source = clipPath(clip);
    QVERIFY(!source.isEmpty());
    const ClipFacts facts = probeClip(source);
    QCOMPARE(facts.err, 0);

    // The integrated loudness as the meter's summary gives it: one decimal.
    const double measured = loudnessOf(source, mix);
    QVERIFY(std::isfinite(measured));
    const double target = render::targetLoudness(Json{{"DB", db.toStdString()}});

    QTemporaryDir out;
    const QString delivery =
        render::deliveryPath(out.path(), "Mars_Mars-Delight_20_1_01-01-2000_HD");
    render::RenderRequest request;
    request.source = source;
    request.output = delivery;
    request.tracklist = facts.tracklist;
    request.target = target;
    request.integrated = numtext::roundHalfEven(measured, 1);
    request.dur = facts.dur;
    request.res = facts.res;
    request.forceTranscode = force;
    const std::optional<QStringList> args = render::renderArguments(request);
    QVERIFY(args);

    const JobRun run = runFfmpegJob(*args);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.lines.join('\n')));
    // FFmpeg's own progress lines give the status texts.
    QStringList progress;
    for (const QString &line : run.lines)
        if (auto text = render::progressText(line))
            progress << *text;
    QVERIFY(!progress.isEmpty());
    QVERIFY2(progress.last().startsWith("rendering at: 00:00:0"), qPrintable(progress.last()));

    // Nine streams: the video, left, right and six silent mono tracks, all
    // PCM 24-bit at 48 kHz.
    const QJsonObject probe = ffprobe(delivery);
    const QJsonArray streams = streamsOf(probe);
    QCOMPARE(streams.size(), 9);
    const QJsonObject video = streams[0].toObject();
    QCOMPARE(video.value("codec_type").toString(), QString("video"));
    for (int i = 1; i < 9; ++i) {
        const QJsonObject a = streams[i].toObject();
        QCOMPARE(a.value("codec_type").toString(), QString("audio"));
        QCOMPARE(a.value("codec_name").toString(), QString("pcm_s24le"));
        QCOMPARE(a.value("sample_rate").toString(), QString("48000"));
        QCOMPARE(a.value("channels").toInt(), 1);
    }
    const QJsonObject format = probe.value("format").toObject();
    QCOMPARE(format.value("tags").toObject().value("timecode").toString(), QString("00:00:00:00"));
    const double seconds = numtext::roundHalfEven(facts.dur, 0);
    QVERIFY2(std::abs(format.value("duration").toString().toDouble() - seconds) <= 0.04,
             qPrintable(format.value("duration").toString()));

    if (force) {
        QCOMPARE(video.value("codec_name").toString(), QString("mpeg2video"));
        QCOMPARE(video.value("profile").toString(), QString("4:2:2"));
        QCOMPARE(video.value("pix_fmt").toString(), QString("yuv422p"));
        QCOMPARE(video.value("width").toInt(), 1920);
        QCOMPARE(video.value("height").toInt(), 1080);
        QCOMPARE(video.value("field_order").toString(), QString("tt"));
        QCOMPARE(video.value("bit_rate").toString(), QString("50000000"));
        QCOMPARE(video.value("r_frame_rate").toString(), QString("25/1"));
    } else {
        const QJsonObject original = streamsOf(ffprobe(source))[0].toObject();
        QCOMPARE(video.value("codec_name").toString(), original.value("codec_name").toString());
        QCOMPARE(video.value("width").toInt(), original.value("width").toInt());
        QCOMPARE(video.value("height").toInt(), original.value("height").toInt());
    }

    // Left and right at the target, measured by FFmpeg on the delivery.
    const double delivered = loudnessOf(delivery, "[0:1][0:2]amerge=inputs=2,");
    QVERIFY2(std::abs(delivered - target) <= 0.1,
             qPrintable(QString("delivered %1 LUFS, target %2").arg(delivered).arg(target)));
    const double left = peakOf(delivery, "[0:1]");
    const double right = peakOf(delivery, "[0:2]");
    QVERIFY(std::isfinite(left) && std::isfinite(right));
    QVERIFY2(std::abs(left - right - leftOverRight) <= 0.5,
             qPrintable(QString("left %1 dB, right %2 dB").arg(left).arg(right)));
    // And the rest is digital silence.
    QCOMPARE(peakOf(delivery, "[0:3][0:4][0:5][0:6][0:7][0:8]amerge=inputs=6,"),
             -std::numeric_limits<double>::infinity());
}

void TestRender::realPreview_data()
{
    QTest::addColumn<QString>("clip");
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("mix");
    QTest::addColumn<bool>("deinterlace");

    QTest::newRow("too loud MP4, transcoded, deinterlaced") << "loud" << true << "[0:1]" << true;
    QTest::newRow("conforming MXF, copied")
        << "conform" << false << "[0:1][0:2]amerge=inputs=2," << false;
}

void TestRender::realPreview()
{
    QFETCH(QString, clip);
    QFETCH(bool, force);
    QFETCH(QString, mix);
    QFETCH(bool, deinterlace);

    const QString source = clipPath(clip);
    const ClipFacts facts = probeClip(source);
    QCOMPARE(facts.err, 0);
    QTemporaryDir out;
    const QString name = "Mars_Mars-Delight_20_1_01-01-2000_HD";
    render::RenderRequest request;
    request.source = source;
    request.output = render::deliveryPath(out.path(), name);
    request.tracklist = facts.tracklist;
    request.integrated = numtext::roundHalfEven(loudnessOf(source, mix), 1);
    request.dur = facts.dur;
    request.res = facts.res;
    request.forceTranscode = force;
    const JobRun renderRun = runFfmpegJob(render::renderArguments(request).value());
    QVERIFY2(renderRun.finished && renderRun.exitCode == 0, qPrintable(renderRun.lines.join('\n')));

    const QString mp4 = render::previewPath(out.path(), name);
    const JobRun run = runFfmpegJob(
        render::previewArguments(render::deliveryPath(out.path(), name), deinterlace, mp4));
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.lines.join('\n')));

    const QJsonArray streams = streamsOf(ffprobe(mp4));
    QJsonObject video, audio;
    for (const QJsonValue &s : streams) {
        const QJsonObject o = s.toObject();
        const QString type = o.value("codec_type").toString();
        QVERIFY2(type != "video" || video.isEmpty(), "more than one video stream");
        QVERIFY2(type != "audio" || audio.isEmpty(), "more than one audio stream");
        if (type == "video")
            video = o;
        else if (type == "audio")
            audio = o;
    }
    QCOMPARE(video.value("codec_name").toString(), QString("h264"));
    QCOMPARE(video.value("profile").toString(), QString("Main"));
    QCOMPARE(video.value("pix_fmt").toString(), QString("yuv420p"));
    QCOMPARE(video.value("level").toInt(), 31);
    QCOMPARE(video.value("display_aspect_ratio").toString(), QString("16:9"));
    QCOMPARE(audio.value("codec_name").toString(), QString("aac"));
    QCOMPARE(audio.value("channels").toInt(), 2);

    // The index at the front of the file.
    const QStringList boxes = topLevelBoxes(mp4);
    QVERIFY2(boxes.contains("moov") && boxes.contains("mdat"), qPrintable(boxes.join(' ')));
    QVERIFY2(boxes.indexOf("moov") < boxes.indexOf("mdat"), qPrintable(boxes.join(' ')));

    // Its sound is the delivery's left and right, not the silent tracks.
    const double loudness = loudnessOf(mp4, QString("[0:%1]").arg(audio.value("index").toInt()));
    QVERIFY2(std::abs(loudness - -23.0) <= 0.5, qPrintable(QString::number(loudness)));
}

QTEST_GUILESS_MAIN(TestRender)
#include "test_render.moc"
