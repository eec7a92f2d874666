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

} // namespace render::texts
