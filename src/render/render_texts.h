#pragma once

#include <QString>

// Every text of the delivery render that the user sees, in one place.
namespace render::texts {

// The job kinds the window starts for a delivery.
QString renderJob(); // "render"
QString mp4Job();    // "mp4"

// The status line.
QString renderingAt(); // "rendering at: ", followed by FFmpeg's time
QString renderDone();  // "MXF render done"
QString allDone();     // "all done"
QString error();       // "ERROR"

// The finished render or preview could not be given its delivery name
// (the folder vanished, a file of that name is locked); `path` is that name.
QString cannotPlaceOutput(const QString &path, const QString &reason);

// The delivery's files could not be written for want of room or rights;
// `reason` is the system's words. Nothing was made.
QString outputNotWritten(const QString &reason);
// Closes a message after which no file of the delivery is left.
QString nothingMade(); // "Nothing was made."

// The file the render writes into could not be made beside `finalPath`.
QString cannotCreatePartial(const QString &finalPath, const QString &reason);
// The file the render wrote into was replaced by something else while it
// ran (a link, another file); it was neither put in place nor removed.
QString partialReplaced(const QString &partial);

// A delivery file would be the same file as one the delivery reads: the
// source clip (`isSource`) or an extra file. Nothing was made.
QString outputIsInput(const QString &output, const QString &input, bool isSource);
// check --report names a file that is one of the videos checked. Nothing was
// checked.
// A Make whose files are already there: the window's question and the
// command line's refusal, naming them.
QString replaceQuestion(const QStringList &existing);
// Make! on a clip with faults no delivery mends: `unmendable` lists them,
// each with what to do instead.
QString rejectedAnyway(const QString &unmendable);
// The status after a Make! the user cancelled.
QString makeCancelled();
QString outputsExist(const QStringList &existing);
QString reportIsInput(const QString &report, const QString &video);
// A delivery file whose folder is not the one chosen. Nothing was made.
QString outputOutsideFolder(const QString &output, const QString &folder);

// Peak limiting, before and after the render.
QString trialFailed(); // a trial of the limited audio gave no figures
QString cannotLimit(double goal, double maxPeak, double reduction, double loudness,
                    double truePeak);
QString limitingPeaks(double reduction); // the status while the trials run and the render starts
QString peaksLimited(double reduction);  // one sentence for the closing messages

// The check of the written delivery.
QString verifying();                                     // the status while it runs
QString verified();                                      // "delivery verified"
QString verificationFailed();                            // the status after a failed check
QString verificationReport(const QStringList &failures); // the box after a failed check
// Where the MXF that failed its check was kept, under a name that is not the
// delivery's.
QString rejectedKept(const QString &path);

// Why the GOP time codes of a delivery were left as they were.
QString gopCannotOpen(const QString &path, const QString &reason);
QString gopNotMxf(const QString &path);
// The KLV starting at byte `at` is cut short or runs past the end of the file.
QString gopDamaged(const QString &path, qint64 at);
QString gopBadRate(int fps);
QString gopCannotWrite(const QString &path, const QString &reason);

} // namespace render::texts
