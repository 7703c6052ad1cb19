#pragma once

#include "platform/WindowFrame.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

class QWidget;

namespace tovrin {

// Where a window of `size` (frame included) goes on `screen` to cover none of `windows`: beside
// one of them (the first ones first), or in a corner of the screen; nullopt when it fits nowhere.
// Where it cannot clear every window, it clears the questions alone.
std::optional<QPoint> placeClearOf(QSize size, const QRect& screen, const QList<WindowFrame>& windows);

// Moves `alert`, not yet shown, clear of `windows` (in the display's pixels) on the screen the
// first of them is on. False when it stays where the window manager puts it: nothing to clear, or
// no room, or a display where a program cannot place its windows (Wayland).
bool placeAlertClearOf(QWidget* alert, const QList<WindowFrame>& windows);

} // namespace tovrin
