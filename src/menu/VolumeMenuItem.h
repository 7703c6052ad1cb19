#pragma once

#include "menu/MenuEntry.h"
#include "platform/CacheProgress.h"
#include "prompts/HoldReleaseChoice.h"
#include "volumes/Volume.h"
#include <QCoreApplication>

namespace tovrin {

// One volume of the menu: its name and status, and the actions that fit its state — a plain
// eject, the holders with "Unlock & Eject", or the backup choices.
class VolumeMenuItem {
    Q_DECLARE_TR_FUNCTIONS(VolumeMenuItem)

public:
    // The row's flow, as its controller publishes it.
    struct FlowState {
        bool isEjecting = false;
        bool isWaitingForBackup = false;
        bool isWritingCache = false;                // the eject waits for cached data to reach the drive
        std::optional<CacheProgress> cacheProgress; // how far that has got, when the tool said
    };
    // What a row of the kernel's holds offers: a command that lets go of it, or only the advice.
    struct HoldOffer {
        std::optional<HoldReleaseChoice> release; // none: the advice alone
        QString advice;                           // the command a person would type; empty for none
        std::function<void()> run;                // with a release
        bool running = false;                     // its release is under way
        QString problem;                          // why the last release did not let go of it
    };
    struct Actions {
        std::function<void()> eject;
        std::function<void()> quitHoldersAndEject;
        std::function<void()> stopBackupAndEject;
        std::function<void()> startWaitingForBackup;
        std::function<void()> cancelWaiting;
        std::function<void()> forceEject;
        // The row of one holder, for the blocked submenu.
        std::function<MenuEntry(const BlockingProcess&)> processRow;
        // What the row of one of the kernel's holds offers; without it, the advice alone.
        std::function<HoldOffer(const KernelHold&)> holdOffer;
    };

    static QString statusText(const Volume& volume, FlowState state);
    // The row in words, for screen readers: "Backup Disk, ready", the dot's meaning included.
    static QString accessibleName(const Volume& volume, FlowState state);
    // `plainRow`: the single eject command (no submenu) colours differently.
    static QString statusDot(const Volume& volume, FlowState state, bool plainRow);
    static bool showsBackupSection(const Volume& volume, FlowState state);
    static MenuEntry build(const Volume& volume, FlowState state, const Actions& actions);

private:
    static MenuEntry rowFor(const Volume& volume, FlowState state, const Actions& actions);
};

} // namespace tovrin
