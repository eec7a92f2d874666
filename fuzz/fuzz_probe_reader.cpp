// FFprobe's JSON output, as the probe run hands it to the reader.
#include "fuzz_check.h"

#include "clip/probe_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray output = fuzz::bytes(data, size);

    ClipFacts facts;
    const bool read = probe::read(output, facts);
    FUZZ_CHECK(read == (facts.err == 0));
    if (read) {
        int channels = 0;
        for (const TrackEntry &track : facts.tracklist) {
            FUZZ_CHECK(track.channels >= 0 && track.channels <= 1024);
            channels += track.channels;
        }
        FUZZ_CHECK(channels == facts.numchan);
        // A clip with a picture always has a start timecode.
        FUZZ_CHECK(!facts.hasVideo() || facts.tc.has_value());
    } else {
        // Unreadable output leaves the probe's facts at their unread values.
        FUZZ_CHECK(facts.dur == -1 && facts.tracklist.isEmpty() && facts.numchan == 0 &&
                   !facts.tc.has_value());
    }

    probe::readStreams(output);
    return 0;
}
