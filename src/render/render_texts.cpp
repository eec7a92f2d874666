#include "render/render_texts.h"

namespace render::texts {

QString renderJob() { return QStringLiteral("render"); }
QString mp4Job() { return QStringLiteral("mp4"); }

QString renderingAt() { return QStringLiteral("rendering at: "); }
QString renderDone() { return QStringLiteral("MXF render done"); }
QString allDone() { return QStringLiteral("all done"); }
QString error() { return QStringLiteral("ERROR"); }

QString cannotPlaceOutput(const QString &path, const QString &reason)
{
    return QStringLiteral("The render finished, but I could not save it as\n") + path +
           QStringLiteral("\n(") + reason + QStringLiteral(")");
}

QString gopCannotOpen(const QString &path, const QString &reason)
{
    return QStringLiteral("Could not read ") + path + QStringLiteral(" (") + reason +
           QStringLiteral(")");
}

QString gopNotMxf(const QString &path)
{
    return path + QStringLiteral(" is not an MXF file");
}

QString gopDamaged(const QString &path, qint64 at)
{
    return path + QStringLiteral(" is cut short or damaged at byte ") + QString::number(at) +
           QStringLiteral("; its time codes were left as they were");
}

QString gopBadRate(int fps)
{
    return QStringLiteral("A time code cannot count %1 frames per second").arg(fps);
}

QString gopCannotWrite(const QString &path, const QString &reason)
{
    return QStringLiteral("Could not write the time codes into ") + path + QStringLiteral(" (") +
           reason + QStringLiteral(")");
}

} // namespace render::texts
