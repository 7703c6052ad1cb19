/*
 * Turns the application's state into what the tray shows: the menu's rows, the icon's name and the
 * tooltip. Nothing is stored, so each result follows from the arguments and the loaded translation
 * alone. The actions are only placed in the rows, not run, and symbol() picks the state that
 * iconName() then turns into a name.
 */
#include "menu/MainMenu.h"

#include <algorithm>

#include <QCoreApplication>

namespace tovrin {

QList<MenuEntry> MainMenu::build(const State& state, const QList<MenuEntry>& volumeRows,
                                 const Actions& actions) {
    QList<MenuEntry> menu;
    if (state.hasUpdate) {
        menu.append(MenuEntry::command(MainMenu::tr("Update Available"), actions.update));
        menu.append(MenuEntry::separator());
    }
    menu.append(volumeRows);
    // Decided by the state, not by whether `volumeRows` has entries.
    if (state.hasVolumes) {
        menu.append(MenuEntry::separator());
        // While ejecting, the row keeps its place with other wording and passes false where
        // Refresh passes true.
        menu.append(MenuEntry::command(state.isEjectingAll ? MainMenu::tr("Ejecting All...")
                                                           : MainMenu::tr("Eject All"),
                                       actions.ejectAll, !state.isEjectingAll, QStringLiteral("Ctrl+E")));
    }
    if (!state.canSeeHolders) {
        menu.append(MenuEntry::separator());
        menu.append(MenuEntry::text(MainMenu::tr("Full Disk Access Required")));
        menu.append(MenuEntry::command(MainMenu::tr("Set Up Full Disk Access"), actions.setUpAccess));
        menu.append(MenuEntry::command(MainMenu::tr("Check Permission"), actions.checkPermission));
    }
    menu.append(MenuEntry::separator());
    menu.append(MenuEntry::command(MainMenu::tr("Refresh"), actions.refresh, true, QStringLiteral("Ctrl+R")));
    if (state.checksForUpdates)
        menu.append(MenuEntry::command(MainMenu::tr("Check for Updates..."), actions.checkForUpdates));
    menu.append(
        MenuEntry::command(MainMenu::tr("Settings..."), actions.settings, true, QStringLiteral("Ctrl+,")));
    menu.append(MenuEntry::separator());
    menu.append(
        MenuEntry::command(MainMenu::tr("Quit Tovrin"), actions.quit, true, QStringLiteral("Ctrl+Q")));
    return menu;
}

// The order of the checks is the priority: a refresh without access to holders shows refreshing,
// and the warning only once it has ended.
MainMenu::Symbol MainMenu::symbol(bool isRefreshing, bool canSeeHolders, bool hasBusy) {
    if (isRefreshing)
        return Symbol::refreshing;
    if (!canSeeHolders)
        return Symbol::warning;
    if (hasBusy)
        return Symbol::busy;
    return Symbol::idle;
}

QString MainMenu::iconName(Symbol symbol, bool updateBadge) {
    // "tovrin-busy-symbolic" becomes "tovrin-busy-update-symbolic". A base name without
    // "-symbolic" would pass unchanged and lose its badge.
    if (updateBadge)
        return iconName(symbol).replace(QLatin1String("-symbolic"), QLatin1String("-update-symbolic"));
    switch (symbol) {
    case Symbol::refreshing:
        return QStringLiteral("tovrin-refreshing-symbolic");
    case Symbol::warning:
        return QStringLiteral("tovrin-warning-symbolic");
    case Symbol::busy:
        return QStringLiteral("tovrin-busy-symbolic");
    case Symbol::idle:
        return QStringLiteral("tovrin-idle-symbolic");
    }
    return {};
}

QString MainMenu::toolTip(const QList<Volume>& volumes,
                          const std::function<bool(const Volume&)>& isEjecting) {
    if (volumes.isEmpty())
        return MainMenu::tr("Tovrin: no external volumes");
    const auto count = [&](auto predicate) {
        return int(std::count_if(volumes.cbegin(), volumes.cend(), predicate));
    };
    const int backingUp = count([](const Volume& v) { return v.isBackingUp(); });
    // A volume being backed up or ejected is not counted as blocked, even with blocking processes.
    // `isEjecting` may be empty and is tested first, since calling an empty std::function throws.
    const int blocked = count([&](const Volume& v) {
        return !v.blockingProcesses.isEmpty() && !v.isBackingUp() && !(isEjecting && isEjecting(v));
    });
    QStringList parts{MainMenu::tr("%n volume(s)", nullptr, int(volumes.size()))};
    if (blocked > 0)
        parts.append(MainMenu::tr("%n blocked", nullptr, blocked));
    if (backingUp > 0)
        parts.append(MainMenu::tr("%n backing up", nullptr, backingUp));
    // Three volumes, one held and one backing up, give "3 volume(s) · 1 blocked · 1 backing up"
    // after the name when no translation supplies plural forms; counts of zero are left out.
    return MainMenu::tr("Tovrin: %1").arg(parts.join(QStringLiteral(" · ")));
}

} // namespace tovrin
