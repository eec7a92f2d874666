#include "checks/check_texts.h"

#include "util/number_text.h"

namespace checks::texts {

QString soundIs(double lufs)
{
    return QStringLiteral("Sound is ") + numtext::qformat(lufs) + QStringLiteral(" Lufs");
}

QString offBy(double lu)
{
    return QStringLiteral("Sound is off by ") + numtext::qformat(lu) +
           QStringLiteral(" LU!\n(This can be fixed by pressing \"Make!\")");
}

// The fixed texts, one a row.
// clang-format off
QString silent()        { return QStringLiteral("Sound is silent"); }
QString veryLow()       { return QStringLiteral("Sound is very low, I've turned ON 'low loudness'"); }
QString veryLowHint()   { return QStringLiteral("Turn it OFF if you want me to take care of it and up the volume"); }
QString startTc()       { return QStringLiteral("Start TC is not 00:00:00:00"); }
QString sampleRate()    { return QStringLiteral("Audio sample rate is not 48000 Hz"); }
QString notPcm24()      { return QStringLiteral("Audio is not PCM 24 bits"); }
QString trackLayout()   { return QStringLiteral("Something is wrong with the audio track layout"); }
QString notMpeg2()      { return QStringLiteral("Video is not Mpgeg2"); }
QString bitrate()       { return QStringLiteral("Video bitrate is not 50 Mb/s"); }
QString notInterlaced() { return QStringLiteral("Video is not flagged as interlaced"); }
QString notHd()         { return QStringLiteral("Video is not 1920 x 1080"); }
QString fewChannels()   { return QStringLiteral("Not enough audio tracks"); }
QString duration()      { return QStringLiteral("Duration is not a multiple of 5 seconds"); }
QString durationMark()  { return QStringLiteral("Duration is not"); }
QString forceOn()       { return QStringLiteral("I've turned ON 'force transcode' for you.  "); }

QString doneHidden()    { return QStringLiteral("Analyzing done. "); }
QString doneIssues()    { return QStringLiteral("Analyzing done, issues were found."); }
QString doneClean()     { return QStringLiteral("Analyzing done, no problems found."); }

QString nothingYet()    { return QStringLiteral("Nothing to show yet..."); }
QString notDone()       { return QStringLiteral("I'm not yet done analyzing, please wait a few seconds"); }
QString fatalHeader()   { return QStringLiteral("Error(s) that CANNOT be fixed:  \n"); }
QString rejected()      { return QStringLiteral("I can work on this clip, but it probably WILL be rejected!\n\n"); }
QString otherFacts()    { return QStringLiteral("Other interesting facts:  \n  \n"); }
QString minorHeader()   { return QStringLiteral("Minor error(s) that can be fixed without altering the video:  \n"); }
QString mediumHeader()  { return QStringLiteral("Error(s) that can be fixed with a transcode:  \n"); }
QString notesHeader()   { return QStringLiteral("For your information (not errors):  \n"); }
QString lineEnd()       { return QStringLiteral("  \n"); }
QString nothingWrong()  { return QStringLiteral("Nothing wrong with this file.  "); }
QString pressMake()     { return QStringLiteral("Press \"Make!\" to continue.  "); }
// clang-format on

} // namespace checks::texts
