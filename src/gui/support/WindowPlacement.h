#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

namespace tovrin {

// The window manager's frame round a window, not known before it is shown: a title bar and a
// border, as most draw them.
inline constexpr QMargins kFrameAllowance(8, 36, 8, 8);

// Where a window of `size` (frame included) sits in the middle of `area`; one larger than the
// area keeps its top left corner, and so its title bar, in it.
QPoint centredIn(QSize size, const QRect& area);

// Readies `window`, about to be shown for the first time. On X11, where window managers drop a
// window in a corner, it goes in the middle of the screen with the pointer (else the primary one).
// On Wayland the compositor places it; a tiling one (sway) floats a window at its own size only
// when that size is fixed as it appears, so it is fixed until the window is first drawn.
void placeOnFirstShow(QWidget* window);

// Fixes the size of `window`, not yet shown, until it is first drawn: it appears at that size, and
// keeps the limits it had from then on.
void fixSizeUntilDrawn(QWidget* window);

// Runs `then` once, when `window` is first drawn: it is on the screen by then, so a window raised
// in `then` comes over it.
void afterFirstDrawn(QWidget* window, std::function<void()> then);

} // namespace tovrin
