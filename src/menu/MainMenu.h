#pragma once

#include "menu/MenuEntry.h"
#include "volumes/Volume.h"

#include <QCoreApplication>

#include <functional>

namespace tovrin {

// The top level of the tray menu around the volume rows, and the tray icon's symbol, from state.
class MainMenu {
    Q_DECLARE_TR_FUNCTIONS(MainMenu)

public:
    struct State {
        bool hasUpdate = false;
        bool hasVolumes = false;
        bool isEjectingAll = false;
        bool canSeeHolders = true;
        // Off where updates come from the package manager (no feed): a row there could only say so.
        bool checksForUpdates = true;
    };
    struct Actions {
        std::function<void()> update;
        std::function<void()> ejectAll;
        std::function<void()> setUpAccess;
        std::function<void()> checkPermission;
        std::function<void()> refresh;
        std::function<void()> checkForUpdates;
        std::function<void()> settings;
        std::function<void()> quit;
    };
    enum class Symbol { refreshing, warning, busy, idle };

    static QList<MenuEntry> build(const State& state, const QList<MenuEntry>& volumeRows,
                                  const Actions& actions);
    // First rule that applies: a refresh runs, detection is not possible, a volume is held, else idle.
    static Symbol symbol(bool isRefreshing, bool canSeeHolders, bool hasBusy);
    // The icon theme's name for each symbol (Tovrin's own symbolic icons, which panels recolour);
    // with the update badge, the "-update" variant.
    static QString iconName(Symbol symbol, bool updateBadge = false);
    // The icon's tooltip: the state at a glance ("Tovrin: 2 volumes · 1 blocked"). A volume being
    // ejected is not called blocked for the holders seen before its eject dealt with them.
    static QString toolTip(const QList<Volume>& volumes,
                           const std::function<bool(const Volume&)>& isEjecting = {});
};

} // namespace tovrin
