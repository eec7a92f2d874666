#include "test_clips.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <cstdio>

namespace testclips {

namespace {

struct Recipe
{
    const char *file;
    QStringList args; // output path appended
};

// A 1 kHz sine at -18 dBFS, as FFmpeg's sine source makes it.
QString tone(double seconds)
{
    return QStringLiteral("sine=frequency=1000:sample_rate=48000:duration=%1").arg(seconds);
}

const QString kSmallVideo = QStringLiteral("testsrc=size=320x240:rate=25");

// The recipes are FFmpeg argument lists, kept in the packed form people read.
// clang-format off
Recipe recipe(Clip clip)
{
    switch (clip) {
    case Clip::ConformMxf:
        return {"conform.mxf",
                {"-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=25", "-f", "lavfi", "-i",
                 tone(5), "-t", "5", "-filter_complex",
                 "[1:a]volume=-4.9dB,asplit=8[a0][a1][a2][a3][a4][a5][a6][a7]", "-map", "0:v",
                 "-map", "[a0]", "-map", "[a1]", "-map", "[a2]", "-map", "[a3]", "-map", "[a4]",
                 "-map", "[a5]", "-map", "[a6]", "-map", "[a7]", "-c:v", "mpeg2video", "-pix_fmt",
                 "yuv422p", "-b:v", "50M", "-minrate", "50M", "-maxrate", "50M", "-bufsize",
                 "17825792", "-flags", "+ildct+ilme", "-top", "1", "-vf", "setfield=tff", "-c:a",
                 "pcm_s24le", "-timecode", "00:00:00:00", "-f", "mxf"}};
    case Clip::LoudMp4:
        return {"loud.mp4",
                {"-f", "lavfi", "-i", kSmallVideo, "-f", "lavfi", "-i", tone(5), "-t", "5", "-af",
                 "volume=5dB", "-ac", "2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                 "yuv420p", "-c:a", "aac", "-b:a", "192k"}};
    case Clip::MonoMov:
        return {"mono.mov",
                {"-f", "lavfi", "-i", kSmallVideo, "-f", "lavfi", "-i", tone(2), "-t", "2", "-ac",
                 "1", "-c:v", "mpeg2video", "-c:a", "pcm_s24le"}};
    case Clip::NoAudioMov:
        return {"silent.mov", {"-f", "lavfi", "-i", kSmallVideo, "-t", "2", "-c:v", "mpeg2video"}};
    case Clip::AudioOnlyWav:
        return {"audio_only.wav", {"-f", "lavfi", "-i", tone(2), "-ac", "2", "-c:a", "pcm_s24le"}};
    case Clip::EventsMov: {
        const QString ev = QStringLiteral(
            "if(lt(t\\,0.5)\\,0\\,if(between(t\\,3\\,4)\\,0\\,if(between(t\\,5\\,5.3)\\,1.2*sin(2*"
            "PI*1000*t)\\,0.1*sin(2*PI*1000*t))))");
        return {"events.mov",
                {"-f", "lavfi", "-i", QStringLiteral("aevalsrc=exprs=%1|%1:s=48000:d=7").arg(ev),
                 "-f", "lavfi", "-i", kSmallVideo, "-t", "7", "-map", "1:v", "-map", "0:a", "-c:v",
                 "mpeg2video", "-c:a", "pcm_f32le"}};
    }
    case Clip::Stereo6Mov:
        return {"stereo_6ch.mov",
                {"-f", "lavfi", "-i", kSmallVideo, "-f", "lavfi", "-i", tone(2), "-t", "2",
                 "-filter_complex",
                 "[1:a]asplit=2[s][m];[s]pan=stereo|c0=c0|c1=c0[st];[m]pan=5.1|c0=c0|c1=c0|c2=c0|"
                 "c3=c0|c4=c0|c5=c0[sx]",
                 "-map", "0:v", "-map", "[st]", "-map", "[sx]", "-c:v", "mpeg2video", "-c:a",
                 "pcm_s24le"}};
    case Clip::Tc10Mxf:
        return {"tc10.mxf",
                {"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-f", "lavfi", "-i", tone(5),
                 "-t", "5", "-filter_complex", "[1:a]asplit=2[a0][a1]", "-map", "0:v", "-map",
                 "[a0]", "-map", "[a1]", "-c:v", "mpeg2video", "-c:a", "pcm_s24le", "-timecode",
                 "10:00:00:00", "-f", "mxf"}};
    case Clip::FortyMov: {
        QStringList args{"-f", "lavfi", "-i", kSmallVideo, "-f", "lavfi", "-i", tone(2), "-t", "2"};
        QString split = QStringLiteral("[1:a]asplit=40");
        QStringList maps{"-map", "0:v"};
        for (int i = 0; i < 40; ++i) {
            split += QStringLiteral("[a%1]").arg(i);
            maps << "-map" << QStringLiteral("[a%1]").arg(i);
        }
        args << "-filter_complex" << split;
        args += maps;
        args << "-c:v" << "mpeg2video" << "-c:a" << "pcm_s16le";
        return {"forty.mov", args};
    }
    // clang-format off
    case Clip::SlamMov:
        return {"slam.mov",
                {"-f", "lavfi", "-i", kSmallVideo, "-f", "lavfi", "-i",
                 "anoisesrc=color=pink:amplitude=0.1:duration=10:sample_rate=48000:seed=7", "-f",
                 "lavfi", "-i",
                 "aevalsrc=exprs=if(between(t\\,5\\,5.08)\\,0.85*sin(2*PI*1000*t)*exp(-(t-5)*30)"
                 "\\,0):s=48000:d=10",
                 "-t", "10", "-filter_complex", "[1:a][2:a]amix=inputs=2:normalize=0,asplit=2[l][r]",
                 "-map", "0:v", "-map", "[l]", "-map", "[r]", "-c:v", "mpeg2video", "-c:a",
                 "pcm_s24le"}};
    case Clip::QuietMov:
        return {"quiet.mov",
                {"-f", "lavfi", "-i", kSmallVideo, "-f", "lavfi", "-i", tone(5), "-t", "5",
                 "-filter_complex", "[1:a]volume=-20dB,asplit=2[l][r]", "-map", "0:v", "-map",
                 "[l]", "-map", "[r]", "-c:v", "mpeg2video", "-c:a", "pcm_s24le"}};
    case Clip::ClicksMov:
        return {"clicks.mov",
                {"-f", "lavfi", "-i", kSmallVideo, "-f", "lavfi", "-i",
                 "aevalsrc=exprs=if(lt(mod(t\\,0.5)\\,0.0002)\\,0.99\\,0.0005*sin(2*PI*1000*t)):s=48000:d=5",
                 "-t", "5", "-filter_complex", "[1:a]asplit=2[l][r]", "-map", "0:v", "-map", "[l]",
                 "-map", "[r]", "-c:v", "mpeg2video", "-c:a", "pcm_s24le"}};
    // clang-format on
    case Clip::Tc10HdMxf: {
        Recipe r = recipe(Clip::ConformMxf);
        r.file = "conform_tc10.mxf";
        r.args[r.args.indexOf("00:00:00:00")] = "10:00:00:00";
        return r;
    }
    // clang-format off
    case Clip::QcFaultsMov:
        return {"qc_faults.mov",
                {"-f", "lavfi", "-i", kSmallVideo, "-f", "lavfi", "-i",
                 "aevalsrc=exprs=0.25*sin(2*PI*440*t)|-0.25*sin(2*PI*440*t):s=48000:d=6", "-t", "6",
                 "-vf", "drawbox=c=black:t=fill:enable='lt(t,2)'", "-map", "0:v", "-map", "1:a",
                 "-c:v", "mpeg2video", "-q:v", "2", "-c:a", "pcm_s24le"}};
    // clang-format on
    case Clip::LongMov:
        return {"long.mov",
                {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-f", "lavfi", "-i", tone(60),
                 "-t", "60", "-ac", "2", "-c:v", "mpeg2video", "-c:a", "pcm_s16le"}};
    }
    return {};
}
// clang-format on

} // namespace

bool ffmpeg(const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-v", "error", "-y"} + arguments);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg %s\nfailed: %s\n", qPrintable(arguments.join(' ')),
                     p.readAll().constData());
        return false;
    }
    return true;
}

QString path(Clip clip)
{
    const QString folder = QStringLiteral(KESTRUNE_TEST_CLIPS);
    QDir().mkpath(folder);
    const Recipe r = recipe(clip);
    const QString target = QDir(folder).filePath(QLatin1String(r.file));
    if (QFileInfo::exists(target))
        return target;
    // Made under a name of this process's own, so an interrupted run leaves no
    // half clip and test programs running side by side never write the same
    // file; the first to finish puts its clip in place.
    const QString partial = QDir(folder).filePath(
        QStringLiteral("partial-%1-").arg(QCoreApplication::applicationPid()) + r.file);
    if (!ffmpeg(r.args + QStringList{partial}))
        qFatal("could not make the test clip %s", r.file);
    if (!QFile::rename(partial, target)) {
        QFile::remove(partial);
        if (!QFileInfo::exists(target))
            qFatal("could not put the test clip %s in place", r.file);
    }
    return target;
}

} // namespace testclips
