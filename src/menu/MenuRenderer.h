#pragma once

#include "menu/MenuEntry.h"

class QMenu;

namespace tovrin {

// Puts menu entries into a real QMenu, replacing what it held. Texts are dimmed and inert;
// choosing a command runs its action.
class MenuRenderer {
public:
    static void render(QMenu* menu, const QList<MenuEntry>& entries);
};

} // namespace tovrin
