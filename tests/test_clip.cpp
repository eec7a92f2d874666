#include "clip/clip_facts.h"
#include "clip/clip_load.h"
#include "clip/probe_reader.h"
#include "test_env.h"
#include "tools/process_job.h"

#include <QDate>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Tracks = QList<TrackEntry>;

// "0:0/0 0:1/2" -> track entries.
Tracks tracks(const QString &text)
{
    Tracks list;
    for (const QString &item : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(QLatin1Char('/'));
        list.append({parts[0], parts[1].toInt()});
    }
    return list;
}

QString orUnset(const std::optional<QString> &value)
{
    return value ? *value : QStringLiteral("<unset>");
}

ClipFacts readText(const QByteArray &output)
{
    ClipFacts facts = ClipFacts::forPath(QStringLiteral("/spots/clip.mov"));
    probe::read(output, facts);
    return facts;
}

// A minimal probe JSON: one video stream and one stereo track, with a field
// removed or replaced by the caller.
QByteArray minimalProbe(const QString &videoExtra = QString(),
                        const QString &audioExtra = QString(),
                        const QString &format = QStringLiteral("\"duration\": \"30.000000\""))
{
    return QStringLiteral(
               "{\"streams\": [{\"index\": 0, \"codec_type\": \"video\", %1 \"width\": 1920, "
               "\"height\": 1080}, {\"index\": 1, \"codec_type\": \"audio\", %2 "
               "\"channels\": 2, \"sample_rate\": \"48000\", \"codec_name\": \"pcm_s24le\"}], "
               "\"format\": {%3}}")
        .arg(videoExtra, audioExtra, format)
        .toUtf8();
}

} // namespace

