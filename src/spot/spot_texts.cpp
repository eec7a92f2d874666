/*
 * Supplies every fixed text the spot details show as a function returning a literal, plus four
 * builders that put a number, paths, reasons or entry names into a message. No function keeps
 * state, so they can be called in any order and from anywhere.
 */
#include "spot/spot_texts.h"

namespace spot::texts {

// The fixed texts, one a row.
// clang-format off
QString warningTitle()     { return QStringLiteral("Warning"); }
QString pickExtraCaption() { return QStringLiteral("Select Extra file"); }
QString pickExtraFilter()  { return QStringLiteral("all files(*.*)"); }
QString pickXmlCaption()   { return QStringLiteral("Select a XML."); }
QString pickXmlFilter()    { return QStringLiteral("XML files(*.xml)"); }
QString missingFields()    { return QStringLiteral("Could not find all requested fields in this XML!"); }

QString noClip()           { return QStringLiteral("I can't find a clip to process..."); }
QString stillAnalysing()   { return QStringLiteral("I'm not yet done analyzing, please wait a few seconds"); }
QString stillRendering()   { return QStringLiteral("I'm still making the last delivery, please wait until it is done."); }
QString notTranscoding()   { return QStringLiteral("You've choosen NOT to transcode, this WILL result in a rejected clip!"); }
QString saveCaption()      { return QStringLiteral("Make Spot / XML"); }
QString saveFilter()       { return QStringLiteral("MXF (*.mxf)"); }
QString needsWork()        { return QStringLiteral("This clip needs work, cannot overwrite the source clip. \n Please pick a different output folder!"); }
QString onlyXml()          { return QStringLiteral("Done, I've only added XML"); }
QString nameChanged()      { return QStringLiteral("You're NOT supposed to change the name! \n I'm not going to do anything."); }
// clang-format on

QString nameTooLong(int excess)
{
    // The count is joined in rather than filled through arg(). An excess of 7 gives "Total length
    // of filename is 7 chars too long.", then a line break and the hint.
    return QStringLiteral("Total length of filename is ") + QString::number(excess) +
           QStringLiteral(" chars too long. \nShorten the Product or Ttile field.");
}

QString cannotReadSidecar(const QString &path, const QString &reason)
{
    // The two-string arg() fills %1 and %2 in one pass, so a path that itself contains "%2" is not
    // filled a second time with the reason.
    return QStringLiteral("I can't read this XML, nothing was changed:\n%1\n%2").arg(path, reason);
}

QString cannotWriteSidecar(const QString &path, const QString &reason)
{
    return QStringLiteral("I can't write the XML, nothing was made:\n%1\n%2").arg(path, reason);
}

QString skippedEntries(const QString &path, const QStringList &names)
{
    // A foreign file can hold thousands of entries; the line stays readable.
    const int shown = 20;
    // mid(0, 20) takes at most the first twenty names, and fewer when the list is shorter. For 25
    // names the line shows twenty joined by commas, then " and 5 more".
    QString list = QStringList(names.mid(0, shown)).join(QStringLiteral(", "));
    if (names.size() > shown)
        list += QStringLiteral(" and %1 more").arg(names.size() - shown);
    // Both arguments go in through one arg() call, so a "%2" inside the path stays as written.
    return QStringLiteral("not taken from %1 (nested, repeated, attribute or stray text): %2")
        .arg(path, list);
}

} // namespace spot::texts
