// The loudness measurement on clips of many audio track layouts, each read
// the way the window and the command line read it (FFprobe's tracks, the
// measurement run, its meter summary) and compared with ebumeter, a meter
// apart from FFmpeg's, on a WAV made straight from the two channels that are
// meant to be measured.
#include "clip/clip_facts.h"
#include "clip/probe_reader.h"
#include "media_check.h"
#include "test_clips.h"
#include "tools/analysis_runs.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

constexpr int kSeconds = 6;

// A sine of the given amplitude and frequency, as an aevalsrc expression.
QString tone(double amplitude, int hertz)
{
    return QStringLiteral("%1*sin(2*PI*%2*t)").arg(amplitude).arg(hertz);
}

// The two meters print one decimal and ebumeter reads about 0.1 LU under
// FFmpeg's meter, so a loudness between two tenths could round 0.2 apart.
// The measured pair is set to fall on whole tenths: the left alone reads
// -20.0 LUFS, left and right together -18.0.
const QString kLeft = tone(0.153, 440);
const QString kRight = tone(0.1081, 1000);
// Channels that must not be measured: other frequencies, levels far from the
// pair's, so taking one of them instead moves the reading by half a LU or more.
const QString kLoud = tone(0.3, 2500);
const QString kQuiet = tone(0.03, 300);
const QString kHigh = tone(0.15, 5000);
const QString kLow = tone(0.25, 60);
const QString kMid = tone(0.06, 700);
const QString kUpper = tone(0.1, 1800);
const QString kBright = tone(0.2, 3500);

// "layout:expression|expression|...": one audio track of a clip.
QString track(const QString &layout, const QStringList &channels)
{
    return layout + QLatin1Char(':') + channels.join(QLatin1Char('|'));
}

QString lavfiAudio(const QString &expressions, const QString &layout)
{
    return QStringLiteral("aevalsrc=exprs=%1:c=%2:s=48000:d=%3")
        .arg(expressions, layout)
        .arg(kSeconds);
}

// A small clip with a test picture and the tracks as 24-bit PCM, in stream
// order after the video.
bool makeClip(const QString &path, const QStringList &tracks)
{
    QStringList args{"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25"};
    QStringList maps{"-map", "0:v"};
    for (int i = 0; i < tracks.size(); ++i) {
        const int colon = tracks[i].indexOf(QLatin1Char(':'));
        args += {"-f", "lavfi", "-i", lavfiAudio(tracks[i].mid(colon + 1), tracks[i].left(colon))};
        maps << "-map" << QStringLiteral("%1:a").arg(i + 1);
    }
    const QString video =
        path.endsWith(".mxf") ? QStringLiteral("mpeg2video") : QStringLiteral("mpeg4");
    return testclips::ffmpeg(
        args + maps +
        QStringList{"-t", QString::number(kSeconds), "-c:v", video, "-c:a", "pcm_s24le", path});
}

// The patch as shipped: the first two channels.
QList<bool> defaultPatch()
{
    QList<bool> list{true, true};
    while (list.size() < 17)
        list.append(false);
    return list;
}

} // namespace

class TestMeasureLayouts : public QObject
{
    Q_OBJECT

    QString m_ffmpeg;
    QString m_ffprobe;

    // The clip's tracks as the program reads them from FFprobe.
    QList<TrackEntry> probedTracks(const QString &clip)
    {
        ProbeRun probe;
        QSignalSpy done(&probe, &ProbeRun::done);
        probe.start(m_ffprobe, clip);
        if (!done.wait(60000))
            return {};
        ClipFacts facts = ClipFacts::forPath(clip);
        if (!probe::read(done.at(0).at(0).toByteArray(), facts))
            return {};
        return facts.tracklist;
    }

private slots:
    void initTestCase()
    {
        m_ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        m_ffprobe = QStandardPaths::findExecutable("ffprobe");
        if (m_ffmpeg.isEmpty() || m_ffprobe.isEmpty())
            QSKIP("FFmpeg is not installed");
        if (QStandardPaths::findExecutable("ebur128").isEmpty())
            QSKIP("Debian's ebumeter (package ebumeter, command ebur128) is not installed");
    }

