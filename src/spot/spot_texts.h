#pragma once

#include <QString>
#include <QStringList>

// Every text of the spot details that the user sees, in one place.
namespace spot::texts {

QString warningTitle(); // "Warning"

// The file dialogs of the extra files and of "Open XML".
QString pickExtraCaption(); // "Select Extra file"
QString pickExtraFilter();  // "all files(*.*)"
QString pickXmlCaption();   // "Select a XML."
QString pickXmlFilter();    // "XML files(*.xml)"

// Why "Make!" did nothing, and its save dialog.
QString noClip();         // "I can't find a clip to process..."
QString stillAnalysing(); // "I'm not yet done analyzing, please wait a few seconds"
QString stillRendering();
QString notTranscoding(); // "You've choosen NOT to transcode, ..."
QString saveCaption();    // "Make Spot / XML"
QString saveFilter();     // "MXF (*.mxf)"
QString needsWork();      // "This clip needs work, cannot overwrite ..."
QString onlyXml();        // "Done, I've only added XML"
QString nameChanged();    // "You're NOT supposed to change the name! ..."

// Fewer usable entries in a sidecar than a complete one has.
QString missingFields(); // "Could not find all requested fields in this XML!"

// A delivery base name longer than the broadcaster accepts; `excess` is the
// number of characters over the limit.
QString nameTooLong(int excess);

// A sidecar that could not be read; the record was left as it was.
QString cannotReadSidecar(const QString &path, const QString &reason);

// A sidecar that could not be written; the delivery was not made.
QString cannotWriteSidecar(const QString &path, const QString &reason);

// The standard-output line naming what a sidecar held that the record does
// not take (nested or repeated elements, attributes, stray text).
QString skippedEntries(const QString &path, const QStringList &names);

} // namespace spot::texts
