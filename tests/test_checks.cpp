#include "checks/conformance.h"
#include "checks/file_qc.h"
#include "clip/probe_reader.h"
#include "prefs/check_rules.h"
#include "result/ebu_qc_items.h"
#include "result/qc_report.h"
#include "test_env.h"

#include <QtTest>

Q_DECLARE_METATYPE(ClipFacts)
Q_DECLARE_METATYPE(ProblemLists)

namespace {

const QString kForceOn = "I've turned ON 'force transcode' for you.  ";

// A clip that meets the delivery specification: MPEG-2 at 50 Mb/s, top
// field first, 1920x1080, eight mono 24-bit tracks at 48 kHz, 30 s from
// 00:00:00:00, measured at -23.1 LUFS.
// What the delivery checks found before the file checks add theirs.
ProblemLists earlier()
{
    ProblemLists l;
    l.fatalError << "Duration is not a multiple of 5 seconds";
    l.mediumError << "Video is not Mpgeg2";
    return l;
}

ClipFacts conforming()
{
    ClipFacts f = ClipFacts::forPath("/spots/Acme_Spot.mxf");
    f.err = 0;
    f.I = -23.1;
    f.tc = "00:00:00:00";
    f.samrate = "48000";
    f.sndCodec = "pcm_s24le";
    f.codec = "mpeg2video";
    f.vidbitrate = "50000000";
    f.interlace = "tt";
    f.res = "1920x1080";
    f.dur = 30.0;
    f.tracklist = {{"0:0", 0}};
    for (int i = 1; i <= 8; ++i)
        f.tracklist.append({QString("0:%1").arg(i), 1});
    f.numchan = 8;
    return f;
}

template <typename Change> ClipFacts conforming(Change change)
{
    ClipFacts f = conforming();
    change(f);
    return f;
}

// An H.264 MP4: 1920x1080 progressive, one AAC stereo track at 48 kHz,
// 30 s, no timecode (read as 00:00:00:00).
ClipFacts h264Mp4()
{
    return conforming([](ClipFacts &f) {
        f.I = -16.2;
        f.sndCodec = "aac";
        f.codec = "h264";
        f.vidbitrate = "8000000";
        f.interlace = "progressive";
        f.tracklist = {{"0:0", 0}, {"0:1", 2}};
        f.numchan = 2;
    });
}

Json presetWithDiff(const QByteArray &diff)
{
    Json p = Json::parse(R"({"DB": "-23", "M": "", "S": "5", "LRA": "", "TP": "-1.0",
        "SilenceThreshold": "-40", "warnMono": false})");
    if (diff != "missing")
        p["DIFF"] = Json::parse(diff.toStdString());
    return p;
}

} // namespace

