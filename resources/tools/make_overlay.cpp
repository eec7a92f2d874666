// Draws the safe-area graticule that playback lays over the picture: a
// 1920x1080 PNG, transparent but for thin white outlines of
//   - the 16:9 action-safe area (93% of width and height, centred),
//   - the 16:9 graphics-safe area (90%),
//   - the graphics-safe area of the 4:3 centre cut (90% of the central
//     1440x1080), whose top and bottom fall on those of the 16:9 one,
// and a small centre cross with an open middle, so the picture's centre stays
// visible.
//
// Usage: make_overlay OUTPUT.png

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QSaveFile>

#include <cmath>
#include <cstdio>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kLine = 2;
// Semi-opaque: the player dims the overlay further, and the lines should
// not hide the picture beneath them.
const QColor kColour(255, 255, 255, 204);

// Outlines the centred area of areaWidth x areaHeight with kLine-wide lines
// drawn inside its edges. The margins are rounded once and mirrored, so the
// outline is exactly symmetric.
void outline(QPainter &p, double areaWidth, double areaHeight)
{
    const int left = static_cast<int>(std::lround((kWidth - areaWidth) / 2.0));
    const int top = static_cast<int>(std::lround((kHeight - areaHeight) / 2.0));
    const int right = kWidth - left;
    const int bottom = kHeight - top;
    p.fillRect(left, top, right - left, kLine, kColour);
    p.fillRect(left, bottom - kLine, right - left, kLine, kColour);
    p.fillRect(left, top, kLine, bottom - top, kColour);
    p.fillRect(right - kLine, top, kLine, bottom - top, kColour);
}

void centreCross(QPainter &p)
{
    constexpr int gap = 8;
    constexpr int arm = 16;
    const int cx = kWidth / 2;
    const int cy = kHeight / 2;
    p.fillRect(cx - gap - arm, cy - kLine / 2, arm, kLine, kColour);
    p.fillRect(cx + gap, cy - kLine / 2, arm, kLine, kColour);
    p.fillRect(cx - kLine / 2, cy - gap - arm, kLine, arm, kColour);
    p.fillRect(cx - kLine / 2, cy + gap, kLine, arm, kColour);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_overlay OUTPUT.png\n");
        return 2;
    }

    QImage image(kWidth, kHeight, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        // Overlapping lines replace each other instead of adding up.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        outline(p, kWidth * 0.93, kHeight * 0.93);
        outline(p, kWidth * 0.90, kHeight * 0.90);
        outline(p, 1440 * 0.90, kHeight * 0.90);
        centreCross(p);
    }

    // Written whole or not at all, so a failed run never leaves a broken
    // file that the build would take as up to date.
    QSaveFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly) || !image.save(&out, "PNG") || !out.commit()) {
        std::fprintf(stderr, "make_overlay: cannot write %s: %s\n", argv[1],
                     qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
