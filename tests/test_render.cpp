/*
 * Tests the render side of the program with Qt Test. Some checks are pure: argument lists, audio
 * graphs, file names and progress texts built in the render namespace. Others guard how partial
 * output files are created and kept, run real FFmpeg renders and previews of generated clips,
 * drive the peak planner and the delivery check, and rewrite GOP time codes inside MXF files. The
 * helpers in the anonymous namespace build expected argument lists, run FFmpeg through ProcessJob
 * and read the top-level box order of an MP4. They also assemble MXF files byte by byte, keeping
 * the file offset of every time code byte they write. The TestRender object owns one temporary
 * folder, m_work, where generated clips are made once and reused by later test functions.
 */
#include "clip/probe_reader.h"
#include "media_check.h"
#include "render/delivery_verify.h"
#include "render/encode_command.h"
#include "render/gop_timecode.h"
#include "render/peak_limit.h"
#include "render/render_texts.h"
#include "test_clips.h"
#include "test_env.h"
#include "tools/delivery_runs.h"
#include "tools/encode_run.h"
#include "tools/process_job.h"
#include "track_text.h"
#include "util/file_identity.h"
#include "util/number_text.h"
#include "util/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unistd.h>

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
    // Expected arguments of a render. The source is input 0 and a silent mono generator is input
    // 1. The video is mapped by its label, and the graph feeds [left] and [right] as 24-bit 48 kHz
    // PCM. The caller's video options, the duration text and the output go at the end, so one
    // builder serves the copy, transcode and scaled rows.
    QStringList args{"-hide_banner", "-threads", "0",
                     "-i", source,
                     "-f", "lavfi", "-i", "anullsrc=channel_layout=mono:sample_rate=48000",
                     "-map", videoLabel,
                     "-filter_complex", graph,
                     "-c:a", "pcm_s24le", "-ar", "48000", "-map", "[left]", "-map", "[right]"};
    // Six more maps of the generator's only stream add six silent mono tracks after left and
    // right. With the video that makes the nine streams realRender counts.
    for (int i = 0; i < 6; ++i)
        args << "-map" << "1:0";
    // QCOMPARE on a QStringList checks element by element in order, so the video options must sit
    // between the audio maps and "-t".
    return args + video + QStringList{"-t", seconds, "-timecode", "00:00:00:00", output, "-y"};
}
// clang-format on

const QString kTwoMono = "['0:1']pan=mono|c0=c0,volume=-2.1dB[left];"
                         "['0:2']pan=mono|c0=c0,volume=-2.1dB[right]";

// ---- real runs ---------------------------------------------------------

struct JobRun
{
    // True only once ProcessJob emitted finished. It stays false after a failed start or a
    // ten-minute timeout.
    bool finished = false;
    // The first argument of the finished signal, or -1 when the job never finished.
    int exitCode = -1;
    // Every batch the job emitted through linesRead, in order. Callers parse progress from it and
    // print it when a run fails.
    QStringList lines;
};

// Runs FFmpeg through the program's own job class, as the window does.
JobRun runFfmpegJob(const QStringList &args)
{
    // Output is gathered through the linesRead connection and the end is watched with two
    // QSignalSpy objects. The wait is skipped when either signal came during start, so a job that
    // could not start returns at once with finished false.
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
    // Walks the boxes by their size fields alone. Each header is a four-byte big-endian size
    // followed by a four-byte type, so a first box of size 32 puts the next header at offset 32.
    // An unreadable file gives an empty list.
    QFile file(path);
    QStringList types;
    if (!file.open(QIODevice::ReadOnly))
        return types;
    const qint64 end = file.size();
    qint64 at = 0;
    // Loops while a full eight-byte header still fits before the end of the file.
    while (at + 8 <= end) {
        file.seek(at);
        // Reads sixteen bytes so a 64-bit size is at hand. Near the end of the file fewer come
        // back.
        const QByteArray head = file.read(16);
        quint64 size = (quint64(quint8(head[0])) << 24) | (quint64(quint8(head[1])) << 16) |
                       (quint64(quint8(head[2])) << 8) | quint64(quint8(head[3]));
        types << QString::fromLatin1(head.mid(4, 4));
        // A size of 1 means the real size is in the next eight bytes. When fewer than sixteen
        // bytes were read, size stays 1 and the check below ends the walk.
        if (size == 1 && head.size() == 16) {
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = (size << 8) | quint8(head[i]);
        } else if (size == 0) {
            // A size of 0 means the box runs to the end of the file, so the walk ends after it.
            size = quint64(end - at);
        }
        // A size under 8 would not move `at` forward and would loop forever, so the walk stops.
        if (size < 8)
            break;
        at += qint64(size);
    }
    return types;
}

// The clip as the program's probe reads it.
ClipFacts probeClip(const QString &path)
{
    // Runs ffprobe with the probe module's own arguments and gives its merged stdout and stderr to
    // probe::read. The facts are therefore read the same way as the program reads them. The call
    // waits up to 60 s.
    ClipFacts facts = ClipFacts::forPath(path);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("ffprobe", probe::arguments(path));
    p.waitForFinished(60000);
    probe::read(p.readAll(), facts);
    return facts;
}

// The "streams" array of an ffprobe JSON object, or an empty array when the key is missing.
QJsonArray streamsOf(const QJsonObject &probe)
{
    return probe.value("streams").toArray();
}

// ---- MXF files made byte by byte ---------------------------------------

const QByteArray kHeaderPartition = QByteArray::fromHex("060E2B34020501010D01020101020400");
const QByteArray kFooterPartition = QByteArray::fromHex("060E2B34020501010D01020101040400");
const QByteArray kFill = QByteArray::fromHex("060E2B34010101020301021001000000");
// kPicture wraps the video stream and kSound wraps the look-alike. Byte 12 of kPicture is the
// value gopRefused_data searches for, and byte 12 of kSound is one of the two values plantInSound
// accepts. kFill pads after each sound element.
const QByteArray kPicture = QByteArray::fromHex("060E2B34010201010D01030115010500");
const QByteArray kSound = QByteArray::fromHex("060E2B34010201010D01030116010300");
// What every essence element key starts with; byte 12 tells the item type.
const QByteArray kEssencePrefix = QByteArray::fromHex("060E2B34010201010D010301");

// Sound that reads like a GOP header at 10:00:00:00 and a picture: counted, it would add a
// group and a frame.
const QByteArray kLookAlike = QByteArray::fromHex("000001B828080040000001000000");

// One KLV; the length in `lengthBytes` bytes of BER long form, or in short form when 0.
QByteArray klv(const QByteArray &key, const QByteArray &value, int lengthBytes)
{
    // The short form stores the value's size in a single byte. The long form writes 0x80 |
    // lengthBytes, then lengthBytes big-endian size bytes, and any byte beyond the low four is
    // zero. Example: a 300-byte value with lengthBytes 4 gets 84 00 00 01 2C. With lengthBytes 8
    // it gets 88, then 00 00 00 00 00 00 01 2C.
    QByteArray out = key;
    if (lengthBytes == 0)
        return out + char(value.size()) + value;
    out += char(0x80 | lengthBytes);
    for (int i = lengthBytes - 1; i >= 0; --i)
        out += char(i < 4 ? (quint32(value.size()) >> (8 * i)) & 0xFF : 0);
    return out + value;
}

// An MPEG-2 video stream from a plan of space-separated items, each optionally "*count":
// S sequence header and extension, G closed GOP, g open GOP with a broken link (both at
// 10:00:00:00), F frame picture, T / B top / bottom field picture, M picture without a coding
// extension. `timeCodes` holds where each GOP's four time code bytes start.
struct VideoStream
{
    // The whole stream, items concatenated in plan order.
    QByteArray bytes;
    // Offset in `bytes` of each GOP's first time code byte, which comes right after its four-byte
    // start code. The offsets are in stream order.
    QList<int> timeCodes;
};

// Builds items left to right. "F*3" repeats F three times, an item without '*' counts once, and a
// count that is not a number becomes 0 and adds nothing. Only the first character of an item is
// read. Any letter other than S, G and g builds a picture. An empty plan gives an empty stream
// with no time codes.
VideoStream videoStream(const QString &plan)
{
    const QByteArray picture = QByteArray::fromHex("00000100000FFFF8");
    const QByteArray slice = QByteArray::fromHex("0000010112345678");
    auto coded = [](const char *structure) {
        return QByteArray::fromHex("000001B58FFF") + QByteArray::fromHex(structure) +
               QByteArray::fromHex("4180");
    };
    VideoStream stream;
    for (const QString &item : plan.split(' ', Qt::SkipEmptyParts)) {
        const QStringList parts = item.split('*');
        const int count = parts.size() > 1 ? parts[1].toInt() : 1;
        for (int i = 0; i < count; ++i) {
            const QChar kind = parts[0].at(0);
            if (kind == 'S') {
                // Its extension's third byte ends in 01, like a top field's would.
                stream.bytes += QByteArray::fromHex("000001B3780438351FFFE018000001B5148201000000");
            } else if (kind == 'G' || kind == 'g') {
                stream.bytes += QByteArray::fromHex("000001B8");
                // The offset is taken before the four time code bytes are appended, so it points
                // at their first byte.
                stream.timeCodes << stream.bytes.size();
                stream.bytes += QByteArray::fromHex(kind == 'G' ? "28080040" : "28080025");
            } else {
                // Each picture is a picture header, then a coding extension for F, T and B only,
                // then one slice. The structure byte passed to coded() is the only difference
                // between the three extensions. M and any other letter get no extension.
                stream.bytes += picture;
                if (kind == 'F')
                    stream.bytes += coded("F3");
                else if (kind == 'T')
                    stream.bytes += coded("F1");
                else if (kind == 'B')
                    stream.bytes += coded("F2");
                stream.bytes += slice;
            }
        }
    }
    return stream;
}

// A frame-wrapped MXF of the stream, `chunk` bytes of it per picture element (0: all in one),
// each element followed by a sound element holding the look-alike and a fill item.
struct SyntheticMxf
{
    // The complete file as written to disk.
    QByteArray bytes;
    QList<std::array<int, 4>> timeCodes; // the file offsets of each GOP's time code bytes
    // Start offset of each KLV in write order: the header partition first, then picture, sound and
    // fill for each piece, and the footer last. Entries 1 and 2 are therefore the first picture
    // and the first sound element, which gopRefused_data relies on.
    QList<int> klvStarts;
};

