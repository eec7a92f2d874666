#pragma once

// Every text the conformance checks show, spelled as the users know them.
namespace checktext {

// Findings.
inline const char *const silent = "Sound is silent";
inline const char *const veryLow = "Sound is very low, I've turned ON 'low loudness'";
inline const char *const veryLowHint =
    "Turn it OFF if you want me to take care of it and up the volume";
inline const char *const soundIs = "Sound is ";
inline const char *const lufs = " Lufs";
inline const char *const startTc = "Start TC is not 00:00:00:00";
inline const char *const sampleRate = "Audio sample rate is not 48000 Hz";
inline const char *const notPcm24 = "Audio is not PCM 24 bits";
inline const char *const trackLayout = "Something is wrong with the audio track layout";
inline const char *const notMpeg2 = "Video is not Mpgeg2";
inline const char *const bitrate = "Video bitrate is not 50 Mb/s";
inline const char *const notInterlaced = "Video is not flagged as interlaced";
inline const char *const notHd = "Video is not 1920 x 1080";
inline const char *const fewChannels = "Not enough audio tracks";
inline const char *const duration = "Duration is not a multiple of 5 seconds";
inline const char *const durationMark = "Duration is not";
inline const char *const forceOn = "I've turned ON 'force transcode' for you.  ";

// End of the measurement.
inline const char *const offBy = "Sound is off by ";
inline const char *const offBySuffix = " LU!\n(This can be fixed by pressing \"Make!\")";
inline const char *const doneHidden = "Analyzing done. ";
inline const char *const doneIssues = "Analyzing done, issues were found.";
inline const char *const doneClean = "Analyzing done, no problems found.";

// The findings box.
inline const char *const nothingYet = "Nothing to show yet...";
inline const char *const notDone = "I'm not yet done analyzing, please wait a few seconds";
inline const char *const fatalHeader = "Error(s) that CANNOT be fixed:  \n";
inline const char *const rejected =
    "I can work on this clip, but it probably WILL be rejected!\n\n";
inline const char *const otherFacts = "Other interesting facts:  \n  \n";
inline const char *const minorHeader =
    "Minor error(s) that can be fixed without altering the video:  \n";
inline const char *const mediumHeader = "Error(s) that can be fixed with a transcode:  \n";
inline const char *const lineEnd = "  \n";
inline const char *const nothingWrong = "Nothing wrong with this file.  ";
inline const char *const pressMake = "Press \"Make!\" to continue.  ";

} // namespace checktext
