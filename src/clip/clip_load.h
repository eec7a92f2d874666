#pragma once

#include "clip/clip_facts.h"

#include <QString>

namespace clipload {

// The refusals of a load.
QString cannotProcessMessage(); // "Sorry, I cannot process this clip!"
QString oneTrackMessage();      // "This clip has just 1 audio track, \bI cannot process this!"
QString noTrackMessage();       // "This clip has no audio track, \bI cannot process this!"

// The spot record's times of a clip that can be processed.
struct RecordTimes
{
    QString TC_IN;  // the start timecode as the probe wrote it
    QString LENGTH; // whole seconds, rounded half to even
    QString TC_OUT; // the last frame at 25 frames per second
};

// What a finished probe leads to: a refusal message for the user, or the
// record's times and the go-ahead for the measurement.
struct Outcome
{
    QString refusal; // empty when the clip can be processed
    RecordTimes times;

    bool accepted() const { return refusal.isEmpty(); }
};

// Refuses a probe that was not read, a clip without a video stream and a
// clip with fewer than two audio channels (one without any is told so); a
// start timecode or duration that gives no end timecode is refused like an
// unreadable probe.
Outcome check(const ClipFacts &facts);

// The end timecode: start + duration - 1 frame, always at "25", wrapping at
// 24 hours. Throws TimecodeParseError for a start it cannot read.
QString endTimecode(const QString &tc, double dur);

// The sidecar beside a video: its path with the extension replaced by ".xml".
QString sidecarPath(const QString &videoPath);

} // namespace clipload