// Cuts the stream into pieces of `step` bytes and wraps each one in a picture KLV with a four-byte
// long-form length. Each picture KLV is followed by a sound KLV, with an eight-byte length,
// holding the look-alike, and a three-byte fill. fileAt maps every stream byte to its file offset,
// so time code bytes can be found even when a piece boundary splits them.
SyntheticMxf syntheticMxf(const QString &plan, int chunk)
{
    const VideoStream stream = videoStream(plan);
    SyntheticMxf mxf;
    auto add = [&mxf](const QByteArray &triplet) {
        mxf.klvStarts << mxf.bytes.size();
        mxf.bytes += triplet;
    };
    // A 16-byte key, one short-form length byte and 88 zeros make 105 bytes. The first picture
    // value therefore starts at 105 + 16 + 5 = 126.
    add(klv(kHeaderPartition, QByteArray(88, '\0'), 0));
    QVector<int> fileAt(stream.bytes.size());
    // Chunk 0 takes the whole stream in one step, and qMax keeps the step positive. Example: chunk
    // 3 on a 20-byte stream gives six pieces of 3 bytes and a last piece of 2, so seven picture
    // elements.
    const int step = chunk > 0 ? chunk : qMax(1, stream.bytes.size());
    for (int at = 0; at < stream.bytes.size(); at += step) {
        const QByteArray piece = stream.bytes.mid(at, step);
        for (int i = 0; i < piece.size(); ++i)
            fileAt[at + i] = mxf.bytes.size() + 16 + 1 + 4 + i;
        add(klv(kPicture, piece, 4));
        add(klv(kSound, kLookAlike, 8));
        add(klv(kFill, QByteArray(3, '\0'), 0));
    }
    add(klv(kFooterPartition, QByteArray(88, '\0'), 0));
    for (int at : stream.timeCodes)
        mxf.timeCodes.append({fileAt[at], fileAt[at + 1], fileAt[at + 2], fileAt[at + 3]});
    return mxf;
}

// A GOP header's time code as hh:mm:ss:ff (';' before the frames when marked drop-frame).
QString timeCodeText(const std::array<uchar, 4> &b)
{
    // Packs the four bytes big-endian and reads fields by shift: drop-frame flag in bit 31, hours
    // in bits 26 to 30, minutes in 20 to 25, the marker in bit 19, seconds in 13 to 18 and frames
    // in 7 to 12. Example: a value with only bit 19 set and frames 5 gives "00:00:00:05". Without
    // the marker no field is read.
    const quint32 v = quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3];
    if (!(v & (1u << 19)))
        return QStringLiteral("(no marker bit)");
    return QString::asprintf("%02u:%02u:%02u%c%02u", (v >> 26) & 31, (v >> 20) & 63, (v >> 13) & 63,
                             (v >> 31) ? ';' : ':', (v >> 7) & 63);
}

// The first offset where the two differ, -1 when they are the same.
qint64 firstDifference(const QByteArray &a, const QByteArray &b)
{
    // Example: "abc" and "abd" differ at 2. "ab" and "abc" also give 2, the length of the shorter
    // one, because the longer one's extra byte is the first difference.
    const int common = qMin(a.size(), b.size());
    for (int i = 0; i < common; ++i)
        if (a[i] != b[i])
            return i;
    return a.size() == b.size() ? -1 : common;
}

// Where the two differ outside the four time code bytes after a GOP start code of `before`.
QList<int> strayChanges(const QByteArray &before, const QByteArray &after)
{
    // Compares position by position over the length of `before`, so `after` must be at least as
    // long. A changed byte is allowed only when a start code begins 4 to 7 bytes before it, which
    // makes it one of the four bytes after that code. Example: a start code at offset 100 allows
    // changes at 104 to 107 and reports a change at 108.
    const QByteArray gop = QByteArray::fromHex("000001B8");
    QList<int> stray;
    for (int i = 0; i < before.size(); ++i) {
        if (before[i] == after[i])
            continue;
        bool inHeader = false;
        for (int k = 4; k <= 7 && !inHeader; ++k)
            inHeader = i >= k && before.mid(i - k, 4) == gop;
        if (!inHeader)
            stray << i;
    }
    return stray;
}

// Writes the look-alike into the middle of every sound element of an MXF; where it went.
QList<int> plantInSound(const QString &path)
{
    // Finds every occurrence of the essence key prefix and keeps those whose byte 12 is 0x06 or
    // 0x16. Each planted copy replaces the same number of bytes, so the file keeps its size and
    // its KLV layout. The returned list holds the offsets written, and an empty list means nothing
    // qualified.
    QByteArray bytes = testenv::readFile(path);
    QList<int> planted;
    for (int at = bytes.indexOf(kEssencePrefix); at >= 0;
         at = bytes.indexOf(kEssencePrefix, at + 1)) {
        const uchar item = uchar(bytes[at + 12]);
        if (item != 0x06 && item != 0x16)
            continue;
        const uchar ber = uchar(bytes[at + 16]);
        const int lengthBytes = (ber & 0x80) ? ber & 0x7F : 0;
        // The BER length follows the 16-byte key. Example: a short-form byte 0x30 gives length 48.
        // A byte of 0x84 reads the next four bytes as a big-endian length.
        qint64 length = lengthBytes ? 0 : ber;
        for (int i = 0; i < lengthBytes; ++i)
            length = (length << 8) | uchar(bytes[at + 17 + i]);
        const int value = at + 17 + lengthBytes;
        // The value must hold 64 bytes plus the 14-byte look-alike, so the 48-byte example above
        // is skipped.
        if (length < 64 + kLookAlike.size())
            continue;
        bytes.replace(value + 64, kLookAlike.size(), kLookAlike);
        planted << value + 64;
    }
    testenv::writeFile(path, bytes);
    return planted;
}

} // namespace

// Each private slot is a Qt Test function. A slot ending in _data fills the rows for the slot of
// the same name without the suffix, which reads each row through QFETCH.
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
    void partialPathWindows();
    void progressLine_data();
    void progressLine();
    void progressOfLines();

    void partialFileIsNew_data();
    void partialFileIsNew();
    void outputProblems_data();
    void outputProblems();
    void encodeRunKeepsToItsFile_data();
    void encodeRunKeepsToItsFile();
    void partialNamesAreUnpredictable();

    void realRender_data();
    void realRender();
    void realPreview_data();
    void realPreview();

    void planner_data();
    void planner();
    void limitedRenderArguments();
    void verifyFailures_data();
    void verifyFailures();
    void verifyReadsPeaks();
    void verifyRunOnBrokenFiles_data();
    void verifyRunOnBrokenFiles();

    void gopStream_data();
    void gopStream();
    void gopRefused_data();
    void gopRefused();
    void gopCopiedDelivery_data();
    void gopCopiedDelivery();
    void gopSoundOnly();

private:
    // Returns the clip for a key, or an empty string when it cannot be made.
    QString clipPath(const QString &key);
    // Returns a cached MPEG-2 MXF whose container time code is zero and whose GOP headers still
    // start at ten hours.
    QString copiedDelivery(const QString &size, const QStringList &pictures);

    // Lives as long as the test object. Clips made by clipPath and copiedDelivery are therefore
    // reused across functions and rows and deleted together at the end.
    QTemporaryDir m_work;
};

// ---- the gain ----------------------------------------------------------

// clang-format off
void TestRender::gainText_data()
{
    // The gain is the target minus the measured loudness: -23 - (-20.9) = -2.1, written as
    // "-2.1dB". The rows expect one to four decimals and rounding half to even at four places.
    // They also expect -23 - (-22.99999) = -0.00001 to stay "-0.0dB", and the smallest step 0.0001
    // to be written without an exponent.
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
// clang-format on

void TestRender::gainText()
{
    QFETCH(double, target);
    QFETCH(double, integrated);
    QFETCH(QString, expected);
    QCOMPARE(render::gainText(target, integrated), expected);
}

// clang-format off
void TestRender::targetLoudness_data()
{
    // The target comes from the preset's "DB" entry, whether it is text or a number. A missing
    // entry, or text that is not a number, gives -23.
    QTest::addColumn<QByteArray>("preset");
    QTest::addColumn<double>("expected");

    QTest::newRow("text") << QByteArray(R"({"DB": "-23"})") << -23.0;
    QTest::newRow("other text") << QByteArray(R"({"DB": "-24.5"})") << -24.5;
    QTest::newRow("number") << QByteArray(R"({"DB": -18})") << -18.0;
    QTest::newRow("missing") << QByteArray(R"({"LRA": "20"})") << -23.0;
    QTest::newRow("not a number") << QByteArray(R"({"DB": "loud"})") << -23.0;
}
// clang-format on

void TestRender::targetLoudness()
{
    QFETCH(QByteArray, preset);
    QFETCH(double, expected);
    QCOMPARE(render::targetLoudness(Json::parse(preset.toStdString())), expected);
}

// ---- the audio graph ---------------------------------------------------

// clang-format off
void TestRender::audioGraph_data()
{
    // The rows treat a track written with /0 as video. The first two audio channels found in
    // stream order become [left] and [right] at -2.1 dB, whether they come from one track or from
    // two. No graph is expected when fewer than two channels exist.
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
    // The six-channel track between the two mono tracks gives its first channel as the second
    // output. Nothing is taken from the last mono track.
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
    QTest::newRow("nothing") << "" << "";
}
// clang-format on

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
    // Each label must be defined exactly once in every layout, including the mono-then-stereo row.
    QCOMPARE(graph->count("[left]"), 1);
    QCOMPARE(graph->count("[right]"), 1);
}

// ---- the render's arguments --------------------------------------------

