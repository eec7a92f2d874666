#include "result/ebu_qc_items.h"

#include "checks/conformance.h"
#include "prefs/check_rules.h"

namespace ebuqc {

namespace {

// Where the catalogue has an item for a check, its ID, name and version;
// where it has none, an ID of Kestrune's own ("kestrune-...") and the
// definition the report carries for it. The inputs a definition names are
// the ones the report gives the item: the delivery's requirements, the
// preset's thresholds (CamelCase of their names).
// clang-format off
const QList<Item> kItems = {
    {"loudness",       Group::Loudness, "0010B", "Loudness", "2.0", "LoudnessFinding", nullptr, nullptr, nullptr, nullptr},
    {"start-timecode", Group::Delivery, "0026W", "Timecode", "1.0", "TimecodeStartMismatch", nullptr, nullptr, nullptr, nullptr},
    {"sample-rate",    Group::Delivery, "kestrune-audio-sample-rate", "Audio Sample Rate", "1.0", "AudioSampleRateMismatch",
     "Bitstream", "absolute", "audio", "The sound tracks' sample rate is AudioSampleRateExpected (Hz)."},
    {"audio-coding",   Group::Delivery, "kestrune-audio-coding", "Audio Coding", "1.0", "AudioCodingMismatch",
     "Bitstream", "absolute", "audio", "The sound is coded as AudioCodingExpected says: linear PCM, 24 bits a sample."},
    {"track-layout",   Group::Delivery, "kestrune-stream-layout", "Stream Layout", "1.0", "StreamLayoutMismatch",
     "Wrapper", "absolute", "audiovisual", "The file holds StreamsExpected streams: one picture and eight mono sound tracks."},
    {"audio-channels", Group::Delivery, "kestrune-audio-channel-count", "Audio Channel Count", "1.0", "AudioChannelsTooFew",
     "Wrapper", "absolute", "audio", "The sound tracks hold at least MinimumAudioChannels channels in all."},
    {"video-codec",    Group::Delivery, "0105F", "Video Codec", "2.0", "VideoCodecMismatch", nullptr, nullptr, nullptr, nullptr},
    {"video-bitrate",  Group::Delivery, "kestrune-video-bit-rate", "Video Bit Rate", "1.0", "VideoBitRateMismatch",
     "Bitstream", "absolute", "video", "The picture's bit rate is VideoBitRateExpected (b/s) within VideoBitRateTolerance; a bit rate that cannot be read is a finding whatever the codec."},
    {"scanning",       Group::Delivery, "kestrune-video-scanning-flag", "Video Scanning Flag", "1.0", "ScanningMismatch",
     "Bitstream", "absolute", "video", "The picture is flagged as interlaced (either field first), as ScanningExpected says."},
    {"frame-size",     Group::Delivery, "0163W", "Sampled Frame Size", "2.0", "FrameSizeMismatch", nullptr, nullptr, nullptr, nullptr},
    {"duration",       Group::Delivery, "kestrune-duration-step", "Duration Step", "1.0", "DurationStepMismatch",
     "Wrapper", "absolute", "audiovisual", "The file's duration is a whole multiple of DurationStep seconds."},
    {"phase",          Group::Audio, "kestrune-audio-phase", "Audio Phase", "1.0", "OutOfPhaseSegment",
     "Baseband", "objective", "audio", "In each pair of channels the correlation of the 60 Hz-1 kHz band stays above Limit (stretches of Shortest seconds or more are told) and its mean over the clip above Whole."},
    {"dual-mono",      Group::Audio, "kestrune-audio-dual-mono", "Audio Dual Mono", "1.0", "DualMono",
     "Baseband", "objective", "audio", "The two channels of a pair do not carry the same signal (a mono mix delivered as two channels)."},
    {"dropout",        Group::Audio, "kestrune-audio-dropout", "Audio Dropout", "1.0", "AudioDropoutSegment",
     "Baseband", "objective", "audio", "No digital silence of Shortest to Longest seconds inside sound that keeps above Around (dBFS) on both sides."},
    {"clipping",       Group::Audio, "kestrune-audio-clipping", "Audio Clipping", "1.0", "AudioClippingSegment",
     "Baseband", "objective", "audio", "No 0.1-s block whose peak (Level dBFS or louder) is held by Count samples or more in flat runs of Run samples on average."},
    {"dc-offset",      Group::Audio, "kestrune-audio-dc-offset", "Audio DC Offset", "1.0", "AudioDcOffset",
     "Baseband", "objective", "audio", "The mean of every channel stays within Limit per cent of full scale."},
    {"silence",        Group::Audio, "0078B", "Audio Silence", "2.0", "SilenceSegment", nullptr, nullptr, nullptr, nullptr},
    {"black",          Group::Video, "0016B", "Constant Colour Frames", "2.0", "ColouredFramesSegment", nullptr, nullptr, nullptr, nullptr},
    {"freeze",         Group::Video, "kestrune-video-freeze", "Frozen Picture", "1.0", "FrozenPictureSegment",
     "Baseband", "objective", "video", "No stretch of Shortest seconds or more in which the picture does not change."},
    {"field-order",    Group::Video, "0041B", "Video Field Order", "2.0", "FieldOrderMismatchSegment", nullptr, nullptr, nullptr, nullptr},
    {"levels",         Group::Video, "0051B", "Video Signal Levels", "2.0", "VideoSignalLevelsSegment", nullptr, nullptr, nullptr, nullptr},
    {"flash",          Group::Video, "kestrune-video-flash", "Flashing Picture", "1.0", "FlashingSegment",
     "Baseband", "objective", "video", "No second with more than Flashes transitions of Step (cd/m2) or more over more than Area per cent of the screen: a possible hazard to viewers with photosensitive epilepsy."},
    {"leader",         Group::Video, "kestrune-leader", "Leader", "1.0", "LeaderSegment",
     "Programme layout", "objective", "audiovisual", "Tells colour bars, a slate and black before the programme, looked for in the first Longest seconds, and where the programme starts."},
};
// clang-format on

} // namespace

const QList<Item> &items()
{
    return kItems;
}

const Item *itemOf(const QString &check)
{
    for (const Item &item : kItems)
        if (check == QLatin1String(item.check))
            return &item;
    return nullptr;
}

QString checkOf(const qc::Finding &finding)
{
    if (finding.check)
        return fileqc::Rules::checkOf(finding.check->kind);
    return checks::ruleOf(finding.text);
}

QString idOf(const qc::Finding &finding)
{
    const Item *item = itemOf(checkOf(finding));
    return item ? QLatin1String(item->id) : QString();
}

} // namespace ebuqc