class TestChecks : public QObject
{
    Q_OBJECT

private slots:
    // clang-format off
    void checkproblems_data()
    {
        QTest::addColumn<ClipFacts>("facts");
        QTest::addColumn<QByteArray>("diff"); // the preset's DIFF as JSON, or "missing"
        QTest::addColumn<bool>("forceBefore");
        QTest::addColumn<QStringList>("fatal");
        QTest::addColumn<QStringList>("minor");
        QTest::addColumn<QStringList>("medium");
        QTest::addColumn<bool>("lowLoudness");
        QTest::addColumn<bool>("forceAfter");

        const QByteArray d = R"("0.3")";
        const QStringList none;
        QTest::newRow("conforming MXF")
            << conforming() << d << false << none << none << none << false << false;
        QTest::newRow("conforming MXF switches force transcode off")
            << conforming() << d << true << none << none << none << false << false;
        QTest::newRow("H.264 MP4: no bit-rate finding for another codec")
            << h264Mp4() << d << false << none
            << QStringList{"Sound is -16.2 Lufs", "Audio is not PCM 24 bits",
                           "Something is wrong with the audio track layout"}
            << QStringList{"Video is not Mpgeg2", "Video is not flagged as interlaced", kForceOn}
            << false << true;
        QTest::newRow("force transcode already on: no message, stays on")
            << h264Mp4() << d << true << none
            << QStringList{"Sound is -16.2 Lufs", "Audio is not PCM 24 bits",
                           "Something is wrong with the audio track layout"}
            << QStringList{"Video is not Mpgeg2", "Video is not flagged as interlaced"} << false
            << true;
        QTest::newRow("everything wrong: the order of the rules")
            << conforming([](ClipFacts &f) {
                   f.I = -16.2;
                   f.tc = "10:00:00:00";
                   f.samrate = "44100";
                   f.sndCodec = "pcm_s16le";
                   f.tracklist = {{"0:0", 0}, {"0:1", 1}};
                   f.codec = "prores";
                   f.vidbitrate.reset();
                   f.interlace = "progressive";
                   f.res = "720x576";
                   f.numchan = 1;
                   f.dur = 12.0;
               })
            << d << false
            << QStringList{"Not enough audio tracks", "Duration is not a multiple of 5 seconds"}
            << QStringList{"Sound is -16.2 Lufs", "Start TC is not 00:00:00:00",
                           "Audio sample rate is not 48000 Hz", "Audio is not PCM 24 bits",
                           "Something is wrong with the audio track layout"}
            << QStringList{"Video is not Mpgeg2", "Video bitrate is not 50 Mb/s",
                           "Video is not flagged as interlaced", "Video is not 1920 x 1080",
                           kForceOn}
            << false << true;
        QTest::newRow("29.96 s: duration alone switches force transcode off")
            << conforming([](ClipFacts &f) { f.dur = 29.96; }) << d << true
            << QStringList{"Duration is not a multiple of 5 seconds"} << none << none << false
            << false;
        QTest::newRow("duration and a transcode finding")
            << conforming([](ClipFacts &f) {
                   f.dur = 29.96;
                   f.res = "1280x720";
               })
            << d << false << QStringList{"Duration is not a multiple of 5 seconds"} << none
            << QStringList{"Video is not 1920 x 1080", kForceOn} << false << true;
        QTest::newRow("duration and another fatal finding")
            << conforming([](ClipFacts &f) {
                   f.dur = 7.0;
                   f.numchan = 1;
               })
            << d << false
            << QStringList{"Not enough audio tracks", "Duration is not a multiple of 5 seconds"}
            << none << QStringList{kForceOn} << false << true;
        QTest::newRow("a multiple of 5 s other than 30")
            << conforming([](ClipFacts &f) { f.dur = 45.0; }) << d << false << none << none << none
            << false << false;
        QTest::newRow("bit rate 2000 over: within the tolerance")
            << conforming([](ClipFacts &f) { f.vidbitrate = "50002000"; }) << d << false << none
            << none << none << false << false;
        QTest::newRow("bit rate exactly 3000 over: within the tolerance")
            << conforming([](ClipFacts &f) { f.vidbitrate = "50003000"; }) << d << false << none
            << none << none << false << false;
        QTest::newRow("bit rate 4000 under")
            << conforming([](ClipFacts &f) { f.vidbitrate = "49996000"; }) << d << false << none
            << none << QStringList{"Video bitrate is not 50 Mb/s", kForceOn} << false << true;
        QTest::newRow("bit rate not a number")
            << conforming([](ClipFacts &f) { f.vidbitrate = "N/A"; }) << d << false << none << none
            << QStringList{"Video bitrate is not 50 Mb/s", kForceOn} << false << true;
        QTest::newRow("bit rate missing: a finding whatever the codec")
            << conforming([](ClipFacts &f) {
                   f.codec = "h264";
                   f.vidbitrate.reset();
               })
            << d << false << none << none
            << QStringList{"Video is not Mpgeg2", "Video bitrate is not 50 Mb/s", kForceOn} << false
            << true;
        QTest::newRow("bottom field first")
            << conforming([](ClipFacts &f) { f.interlace = "bb"; }) << d << false << none << none
            << QStringList{"Video is not flagged as interlaced", kForceOn} << false << true;
        QTest::newRow("top first, bottom coded first is interlaced")
            << conforming([](ClipFacts &f) { f.interlace = "tb"; }) << d << false << none << none
            << none << false << false;
        QTest::newRow("-45 LUFS: low loudness, no deviation message")
            << conforming([](ClipFacts &f) { f.I = -45.0; }) << d << false << none
            << QStringList{"Sound is very low, I've turned ON 'low loudness'",
                           "Turn it OFF if you want me to take care of it and up the volume"}
            << none << true << false;
        QTest::newRow("-60 LUFS is very low, not silent")
            << conforming([](ClipFacts &f) { f.I = -60.0; }) << d << false << none
            << QStringList{"Sound is very low, I've turned ON 'low loudness'",
                           "Turn it OFF if you want me to take care of it and up the volume"}
            << none << true << false;
        QTest::newRow("below -60 LUFS is silent")
            << conforming([](ClipFacts &f) { f.I = -70.0; }) << d << false
            << QStringList{"Sound is silent"} << none << QStringList{kForceOn} << false << true;
        QTest::newRow("-30 LUFS is off, not very low")
            << conforming([](ClipFacts &f) { f.I = -30.0; }) << d << false << none
            << QStringList{"Sound is -30.0 Lufs"} << none << false << false;
        QTest::newRow("-23.3 is just over 0.3 as doubles")
            << conforming([](ClipFacts &f) { f.I = -23.3; }) << d << false << none
            << QStringList{"Sound is -23.3 Lufs"} << none << false << false;
        QTest::newRow("-23.29 is within 0.3") << conforming([](ClipFacts &f) { f.I = -23.29; }) << d
                                              << false << none << none << none << false << false;
        QTest::newRow("the target is fixed whatever the preset")
            << conforming([](ClipFacts &f) { f.I = -24.0; }) << d << false << none
            << QStringList{"Sound is -24.0 Lufs"} << none << false << false;
        QTest::newRow("DIFF stored as a number")
            << conforming([](ClipFacts &f) { f.I = -22.5; }) << QByteArray("0.3") << false << none
            << QStringList{"Sound is -22.5 Lufs"} << none << false << false;
        QTest::newRow("DIFF empty: no limit")
            << conforming([](ClipFacts &f) { f.I = -18.0; }) << QByteArray(R"("")") << false << none
            << none << none << false << false;
        QTest::newRow("DIFF missing: no limit")
            << conforming([](ClipFacts &f) { f.I = -18.0; }) << QByteArray("missing") << false
            << none << none << none << false << false;
        QTest::newRow("DIFF not a number: no limit")
            << conforming([](ClipFacts &f) { f.I = -18.0; }) << QByteArray(R"("0,3")") << false
            << none << none << none << false << false;
        QTest::newRow("DIFF null: no limit, the other rules still run")
            << conforming([](ClipFacts &f) {
                   f.I = -18.0;
                   f.tc = "01:00:00:00";
               })
            << QByteArray("null") << false << none << QStringList{"Start TC is not 00:00:00:00"}
            << none << false << false;
        QTest::newRow("not measured: no loudness rule")
            << conforming([](ClipFacts &f) { f.I.reset(); }) << d << false << none << none << none
            << false << false;
        QTest::newRow("no video stream: the video facts are unset")
            << conforming([](ClipFacts &f) {
                   f.codec.reset();
                   f.vidbitrate.reset();
                   f.interlace.reset();
                   f.res.reset();
                   f.tracklist = {{"0:0", 2}};
                   f.numchan = 2;
               })
            << d << false << none << QStringList{"Something is wrong with the audio track layout"}
            << QStringList{"Video is not Mpgeg2", "Video bitrate is not 50 Mb/s",
                           "Video is not flagged as interlaced", "Video is not 1920 x 1080",
                           kForceOn}
            << false << true;
        QTest::newRow("no audio facts") << conforming([](ClipFacts &f) {
            f.tc.reset();
            f.samrate.reset();
            f.sndCodec.reset();
        }) << d << false << none
                                        << QStringList{"Start TC is not 00:00:00:00",
                                                       "Audio sample rate is not 48000 Hz",
                                                       "Audio is not PCM 24 bits"}
                                        << none << false << false;
        QTest::newRow("a duration that was never read")
            << conforming([](ClipFacts &f) { f.dur = -1; }) << d << false
            << QStringList{"Duration is not a multiple of 5 seconds"} << none << none << false
            << false;
    }
    // clang-format on