// clang-format off
void TestRender::renderArguments_data()
{
    QTest::addColumn<QString>("tracklist");
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("res");
    QTest::addColumn<double>("dur");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("expected");

    // The output name already carries ".partial", so these rows check only the arguments built
    // around it.
    const QString src = "/spots/Acme Spot.mov";
    const QString out = "/deliveries/Mars_Mars-Delight_20_1_01-01-2000_HD.partial.mxf";
    const QString stereo = "['0:1']pan=mono|c0=c0,volume=-2.1dB[left];"
                           "['0:1']pan=mono|c0=c1,volume=-2.1dB[right]";
    // Copying keeps the video as it is and ignores res. Transcoding puts setfield=tff before
    // kMpeg2, and adds a lanczos scale to 1920x1080 when res differs from that size or is not
    // known.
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
    // The duration is written in whole seconds, rounded half to even: 29.96 gives 30, 30.5 gives
    // 30 and 31.5 gives 32.
    QTest::newRow("29.96 s") << monoTracks(8) << false << "1920x1080" << 29.96 << src << out
                             << renderList(src, "0:0", kTwoMono, copy, "30", out);
    QTest::newRow("30.5 s, to even") << monoTracks(8) << false << "1920x1080" << 30.5 << src << out
                                     << renderList(src, "0:0", kTwoMono, copy, "30", out);
    QTest::newRow("31.5 s, to even") << monoTracks(8) << false << "1920x1080" << 31.5 << src << out
                                     << renderList(src, "0:0", kTwoMono, copy, "32", out);
    // With two video tracks the map names the last one, 0:2.
    QTest::newRow("last video stream") << "0:0/0 0:1/2 0:2/0" << false << "1920x1080" << 5.0 << src
                                       << out << renderList(src, "0:2", stereo, copy, "5", out);
    // Relative names that begin with '-' get "./" in front, so FFmpeg cannot read them as options.
    QTest::newRow("names that read as options")
        << "0:0/0 0:1/2" << false << "1920x1080" << 5.0 << "-y.mov"
        << "-i.mxf" << renderList("./-y.mov", "0:0", stereo, copy, "5", "./-i.mxf");
}
// clang-format on

void TestRender::renderArguments()
{
    QFETCH(QString, tracklist);
    QFETCH(bool, force);
    QFETCH(QString, res);
    QFETCH(double, dur);
    QFETCH(QString, source);
    QFETCH(QString, output);
    QFETCH(QStringList, expected);

    // A target of -23 and a measured -20.9 give the -2.1dB gain that kTwoMono and the stereo graph
    // hold.
    render::RenderRequest request;
    request.source = source;
    request.output = output;
    request.tracklist = tracks(tracklist);
    request.target = -23.0;
    request.integrated = -20.9;
    request.dur = dur;
    // res is optional, and the "size unknown" row leaves it unset.
    if (!res.isEmpty())
        request.res = res;
    request.forceTranscode = force;
    const std::optional<QStringList> args = render::renderArguments(request);
    QVERIFY(args);
    QCOMPARE(*args, expected);
}

// clang-format off
void TestRender::refusedRenders_data()
{
    QTest::addColumn<QString>("tracklist");
    QTest::addColumn<double>("integrated"); // NaN: not measured
    QTest::addColumn<double>("dur");

    const double na = std::numeric_limits<double>::quiet_NaN();
    // Each row breaks one precondition, and renderArguments must give nothing: no video track, no
    // measured loudness, fewer than two audio channels, a negative duration or an infinite one.
    QTest::newRow("no video stream") << "0:0/2" << -20.0 << 5.0;
    QTest::newRow("not measured") << "0:0/0 0:1/2" << na << 5.0;
    QTest::newRow("one mono track") << "0:0/0 0:1/1" << -20.0 << 5.0;
    QTest::newRow("not probed") << "0:0/0 0:1/2" << -20.0 << -1.0;
    QTest::newRow("endless") << "0:0/0 0:1/2" << -20.0 << std::numeric_limits<double>::infinity();
}
// clang-format on

void TestRender::refusedRenders()
{
    QFETCH(QString, tracklist);
    QFETCH(double, integrated);
    QFETCH(double, dur);

    render::RenderRequest request;
    request.source = "/spots/a.mov";
    request.output = "/out/a.mxf";
    request.tracklist = tracks(tracklist);
    // A NaN in a row leaves integrated unset, as for a source that was never measured.
    if (!std::isnan(integrated))
        request.integrated = integrated;
    request.dur = dur;
    QVERIFY(!render::renderArguments(request));
}

// ---- the preview's arguments -------------------------------------------

// clang-format off
void TestRender::previewArguments_data()
{
    QTest::addColumn<bool>("deinterlace");
    QTest::addColumn<QString>("graph");

    // Deinterlacing puts yadif in front of the join. The join makes tracks 0:1 and 0:2 the stereo
    // pair.
    QTest::newRow("interlaced") << false << "[0:1][0:2]join=inputs=2:channel_layout=stereo:map=0.0-FL|1.0-FR";
    QTest::newRow("deinterlaced") << true << "yadif;[0:1][0:2]join=inputs=2:channel_layout=stereo:map=0.0-FL|1.0-FR";
}
// clang-format on

void TestRender::previewArguments()
{
    QFETCH(bool, deinterlace);
    QFETCH(QString, graph);
    // The preview reads the finished delivery and writes H.264 Main level 4.1 with yuv420p, stereo
    // AAC at 128k, faststart and a 16:9 aspect.
    const QString mxf = "/deliveries/Mars_Mars-Delight_20_1_01-01-2000_HD.mxf";
    const QString mp4 = "/deliveries/Mars_Mars-Delight_20_1_01-01-2000_HD.partial.mp4";
    // clang-format off
    const QStringList expected{"-hide_banner", "-threads", "0",
                               "-i", mxf,
                               "-filter_complex", graph,
                               "-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "slow",
                               "-crf", "22",
                               "-c:a", "aac", "-ac", "2", "-strict", "-2", "-ab", "128k",
                               "-profile:v", "main", "-level", "4.1", "-movflags", "faststart",
                               "-aspect", "16:9",
                               mp4, "-y"};
    // clang-format on
    QCOMPARE(render::previewArguments(mxf, deinterlace, mp4), expected);
}

// ---- output names ------------------------------------------------------

// clang-format off
void TestRender::paths_data()
{
    QTest::addColumn<QString>("lastloc");
    QTest::addColumn<QString>("basename");
    QTest::addColumn<QString>("mxf");
    QTest::addColumn<QString>("mp4");
    QTest::addColumn<QString>("partialMxf");

    const QString name = "Mars_Mars-Delight_20_1_01-01-2000_HD";
    // deliveryPath joins the folder and base name with one slash, even when the folder already
    // ends in one. partialPath puts ".partial-" and the tag before the last extension only, so
    // dots in folder names and base names stay where they are.
    QTest::newRow("folder") << "/deliveries" << name << "/deliveries/" + name + ".mxf"
                            << "/deliveries/" + name + ".mp4"
                            << "/deliveries/" + name + ".partial-k3x9.mxf";
    QTest::newRow("folder with a slash") << "/deliveries/" << name << "/deliveries/" + name + ".mxf"
                                         << "/deliveries/" + name + ".mp4"
                                         << "/deliveries/" + name + ".partial-k3x9.mxf";
    QTest::newRow("dots in folder and name") << "/a.b"
                                             << "Spot.v2"
                                             << "/a.b/Spot.v2.mxf"
                                             << "/a.b/Spot.v2.mp4"
                                             << "/a.b/Spot.v2.partial-k3x9.mxf";
}
// clang-format on

void TestRender::paths()
{
    QFETCH(QString, lastloc);
    QFETCH(QString, basename);
    QFETCH(QString, mxf);
    QFETCH(QString, mp4);
    QFETCH(QString, partialMxf);
    QCOMPARE(render::deliveryPath(lastloc, basename), mxf);
    QCOMPARE(render::previewPath(lastloc, basename), mp4);
    QCOMPARE(render::partialPath(mxf, "k3x9"), partialMxf);
    // All a make writes, as the window and the command line check them: the
    // sidecar beside the MXF, the preview only when asked.
    const render::DeliveryFiles files = render::deliveryFiles(lastloc, basename);
    QCOMPARE(files.mxf, mxf);
    QCOMPARE(files.mp4, mp4);
    // The sidecar swaps ".mxf" for ".xml". outputs() lists the MXF and the sidecar, and adds the
    // preview last when asked.
    QCOMPARE(files.xml, mxf.left(mxf.size() - 4) + ".xml");
    QCOMPARE(files.outputs(false), QStringList({mxf, files.xml}));
    QCOMPARE(files.outputs(true), QStringList({mxf, files.xml, mp4}));
    // The partial name keeps the extension FFmpeg reads the container from.
    QCOMPARE(QFileInfo(render::partialPath(mp4, "k3x9")).suffix(), QString("mp4"));
}

// A Windows path names its partial file beside the delivery: a backslash
// separates there, so a dot in a folder's name is no extension and the folder
// is kept (the partial file once landed in the working folder).
void TestRender::partialPathWindows()
{
    // setSystemName decides which separators the path code honours. Here a backslash ends the
    // folder, so "out.v2" is not cut as an extension and a name without an extension gets the tag
    // at its end. The system name is set back to an empty string at the end.
    platform::setSystemName("Windows");
    QCOMPARE(render::partialPath("D:\\out.v2\\spot", "k3x9"),
             QString("D:\\out.v2\\spot.partial-k3x9"));
    QCOMPARE(render::partialPath("D:\\out\\Spot.v2.mxf", "k3x9"),
             QString("D:\\out\\Spot.v2.partial-k3x9.mxf"));
    platform::setSystemName("Linux");
    // Elsewhere a backslash is part of the name.
    QCOMPARE(render::partialPath("/out/a\\b.v2", "k3x9"), QString("/out/a\\b.partial-k3x9.v2"));
    platform::setSystemName(QString());
}

// ---- progress ----------------------------------------------------------

// clang-format off
void TestRender::progressLine_data()
{
    // The rows expect the first "time=" to be found, any blanks after it to be skipped, and the
    // next word to be shown, "N/A" included. Nothing is shown when only blanks, or nothing at all,
    // follow the mark.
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
// clang-format on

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
    // Over a list the earliest line that yields a time wins, even when later lines are newer.
    // "frame=1 time=" yields nothing and is passed over, so 00:00:01.00 is shown rather than
    // 00:00:02.00. A list without any time, or an empty list, shows nothing.
    QCOMPARE(render::progressText(QStringList{"Input #0, mov", "frame=1 time=",
                                              "frame=25 time=00:00:01.00 bitrate=N/A",
                                              "frame=50 time=00:00:02.00 bitrate=N/A"})
                 .value_or("(none)"),
             QString("rendering at: 00:00:01.00"));
    QVERIFY(!render::progressText(QStringList{"Input #0, mov", "Stream mapping:"}));
    QVERIFY(!render::progressText(QStringList{}));
}

