#pragma once

#include "gui/app/IconContrast.h"
#include "menu/MainMenu.h"

#include <QIcon>

#include <optional>

namespace tovrin {

// The tray icon for a symbol: the desktop theme's icon when it has one, else a drawn one, with
// the accent-coloured update dot in the top-right corner when asked. It comes symbolic, for panels
// that draw it in their own text colour, and in a dark and a light shade for the others.
class StatusIcon {
public:
    // The installed icon of that shade, else the drawn one.
    static QIcon make(MainMenu::Symbol symbol, bool updateBadge, IconShade shade);
    // The theme's name for it (the symbolic icon without a shade), when installed; else empty.
    static QString themeName(MainMenu::Symbol symbol, bool updateBadge, std::optional<IconShade> shade);
    // The drawn icon, at the sizes trays use.
    static QIcon drawnIcon(MainMenu::Symbol symbol, bool updateBadge, const QColor& color);
    // The drawn icon alone, at one size.
    static QPixmap drawn(MainMenu::Symbol symbol, int size, const QColor& color);
};

} // namespace tovrin