    void checkproblems()
    {
        QFETCH(ClipFacts, facts);
        QFETCH(QByteArray, diff);
        QFETCH(bool, forceBefore);
        QFETCH(QStringList, fatal);
        QFETCH(QStringList, minor);
        QFETCH(QStringList, medium);
        QFETCH(bool, lowLoudness);
        QFETCH(bool, forceAfter);

        const checks::CheckResult r =
            checks::checkproblems(facts, presetWithDiff(diff), forceBefore);
        QCOMPARE(r.lists.fatalError, fatal);
        QCOMPARE(r.lists.minorError, minor);
        QCOMPARE(r.lists.mediumError, medium);
        QCOMPARE(r.lowLoudness, lowLoudness);
        QCOMPARE(r.forceTranscode, forceAfter);
    }

    void checkproblemsAppends()
    {
        // Findings go after what the lists already hold, and what they hold
        // takes part in the force-transcode decision.
        ProblemLists current;
        current.mediumError << "Earlier finding";
        const checks::CheckResult r =
            checks::checkproblems(conforming([](ClipFacts &f) { f.dur = 29.96; }),
                                  presetWithDiff(R"("0.3")"), false, current);
        QCOMPARE(r.lists.fatalError, QStringList{"Duration is not a multiple of 5 seconds"});
        QCOMPARE(r.lists.mediumError, (QStringList{"Earlier finding", kForceOn}));
        QVERIFY(r.forceTranscode);
    }