// ---- files a delivery writes ---------------------------------------------

// clang-format off
void TestRender::partialFileIsNew_data()
{
    // What is at the name before: "" nothing, "file", "link" to a file,
    // "dangling" link, "folder".
    QTest::addColumn<QString>("there");
    // Creation may succeed only when nothing at all is at the name.
    QTest::addColumn<bool>("created");
    QTest::newRow("nothing there") << "" << true;
    QTest::newRow("a file") << "file" << false;
    QTest::newRow("a link to a file") << "link" << false;
    QTest::newRow("a link that leads nowhere") << "dangling" << false;
    QTest::newRow("a folder") << "folder" << false;
}
// clang-format on

void TestRender::partialFileIsNew()
{
    QFETCH(QString, there);
    QFETCH(bool, created);
    QTemporaryDir dir;
    // The victim holds bytes that must survive. A link to it placed at the partial name would let
    // a write through the link reach it.
    const QString victim = dir.filePath("victim.mxf");
    testenv::writeFile(victim, "the user's clip");
    const QString path = dir.filePath("spot.partial-x.mxf");
    if (there == "file")
        testenv::writeFile(path, "someone's file");
    else if (there == "link")
        QVERIFY(QFile::link(victim, path));
    else if (there == "dangling")
        QVERIFY(QFile::link(dir.filePath("nowhere.mxf"), path));
    else if (there == "folder")
        QVERIFY(QDir().mkdir(path));

    QString error;
    // createExclusive must refuse every existing entry without following it. The victim keeps its
    // bytes, and the dangling link's target is not created.
    const auto id = fileid::createExclusive(path, &error);
    QCOMPARE(bool(id), created);
    QCOMPARE(testenv::readFile(victim), QByteArray("the user's clip"));
    QVERIFY(!QFile::exists(dir.filePath("nowhere.mxf")));
    if (created) {
        QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
        QCOMPARE(QFileInfo(path).size(), 0);
        // The identity returned on creation matches what ofRegularEntry reads back from the new,
        // empty, regular file.
        QCOMPARE(fileid::ofRegularEntry(path), id);
        // The clean-up takes it only while it is that file.
        // (Written beside first, so the new file cannot reuse the old number.)
        testenv::writeFile(path + ".new", "put there since");
        QCOMPARE(::rename(QFile::encodeName(path + ".new").constData(),
                          QFile::encodeName(path).constData()),
                 0);
        // After the rename a different file sits at the name, so removeIfSame must refuse and
        // leave that file's bytes alone. The created case ends here, and the rest checks the
        // refusal.
        QVERIFY(!fileid::removeIfSame(path, *id));
        QCOMPARE(testenv::readFile(path), QByteArray("put there since"));
        return;
    }
    // The refusal message must mention "exists". A planted file keeps its bytes, and a planted
    // link is still a link.
    QVERIFY2(error.contains("exists"), qPrintable(error));
    if (there == "file")
        QCOMPARE(testenv::readFile(path), QByteArray("someone's file"));
    if (there == "link" || there == "dangling")
        QVERIFY(QFileInfo(path).isSymLink());
}

// clang-format off
void TestRender::outputProblems_data()
{
    // The output's name in the folder, and what is planted there first:
    // "" nothing, "copy" of the source's bytes, "symlink" or "hardlink" to
    // the source, "extra" the extra file itself.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("expected"); // empty: no problem
    // The output name is relative to the out folder. The expected text is the start of the
    // message, and the message must also name the output.
    QTest::newRow("new file") << "spot.mxf" << "" << "";
    QTest::newRow("same bytes, other file") << "spot.mxf" << "copy" << "";
    QTest::newRow("link to the source") << "spot.xml" << "symlink" << "I cannot overwrite the source clip:";
    QTest::newRow("hard link to the source") << "spot.mp4" << "hardlink" << "I cannot overwrite the source clip:";
    QTest::newRow("the source through a linked folder") << "via/source.mov" << "" << "I cannot overwrite the source clip:";
    QTest::newRow("the extra file") << "notes.xml" << "extra" << "I cannot overwrite the extra file:";
    QTest::newRow("up out of the folder") << "../spot.mxf" << "" << "The delivery's name would put a file outside the chosen folder:";
    QTest::newRow("into a subfolder") << "sub/spot.mxf" << "" << "The delivery's name would put a file outside the chosen folder:";
}
// clang-format on

void TestRender::outputProblems()
{
    QFETCH(QString, name);
    QFETCH(QString, planted);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString out = dir.filePath("out");
    QVERIFY(QDir().mkpath(out + "/sub"));
    const QString source = dir.filePath("in/source.mov");
    testenv::writeFile(source, "the user's clip");
    const QString extra = out + "/notes.xml";
    testenv::writeFile(extra, "<notes/>");
    // The layout is out/sub, the source in the sibling folder "in", an extra notes.xml in out, and
    // out/via as a link to "in". That makes "via/source.mov" the source reached through a link.
    QVERIFY(QFile::link(dir.filePath("in"), out + "/via"));
    const QString output = out + "/" + name;
    // A copy has equal bytes but is another file, so it must pass. A symbolic link or a hard link
    // makes the output the source itself.
    if (planted == "copy")
        QVERIFY(QFile::copy(source, output));
    else if (planted == "symlink")
        QVERIFY(QFile::link(source, output));
    else if (planted == "hardlink")
        QCOMPARE(
            ::link(QFile::encodeName(source).constData(), QFile::encodeName(output).constData()),
            0);

    // The folder of a name through a linked folder is that folder, not `out`:
    // compare the clash itself there.
    const QString folder = name.startsWith("via/") ? out + "/via" : out;
    // The call gets the files to write, a fixed other.mp4 plus the row's output, along with the
    // folder, the source and the extra files, one of which does not exist. The source must keep
    // its bytes in every row.
    const auto problem = render::outputProblem({folder + "/other.mp4", output}, folder, source,
                                               {dir.filePath("in/none.pdf"), extra});
    if (expected.isEmpty()) {
        QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
    } else {
        QVERIFY(problem);
        QVERIFY2(problem->startsWith(expected), qPrintable(*problem));
        QVERIFY2(problem->contains(output), qPrintable(*problem));
    }
    QCOMPARE(testenv::readFile(source), QByteArray("the user's clip"));
}

// clang-format off
void TestRender::encodeRunKeepsToItsFile_data()
{
    // A stand-in FFmpeg, given the partial file as its one argument.
    QTest::addColumn<QByteArray>("script");
    // code is what finished reports. LINK and OTHER mark rows where the script replaced its
    // partial file.
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("delivered"); // the final file's bytes; empty: none
    QTest::addColumn<QStringList>("left");     // what stays in the folder besides the victim
    QTest::newRow("writes and succeeds") << QByteArray("printf delivered > \"$1\"") << 0 << QByteArray("delivered") << QStringList{"spot.mxf"};
    QTest::newRow("fails half-way") << QByteArray("printf half > \"$1\"; exit 1") << 1 << QByteArray() << QStringList{};
    // The script exits 0, yet the row expects -1: a partial replaced by a link is not taken as a
    // success, and nothing is put at the final name.
    QTest::newRow("its file swapped for a link") << QByteArray("rm -f \"$1\"; ln -s \"$VICTIM\" \"$1\"") << -1 << QByteArray() << QStringList{"LINK"};
    QTest::newRow("its file swapped for another") << QByteArray("printf other > \"$1.new\"; mv -f \"$1.new\" \"$1\"") << -1 << QByteArray() << QStringList{"OTHER"};
    QTest::newRow("swapped for a link, then fails") << QByteArray("rm -f \"$1\"; ln -s \"$VICTIM\" \"$1\"; exit 2") << 2 << QByteArray() << QStringList{"LINK"};
}
// clang-format on

void TestRender::encodeRunKeepsToItsFile()
{
    QFETCH(QByteArray, script);
    QFETCH(int, code);
    QFETCH(QByteArray, delivered);
    QFETCH(QStringList, left);
    QTemporaryDir dir;
    const QString victim = dir.filePath("victim.mxf");
    testenv::writeFile(victim, "the user's clip");
    const QString out = dir.filePath("out");
    QVERIFY(QDir().mkpath(out));
    const QString fake = dir.filePath("fake-ffmpeg");
    // The script gets mode 0755 and a shebang. VICTIM carries the victim's path for the rows that
    // link to it.
    QVERIFY(testenv::writeFileMode(
        fake, "#!/bin/sh\nVICTIM='" + victim.toUtf8() + "'\n" + script + "\n", 0755));
    const QString final = out + "/spot.mxf";

    EncodeRun run;
    QString error;
    // The partial is created before the run starts, beside the final name, as "spot.partial-" plus
    // a tag with the .mxf extension.
    const auto partial = run.createPartial(final, &error);
    QVERIFY2(partial, qPrintable(error));
    QCOMPARE(QFileInfo(*partial).absolutePath(), out);
    QVERIFY(QFileInfo(*partial).fileName().startsWith("spot.partial-"));
    QVERIFY(partial->endsWith(".mxf"));
    QStringList lines;
    connect(&run, &EncodeRun::output, [&](const QStringList &l) { lines += l; });
    QSignalSpy finished(&run, &EncodeRun::finished);
    // The partial path is the script's only argument, "$1".
    run.start(fake, {*partial});
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().first().toInt(), code);

    // In every row the victim keeps its bytes. The final name exists only in the success row and
    // is never a link.
    QCOMPARE(testenv::readFile(victim), QByteArray("the user's clip"));
    if (delivered.isEmpty()) {
        QVERIFY(!QFileInfo(final).exists() && !QFileInfo(final).isSymLink());
    } else {
        QVERIFY(!QFileInfo(final).isSymLink());
        QCOMPARE(testenv::readFile(final), delivered);
    }
    // What is not ours is neither put in place nor removed, and says why.
    QStringList names = QDir(out).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    // A swapped partial is left where it is, neither moved to the final name nor removed. Exactly
    // one output line must say it was replaced.
    if (left.contains("LINK") || left.contains("OTHER")) {
        QCOMPARE(names, QStringList{QFileInfo(*partial).fileName()});
        QCOMPARE(QFileInfo(*partial).isSymLink(), left.contains("LINK"));
        QCOMPARE(lines.filter("replaced by something else").size(), 1);
    } else {
        // Otherwise the folder holds only the final file after success, or nothing after a
        // failure, because the failed partial is removed.
        QCOMPARE(names, left);
    }
}

