#include "app/window_place.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <array>

namespace windowplace {

namespace {

enum class Order { Sides, BelowFirst };

QRect placed(const QRect &main, const QSize &size, const QSize &least, const QRect &screen, int gap,
             Order order)
{
    // The four spaces around the main window, in the order they are tried.
    const QRect right(QPoint(main.right() + 1 + gap, screen.top()), screen.bottomRight());
    const QRect left(screen.topLeft(), QPoint(main.left() - 1 - gap, screen.bottom()));
    const QRect below(QPoint(screen.left(), main.bottom() + 1 + gap), screen.bottomRight());
    const QRect above(screen.topLeft(), QPoint(screen.right(), main.top() - 1 - gap));
    // Level with the main window where it can be, inside the space, and
    // against the main window's side.
    auto at = [&](const QRect &space, const QSize &s) {
        const bool over = space == below || space == above;
        const int wantedX = over            ? main.left()
                            : space == left ? space.right() - s.width() + 1
                                            : space.left();
        const int wantedY = !over            ? main.top()
                            : space == above ? space.bottom() - s.height() + 1
                                             : space.top();
        const int x = std::clamp(wantedX, space.left(),
                                 std::max(space.left(), space.right() - s.width() + 1));
        const int y = std::clamp(wantedY, space.top(),
                                 std::max(space.top(), space.bottom() - s.height() + 1));
        return QRect(QPoint(x, y), s);
    };
    const std::array<QRect, 4> tried = order == Order::Sides
                                           ? std::array<QRect, 4>{right, left, below, above}
                                           : std::array<QRect, 4>{below, above, right, left};
    for (const QRect &space : tried)
        if (space.width() >= size.width() && space.height() >= size.height())
            return at(space, size);
    // No space fits it whole: the largest that takes it at its least size,
    // and the window shrunk to it.
    QRect best;
    for (const QRect &space : {right, left, below, above})
        if (space.isValid() && space.width() >= least.width() && space.height() >= least.height() &&
            qint64(space.width()) * space.height() > qint64(best.width()) * best.height())
            best = space;
    if (best.isValid())
        return at(best, size.boundedTo(best.size()));
    // A screen too small for both: at its least size in the screen's
    // lower left corner, away from the buttons at the main window's right.
    const QSize s = least.expandedTo(QSize(1, 1)).boundedTo(screen.size());
    return QRect(QPoint(screen.left(), screen.bottom() - s.height() + 1), s);
}

} // namespace

QRect beside(const QRect &main, const QSize &size, const QRect &screen, const QSize &least, int gap)
{
    return placed(main, size, least, screen, gap, Order::Sides);
}

QRect under(const QRect &main, const QSize &size, const QRect &screen, const QSize &least, int gap)
{
    return placed(main, size, least, screen, gap, Order::BelowFirst);
}

void open(const QWidget &main, QWidget &side, bool underFirst)
{
    const QRect frame = main.frameGeometry();
    const QSize border(frame.width() - main.geometry().width(),
                       frame.height() - main.geometry().height());
    const QScreen *screen = main.screen();
    const QRect area = screen ? screen->availableGeometry() : frame;
    const QSize least = side.minimumSizeHint() + border;
    const QRect place = underFirst ? under(frame, side.size() + border, area, least)
                                   : beside(frame, side.size() + border, area, least);
    side.resize(place.size() - border);
    side.move(place.topLeft());
}

} // namespace windowplace
