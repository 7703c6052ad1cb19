#include "menu/VolumeMenuItem.h"

#include <QCoreApplication>

namespace tovrin {

namespace {

QString tr(const char* text, const char* disambiguation = nullptr, int n = -1) {
    return QCoreApplication::translate("VolumeMenuItem", text, disambiguation, n);
}

const QString kYellow = QStringLiteral("\U0001F7E1");
const QString kGreen = QStringLiteral("\U0001F7E2");
const QString kRed = QStringLiteral("\U0001F534");
// Not known to be free: caution, neither green nor red.
const QString kOrange = QStringLiteral("\U0001F7E0");

QString rowTitle(const Volume& volume, VolumeMenuItem::FlowState state, bool plainRow) {
    return tr("%1 %2 (%3)")
        .arg(VolumeMenuItem::statusDot(volume, state, plainRow), volume.name,
             VolumeMenuItem::statusText(volume, state));
}

} // namespace

QString VolumeMenuItem::statusText(const Volume& volume, FlowState state) {
    if (state.isEjecting && state.isWritingCache)
        return tr("Writing cached data...");
    if (state.isEjecting)
        return tr("Ejecting");
    if (state.isWaitingForBackup)
        return tr("Waiting...");
    if (volume.isHeldBySystemProcess())
        return tr("Backing Up");
    if (!volume.blockingProcesses.isEmpty())
        return tr("Blocked");
    // Not "Ready" on a guess: something may hold it that the look could not see.
    if (!volume.holdersChecked)
        return tr("Checking...");
    if (!volume.holdersComplete)
        return tr("Holders Unknown");
    return tr("Ready");
}

QString VolumeMenuItem::statusDot(const Volume& volume, FlowState state, bool plainRow) {
    if (state.isEjecting)
        return kYellow;
    if (!plainRow && !volume.blockingProcesses.isEmpty())
        return kRed;
    if (volume.blockingProcesses.isEmpty() && !volume.holdersFullyChecked())
        return kOrange;
    return kGreen;
}

bool VolumeMenuItem::showsBackupSection(const Volume& volume, FlowState state) {
    return volume.isHeldBySystemProcess() || state.isWaitingForBackup;
}

MenuEntry VolumeMenuItem::build(const Volume& volume, FlowState state, const Actions& actions) {
    const bool idle = !state.isEjecting;
    if (showsBackupSection(volume, state)) {
        QList<MenuEntry> section;
        if (state.isWaitingForBackup) {
            section = {MenuEntry::text(tr("Waiting for backup to finish...")), MenuEntry::separator(),
                       MenuEntry::command(tr("Cancel Wait"), actions.cancelWaiting)};
        } else {
            section = {MenuEntry::text(tr("Time Machine backup in progress")), MenuEntry::separator(),
                       MenuEntry::command(tr("Stop Backup & Eject"), actions.stopBackupAndEject, idle),
                       MenuEntry::command(tr("Wait & Auto-Eject"), actions.startWaitingForBackup, idle),
                       MenuEntry::separator(),
                       MenuEntry::command(tr("Force Eject (may corrupt backup)"), actions.forceEject, idle)};
        }
        return MenuEntry::submenu(rowTitle(volume, state, false), section);
    }
    if (!volume.blockingProcesses.isEmpty()) {
        QList<MenuEntry> section{MenuEntry::text(tr("Blocking processes:"))};
        for (const auto& process : volume.blockingProcesses)
            section.append(actions.processRow(process));
        if (volume.omittedHolders > 0)
            section.append(MenuEntry::text(tr("...and %n more", nullptr, volume.omittedHolders)));
        if (volume.holdersChecked && !volume.holdersComplete)
            section.append(MenuEntry::text(tr("Others may be hidden: %1").arg(volume.holdersNote)));
        section.append(MenuEntry::separator());
        section.append(MenuEntry::command(tr("Unlock & Eject"), actions.unlockAndEject, idle));
        return MenuEntry::submenu(rowTitle(volume, state, false), section);
    }
    if (volume.holdersChecked && !volume.holdersComplete) {
        return MenuEntry::submenu(rowTitle(volume, state, false),
                                  {MenuEntry::text(tr("Could not check what holds it:")),
                                   MenuEntry::text(volume.holdersNote), MenuEntry::separator(),
                                   MenuEntry::command(tr("Eject"), actions.eject, idle)});
    }
    return MenuEntry::command(rowTitle(volume, state, true), actions.eject, idle);
}

} // namespace tovrin