void TestRender::partialNamesAreUnpredictable()
{
    QTemporaryDir dir;
    const QString victim = dir.filePath("victim.mxf");
    testenv::writeFile(victim, "the user's clip");
    const QString final = dir.filePath("spot.mxf");
    // Links planted at the names a render used to write.
    QVERIFY(QFile::link(victim, dir.filePath("spot.partial.mxf")));
    QVERIFY(QFile::link(victim, dir.filePath("spot.partial-.mxf")));
    QSet<QString> names;
    {
        EncodeRun a, b;
        // Two runs for the same final name must get different new regular files, even with links
        // planted at the fixed names tried here.
        const auto first = a.createPartial(final, nullptr);
        const auto second = b.createPartial(final, nullptr);
        QVERIFY(first && second);
        QVERIFY(*first != *second);
        names << *first << *second;
        for (const QString &name : names) {
            QVERIFY(QFileInfo(name).isFile() && !QFileInfo(name).isSymLink());
            // Each name is twelve characters longer than "spot.partial-.mxf", which is the length
            // of its tag.
            QCOMPARE(QFileInfo(name).fileName().size(), QString("spot.partial-.mxf").size() + 12);
        }
    }
    // Given up unused: each run removed its own file, and only that.
    for (const QString &name : names)
        QVERIFY(!QFile::exists(name));
    QVERIFY(QFileInfo(dir.filePath("spot.partial.mxf")).isSymLink());
    QVERIFY(QFileInfo(dir.filePath("spot.partial-.mxf")).isSymLink());
    QCOMPARE(testenv::readFile(victim), QByteArray("the user's clip"));

    // A folder that takes no new file says so.
    const QString locked = dir.filePath("locked");
    QVERIFY(QDir().mkdir(locked));
    // The owner may list and enter the folder but not create files in it.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EncodeRun c;
    QString error;
    // A process that can still write there, such as one running as root, cannot see the refusal,
    // so the check is skipped.
    if (::access(QFile::encodeName(locked).constData(), W_OK) == 0)
        QSKIP("running with rights that ignore folder permissions");
    QVERIFY(!c.createPartial(locked + "/spot.mxf", &error));
    QVERIFY2(error.startsWith("I could not create the file to render into beside\n" + locked +
                              "/spot.mxf\n("),
             qPrintable(error));
}

// ---- real renders with FFmpeg ------------------------------------------

// The generated clips, and two made here for layouts the shared set lacks.
QString TestRender::clipPath(const QString &key)
{
    using testclips::Clip;
    // Shared clips come from testclips. The other two are made once in m_work as "<key>.mov" and
    // reused when present. An unknown key or a failed FFmpeg run gives an empty string.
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

// clang-format off
void TestRender::realRender_data()
{
    // mix is the filter prefix loudnessOf measures the source with. leftOverRight is the expected
    // left peak minus the right peak in the delivery.
    QTest::addColumn<QString>("clip");
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("db");
    QTest::addColumn<QString>("mix");          // the source's measured pair
    QTest::addColumn<double>("leftOverRight"); // peak difference, dB

    const QString pair = "[0:1][0:2]amerge=inputs=2,";
    // "mono-stereo" expects 12 dB: left is the full mono tone, and right is the stereo track's
    // left, made 12 dB lower.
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
// clang-format on

void TestRender::realRender()
{
    QFETCH(QString, clip);
    QFETCH(bool, force);
    QFETCH(QString, db);
    QFETCH(QString, mix);
    QFETCH(double, leftOverRight);

    // Makes or finds the clip, probes it, measures it, builds the request the way the program
    // does, renders through ProcessJob, then checks the delivery's streams, duration, time code,
    // video and sound.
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
    // The measured loudness is rounded half to even to one decimal, so -20.94 would give -20.9.
    request.integrated = numtext::roundHalfEven(measured, 1);
    request.dur = facts.dur;
    request.res = facts.res;
    request.forceTranscode = force;
    const std::optional<QStringList> args = render::renderArguments(request);
    QVERIFY(args);

    const JobRun run = runFfmpegJob(*args);
    // When the run fails, all of FFmpeg's output goes into the failure message.
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.lines.join('\n')));
    // FFmpeg's own progress lines give the status texts.
    QStringList progress;
    // Each line is given to progressText on its own. The last text must be under ten seconds,
    // which fits these short clips.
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
    // The container time code must be zero whatever the source starts at, which the tc10 row
    // checks.
    QCOMPARE(format.value("tags").toObject().value("timecode").toString(), QString("00:00:00:00"));
    // The delivered length must be within 0.04 s, one frame at 25 fps, of the whole seconds given
    // to "-t".
    const double seconds = numtext::roundHalfEven(facts.dur, 0);
    QVERIFY2(std::abs(format.value("duration").toString().toDouble() - seconds) <= 0.04,
             qPrintable(format.value("duration").toString()));

    // A transcode must give 50 Mbit/s 4:2:2 MPEG-2 at 1920x1080, top field first, at 25 fps. A
    // copy must keep the codec and size of the source's first stream.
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
    // After the gain, the left and right pair must be within 0.1 LU of the target.
    QVERIFY2(std::abs(delivered - target) <= 0.1,
             qPrintable(QString("delivered %1 LUFS, target %2").arg(delivered).arg(target)));
    const double left = peakOf(delivery, "[0:1]");
    const double right = peakOf(delivery, "[0:2]");
    QVERIFY(std::isfinite(left) && std::isfinite(right));
    // The peak difference must be within 0.5 dB of the row's figure, which is 0 when both sides
    // come from the same sound.
    QVERIFY2(std::abs(left - right - leftOverRight) <= 0.5,
             qPrintable(QString("left %1 dB, right %2 dB").arg(left).arg(right)));
    // And the rest is digital silence.
    QCOMPARE(peakOf(delivery, "[0:3][0:4][0:5][0:6][0:7][0:8]amerge=inputs=6,"),
             -std::numeric_limits<double>::infinity());
}

// clang-format off
void TestRender::realPreview_data()
{
    QTest::addColumn<QString>("clip");
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("mix");
    QTest::addColumn<bool>("deinterlace");

    // The preview is made from a render of each clip. One row transcodes and deinterlaces, the
    // other copies and keeps the fields.
    QTest::newRow("too loud MP4, transcoded, deinterlaced") << "loud" << true << "[0:1]" << true;
    QTest::newRow("conforming MXF, copied")
        << "conform" << false << "[0:1][0:2]amerge=inputs=2," << false;
}
// clang-format on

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
    // value() throws when renderArguments refuses, so a refused render cannot pass unnoticed.
    const JobRun renderRun = runFfmpegJob(render::renderArguments(request).value());
    QVERIFY2(renderRun.finished && renderRun.exitCode == 0, qPrintable(renderRun.lines.join('\n')));

    const QString mp4 = render::previewPath(out.path(), name);
    const JobRun run = runFfmpegJob(
        render::previewArguments(render::deliveryPath(out.path(), name), deinterlace, mp4));
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.lines.join('\n')));

    const QJsonArray streams = streamsOf(ffprobe(mp4));
    QJsonObject video, audio;
    // Streams are picked by type, and each type may appear only once.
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
    // A level that allows 1920x1080 (3.1 does not).
    QCOMPARE(video.value("level").toInt(), 41);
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

// ---- the peak planner ------------------------------------------------

namespace {

using Trial = QPair<double, double>; // measured loudness, true peak

render::PeakPlanner::Input plannerInput(double integrated, double peak, bool low, bool limit)
{
    render::PeakPlanner::Input in;
    in.integrated = integrated;
    in.sourcePeak = peak;
    in.target = -23.0;
    in.diff = 0.3;
    in.maxTruePeak = -1.0;
    in.lowLoudness = low;
    in.limitPeaks = limit;
    return in;
}

} // namespace