    // Facts read by the probe reader from captured FFprobe output.
    // clang-format off
    void probedClips_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<double>("I");
        QTest::addColumn<double>("duration"); // 0: as probed
        QTest::addColumn<QStringList>("fatal");
        QTest::addColumn<QStringList>("minor");
        QTest::addColumn<QStringList>("medium");
        QTest::addColumn<bool>("forceAfter");

        const QStringList none;
        QTest::newRow("conforming MXF, 30 s")
            << "probe_mxf_8mono.txt" << -23.1 << 30.0 << none << none << none << false;
        QTest::newRow("conforming MXF, 1 s as probed")
            << "probe_mxf_8mono.txt" << -23.1 << 0.0
            << QStringList{"Duration is not a multiple of 5 seconds"} << none << none << false;
        QTest::newRow("H.264 MP4")
            << "probe_mp4_h264_aac.txt" << -16.2 << 30.0 << none
            << QStringList{"Sound is -16.2 Lufs", "Audio is not PCM 24 bits",
                           "Something is wrong with the audio track layout"}
            << QStringList{"Video is not Mpgeg2", "Video is not flagged as interlaced",
                           "Video is not 1920 x 1080", kForceOn}
            << true;
        QTest::newRow("PAL MXF at 10:00:00:00 without a bit rate")
            << "probe_mxf_2mono_tc10.txt" << -23.0 << 30.0 << none
            << QStringList{"Start TC is not 00:00:00:00",
                           "Something is wrong with the audio track layout"}
            << QStringList{"Video bitrate is not 50 Mb/s", "Video is not 1920 x 1080", kForceOn}
            << true;
        QTest::newRow("a single mono track")
            << "probe_mov_mono.txt" << -23.0 << 30.0 << QStringList{"Not enough audio tracks"}
            << QStringList{"Something is wrong with the audio track layout"}
            << QStringList{"Video bitrate is not 50 Mb/s", "Video is not flagged as interlaced",
                           "Video is not 1920 x 1080", kForceOn}
            << true;
    }
    // clang-format on

    void probedClips()
    {
        QFETCH(QString, fixture);
        QFETCH(double, I);
        QFETCH(double, duration);
        QFETCH(QStringList, fatal);
        QFETCH(QStringList, minor);
        QFETCH(QStringList, medium);
        QFETCH(bool, forceAfter);

        ClipFacts facts = ClipFacts::forPath("/spots/clip.mxf");
        QVERIFY(probe::read(testenv::readData(fixture), facts));
        facts.I = I;
        if (duration > 0)
            facts.dur = duration;
        const checks::CheckResult r =
            checks::checkproblems(facts, presetWithDiff(R"("0.3")"), false);
        QCOMPARE(r.lists.fatalError, fatal);
        QCOMPARE(r.lists.minorError, minor);
        QCOMPARE(r.lists.mediumError, medium);
        QCOMPARE(r.forceTranscode, forceAfter);
    }

    // clang-format off
    void measurementEnd_data()
    {
        QTest::addColumn<ProblemLists>("lists");
        QTest::addColumn<double>("I");
        QTest::addColumn<QByteArray>("diff");
        QTest::addColumn<bool>("hide");
        QTest::addColumn<bool>("alwaysVolume");
        QTest::addColumn<int>("show");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("status");

        const int nothing = int(checks::MeasurementEnd::Show::Nothing);
        const int volume = int(checks::MeasurementEnd::Show::WrongVolume);
        const int info = int(checks::MeasurementEnd::Show::Info);
        const QByteArray d = R"("0.3")";
        ProblemLists empty;
        ProblemLists minor;
        minor.minorError << "Sound is -18.0 Lufs";
        ProblemLists fatal;
        fatal.fatalError << "Duration is not a multiple of 5 seconds";
        const QString offBy5 = "Sound is off by 5.0 LU!\n(This can be fixed by pressing \"Make!\")";

        QTest::newRow("no findings") << empty << -23.1 << d << false << false << nothing << ""
                                     << "Analyzing done, no problems found.";
        QTest::newRow("findings are shown") << minor << -18.0 << d << false << true << info << ""
                                            << "Analyzing done, issues were found.";
        QTest::newRow("hidden, but the volume is always shown")
            << minor << -18.0 << d << true << true << volume << offBy5 << "Analyzing done. ";
        QTest::newRow("hidden, volume not asked for")
            << minor << -18.0 << d << true << false << nothing << ""
            << "Analyzing done. ";
        QTest::newRow("hidden, volume within the tolerance")
            << empty << -23.2 << d << true << true << nothing << ""
            << "Analyzing done. ";
        QTest::newRow("hidden, without a DIFF there is no wrong volume")
            << minor << -18.0 << QByteArray(R"("")") << true << true << nothing << ""
            << "Analyzing done. ";
        QTest::newRow("hidden, rounded half to even")
            << minor << -23.25 << QByteArray(R"("0.2")") << true << true << volume
            << "Sound is off by 0.2 LU!\n(This can be fixed by pressing \"Make!\")"
            << "Analyzing done. ";
        QTest::newRow("fatal findings are never hidden")
            << fatal << -18.0 << d << true << true << info << ""
            << "Analyzing done, issues were found.";
    }
    // clang-format on

    void measurementEnd()
    {
        QFETCH(ProblemLists, lists);
        QFETCH(double, I);
        QFETCH(QByteArray, diff);
        QFETCH(bool, hide);
        QFETCH(bool, alwaysVolume);
        QFETCH(int, show);
        QFETCH(QString, message);
        QFETCH(QString, status);

        const checks::MeasurementEnd end =
            checks::measurementEnd(lists, I, presetWithDiff(diff), hide, alwaysVolume);
        QCOMPARE(int(end.show), show);
        QCOMPARE(end.message, message);
        QCOMPARE(end.status, status);
    }

    // clang-format off
    void infoText_data()
    {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<bool>("measured");
        QTest::addColumn<ProblemLists>("lists");
        QTest::addColumn<QString>("text");

        ProblemLists empty;
        ProblemLists fatal;
        fatal.fatalError << "Duration is not a multiple of 5 seconds";
        ProblemLists all;
        all.fatalError << "Not enough audio tracks"
                       << "Duration is not a multiple of 5 seconds";
        all.minorError << "Start TC is not 00:00:00:00";
        all.mediumError << "Video is not Mpgeg2" << kForceOn;
        ProblemLists minorOnly;
        minorOnly.minorError << "Sound is -16.2 Lufs"
                             << "Audio is not PCM 24 bits";
        ProblemLists mediumOnly;
        mediumOnly.mediumError << "Video is not 1920 x 1080";
        ProblemLists fatalMedium;
        fatalMedium.fatalError << "Sound is silent";
        fatalMedium.mediumError << kForceOn;

        QTest::newRow("no clip yet") << false << false << all << "Nothing to show yet...";
        QTest::newRow("not yet measured")
            << true << false << all << "I'm not yet done analyzing, please wait a few seconds";
        QTest::newRow("nothing wrong")
            << true << true << empty << "Nothing wrong with this file.  ";
        QTest::newRow("fatal only")
            << true << true << fatal
            << "Error(s) that CANNOT be fixed:  \n"
               "Duration is not a multiple of 5 seconds  \n"
               "\n"
               "I can work on this clip, but it probably WILL be rejected!\n"
               "\n"
               "Press \"Make!\" to continue.  ";
        QTest::newRow("all three lists")
            << true << true << all
            << "Error(s) that CANNOT be fixed:  \n"
               "Not enough audio tracks  \n"
               "Duration is not a multiple of 5 seconds  \n"
               "\n"
               "I can work on this clip, but it probably WILL be rejected!\n"
               "\n"
               "Other interesting facts:  \n"
               "  \n"
               "Minor error(s) that can be fixed without altering the video:  \n"
               "Start TC is not 00:00:00:00  \n"
               "\n"
               "Error(s) that can be fixed with a transcode:  \n"
               "Video is not Mpgeg2  \n"
               "I've turned ON 'force transcode' for you.    \n"
               "\n"
               "Press \"Make!\" to continue.  ";
        QTest::newRow("minor only")
            << true << true << minorOnly
            << "Minor error(s) that can be fixed without altering the video:  \n"
               "Sound is -16.2 Lufs  \n"
               "Audio is not PCM 24 bits  \n"
               "\n"
               "Press \"Make!\" to continue.  ";
        QTest::newRow("medium only") << true << true << mediumOnly
                                     << "Error(s) that can be fixed with a transcode:  \n"
                                        "Video is not 1920 x 1080  \n"
                                        "\n"
                                        "Press \"Make!\" to continue.  ";
        QTest::newRow("fatal and medium")
            << true << true << fatalMedium
            << "Error(s) that CANNOT be fixed:  \n"
               "Sound is silent  \n"
               "\n"
               "I can work on this clip, but it probably WILL be rejected!\n"
               "\n"
               "Other interesting facts:  \n"
               "  \n"
               "Error(s) that can be fixed with a transcode:  \n"
               "I've turned ON 'force transcode' for you.    \n"
               "\n"
               "Press \"Make!\" to continue.  ";
        ProblemLists notesOnly;
        notesOnly.notes << "Left and right are identical (a mono mix sent as stereo)";
        ProblemLists minorNotes = minorOnly;
        minorNotes.notes << "Frozen picture from 00:00:09:00 to 00:00:10:00";
        QTest::newRow("notes only: nothing wrong, and the notes")
            << true << true << notesOnly
            << "Nothing wrong with this file.  \n"
               "\n"
               "For your information (not errors):  \n"
               "Left and right are identical (a mono mix sent as stereo)  \n";
        QTest::newRow("notes after the errors")
            << true << true << minorNotes
            << "Minor error(s) that can be fixed without altering the video:  \n"
               "Sound is -16.2 Lufs  \n"
               "Audio is not PCM 24 bits  \n"
               "\n"
               "For your information (not errors):  \n"
               "Frozen picture from 00:00:09:00 to 00:00:10:00  \n"
               "\n"
               "Press \"Make!\" to continue.  ";
    }
    // clang-format on

    void infoText()
    {
        QFETCH(bool, loaded);
        QFETCH(bool, measured);
        QFETCH(ProblemLists, lists);
        QFETCH(QString, text);

        ClipFacts facts = conforming();
        if (!measured)
            facts.I.reset();
        QCOMPARE(checks::infoText(loaded ? &facts : nullptr, lists), text);
    }

    // The file checks' findings follow the delivery checks' in the lists
    // they name; one a transcode fixes turns the transcode on, once.
    void fileChecksJoin_data()
    {
        QTest::addColumn<bool>("forceBefore");
        QTest::addColumn<QList<int>>("lists"); // fileqc::List of each finding
        QTest::addColumn<ProblemLists>("expected");
        QTest::addColumn<bool>("forceAfter");

        const auto F = int(fileqc::List::Fatal), M = int(fileqc::List::Medium),
                   N = int(fileqc::List::Note), m = int(fileqc::List::Minor);
        ProblemLists fatalNote = earlier();
        fatalNote.fatalError << "finding 0";
        fatalNote.notes << "finding 1";
        ProblemLists medium = earlier();
        medium.mediumError << "finding 0" << kForceOn;
        ProblemLists mediumForced = earlier();
        mediumForced.mediumError << "finding 0";
        ProblemLists twoMedium = earlier();
        twoMedium.mediumError << "finding 0"
                              << "finding 2" << kForceOn;
        twoMedium.minorError << "finding 1";

        // clang-format off
        QTest::newRow("none") << false << QList<int>{} << earlier() << false;
        QTest::newRow("fatal and note leave the transcode") << false << QList<int>{F, N} << fatalNote << false;
        QTest::newRow("medium turns it on") << false << QList<int>{M} << medium << true;
        QTest::newRow("medium, already on: said before") << true << QList<int>{M} << mediumForced << true;
        QTest::newRow("said once for two") << false << QList<int>{M, m, M} << twoMedium << true;
        // clang-format on
    }

    void fileChecksJoin()
    {
        QFETCH(bool, forceBefore);
        QFETCH(QList<int>, lists);
        QFETCH(ProblemLists, expected);
        QFETCH(bool, forceAfter);

        QList<fileqc::Finding> findings;
        for (int i = 0; i < lists.size(); ++i) {
            fileqc::Finding f;
            f.list = fileqc::List(lists.at(i));
            f.message = QStringLiteral("finding %1").arg(i);
            findings << f;
        }
        qc::CheckFigures figures;
        figures.addChecks(earlier());
        figures.forceTranscode = forceBefore;
        figures.addFileChecks(findings);
        QCOMPARE(figures.forceTranscode, forceAfter);
        // The lists read from the one list of findings, and what each check
        // measured kept with its line.
        const ProblemLists &got = figures.lists;
        QCOMPARE(figures.qc, findings);
        for (const qc::Finding &f : figures.findings)
            QCOMPARE(f.check.has_value(), f.text.startsWith("finding"));
        QCOMPARE(got.fatalError, expected.fatalError);
        QCOMPARE(got.minorError, expected.minorError);
        QCOMPARE(got.mediumError, expected.mediumError);
        QCOMPARE(got.notes, expected.notes);
    }

    // The whole road after a measurement of the H.264 MP4: the checks, the
    // decision what to show, and the box's text.
    // A preset's "checks" member: what it sets is used, what it leaves out
    // or gets wrong keeps the default, and a severity reaches the findings.
    void rulesFromPreset_data()
    {
        QTest::addColumn<QByteArray>("preset");
        QTest::addColumn<double>("longest");   // dropout.longest as read
        QTest::addColumn<QString>("severity"); // flash's severity as read
        QTest::addColumn<int>("problems");
        // clang-format off
        QTest::newRow("an older preset") << QByteArray(R"({"DB": "-23"})") << 0.2 << "fatal" << 0;
        QTest::newRow("a threshold and a severity") << QByteArray(R"({"checks": {"dropout": {"longest": 0.1}, "flash": {"severity": "off"}}})") << 0.1 << "off" << 0;
        QTest::newRow("numbers as text") << QByteArray(R"({"checks": {"dropout": {"longest": "0.05"}}})") << 0.05 << "fatal" << 0;
        QTest::newRow("out of range keeps the default") << QByteArray(R"({"checks": {"dropout": {"longest": 99}}})") << 0.2 << "fatal" << 1;
        QTest::newRow("unknown names are refused") << QByteArray(R"({"checks": {"wow": {}, "dropout": {"length": 1}, "flash": {"severity": "loud"}}})") << 0.2 << "fatal" << 3;
        QTest::newRow("not a map") << QByteArray(R"({"checks": 3})") << 0.2 << "fatal" << 1;
        // clang-format on
    }

    void rulesFromPreset()
    {
        QFETCH(QByteArray, preset);
        QFETCH(double, longest);
        QFETCH(QString, severity);
        QFETCH(int, problems);
        const auto json = jsonform::parse(preset);
        QVERIFY(json);
        QStringList refused;
        const fileqc::Rules rules = fileqc::Rules::fromPreset(*json, &refused);
        QCOMPARE(rules.value("dropout", "longest"), longest);
        QCOMPARE(fileqc::severityName(rules.severity("flash")), severity);
        QCOMPARE(refused.size(), problems);
        // The rules written out read back the same.
        Json written = Json::object();
        written["checks"] = rules.toJson();
        const fileqc::Rules again = fileqc::Rules::fromPreset(written);
        QCOMPARE(again.describe(), rules.describe());
    }

    // Severities and the programme decide what reaches the lists.
    void judgeFindings()
    {
        const auto finding = [](const char *kind, double in, double out, fileqc::List list) {
            fileqc::Finding f;
            f.kind = QLatin1String(kind);
            f.in = in;
            f.out = out;
            f.list = list;
            return f;
        };
        const QList<fileqc::Finding> found{finding("black-head", 0, 2, fileqc::List::Fatal),
                                           finding("dropout", 3, 3.02, fileqc::List::Fatal),
                                           finding("flash", 5, 6, fileqc::List::Fatal),
                                           finding("phase", -1, -1, fileqc::List::Fatal),
                                           finding("freeze", 8.5, 9.5, fileqc::List::Note)};
        fileqc::Rules rules;
        rules.setSeverity("dropout", fileqc::Severity::Note);
        rules.setSeverity("flash", fileqc::Severity::Off);
        const auto kinds = [](const QList<fileqc::Finding> &list) {
            QStringList k;
            for (const auto &f : list)
                k << f.kind + '/' + fileqc::listName(f.list);
            return k.join(' ');
        };
        QCOMPARE(kinds(fileqc::judge(found, rules, {}, 0.02)),
                 QStringLiteral("black-head/fatal dropout/note phase/fatal freeze/note"));
        // A programme from 2 s to 8 s: the head's black and the late freeze
        // are outside it; a finding of the whole clip stays.
        QCOMPARE(kinds(fileqc::judge(found, rules, {2, 8}, 0.02)),
                 QStringLiteral("dropout/note phase/fatal"));
    }

    // A programme's timecodes: of the clip, or a time into it when before
    // the clip's start.
    void programmeTimecodes_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("start");
        QTest::addColumn<double>("seconds");
        // clang-format off
        QTest::newRow("from zero") << "00:00:06:00" << "00:00:00:00" << 6.0;
        QTest::newRow("a timecode of the clip") << "10:00:06:12" << "10:00:00:00" << 6.48;
        QTest::newRow("a time into a clip at ten hours") << "00:00:06:00" << "10:00:00:00" << 6.0;
        QTest::newRow("not a timecode") << "soon" << "" << -1.0;
        // clang-format on
    }

    void programmeTimecodes()
    {
        QFETCH(QString, from);
        QFETCH(QString, start);
        QFETCH(double, seconds);
        Json preset = Json::object();
        preset["ProgrammeFrom"] = from.toStdString();
        const fileqc::Programme p = fileqc::programmeOf(preset, start, QStringLiteral("25"));
        QVERIFY2(qAbs(p.from - seconds) < 1e-6, qPrintable(QString::number(p.from)));
        QCOMPARE(p.to, -1.0);
    }

    void h264Road()
    {
        const checks::CheckResult r =
            checks::checkproblems(h264Mp4(), presetWithDiff(R"("0.3")"), false);
        const checks::MeasurementEnd end =
            checks::measurementEnd(r.lists, -16.2, presetWithDiff(R"("0.3")"), false, false);
        QCOMPARE(int(end.show), int(checks::MeasurementEnd::Show::Info));
        QCOMPARE(end.status, QString("Analyzing done, issues were found."));
        const ClipFacts facts = h264Mp4();
        QCOMPARE(checks::infoText(&facts, r.lists),
                 QString("Minor error(s) that can be fixed without altering the video:  \n"
                         "Sound is -16.2 Lufs  \n"
                         "Audio is not PCM 24 bits  \n"
                         "Something is wrong with the audio track layout  \n"
                         "\n"
                         "Error(s) that can be fixed with a transcode:  \n"
                         "Video is not Mpgeg2  \n"
                         "Video is not flagged as interlaced  \n"
                         "I've turned ON 'force transcode' for you.    \n"
                         "\n"
                         "Press \"Make!\" to continue.  "));
    }

    // Every finding the checks can give is named by an item of the EBU QC
    // table: the delivery checks' texts as checkproblems words them (unset
    // facts fail every rule; three loudness levels give each loudness
    // text), each file check and each kind its findings have. Only the note
    // that the transcode was turned on is no check's. The IDs and versions
    // are as the EBU QC schema spells them, each ID once.
    void everyCheckHasAnEbuQcItem()
    {
        ClipFacts bare = ClipFacts::forPath("/spots/bare.mov");
        bare.err = 0;
        const Json preset = {{"DIFF", "1"}};
        for (const double loudness : {-70.0, -40.0, -20.0}) {
            bare.I = loudness;
            const ProblemLists lists = checks::checkproblems(bare, preset, false).lists;
            for (const QStringList *list :
                 {&lists.fatalError, &lists.minorError, &lists.mediumError, &lists.notes})
                for (const QString &text : *list) {
                    const qc::Finding finding{fileqc::List::Minor, text, std::nullopt};
                    const ebuqc::Item *item = ebuqc::itemOf(ebuqc::checkOf(finding));
                    if (text == kForceOn) {
                        QVERIFY(!item);
                        continue;
                    }
                    QVERIFY2(item, qPrintable(text));
                    QVERIFY(item->group == ebuqc::Group::Loudness ||
                            item->group == ebuqc::Group::Delivery);
                    QCOMPARE(ebuqc::idOf(finding), QString(item->id));
                }
        }
        for (const QString &check : fileqc::checkNames()) {
            const ebuqc::Item *item = ebuqc::itemOf(check);
            QVERIFY2(item, qPrintable(check));
            QVERIFY(item->group == ebuqc::Group::Audio || item->group == ebuqc::Group::Video);
        }
        for (const char *kind :
             {"phase", "dual-mono", "dc-offset", "clipping", "silence-head", "silence-tail",
              "dropout", "black-head", "black-tail", "black", "freeze-head", "freeze-tail",
              "freeze", "field-order", "levels", "flash", "leader"}) {
            fileqc::Finding f;
            f.kind = kind;
            QVERIFY2(!ebuqc::idOf({f.list, "a finding", f}).isEmpty(), kind);
        }
        QSet<QString> ids;
        const QRegularExpression id("^[0-9a-zA-Z\\-]+$");
        const QRegularExpression version("^(0|[1-9]\\d*)\\.(0|[1-9]\\d*)(\\.(0|[1-9]\\d*))?$");
        for (const ebuqc::Item &item : ebuqc::items()) {
            QVERIFY2(id.match(item.id).hasMatch(), item.id);
            QVERIFY2(version.match(item.version).hasMatch(), item.version);
            QVERIFY2(!ids.contains(item.id), item.id);
            ids.insert(item.id);
            // Kestrune's own items carry what the report defines them by.
            if (item.own())
                QVERIFY(item.layer && item.category && item.essence);
        }
    }
};

QTEST_GUILESS_MAIN(TestChecks)
#include "test_checks.moc"
