#pragma once

#include <QString>

// Every text the conformance checks show, spelled as the users know them.
namespace checks::texts {

// Findings.
QString silent();
QString veryLow();
QString veryLowHint();
QString soundIs(double lufs); // "Sound is -20 Lufs"
QString startTc();
QString sampleRate();
QString notPcm24();
QString trackLayout();
QString notMpeg2();
QString bitrate();
QString notInterlaced();
QString notHd();
QString fewChannels();
QString duration();
QString durationMark(); // what every duration finding begins with
QString forceOn();

// End of the measurement.
QString offBy(double lu); // the wrong volume, with the hint to press "Make!"
QString doneHidden();
QString doneIssues();
QString doneClean();

// The findings box.
QString nothingYet();
QString notDone();
QString fatalHeader();
QString rejected();
QString otherFacts();
QString minorHeader();
QString mediumHeader();
QString notesHeader();
QString lineEnd();
QString nothingWrong();
QString pressMake();

} // namespace checks::texts