// clang-format off
void TestRender::planner_data()
{
    QTest::addColumn<double>("integrated");
    QTest::addColumn<double>("peak");
    QTest::addColumn<bool>("low");
    QTest::addColumn<bool>("limit");
    QTest::addColumn<QList<Trial>>("trials");
    QTest::addColumn<int>("state"); // 0 done, 2 failed
    QTest::addColumn<double>("gain");
    QTest::addColumn<double>("ceiling"); // NaN: not limited
    QTest::addColumn<double>("reduction");

    const double none = std::numeric_limits<double>::quiet_NaN();
    // The plain gain is the target minus the integrated loudness: -23 - (-29.6) = 6.6. That puts
    // the -9 source peak at -2.4, under the maximum, so no trial runs.
    QTest::newRow("peaks stay under: plain gain") << -29.6 << -9.0 << false << true << QList<Trial>{} << 0 << 6.6 << none << 0.0;
    // -23 - (-18) = -5. Lowering the level never calls for the limiter.
    QTest::newRow("too loud: lowered, never limited") << -18.0 << 0.5 << false << true << QList<Trial>{} << 0 << -5.0 << none << 0.0;
    QTest::newRow("peaks over, limiting off: plain gain") << -29.6 << -0.9 << false << false << QList<Trial>{} << 0 << 6.6 << none << 0.0;
    // With lowLoudness, -38 is not raised, so the gain is 0. -20 is still lowered, by -3.
    QTest::newRow("intentionally quiet: not raised") << -38.0 << -20.0 << true << true << QList<Trial>{} << 0 << 0.0 << none << 0.0;
    QTest::newRow("intentionally quiet but too loud: lowered") << -20.0 << -5.0 << true << true << QList<Trial>{} << 0 << -3.0 << none << 0.0;
    // The reduction is the source peak plus the gain minus the ceiling: -0.9 + 6.6 + 1.3 = 7.0.
    QTest::newRow("first trial on target") << -29.6 << -0.9 << false << true << QList<Trial>{{-23.1, -1.3}} << 0 << 6.6 << -1.3 << 7.0;
    // The first trial lands 1.2 below the target, so the gain becomes 6.6 + 1.2 = 7.8. The
    // reduction becomes -0.9 + 7.8 + 1.3 = 8.2.
    QTest::newRow("make-up gain for what the limiter took") << -29.6 << -0.9 << false << true << QList<Trial>{{-24.2, -1.3}, {-23.0, -1.3}} << 0 << 7.8 << -1.3 << 8.2;
    // A trial peak of -0.8 is over the -1 maximum, and the ceiling drops to -1.6. The reduction is
    // then -0.9 + 6.6 + 1.6 = 6.9.
    QTest::newRow("overshoot lowers the ceiling") << -29.6 << -0.9 << false << true << QList<Trial>{{-23.0, -0.8}, {-23.0, -1.2}} << 0 << 6.6 << -1.6 << 6.9;
    QTest::newRow("loudness that lives in the peaks") << -28.7 << -0.1 << false << true << QList<Trial>{{-30.0, -1.3}, {-29.5, -1.3}} << 2 << 12.7 << -1.3 << 0.0;
    // None of the four trials comes within 0.3, -23.5 being 0.5 off, so the plan fails after the
    // fourth.
    QTest::newRow("never settles within the trials") << -29.6 << -0.9 << false << true << QList<Trial>{{-24.0, -1.3}, {-23.6, -1.3}, {-23.5, -1.3}, {-23.5, -1.3}} << 2 << none << none << 0.0;
    // -23.25 is within 0.3 at the fourth trial, so the plan is done. NaN as the gain skips the
    // gain check.
    QTest::newRow("settles within the tolerance at the last trial") << -29.6 << -0.9 << false << true << QList<Trial>{{-24.0, -1.3}, {-23.6, -1.3}, {-23.3, -1.3}, {-23.25, -1.3}} << 0 << none << -1.3 << 0.0;
    // A trial that reports neither loudness nor peak fails the plan at once.
    QTest::newRow("a trial that gave no figures") << -29.6 << -0.9 << false << true << QList<Trial>{{none, none}} << 2 << none << none << 0.0;
}
// clang-format on

void TestRender::planner()
{
    QFETCH(double, integrated);
    QFETCH(double, peak);
    QFETCH(bool, low);
    QFETCH(bool, limit);
    QFETCH(QList<Trial>, trials);
    QFETCH(int, state);
    QFETCH(double, gain);
    QFETCH(double, ceiling);
    QFETCH(double, reduction);

    render::PeakPlanner planner(plannerInput(integrated, peak, low, limit));
    // The planner must start in Trial state exactly when the row lists trials, that is when the
    // plain gain would push peaks past the maximum with limiting on.
    QCOMPARE(planner.state() == render::PeakPlanner::State::Trial, !trials.isEmpty());
    for (const Trial &t : trials) {
        QCOMPARE(int(planner.state()), int(render::PeakPlanner::State::Trial));
        // A NaN in a row is passed as nullopt, as for a meter that gave no figure.
        planner.trialResult(std::isnan(t.first) ? std::nullopt : std::optional<double>(t.first),
                            std::isnan(t.second) ? std::nullopt : std::optional<double>(t.second));
    }
    QCOMPARE(int(planner.state()), state);
    QCOMPARE(planner.trials(), trials.size());
    // A failed plan needs only a message. Gain and ceiling are not read.
    if (state == int(render::PeakPlanner::State::Failed)) {
        QVERIFY(!planner.failure().isEmpty());
        return;
    }
    const render::PeakPlan &plan = planner.plan();
    // The gain check is skipped for NaN, and the reduction is checked only when the row gives a
    // positive one.
    if (!std::isnan(gain))
        QVERIFY2(qAbs(plan.gain - gain) < 1e-9, qPrintable(QString::number(plan.gain)));
    QCOMPARE(plan.limited(), !std::isnan(ceiling));
    if (plan.limited()) {
        QVERIFY2(qAbs(*plan.ceiling - ceiling) < 1e-9, qPrintable(QString::number(*plan.ceiling)));
        if (reduction > 0)
            QVERIFY2(qAbs(plan.reduction - reduction) < 1e-9,
                     qPrintable(QString::number(plan.reduction)));
    }
}

void TestRender::limitedRenderArguments()
{
    render::RenderRequest request;
    request.source = "/spots/a.mov";
    request.output = "/out/a.mxf";
    request.tracklist = tracks("0:0/0 0:1/1 0:2/2");
    request.integrated = -29.6;
    request.dur = 10;
    request.res = QString("1920x1080");
    render::PeakPlan plan;
    plan.gain = 7.8;
    plan.ceiling = -1.3;
    request.plan = plan;
    const QStringList args = render::renderArguments(request).value();
    const QString graph = args.at(args.indexOf("-filter_complex") + 1);
    // The limit is the ceiling as a linear amplitude: 10^(-1.3/20) ≈ 0.860994. The first channels
    // of 0:1 and 0:2 are joined and gained, then resampled to 192 kHz for the limiter and back to
    // 48 kHz, then split into [left] and [right].
    QCOMPARE(graph, QString("[0:1]pan=mono|c0=c0[pl];[0:2]pan=mono|c0=c0[pr];"
                            "[pl][pr]join=inputs=2:channel_layout=stereo:map=0.0-FL|1.0-FR,"
                            "volume=7.8dB,aresample=192000,alimiter=limit=0.860994:attack=5:"
                            "release=50:level=false:latency=true,aresample=48000,"
                            "channelsplit=channel_layout=stereo[left][right]"));
    // A trial runs the same chain into the meter over the delivery's length.
    const QStringList trial = render::trialArguments(request, 7.8, -1.3).value();
    // The trial uses the same chain cut before channelsplit and ends in ebur128 with peaks, so it
    // measures what the render would write.
    QCOMPARE(trial.at(trial.indexOf("-filter_complex") + 1),
             graph.left(graph.indexOf(",channelsplit")) + ",ebur128=peak=true");
    // "-t" comes from the duration of 10 and the output goes to the null muxer. "-discard:v all"
    // before the input means the video is never decoded.
    QCOMPARE(trial.mid(trial.indexOf("-t")), (QStringList{"-t", "10", "-f", "null", "-"}));
    // Only the sound is read.
    QCOMPARE(trial.mid(0, trial.indexOf("-i") + 2),
             (QStringList{"-hide_banner", "-nostats", "-discard:v", "all", "-i", "/spots/a.mov"}));

    // Intentionally quiet: the gain never raises.
    request.plan.reset();
    // With the plan reset and lowLoudness on, gain() never raises: -29.6 gives 0. -20 gives -23 +
    // 20 = -3.
    request.lowLoudness = true;
    QCOMPARE(*request.gain(), 0.0);
    request.integrated = -20.0;
    QCOMPARE(*request.gain(), -3.0);
}

// ---- the check of a delivery ------------------------------------------

namespace {

verify::Figures goodDelivery()
{
    // A set of figures that passes every check: MPEG-2 video and eight mono 24-bit 48 kHz PCM
    // tracks, a zero start code and 30 s, loudness on target, a true peak of -1.3 under the -1
    // maximum, and six silent peaks of minus infinity. Each verifyFailures row changes one figure.
    verify::Figures f;
    f.probed = true;
    f.facts.tc = QString("00:00:00:00");
    f.facts.dur = 30.0;
    f.facts.tracklist = tracks("0:0/0 0:1/1 0:2/1 0:3/1 0:4/1 0:5/1 0:6/1 0:7/1 0:8/1");
    f.facts.numchan = 8;
    f.facts.samrate = QString("48000");
    f.facts.sndCodec = QString("pcm_s24le");
    f.facts.codec = QString("mpeg2video");
    f.facts.vidbitrate = QString("50000000");
    f.facts.interlace = QString("tt");
    f.facts.res = QString("1920x1080");
    f.streams << probe::StreamInfo{0, "video", "mpeg2video", 0, 0, {}};
    for (int i = 1; i <= 8; ++i)
        f.streams << probe::StreamInfo{i, "audio", "pcm_s24le", 1, 48000, {}};
    f.measured = true;
    f.integrated = -23.0;
    f.truePeak = -1.3;
    f.soundDuration = 30.0;
    for (int i = 0; i < 6; ++i)
        f.silentPeaks << -std::numeric_limits<double>::infinity();
    return f;
}

} // namespace

// clang-format off
void TestRender::verifyFailures_data()
{
    // failure is one message that verify::failures must return, or empty when the list must be
    // empty.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("low");
    QTest::addColumn<QString>("failure"); // empty: passes

    QTest::newRow("as delivered") << "" << false << "";
    QTest::newRow("not probed") << "unreadable" << false << "I could not read the delivered file: moov atom not found";
    QTest::newRow("a track missing") << "eight streams" << false << "The file has 8 streams, not 9 (video, left, right and six silent tracks)";
    QTest::newRow("16-bit track") << "pcm16" << false << "Stream 4 (silent track 2) is pcm_s16le, not PCM 24 bits";
    QTest::newRow("44.1 kHz left") << "rate" << false << "Stream 1 (left track) is 44100 Hz, not 48000 Hz";
    QTest::newRow("stereo right") << "stereo" << false << "Stream 2 (right track) has 2 channels, not 1";
    QTest::newRow("H.264 video") << "h264" << false << "Stream 0 (video) is h264, not MPEG-2";
    QTest::newRow("source timecode") << "tc" << false << "Start TC is 10:00:00:00, not 00:00:00:00";
    QTest::newRow("cut short") << "short" << false << "Duration is 12.5 s, not 30.0 s";
    QTest::newRow("sound ends early") << "sound short" << false << "The sound lasts 10.0 s, not 30.0 s";
    QTest::newRow("too quiet") << "quiet" << false << "Integrated loudness is -24.0 LUFS, not -23.0 +/- 0.3 LUFS";
    // With lowLoudness, -24 passes, but -21 still fails, because only quieter than the target is
    // allowed.
    QTest::newRow("intentionally quiet") << "quiet" << true << "";
    QTest::newRow("intentionally quiet but too loud") << "loud" << true << "Integrated loudness is -21.0 LUFS, not -23.0 +/- 0.3 LUFS";
    QTest::newRow("clipped") << "peak" << false << "True peak is 0.2 dBTP, over the maximum of -1.0 dBTP";
    // silentPeaks[5] is the sixth silent track, which is stream 8.
    QTest::newRow("sound in a silent track") << "noise" << false << "Stream 8 (silent track 6) is not silent: its peak is -60.0 dBFS";
    QTest::newRow("meter failed") << "unmeasured" << false << "I could not measure the delivered sound: FFmpeg's meter ended with code 1";
    QTest::newRow("not interlaced") << "progressive" << false << "Video is not flagged as interlaced";
}
// clang-format on