    // With the shipped patch the first audio channel of the clip is measured
    // as left and the second as right, whatever the layouts of their tracks.
    // clang-format off
    void defaultPatchMeasuresTheFirstTwoChannels_data()
    {
        QTest::addColumn<QString>("container");
        QTest::addColumn<QStringList>("tracks");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");

        QStringList eightMono{track("mono", {kLeft}), track("mono", {kRight})};
        for (const QString &other : {kLoud, kQuiet, kHigh, kLow, kMid, kUpper})
            eightMono.append(track("mono", {other}));

        QTest::newRow("two mono") << "mov" << QStringList{track("mono", {kLeft}), track("mono", {kRight})} << kLeft << kRight;
        QTest::newRow("eight mono MXF") << "mxf" << eightMono << kLeft << kRight;
        QTest::newRow("one stereo") << "mov" << QStringList{track("stereo", {kLeft, kRight})} << kLeft << kRight;
        QTest::newRow("mono + stereo") << "mov" << QStringList{track("mono", {kLeft}), track("stereo", {kRight, kLoud})} << kLeft << kRight;
        QTest::newRow("mono + quad") << "mov" << QStringList{track("mono", {kLeft}), track("quad", {kRight, kLoud, kQuiet, kHigh})} << kLeft << kRight;
        QTest::newRow("mono + 2.1") << "mov" << QStringList{track("mono", {kLeft}), track("2.1", {kRight, kLoud, kLow})} << kLeft << kRight;
        QTest::newRow("mono + 5.1") << "mov" << QStringList{track("mono", {kLeft}), track("5.1", {kRight, kLoud, kQuiet, kLow, kHigh, kMid})} << kLeft << kRight;
        QTest::newRow("stereo + mono") << "mov" << QStringList{track("stereo", {kLeft, kRight}), track("mono", {kLoud})} << kLeft << kRight;
        QTest::newRow("stereo + stereo") << "mov" << QStringList{track("stereo", {kLeft, kRight}), track("stereo", {kLoud, kQuiet})} << kLeft << kRight;
        QTest::newRow("one 5.1") << "mov" << QStringList{track("5.1", {kLeft, kRight, kHigh, kLow, kMid, kBright})} << kLeft << kRight;
        QTest::newRow("mono + silent stereo") << "mov" << QStringList{track("mono", {kLeft}), track("stereo", {"0", "0"})} << kLeft << "0";
    }
    // clang-format on
    void defaultPatchMeasuresTheFirstTwoChannels()
    {
        QFETCH(QString, container);
        QFETCH(QStringList, tracks);
        QFETCH(QString, left);
        QFETCH(QString, right);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString clip = dir.filePath("spot." + container);
        QVERIFY(makeClip(clip, tracks));

        // The intended pair made directly, without the program's graph.
        const QString expectedWav = dir.filePath("expected.wav");
        QVERIFY(testclips::ffmpeg({"-f", "lavfi", "-i", lavfiAudio(left + '|' + right, "stereo"),
                                   "-c:a", "pcm_s24le", expectedWav}));
        const double expected = mediacheck::ebumeterLoudness(expectedWav);
        QVERIFY(std::isfinite(expected));

        MeasureRun::Request request;
        request.ffmpeg = m_ffmpeg;
        request.video = clip;
        request.tracklist = probedTracks(clip);
        QCOMPARE(request.tracklist.size(), 1 + tracks.size());
        request.patchlist = defaultPatch();
        request.tempsound = dir.filePath("measured.wav");
        MeasureRun run;
        QSignalSpy finished(&run, &MeasureRun::finished);
        QSignalSpy failed(&run, &MeasureRun::failedToStart);
        run.start(request);
        QVERIFY(finished.wait(120000));
        QCOMPARE(failed.size(), 0);
        QCOMPARE(finished.at(0).at(0).toInt(), 0);
        const LoudnessSummary &summary = run.meter().summary();
        QVERIFY(summary.usable());

        const double measured = *summary.loudness;
        // Both meters print one decimal.
        const double tolerance = 0.1 + 1e-6;
        QVERIFY2(
            qAbs(measured - expected) <= tolerance,
            qPrintable(QStringLiteral("measured %1, ebumeter %2").arg(measured).arg(expected)));
        // The mix written for playback is the same pair.
        const double written = mediacheck::ebumeterLoudness(request.tempsound);
        QVERIFY2(qAbs(written - expected) <= tolerance,
                 qPrintable(QStringLiteral("written %1, ebumeter %2").arg(written).arg(expected)));
    }
};

QTEST_GUILESS_MAIN(TestMeasureLayouts)
#include "test_measure_layouts.moc"
