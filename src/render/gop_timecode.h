#pragma once

#include <QString>

namespace render {

// The outcome of a rewrite: `gops` is how many group-of-pictures headers were
// found (all now carry the new time codes); `error` says why nothing was done.
struct GopRewrite
{
    bool ok = false;
    QString error;
    int gops = 0;
};

// Rewrites, in place, the time code of every MPEG-2 group-of-pictures header in the MXF's
// picture essence so the first is 00:00:00:00 and each counts the frames before it, at `fps`
// frames per second (non-drop). Touches only picture essence; never sound essence or metadata.
//
// A copied video keeps the source's GOP time codes while the container starts at zero; readers
// that trust the stream would otherwise show the source's start. The whole KLV layout is checked
// before the first byte is written, so a damaged or foreign file is left as it was.
GopRewrite rewriteGopTimecodes(const QString &mxfPath, int fps = 25);

} // namespace render