void TestRender::verifyFailures()
{
    QFETCH(QString, fault);
    QFETCH(bool, low);
    QFETCH(QString, failure);
    verify::Figures f = goodDelivery();
    if (fault == "unreadable") {
        f = verify::Figures();
        f.error = "moov atom not found";
    } else if (fault == "eight streams") {
        f.streams.removeLast();
        f.facts.tracklist.removeLast();
        f.silentPeaks.removeLast();
    } else if (fault == "pcm16") {
        f.streams[4].codec = "pcm_s16le";
    } else if (fault == "rate") {
        f.streams[1].sampleRate = 44100;
    } else if (fault == "stereo") {
        f.streams[2].channels = 2;
    } else if (fault == "h264") {
        f.streams[0].codec = "h264";
    } else if (fault == "tc") {
        f.facts.tc = QString("10:00:00:00");
    } else if (fault == "short") {
        f.facts.dur = 12.5;
    } else if (fault == "sound short") {
        f.soundDuration = 10.0;
    } else if (fault == "quiet") {
        f.integrated = -24.0;
    } else if (fault == "loud") {
        f.integrated = -21.0;
    } else if (fault == "peak") {
        f.truePeak = 0.2;
    } else if (fault == "noise") {
        f.silentPeaks[5] = -60.0;
    } else if (fault == "unmeasured") {
        f.measured = false;
        f.error = "FFmpeg's meter ended with code 1";
    } else if (fault == "progressive") {
        f.facts.interlace = QString("progressive");
    }
    verify::Expectation e;
    e.diff = 0.3;
    e.maxTruePeak = -1.0;
    e.duration = 30.0;
    e.lowLoudness = low;
    // The check only asks that the expected message be among those found. Other messages may
    // appear too.
    const QStringList found = verify::failures(e, f);
    if (failure.isEmpty())
        QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
    else
        QVERIFY2(found.contains(failure), qPrintable(found.join('\n')));
}

void TestRender::verifyReadsPeaks()
{
    // What FFmpeg 5.1's astats prints for six merged tracks, one with sound.
    const QStringList lines{"[Parsed_astats_5 @ 0x55e5cc4df680] Channel: 1",
                            "[Parsed_astats_5 @ 0x55e5cc4df680] Peak level dB: -inf",
                            "[Parsed_astats_5 @ 0x55e5cc4df680] Channel: 2",
                            "[Parsed_astats_5 @ 0x55e5cc4df680] Peak level dB: -18.062154",
                            "[Parsed_ebur128_3 @ 0x55e5cc259a40] Summary:",
                            "    Peak:      -18.1 dBFS"};
    // Each "Peak level dB" line gives one channel, minus infinity included. The ebur128 summary's
    // Peak line is not read.
    const QList<double> peaks = verify::readPeaks(lines);
    QCOMPARE(peaks.size(), 2);
    QVERIFY(std::isinf(peaks[0]) && peaks[0] < 0);
    QCOMPARE(peaks[1], -18.062154);
    // 29.96 is kept as it is, while 30.4 becomes 30.0.
    QCOMPARE(verify::expectedDuration(29.96), 29.96);
    QCOMPARE(verify::expectedDuration(30.4), 30.0);
}

// clang-format off
void TestRender::verifyRunOnBrokenFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("failure");
    // "missing" never writes the file. "truncated" keeps the first third of the conforming clip.
    // "source" checks that clip itself, whose extra tracks carry sound.
    QTest::newRow("vanished") << "missing" << "I could not read the delivered file";
    QTest::newRow("truncated") << "truncated" << "The sound lasts";
    QTest::newRow("the source itself: its extra tracks are not silent") << "source" << "Stream 3 (silent track 1) is not silent";
}
// clang-format on

void TestRender::verifyRunOnBrokenFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, failure);
    QTemporaryDir dir;
    const QString source = testclips::path(testclips::Clip::ConformMxf);
    QString path = dir.filePath("delivery.mxf");
    if (kind == "truncated") {
        QByteArray bytes = testenv::readFile(source);
        bytes.truncate(bytes.size() / 3);
        testenv::writeFile(path, bytes);
    } else if (kind == "source") {
        path = source;
    }
    VerifyRun run;
    QSignalSpy done(&run, &VerifyRun::finished);
    verify::Expectation e;
    e.diff = 0.3;
    e.maxTruePeak = -1.0;
    e.duration = 5.0;
    // VerifyRun takes the probe program, FFmpeg, the file and the expectation. finished's first
    // argument must be false, and exactly one failure must contain the row's text.
    run.start("ffprobe", "ffmpeg", path, e);
    QVERIFY(done.wait(120000));
    QCOMPARE(done.first().first().toBool(), false);
    QVERIFY2(run.failures().filter(failure).size() == 1, qPrintable(run.failures().join('\n')));
}

// ---- GOP time codes ----------------------------------------------------

// clang-format off
void TestRender::gopStream_data()
{
    QTest::addColumn<QString>("plan");
    QTest::addColumn<int>("chunk"); // stream bytes per picture element; 0: all in one
    QTest::addColumn<int>("fps");
    QTest::addColumn<QString>("expected");

    const QString mixed = "S G F T B M g F F S G F";
    const QString mixedCodes = "00:00:00:00 00:00:00:03 00:00:00:05";
    // Each GOP holds three frames, so the codes run 0, 3 and 6. The final g has no pictures after
    // it and still gets a code.
    QTest::newRow("frame pictures") << "S G F*3 G F*3 g" << 0 << 25 << "00:00:00:00 00:00:00:03 00:00:00:06";
    // T B T B is two frames, giving 00:00:00:02. B T adds one more, giving 00:00:00:03.
    QTest::newRow("field pictures count in pairs") << "S G T B T B G B T G" << 0 << 25 << "00:00:00:00 00:00:00:02 00:00:00:03";
    // A picture without a coding extension counts as a whole frame, so three of them give
    // 00:00:00:03.
    QTest::newRow("pictures without a coding extension") << "S G M M M g M" << 0 << 25 << "00:00:00:00 00:00:00:03";
    // The mixed plan's first group holds F, T+B and M, three frames. The open group holds two, so
    // the codes are 0, 3 and 5. The second S is no group. Splits at 1, 3 and 7 bytes per element
    // must give the same codes.
    QTest::newRow("one byte per element") << mixed << 1 << 25 << mixedCodes;
    QTest::newRow("three bytes per element") << mixed << 3 << 25 << mixedCodes;
    QTest::newRow("seven bytes per element") << mixed << 7 << 25 << mixedCodes;
    // 1891 frames at 30 fps are 63 × 30 + 1, so 00:01:03:01.
    QTest::newRow("30 fps") << "S G F*1891 G" << 0 << 30 << "00:00:00:00 00:01:03:01";
    // 180123 frames at 2 fps are 90061 s and one frame. 90061 s is 25 h 1 min 1 s, and the hours
    // wrap past 24 to 01.
    QTest::newRow("past 24 hours at 2 fps") << "S G M*180123 G" << 0 << 2 << "00:00:00:00 01:01:01:01";
    QTest::newRow("pictures but no groups") << "S F F S F" << 0 << 25 << "";
    QTest::newRow("no picture essence") << "" << 0 << 25 << "";
}
// clang-format on

void TestRender::gopStream()
{
    QFETCH(QString, plan);
    QFETCH(int, chunk);
    QFETCH(int, fps);
    QFETCH(QString, expected);

    const SyntheticMxf mxf = syntheticMxf(plan, chunk);
    QTemporaryDir dir;
    const QString path = dir.filePath("synthetic.mxf");
    testenv::writeFile(path, mxf.bytes);

    // The rewrite works in place. It must succeed without an error and count one group per
    // recorded time code.
    const render::GopRewrite result = render::rewriteGopTimecodes(path, fps);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.error, QString());
    QCOMPARE(result.gops, mxf.timeCodes.size());

    const QByteArray after = testenv::readFile(path);
    QByteArray restored = after;
    QStringList codes;
    // The four rewritten bytes of each GOP are read into codes, and the original bytes are written
    // back into restored. If nothing else changed, restored then equals the synthetic file byte
    // for byte.
    for (const std::array<int, 4> &at : mxf.timeCodes) {
        std::array<uchar, 4> bytes{};
        for (int i = 0; i < 4; ++i) {
            bytes[i] = uchar(after[at[i]]);
            restored[at[i]] = mxf.bytes[at[i]];
        }
        codes << timeCodeText(bytes);
        // closed_gop, broken_link and the padding stay as they were.
        QCOMPARE(bytes[3] & 0x7F, uchar(mxf.bytes[at[3]]) & 0x7F);
    }
    QCOMPARE(codes.join(' '), expected);
    // Nothing else changed: not the look-alikes in the sound, not the layout.
    QCOMPARE(firstDifference(restored, mxf.bytes), qint64(-1));

    // A second run finds every time code right already.
    QVERIFY(render::rewriteGopTimecodes(path, fps).ok);
    QCOMPARE(firstDifference(testenv::readFile(path), after), qint64(-1));
}

