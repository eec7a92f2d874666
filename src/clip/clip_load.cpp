#include "clip/clip_load.h"

#include "timecode/timecode.h"
#include "util/number_text.h"
#include "util/path_parts.h"

#include <QFileInfo>

#include <exception>

namespace clipload {

QString cannotProcessMessage()
{
    return QStringLiteral("Sorry, I cannot process this clip!");
}

QString oneTrackMessage()
{
    return QStringLiteral("This clip has just 1 audio track, ") + QChar(8) +
           QStringLiteral("I cannot process this!");
}

// A clip without any sound is told so, in the words of the one-track refusal.
QString noTrackMessage()
{
    return QStringLiteral("This clip has no audio track, ") + QChar(8) +
           QStringLiteral("I cannot process this!");
}

QString endTimecode(const QString &tc, double dur)
{
    // Always 25 frames per second, whatever the clip's rate: a drop-frame
    // start "01:00:00;00" reads as 01:00:00:00.
    const Timecode end = Timecode::fromTimecode("25", tc) + Timecode::fromSeconds("25", dur) -
                         Timecode::fromFrames("25", 1);
    return end.toString();
}

Outcome check(const ClipFacts &facts)
{
    Outcome outcome;
    if (facts.err == 1 || !facts.hasVideo() || !facts.tc) {
        outcome.refusal = cannotProcessMessage();
        return outcome;
    }
    if (facts.numchan < 2) {
        outcome.refusal = facts.numchan < 1 ? noTrackMessage() : oneTrackMessage();
        return outcome;
    }
    const auto length = numtext::truncToInt(numtext::roundHalfEven(facts.dur, 0));
    if (!length) {
        outcome.refusal = cannotProcessMessage();
        return outcome;
    }
    try {
        outcome.times.TC_OUT = endTimecode(*facts.tc, facts.dur);
    } catch (const std::exception &) {
        outcome.refusal = cannotProcessMessage();
        return outcome;
    }
    outcome.times.TC_IN = *facts.tc;
    outcome.times.LENGTH = QString::fromStdString(numtext::format(*length));
    return outcome;
}

QString sidecarPath(const QString &videoPath)
{
    return pathparts::withoutExtension(videoPath, pathparts::Separators::Platform) +
           QStringLiteral(".xml");
}

} // namespace clipload
