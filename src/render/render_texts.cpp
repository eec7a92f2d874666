/*
 * Builds every user-facing text of the render path: fixed labels, messages about files that could
 * not be used or overwritten, dialog questions, peak-limiting reports, verification results and
 * the GOP time code rewrite's errors. Each function returns a new QString made from its arguments.
 * Messages naming a file and a reason share one shape through fileProblem. Loudness and peak
 * figures all go through db, so they print to one decimal.
 */
#include "render/render_texts.h"

#include "util/number_text.h"

#include <QStringList>

namespace render::texts {

namespace {

// A file that could not be used, and why: "<what><path><gap>(<reason>)".
QString fileProblem(const char *what, const QString &path, const char *gap, const QString &reason)
{
    // With what "Could not read ", gap " " and reason "Permission denied", a path /a/x.mxf reads
    // "Could not read /a/x.mxf (Permission denied)".
    return QLatin1String(what) + path + QLatin1String(gap) + QLatin1Char('(') + reason +
           QLatin1Char(')');
}

} // namespace

// The fixed texts, one a row.
// clang-format off
QString renderJob()          { return QStringLiteral("render"); }
QString mp4Job()             { return QStringLiteral("mp4"); }
// The trailing space separates the label from the text appended after it.
QString renderingAt()        { return QStringLiteral("rendering at: "); }
QString renderDone()         { return QStringLiteral("MXF render done"); }
QString allDone()            { return QStringLiteral("all done"); }
QString error()              { return QStringLiteral("ERROR"); }
QString nothingMade()        { return QStringLiteral("Nothing was made."); }
QString verifying()          { return QStringLiteral("verifying the delivery..."); }
QString verified()           { return QStringLiteral("delivery verified"); }
QString verificationFailed() { return QStringLiteral("ERROR: the delivery failed its check"); }
// clang-format on

QString cannotPlaceOutput(const QString &path, const QString &reason)
{
    // The newline gaps put the path on a line of its own, with the reason on the next line in
    // parentheses.
    return fileProblem("The render finished, but I could not save it as\n", path, "\n", reason);
}

QString outputNotWritten(const QString &reason)
{
    return QStringLiteral("The delivery could not be written (%1). Nothing was made; try again "
                          "once the output folder has room and can be written to.")
        .arg(reason);
}

QString cannotCreatePartial(const QString &finalPath, const QString &reason)
{
    // The advice follows on a new line after fileProblem's closing parenthesis.
    return fileProblem("I could not create the file to render into beside\n", finalPath, "\n",
                       reason) +
           QStringLiteral("\nNothing was made. Check that the folder is writable.");
}

QString partialReplaced(const QString &partial)
{
    return QStringLiteral("The render's file was replaced by something else while FFmpeg wrote "
                          "it, so I did not use it:\n") +
           partial + QStringLiteral("\nNothing was delivered. Please make it again.");
}

QString outputIsInput(const QString &output, const QString &input, bool isSource)
{
    // isSource only picks which kind of input the message names; both paths are given in full
    // below it.
    const QString what =
        isSource ? QStringLiteral("the source clip") : QStringLiteral("the extra file");
    // The multi-argument arg fills %1 to %3 in one pass, so a '%' inside a path is not read as a
    // placeholder.
    return QStringLiteral("I cannot overwrite %1:\n%2\nis the same file as\n%3\n"
                          "Nothing was made. Please pick a different output folder!")
        .arg(what, output, input);
}

QString replaceQuestion(const QStringList &existing)
{
    // Each existing file sits on its own line, set off by blank lines from the question.
    return QStringLiteral("These files of this delivery are already there:\n\n%1\n\n"
                          "Replace them?")
        .arg(existing.join(QLatin1Char('\n')));
}

QString rejectedAnyway(const QString &unmendable)
{
    return QStringLiteral("The broadcaster will reject this clip, whatever \"Make!\" does: no "
                          "transcode mends these.\n\n%1\n\nMake the delivery all the same?")
        .arg(unmendable);
}

QString makeCancelled()
{
    return QStringLiteral("Make! cancelled: nothing was written.");
}

QString outputsExist(const QStringList &existing)
{
    // Here the names run on one line, separated by commas, and the text points to the --replace
    // option.
    return QStringLiteral("The delivery's files are already there: %1. Nothing was made; give "
                          "--replace to replace them.")
        .arg(existing.join(QStringLiteral(", ")));
}

QString reportIsInput(const QString &report, const QString &video)
{
    // The report and video paths fill %1 and %2 in one pass, as in outputIsInput.
    return QStringLiteral(
               "I cannot overwrite the video with a report:\n%1\nis the same file as\n%2\n"
               "Nothing was checked. Please give the report another name!")
        .arg(report, video);
}

QString outputOutsideFolder(const QString &output, const QString &folder)
{
    return QStringLiteral("The delivery's name would put a file outside the chosen folder:\n%1\n"
                          "is not in\n%2\nNothing was made. Please check the spot details.")
        .arg(output, folder);
}

namespace {
QString db(double value)
{
    // The value is rounded half to even to one decimal before formatting, so 2.25 prints as 2.2.
    return numtext::qformat(numtext::roundHalfEven(value, 1));
}
} // namespace

QString trialFailed()
{
    return QStringLiteral("I could not measure a trial of the limited sound, so I did not "
                          "render anything.");
}

QString cannotLimit(double goal, double maxPeak, double reduction, double loudness, double truePeak)
{
    // All five figures go through db, so the goal, limits and measurements each show one decimal.
    return QStringLiteral("I can't bring this clip to %1 LUFS with its true peak at or under %2 "
                          "dBTP.\nWith its peaks limited by %3 dB it measures %4 LUFS and %5 "
                          "dBTP: its loudness lives in its peaks.\nNothing was rendered; "
                          "please lower the peaks in the mix and try again.")
        .arg(db(goal), db(maxPeak), db(reduction), db(loudness), db(truePeak));
}

QString limitingPeaks(double reduction)
{
    // This is worded for before the render; peaksLimited gives the same figure in the past tense
    // afterwards.
    return QStringLiteral("Peaks will be limited by up to %1 dB").arg(db(reduction));
}

QString peaksLimited(double reduction)
{
    return QStringLiteral("Peaks were limited by up to %1 dB.").arg(db(reduction));
}

QString rejectedKept(const QString &path)
{
    return QStringLiteral("It was not given the delivery's name; it was kept for a look as\n%1")
        .arg(path);
}

QString verificationReport(const QStringList &failures)
{
    QString text = QStringLiteral("The delivery was written, but it does NOT meet the "
                                  "delivery requirements and will be rejected:\n\n");
    // Each failure becomes its own "- " line ending in a newline. With no failures, only the
    // heading and its two newlines remain.
    for (const QString &f : failures)
        text += QStringLiteral("- ") + f + QLatin1Char('\n');
    return text;
}

QString gopCannotOpen(const QString &path, const QString &reason)
{
    // The path and reason are separated by a single space, with the reason in parentheses.
    return fileProblem("Could not read ", path, " ", reason);
}

QString gopNotMxf(const QString &path)
{
    return path + QStringLiteral(" is not an MXF file");
}

QString gopDamaged(const QString &path, qint64 at)
{
    // The offset is printed as a plain decimal byte count from the start of the file.
    return path + QStringLiteral(" is cut short or damaged at byte ") + QString::number(at) +
           QStringLiteral("; its time codes were left as they were");
}

QString gopBadRate(int fps)
{
    // The rate is printed as given, including zero or negative values.
    return QStringLiteral("A time code cannot count %1 frames per second").arg(fps);
}

QString gopCannotWrite(const QString &path, const QString &reason)
{
    return fileProblem("Could not write the time codes into ", path, " ", reason);
}

} // namespace render::texts
