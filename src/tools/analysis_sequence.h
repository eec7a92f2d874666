#pragma once

#include "clip/clip_facts.h"
#include "loudness/ebu_parser.h"
#include "tools/analysis_runs.h"
#include "tools/video_qc_run.h"

#include <QString>

#include <optional>

class Prefs;

// The pieces of a clip's analysis that ClipJob puts together: the requests of
// its tool runs, the judgement of a measurement, and the words of a scan
// that failed (which the window shows as well).
namespace analysis {

// The loudness measurement of a probed clip: FFmpeg, the patch and the
// frame rate from the preferences, the channels, start and length from the
// probe. `tempsound` empty: the mix is measured and not written.
MeasureRun::Request measureRequest(const Prefs &prefs, const QString &video, const ClipFacts &facts,
                                   const QString &tempsound);

// The file checks' thresholds and severities: the preset's, else the defaults.
fileqc::Rules checkRules(const Prefs &prefs);

// The frame rate the findings' timecodes are told at, from the preferences.
QString findingsRate(const Prefs &prefs);

// Puts a programme range given for one run (the command line's --from and
// --to, the Loudness window's fields) into `prefs`' copy of the preset, where
// a preset file can set it too: a given timecode takes the preset's place,
// an empty one leaves the preset's own. Nothing is saved.
void setProgramme(Prefs &prefs, const QString &from, const QString &to);

// Where the programme of a probed clip lies, as the preset (or the
// command line, through it) says; open when it says nothing.
fileqc::Programme programme(const Prefs &prefs, const ClipFacts &facts);

// The picture checks of a probed clip, when the preferences ask for them and
// the clip has a picture; nothing otherwise.
std::optional<VideoQcRun::Request> videoQcRequest(const Prefs &prefs, const QString &video,
                                                  const ClipFacts &facts);

// Nothing when the ended `run` measured the clip. Otherwise why not, when
// there is more to say than how FFmpeg ended (a stall, impossible figures, a
// truncated file), or an empty text.
std::optional<QString> notMeasured(const MeasureRun &run);

// "ERROR scanning file", with ": " and `why` when there is a reason.
QString scanError(const QString &why = QString());

// Judges a finished measurement against the preset in `prefs`, writes the
// report and marker files as the preferences ask, and puts the verdict into
// `facts` for the checks that follow.
EbuParser evaluate(const MeterReader &meter, const Prefs &prefs, ClipFacts &facts);

} // namespace analysis
