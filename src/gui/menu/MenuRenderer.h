#pragma once

#include "menu/MenuEntry.h"

#include <QIcon>

#include <functional>

class QMenu;

namespace tovrin {

// An entry's icon from its `icon` text; the windows' support has the lookup (entryIcon).
using EntryIcons = std::function<QIcon(const QString& icon)>;

// Puts menu entries into a real QMenu, replacing what it held. Texts are dimmed and inert;
// choosing a command runs its action.
class MenuRenderer {
public:
    // Titles longer than this many characters lose their middle, so that a long volume name keeps
    // its start and its status.
    static constexpr int maxTitleLength = MenuEntry::maxTitleLength;

    // Without `icons`, no entry shows one.
    static void render(QMenu* menu, const QList<MenuEntry>& entries, const EntryIcons& icons = {});
    // `spoken`: a screen reader listens (Qt names a menu item by its text alone), and rows whose
    // symbols tell part of their meaning show their words instead.
    // (The icons before the flag: a function's name would pass for a bool, not for EntryIcons.)
    // `shortcuts`: the commands get their entries' shortcuts, for a window's menu bar, where they
    // work while the window is active.
    static void render(QMenu* menu, const QList<MenuEntry>& entries, const EntryIcons& icons, bool spoken,
                       bool shortcuts = false);
    // An open menu that grew (a row got wider while it was open) is moved back onto its screen.
    static void keepOnScreen(QMenu* menu);
    static QString elided(const QString& title);
};

} // namespace tovrin
