#pragma once

#include "menu/MainMenu.h"

#include <QIcon>

namespace tovrin {

// The tray icon for a symbol: the desktop theme's icon when it has one, else a drawn one, with
// the accent-coloured update dot in the top-right corner when asked.
class StatusIcon {
public:
    static QIcon make(MainMenu::Symbol symbol, bool updateBadge);
    // The theme's name for it, when the theme has it; else empty.
    static QString themeName(MainMenu::Symbol symbol, bool updateBadge);
    // The drawn icon, at the sizes trays use.
    static QIcon drawnIcon(MainMenu::Symbol symbol, bool updateBadge);
    // The drawn icon alone, at one size.
    static QPixmap drawn(MainMenu::Symbol symbol, int size, const QColor& color);
};

} // namespace tovrin