// clang-format off
void TestRender::gopRefused_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::addColumn<int>("fps");
    QTest::addColumn<QString>("expected"); // <file> stands for the file's path

    using namespace render::texts;
    // The placeholder is swapped for the real path in gopRefused, after the path is known.
    const QString file = "<file>";
    const SyntheticMxf mxf = syntheticMxf("S G F*3 G F", 0);
    const QByteArray good = mxf.bytes;
    // klvStarts entries 1 and 2 are the first picture element and the first sound element.
    const int picture = mxf.klvStarts[1];
    const int sound = mxf.klvStarts[2];
    // head ends with the first picture's key. The length rows append their own length bytes, then
    // good.mid(picture + 21), which is everything after the original key and its five-byte length.
    const QByteArray head = good.left(picture) + kPicture;
    QByteArray noise(4096, '\0');
    // Seeded with 7, the noise is the same on every run.
    QRandomGenerator random(7);
    for (char &c : noise)
        c = char(random.bounded(256));
    // A real delivery cut off inside one of its picture elements.
    const QByteArray delivery = testenv::readFile(copiedDelivery("720x576", {"-bf", "2"}));
    // Finds the first essence element whose byte 12 matches kPicture's byte 12.
    int element = delivery.indexOf(kEssencePrefix);
    while (element >= 0 && delivery[element + 12] != char(0x15))
        element = delivery.indexOf(kEssencePrefix, element + 1);

    QTest::newRow("no file") << QByteArray() << 25 << gopCannotOpen(file, "No such file or directory");
    QTest::newRow("empty file") << QByteArray("") << 25 << gopNotMxf(file);
    QTest::newRow("text") << QByteArray("Not a film, a note about one.\n").repeated(40) << 25 << gopNotMxf(file);
    QTest::newRow("random bytes") << noise << 25 << gopNotMxf(file);
    // Cuts are 40 bytes into the first picture element, 5 bytes into the first sound element's
    // key, and 18 bytes into the picture's length field. Each is reported at the start of the
    // element it damages.
    QTest::newRow("cut inside a picture element") << good.left(picture + 40) << 25 << gopDamaged(file, picture);
    QTest::newRow("cut inside a key") << good.left(sound + 5) << 25 << gopDamaged(file, sound);
    QTest::newRow("cut inside a length") << good.left(picture + 18) << 25 << gopDamaged(file, picture);
    // The length rows are: four length bytes pointing past the end, eight bytes over 2^63, nine
    // length bytes, and the bare 0x80 of an indefinite length.
    QTest::newRow("length past the end") << head + QByteArray::fromHex("8400100000") + good.mid(picture + 21) << 25 << gopDamaged(file, picture);
    QTest::newRow("length past 2^63") << head + QByteArray::fromHex("88FFFFFFFFFFFFFFF0") + good.mid(picture + 21) << 25 << gopDamaged(file, picture);
    QTest::newRow("nine length bytes") << head + QByteArray::fromHex("89000000000000000004") + good.mid(picture + 21) << 25 << gopDamaged(file, picture);
    QTest::newRow("indefinite length") << head + QByteArray::fromHex("80") + good.mid(picture + 21) << 25 << gopDamaged(file, picture);
    QTest::newRow("delivery cut in a picture") << delivery.left(element + 1000) << 25 << gopDamaged(file, element);
    QTest::newRow("no frames per second") << good << 0 << gopBadRate(0);
    QTest::newRow("more frames than a time code holds") << good << 61 << gopBadRate(61);
}
// clang-format on

void TestRender::gopRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(int, fps);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    const QString path = dir.filePath("refused.mxf");
    // A null QByteArray writes nothing. QByteArray("") is not null and makes an empty file.
    if (!content.isNull())
        testenv::writeFile(path, content);
    const render::GopRewrite result = render::rewriteGopTimecodes(path, fps);
    QVERIFY(!result.ok);
    // A refusal reports no groups and leaves the file as it was written, or absent when it was
    // absent.
    QCOMPARE(result.gops, 0);
    QCOMPARE(result.error, expected.replace("<file>", path));
    QCOMPARE(QFileInfo::exists(path), !content.isNull());
    if (!content.isNull())
        QCOMPARE(firstDifference(testenv::readFile(path), content), qint64(-1));
}

// A source of `size` at 10:00:00:00 made with the delivery's MPEG-2 settings and GOPs of 12,
// then copied as the render copies it: the container starts at zero, the video is untouched.
// Made once; callers copy it before changing it.
QString TestRender::copiedDelivery(const QString &size, const QStringList &pictures)
{
    // The name joins the size with the options and drops spaces. "720x576" with {"-bf", "2"} gives
    // "720x576-bf2".
    const QString name = QString(size + pictures.join("")).remove(' ');
    const QString source = m_work.filePath("gop-source-" + name + ".mxf");
    const QString copied = m_work.filePath("gop-copied-" + name + ".mxf");
    if (QFileInfo::exists(copied))
        return copied;
    // Three seconds of test pattern and tone at 25 fps, encoded with kMpeg2 and GOPs of 12, with
    // the stream time code starting at 10:00:00:00.
    const QStringList make =
        QStringList{"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=25",
                    "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=3",
                    "-t", "3"} +
        kMpeg2 + QStringList{"-g", "12"} + pictures +
        QStringList{"-timecode", "10:00:00:00", "-c:a", "pcm_s24le", source};
    // Copies the video untouched, writes the sound as PCM and sets the container time code to
    // zero, as a render does.
    const QStringList copy{"-i",   source, "-map",      "0:0",       "-map",        "0:1", "-c:v",
                           "copy", "-c:a", "pcm_s24le", "-timecode", "00:00:00:00", copied};
    // When either FFmpeg run fails, an empty string is returned and the caller's check fails.
    if (!testclips::ffmpeg(make) || !testclips::ffmpeg(copy))
        return QString();
    return copied;
}

// clang-format off
void TestRender::gopCopiedDelivery_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<QStringList>("pictures"); // encoder options beyond the delivery's
    QTest::addColumn<QString>("expected");     // every GOP's time code, as FFmpeg reads them

    // A group's time code is that of the first picture it shows: with B pictures, the two
    // shown before each I picture (after the first) belong to its group.
    QTest::newRow("1080i, I and P pictures") << "1920x1080" << QStringList{} << "00:00:00:00 00:00:00:12 00:00:00:24 00:00:01:11 00:00:01:23 00:00:02:10 00:00:02:22";
    QTest::newRow("576i, B pictures") << "720x576" << QStringList{"-bf", "2"} << "00:00:00:00 00:00:00:10 00:00:00:22 00:00:01:09 00:00:01:21 00:00:02:08 00:00:02:20";
}
// clang-format on

void TestRender::gopCopiedDelivery()
{
    QFETCH(QString, size);
    QFETCH(QStringList, pictures);
    QFETCH(QString, expected);

    const QString made = copiedDelivery(size, pictures);
    QVERIFY(!made.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath("delivery.mxf");
    QVERIFY(QFile::copy(made, path));
    // The look-alikes are planted first, so the rewrite must pass over them and the file must
    // still decode.
    const QList<int> planted = plantInSound(path);
    QVERIFY(!planted.isEmpty());

    // The container says zero, the stream still says ten hours.
    const QJsonObject before = mediacheck::mediaInfoTrack(path, "Video");
    QCOMPARE(before.value("TimeCode_FirstFrame").toString(), QString("10:00:00:00"));
    QCOMPARE(before.value("TimeCode_Source").toString(), QString("Group of pictures header"));
    QCOMPARE(before.value("Delay_Original").toString(), QString("36000.000"));
    QCOMPARE(before.value("Delay").toString(), QString("0.000"));
    // The encoder counted the groups as expected, from ten hours.
    QStringList source = mediacheck::gopTimecodes(path);
    for (QString &code : source) {
        QVERIFY2(code.startsWith("10:"), qPrintable(code));
        code.replace(0, 2, "00");
    }
    QCOMPARE(source.join(' '), expected);

    // Decoded hashes of the video and the sound are taken before the rewrite and compared after
    // it.
    const QString video = mediacheck::decodedMd5(path, "0:0");
    const QString audio = mediacheck::decodedMd5(path, "0:1");
    QVERIFY(!video.isEmpty() && !audio.isEmpty());
    const QByteArray original = testenv::readFile(path);

    const render::GopRewrite result = render::rewriteGopTimecodes(path);
    QVERIFY2(result.ok, qPrintable(result.error));
    // One group per code in expected: the number of spaces plus one.
    QCOMPARE(result.gops, int(expected.count(' ') + 1));

    const QJsonObject after = mediacheck::mediaInfoTrack(path, "Video");
    QCOMPARE(after.value("TimeCode_FirstFrame").toString(), QString("00:00:00:00"));
    QCOMPARE(after.value("TimeCode_Source").toString(), QString("Group of pictures header"));
    QCOMPARE(after.value("Delay_Original").toString(), QString("0.000"));
    QCOMPARE(after.value("Delay").toString(), QString("0.000"));
    QCOMPARE(mediacheck::gopTimecodes(path).join(' '), expected);
    QCOMPARE(mediacheck::ffprobe(path)
                 .value("format")
                 .toObject()
                 .value("tags")
                 .toObject()
                 .value("timecode")
                 .toString(),
             QString("00:00:00:00"));

    // The same pictures and sound, and no byte changed outside the GOP headers.
    QCOMPARE(mediacheck::decodedMd5(path, "0:0"), video);
    QCOMPARE(mediacheck::decodedMd5(path, "0:1"), audio);
    const QByteArray rewritten = testenv::readFile(path);
    QCOMPARE(rewritten.size(), original.size());
    // The size is unchanged, only the four bytes after each start code may differ, and every
    // planted look-alike is still intact.
    QCOMPARE(strayChanges(original, rewritten), QList<int>());
    for (int at : planted)
        QCOMPARE(rewritten.mid(at, kLookAlike.size()), kLookAlike);
}

// An MXF with sound alone has no groups to rewrite, and keeps every byte.
void TestRender::gopSoundOnly()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("sound.mxf");
    // A sound-only OP-Atom MXF at a 25 fps edit rate, with look-alikes planted in its sound
    // elements.
    QVERIFY(testclips::ffmpeg(
        {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=2", "-c:a",
         "pcm_s24le", "-f", "mxf_opatom", "-mxf_audio_edit_rate", "25", path}));
    QVERIFY(!plantInSound(path).isEmpty());
    const QByteArray original = testenv::readFile(path);

    const render::GopRewrite result = render::rewriteGopTimecodes(path);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.gops, 0);
    QCOMPARE(firstDifference(testenv::readFile(path), original), qint64(-1));
}

// Runs every test slot under a QCoreApplication, so the signals, spies and processes work without
// a window.
QTEST_GUILESS_MAIN(TestRender)
#include "test_render.moc"