class TestClip : public QObject
{
    Q_OBJECT

private slots:
    // clang-format off
    void probeArguments_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("last");
        QTest::newRow("absolute") << "/spots/Acme Spot.mxf" << "/spots/Acme Spot.mxf";
        QTest::newRow("leading dash stays a file") << "-spot.mov" << "./-spot.mov";
    }
    // clang-format on
    void probeArguments()
    {
        QFETCH(QString, path);
        QFETCH(QString, last);
        QCOMPARE(probe::arguments(path), (QStringList{"-v", "error", "-print_format", "json",
                                                      "-show_format", "-show_streams", last}));
    }

    // --- reading real FFprobe output ---------------------------------------

    // clang-format off
    void readCaptured_data()
    {
        QTest::addColumn<QString>("capture");
        QTest::addColumn<int>("err");
        QTest::addColumn<QString>("tc");
        QTest::addColumn<double>("dur");
        QTest::addColumn<QString>("trackText");
        QTest::addColumn<int>("numchan");
        QTest::addColumn<QString>("samrate");
        QTest::addColumn<QString>("sndCodec");
        QTest::addColumn<QString>("interlace");
        QTest::addColumn<QString>("colorsampling");
        QTest::addColumn<QString>("vidbitrate");
        QTest::addColumn<QString>("res");
        QTest::addColumn<QString>("codec");

        const QString unset = "<unset>";
        QTest::newRow("MXF, eight mono tracks")
            << "probe_mxf_8mono.txt" << 0 << "00:00:00:00" << 1.0
            << "0:0/0 0:1/1 0:2/1 0:3/1 0:4/1 0:5/1 0:6/1 0:7/1 0:8/1" << 8 << "48000"
            << "pcm_s24le" << "tt" << "yuv422p" << "50000000" << "1920x1080" << "mpeg2video";
        QTest::newRow("MXF, two mono tracks, 10h, no video bit rate")
            << "probe_mxf_2mono_tc10.txt" << 0 << "10:00:00:00" << 1.0 << "0:0/0 0:1/1 0:2/1" << 2
            << "48000" << "pcm_s24le" << "tb" << "yuv420p" << unset << "720x576" << "mpeg2video";
        QTest::newRow("MOV, stereo then 6 channels: the later track's rate and codec")
            << "probe_mov_stereo_6ch.txt" << 0 << "00:00:00:00" << 1.0 << "0:0/0 0:1/2 0:2/6" << 8
            << "44100" << "pcm_s24le" << "progressive" << "yuv420p" << "429952" << "320x240"
            << "mpeg2video";
        QTest::newRow("MP4, H.264 and AAC, no timecode")
            << "probe_mp4_h264_aac.txt" << 0 << "00:00:00:00" << 1.0 << "0:0/0 0:1/2" << 2
            << "48000" << "aac" << "progressive" << "yuv444p" << "205584" << "320x240" << "h264";
        QTest::newRow("MOV, drop-frame timecode on the streams, data stream skipped")
            << "probe_mov_dropframe.txt" << 0 << "01:00:00;00" << 1.001 << "0:0/0 0:1/2" << 2
            << "48000" << "pcm_s24le" << "progressive" << "yuv420p" << "456311" << "320x240"
            << "mpeg2video";
        QTest::newRow("one mono track")
            << "probe_mov_mono.txt" << 0 << "00:00:00:00" << 1.0 << "0:0/0 0:1/1" << 1 << "48000"
            << "pcm_s24le" << "progressive" << "yuv420p" << "429952" << "320x240" << "mpeg2video";
        QTest::newRow("no audio")
            << "probe_mov_no_audio.txt" << 0 << "00:00:00:00" << 1.0 << "0:0/0" << 0 << unset
            << unset << "progressive" << "yuv420p" << "429952" << "320x240" << "mpeg2video";
        QTest::newRow("audio only: no timecode, no video facts")
            << "probe_wav_audio_only.txt" << 0 << unset << 1.0 << "0:0/2" << 2 << "48000"
            << "pcm_s24le" << unset << unset << unset << unset << unset;
        QTest::newRow("not a video: error line and an empty object")
            << "probe_text_file.txt" << 1 << unset << -1.0 << "" << 0 << unset << unset << unset
            << unset << unset << unset << unset;
    }
    // clang-format on
    void readCaptured()
    {
        QFETCH(QString, capture);
        QFETCH(int, err);
        QFETCH(QString, tc);
        QFETCH(double, dur);
        QFETCH(QString, trackText);
        QFETCH(int, numchan);
        QFETCH(QString, samrate);
        QFETCH(QString, sndCodec);
        QFETCH(QString, interlace);
        QFETCH(QString, colorsampling);
        QFETCH(QString, vidbitrate);
        QFETCH(QString, res);
        QFETCH(QString, codec);

        ClipFacts facts = ClipFacts::forPath("/spots/clip.mov");
        QCOMPARE(probe::read(testenv::readData(capture), facts), err == 0);
        QCOMPARE(facts.err, err);
        QCOMPARE(orUnset(facts.tc), tc);
        QCOMPARE(facts.dur, dur);
        QCOMPARE(facts.tracklist, tracks(trackText));
        QCOMPARE(facts.numchan, numchan);
        QCOMPARE(orUnset(facts.samrate), samrate);
        QCOMPARE(orUnset(facts.sndCodec), sndCodec);
        QCOMPARE(orUnset(facts.interlace), interlace);
        QCOMPARE(orUnset(facts.colorsampling), colorsampling);
        QCOMPARE(orUnset(facts.vidbitrate), vidbitrate);
        QCOMPARE(orUnset(facts.res), res);
        QCOMPARE(orUnset(facts.codec), codec);
        QCOMPARE(facts.startSecs, 0);
    }

    // --- the reading rules on hand-made output ------------------------------

    // clang-format off
    void unreadableOutput_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no JSON at all") << QByteArray("clip.mov: No such file or directory\n");
        QTest::newRow("JSON cut short") << minimalProbe().left(60);
        QTest::newRow("a list, not an object") << QByteArray("[1, 2]");
        QTest::newRow("no format") << QByteArray("{\"streams\": []}");
        QTest::newRow("no duration") << minimalProbe({}, {}, "\"size\": \"10\"");
        QTest::newRow("duration not a number") << minimalProbe({}, {}, "\"duration\": \"N/A\"");
        QTest::newRow("no streams") << QByteArray("{\"format\": {\"duration\": \"1.0\"}}");
        QTest::newRow("stream without type")
            << QByteArray("{\"format\": {\"duration\": \"1.0\"}, \"streams\": [{\"index\": 0}]}");
        QTest::newRow("video without width")
            << QByteArray("{\"format\": {\"duration\": \"1.0\"}, \"streams\": [{\"index\": 0, "
                          "\"codec_type\": \"video\", \"height\": 1080}]}");
        QTest::newRow("audio without sample rate")
            << QByteArray("{\"format\": {\"duration\": \"1.0\"}, \"streams\": [{\"index\": 1, "
                          "\"codec_type\": \"audio\", \"channels\": 2, \"codec_name\": \"aac\"}]}");
        QTest::newRow("audio without codec name")
            << QByteArray("{\"format\": {\"duration\": \"1.0\"}, \"streams\": [{\"index\": 1, "
                          "\"codec_type\": \"audio\", \"channels\": 2, \"sample_rate\": \"48000\"}]}");
        QTest::newRow("audio with no channels, which would pass for video")
            << QByteArray("{\"format\": {\"duration\": \"1.0\"}, \"streams\": [{\"index\": 1, "
                          "\"codec_type\": \"audio\", \"channels\": 0, \"sample_rate\": \"48000\", "
                          "\"codec_name\": \"aac\"}]}");
        QTest::newRow("index not a number")
            << minimalProbe().replace("\"index\": 0", "\"index\": \"zero\"");
        QTest::newRow("text after the object") << minimalProbe() + "\nclip.mov: error\n";
        // Figures no real file has: a broken or hostile header.
        QTest::newRow("duration 1e308") << minimalProbe({}, {}, "\"duration\": \"1e308\"");
        QTest::newRow("duration of 2,000,000 s")
            << minimalProbe({}, {}, "\"duration\": \"2000000.000000\"");
        QTest::newRow("duration negative") << minimalProbe({}, {}, "\"duration\": \"-5.0\"");
        QTest::newRow("duration nan") << minimalProbe({}, {}, "\"duration\": \"nan\"");
        QTest::newRow("stream index 1e15")
            << minimalProbe().replace("\"index\": 1,", "\"index\": 1000000000000000,");
        QTest::newRow("stream index negative")
            << minimalProbe().replace("\"index\": 1,", "\"index\": -1,");
        QTest::newRow("nested 200,000 deep") << QByteArray("{\"format\": {\"duration\": \"1.0\"}, \"x\": " + QByteArray(200000, '[') + QByteArray(200000, ']') + "}");
        QTest::newRow("2^40 channels")
            << minimalProbe().replace("\"channels\": 2", "\"channels\": 1099511627776");
    }
    // clang-format on
    void unreadableOutput()
    {
        QFETCH(QByteArray, output);
        ClipFacts facts = ClipFacts::forPath("/spots/clip.mov");
        // Facts of an earlier reading must not survive a failed one.
        facts.tc = QStringLiteral("10:00:00:00");
        facts.dur = 20;
        facts.tracklist = tracks("0:0/0 0:1/2");
        facts.numchan = 2;
        QVERIFY(!probe::read(output, facts));
        QCOMPARE(facts.err, 1);
        QVERIFY(!facts.tc);
        QCOMPARE(facts.dur, -1.0);
        QVERIFY(facts.tracklist.isEmpty());
        QCOMPARE(facts.numchan, 0);
        QCOMPARE(clipload::check(facts).refusal, clipload::cannotProcessMessage());
    }

    void errorLinesBeforeTheJsonAreDropped()
    {
        const ClipFacts facts = readText(
            "[mxf @ 0x55] metadata header not found\nclip: bad \xc3\xa9\n" + minimalProbe());
        QCOMPARE(facts.err, 0);
        QCOMPARE(facts.tracklist, tracks("0:0/0 0:1/2"));
        QCOMPARE(orUnset(facts.res), QStringLiteral("1920x1080"));
    }

    void timecodeFromTheFirstStreamThatHasOne()
    {
        // The format has no timecode; the second stream, an audio stream, does.
        const ClipFacts facts =
            readText(minimalProbe({}, "\"tags\": {\"timecode\": \"10:00:00:00\"},",
                                  "\"duration\": \"30.0\", \"tags\": {\"title\": \"x\"}"));
        QCOMPARE(orUnset(facts.tc), QStringLiteral("10:00:00:00"));
    }

    void formatTimecodeComesFirst()
    {
        const ClipFacts facts = readText(
            minimalProbe("\"tags\": {\"timecode\": \"01:00:00:00\"},", {},
                         "\"duration\": \"30.0\", \"tags\": {\"timecode\": \"09:59:50:00\"}"));
        QCOMPARE(orUnset(facts.tc), QStringLiteral("09:59:50:00"));
    }

    void optionalVideoFieldsMayBeMissing()
    {
        const ClipFacts facts = readText(minimalProbe());
        QCOMPARE(facts.err, 0);
        QCOMPARE(orUnset(facts.tc), QStringLiteral("00:00:00:00"));
        QCOMPARE(orUnset(facts.interlace), QStringLiteral("progressive"));
        QVERIFY(!facts.codec);
        QVERIFY(!facts.vidbitrate);
        QVERIFY(!facts.colorsampling);
    }

    void laterVideoStreamKeepsEarlierOptionalFields()
    {
        const QByteArray output =
            "{\"format\": {\"duration\": \"5.0\"}, \"streams\": ["
            "{\"index\": 0, \"codec_type\": \"video\", \"codec_name\": \"mpeg2video\", "
            "\"pix_fmt\": \"yuv422p\", \"field_order\": \"tt\", \"bit_rate\": \"50000000\", "
            "\"width\": 1920, \"height\": 1080},"
            "{\"index\": 1, \"codec_type\": \"subtitle\"},"
            "{\"index\": 2, \"codec_type\": \"video\", \"width\": 320, \"height\": 240},"
            "{\"index\": 3, \"codec_type\": \"audio\", \"channels\": 2, \"sample_rate\": 44100, "
            "\"codec_name\": \"pcm_s16le\"}]}";
        const ClipFacts facts = readText(output);
        QCOMPARE(facts.err, 0);
        QCOMPARE(facts.tracklist, tracks("0:0/0 0:2/0 0:3/2"));
        QCOMPARE(orUnset(facts.res), QStringLiteral("320x240"));
        // Set afresh for every video stream; the others only when present.
        QCOMPARE(orUnset(facts.interlace), QStringLiteral("progressive"));
        QCOMPARE(orUnset(facts.codec), QStringLiteral("mpeg2video"));
        QCOMPARE(orUnset(facts.vidbitrate), QStringLiteral("50000000"));
        QCOMPARE(orUnset(facts.colorsampling), QStringLiteral("yuv422p"));
        // A rate written as a number reads as the same text.
        QCOMPARE(orUnset(facts.samrate), QStringLiteral("44100"));
    }

    // --- path-derived facts -------------------------------------------------

    // clang-format off
    void factsFromThePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("fn");
        QTest::addColumn<QString>("basename");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("sidecar");
        QTest::newRow("plain") << "/spots/Acme_Spot.mxf" << "/spots" << "Acme_Spot.mxf"
                               << "Acme_Spot" << ".mxf" << "/spots/Acme_Spot.xml";
        QTest::newRow("dots in the name") << "/a.b/Acme.Spot.v2.mov" << "/a.b" << "Acme.Spot.v2.mov"
                                          << "Acme.Spot.v2" << ".mov" << "/a.b/Acme.Spot.v2.xml";
        QTest::newRow("no extension") << "/spots/clip" << "/spots" << "clip" << "clip" << ""
                                      << "/spots/clip.xml";
        QTest::newRow("leading dot only") << "/spots/.mov" << "/spots" << ".mov" << ".mov" << ""
                                          << "/spots/.mov.xml";
        QTest::newRow("non-ASCII and spaces")
            << QString::fromUtf8("/spots/Spot \xc3\x84rger 'x'.mp4") << "/spots"
            << QString::fromUtf8("Spot \xc3\x84rger 'x'.mp4") << QString::fromUtf8("Spot \xc3\x84rger 'x'")
            << ".mp4" << QString::fromUtf8("/spots/Spot \xc3\x84rger 'x'.xml");
    }
    // clang-format on
    void factsFromThePath()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(QString, fn);
        QFETCH(QString, basename);
        QFETCH(QString, ext);
        QFETCH(QString, sidecar);
        const ClipFacts facts = ClipFacts::forPath(path);
        QCOMPARE(facts.fullpath, path);
        QCOMPARE(facts.folder, folder);
        QCOMPARE(facts.fn, fn);
        QCOMPARE(facts.basename, basename);
        QCOMPARE(facts.ext, ext);
        QCOMPARE(clipload::sidecarPath(path), sidecar);
        // Before any probe or measurement.
        QVERIFY(!facts.I);
        QVERIFY(!facts.TP);
        QCOMPARE(facts.LRA, QStringLiteral("NA"));
        QCOMPARE(facts.thresh, QStringLiteral("NA"));
        QCOMPARE(facts.FatalError, 99);
        QCOMPARE(facts.err, 1);
    }

    void creationDateOfAFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("spot.mov");
        const QString before = QDate::currentDate().toString("yyyy-MM-dd");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString after = QDate::currentDate().toString("yyyy-MM-dd");
        const QString date = ClipFacts::forPath(path).creationdate;
        QVERIFY2(date == before || date == after, qPrintable(date));
        QCOMPARE(creationDate(dir.filePath("gone.mov")), QString());
    }

    // --- continuing the load ------------------------------------------------

    // clang-format off
    void loadOutcome_data()
    {
        QTest::addColumn<QString>("tc");
        QTest::addColumn<double>("dur");
        QTest::addColumn<QString>("length");
        QTest::addColumn<QString>("tcOut");
        QTest::newRow("10h, 20 s") << "10:00:00:00" << 20.0 << "20" << "10:00:19:24";
        QTest::newRow("30 s") << "00:00:00:00" << 30.0 << "30" << "00:00:29:24";
        QTest::newRow("29.96 s rounds up") << "00:00:00:00" << 29.96 << "30" << "00:00:29:23";
        QTest::newRow("30.5 s to even") << "00:00:00:00" << 30.5 << "30" << "00:00:30:11";
        QTest::newRow("31.5 s to even") << "00:00:00:00" << 31.5 << "32" << "00:00:31:12";
        QTest::newRow("drop-frame text read at 25") << "01:00:00;00" << 20.0 << "20" << "01:00:19:24";
        QTest::newRow("zero length wraps") << "00:00:00:00" << 0.0 << "0" << "23:59:59:24";
    }
    // clang-format on
    void loadOutcome()
    {
        QFETCH(QString, tc);
        QFETCH(double, dur);
        QFETCH(QString, length);
        QFETCH(QString, tcOut);
        ClipFacts facts = readText(minimalProbe());
        facts.tc = tc;
        facts.dur = dur;
        const clipload::Outcome outcome = clipload::check(facts);
        QVERIFY(outcome.accepted());
        QCOMPARE(outcome.times.TC_IN, tc);
        QCOMPARE(outcome.times.LENGTH, length);
        QCOMPARE(outcome.times.TC_OUT, tcOut);
    }

    // clang-format off
    void refusals_data()
    {
        QTest::addColumn<QString>("capture");
        QTest::addColumn<QString>("message");
        QTest::newRow("one mono track") << "probe_mov_mono.txt" << clipload::oneTrackMessage();
        QTest::newRow("no audio") << "probe_mov_no_audio.txt" << QStringLiteral("This clip has no audio track, \bI cannot process this!");
        QTest::newRow("no video") << "probe_wav_audio_only.txt" << clipload::cannotProcessMessage();
        QTest::newRow("not a video") << "probe_text_file.txt" << clipload::cannotProcessMessage();
        QTest::newRow("conforming MXF") << "probe_mxf_8mono.txt" << QString();
    }
    // clang-format on
    void refusals()
    {
        QFETCH(QString, capture);
        QFETCH(QString, message);
        const ClipFacts facts = readText(testenv::readData(capture));
        QCOMPARE(clipload::check(facts).refusal, message);
    }

    void refusalTexts()
    {
        QCOMPARE(clipload::cannotProcessMessage(),
                 QStringLiteral("Sorry, I cannot process this clip!"));
        const QString oneTrack = clipload::oneTrackMessage();
        QCOMPARE(oneTrack.size(), 57);
        QCOMPARE(oneTrack.at(34).unicode(), ushort(8));
        QCOMPARE(oneTrack.left(34), QStringLiteral("This clip has just 1 audio track, "));
        QCOMPARE(oneTrack.mid(35), QStringLiteral("I cannot process this!"));
    }

    // clang-format off
    void unreadableTimesAreRefused_data()
    {
        QTest::addColumn<QString>("tc");
        QTest::addColumn<double>("dur");
        QTest::newRow("timecode that is not one") << "garbage" << 20.0;
        QTest::newRow("infinite duration") << "00:00:00:00" << qInf();
    }
    // clang-format on
    void unreadableTimesAreRefused()
    {
        QFETCH(QString, tc);
        QFETCH(double, dur);
        ClipFacts facts = readText(minimalProbe());
        facts.tc = tc;
        facts.dur = dur;
        QCOMPARE(clipload::check(facts).refusal, clipload::cannotProcessMessage());
    }

    // --- the real FFprobe on clips made here --------------------------------

    // clang-format off
    void realProbe_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("make"); // "clip", "empty", "text" or "none"
        QTest::addColumn<QString>("refusal");
        QTest::newRow("awkward name") << QString::fromUtf8("-it's a \"spot\" \xc3\x84rger.mov") << "clip"
                                      << QString();
        QTest::newRow("zero bytes") << "empty.mxf" << "empty" << clipload::cannotProcessMessage();
        QTest::newRow("text named .mov") << "notes.mov" << "text" << clipload::cannotProcessMessage();
        QTest::newRow("deleted before the probe") << "gone.mov" << "none"
                                                  << clipload::cannotProcessMessage();
    }
    // clang-format on
    void realProbe()
    {
        QFETCH(QString, name);
        QFETCH(QString, make);
        QFETCH(QString, refusal);
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        const QString ffprobe = QStandardPaths::findExecutable("ffprobe");
        if (ffmpeg.isEmpty() || ffprobe.isEmpty())
            QSKIP("FFmpeg is not installed");

        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (make == "clip") {
            QProcess gen;
            gen.start(ffmpeg, {"-v",        "error",
                               "-f",        "lavfi",
                               "-i",        "testsrc=size=320x240:rate=25",
                               "-f",        "lavfi",
                               "-i",        "sine=sample_rate=48000",
                               "-t",        "2",
                               "-ac",       "2",
                               "-c:v",      "mpeg2video",
                               "-c:a",      "pcm_s24le",
                               "-timecode", "10:00:00:00",
                               "-y",        path});
            QVERIFY(gen.waitForFinished(120000));
            QCOMPARE(gen.exitCode(), 0);
        } else if (make != "none") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (make == "text")
                file.write("not a video\n");
        }

        ClipFacts facts = ClipFacts::forPath(path);
        ProcessJob job;
        job.setKeepOutput(true);
        QSignalSpy finished(&job, &ProcessJob::finished);
        job.start(ffprobe, probe::arguments(path));
        QVERIFY(finished.wait(60000));
        probe::read(job.keptOutput(), facts);
        const clipload::Outcome outcome = clipload::check(facts);
        QCOMPARE(outcome.refusal, refusal);
        if (outcome.accepted()) {
            QCOMPARE(facts.tracklist, tracks("0:0/0 0:1/2"));
            QCOMPARE(outcome.times.TC_IN, QStringLiteral("10:00:00:00"));
            QCOMPARE(outcome.times.LENGTH, QStringLiteral("2"));
            QCOMPARE(outcome.times.TC_OUT, QStringLiteral("10:00:01:24"));
        }
    }
};

QTEST_GUILESS_MAIN(TestClip)
#include "test_clip.moc"
