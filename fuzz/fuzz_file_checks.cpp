// FFmpeg's output of the file checks beyond loudness, read line by line as
// the runs do: the sound's lines by the audio checks' reader, the picture's
// by the picture checks' reader. Every finding must be whole.
#include "fuzz_check.h"

#include "checks/audio_qc.h"
#include "checks/video_qc.h"
#include "tools/line_splitter.h"

#include <cmath>

namespace {

void checkFindings(const QList<fileqc::Finding> &findings)
{
    for (const fileqc::Finding &f : findings) {
        FUZZ_CHECK(!f.kind.isEmpty());
        FUZZ_CHECK(!f.message.isEmpty());
        // A stretch ends where it begins or later; a finding of the whole
        // clip has no stretch at all.
        FUZZ_CHECK(f.in < 0 || f.out < 0 || f.out >= f.in);
        FUZZ_CHECK(!std::isnan(f.in) && !std::isnan(f.out));
        // A merged finding spans its ranges, which are in time order.
        double last = f.in;
        for (const fileqc::Range &r : f.ranges) {
            FUZZ_CHECK(r.out >= r.in && r.in >= last && r.out <= f.out);
            last = r.in;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    LineSplitter splitter;
    QStringList lines = splitter.feed(fuzz::bytes(data, size));
    lines += splitter.flush();

    // The settings come from the input's length, so the input stays plain
    // FFmpeg output that the seeds are made of.
    const QList<TrackEntry> tracks = size % 2
                                         ? QList<TrackEntry>{{"0:0", 0}, {"0:1", 2}, {"0:2", 1}}
                                         : QList<TrackEntry>{{"0:0", 0}, {"0:1", 1}, {"0:2", 1}};
    measure::TrackScan scan;
    scan.picked = {{"0:1", 0},
                   {size % 2 ? QStringLiteral("0:1") : QStringLiteral("0:2"), int(size % 2)}};
    const audioqc::Plan plan = audioqc::plan(tracks, scan);
    audioqc::Reader audio(plan, (size / 2) % 2 ? QStringLiteral("10:00:00:00") : QString());

    videoqc::Context context;
    static const char *const orders[] = {"tt", "bb", "progressive", ""};
    context.declaredFieldOrder = QLatin1String(orders[size % 4]);
    context.duration = (size / 4) % 2 ? 30.0 : -1.0;
    videoqc::LineReader video(context);

    for (const QString &line : qAsConst(lines)) {
        audio.readLine(line);
        const auto progress = video.readLine(line);
        FUZZ_CHECK(!progress || !progress->isEmpty());
    }
    checkFindings(audio.findings(-1));
    checkFindings(audio.findings(30));
    checkFindings(video.findings());
    FUZZ_CHECK(video.frames() >= 0);
    return 0;
}
