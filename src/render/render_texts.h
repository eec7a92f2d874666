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

// Why the GOP time codes of a delivery were left as they were.
QString gopCannotOpen(const QString &path, const QString &reason);
QString gopNotMxf(const QString &path);
// The KLV starting at byte `at` is cut short or runs past the end of the file.
QString gopDamaged(const QString &path, qint64 at);
QString gopBadRate(int fps);
QString gopCannotWrite(const QString &path, const QString &reason);

} // namespace render::texts
