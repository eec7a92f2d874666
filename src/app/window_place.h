#pragma once

#include <QRect>

class QWidget;

// Where a side window opens: beside the main window where the screen has
// room for it (right, then left), else below it, else above; where none has
// room, in the largest of those spaces that takes it at its least size, made
// smaller to fit. It never covers the main window, so its buttons stay in
// reach, unless the screen is too small for both: then it stands at its least
// size in the screen's lower left corner, away from Make!.
namespace windowplace {

// `main`: the main window's frame; `size`: the side window's wanted frame
// size; `screen`: the screen's available area; `least`: the smallest frame
// the side window can take; `gap`: pixels between them. The result is the
// side window's frame.
QRect beside(const QRect &main, const QSize &size, const QRect &screen,
             const QSize &least = QSize(), int gap = 8);

// As beside, trying below the main window first, then above, right, left:
// for a small window that should not cover a side window.
QRect under(const QRect &main, const QSize &size, const QRect &screen, const QSize &least = QSize(),
            int gap = 8);

// Opens `side` where `beside` (or with `underFirst`, `under`) puts it on the
// screen of `main`, made no larger than that place and no smaller than it
// can be; the frame the window manager adds is taken as the main window's.
void open(const QWidget &main, QWidget &side, bool underFirst = false);

} // namespace windowplace
