#include "menu/VolumeMenuItem.h"

#include <QCoreApplication>

namespace tovrin {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("VolumeMenuItem", text); }

const QString kYellow = QStringLiteral("\U0001F7E1");
const QString kGreen = QStringLiteral("\U0001F7E2");
const QString kRed = QStringLiteral("\U0001F534");

QString rowTitle(const Volume& volume, VolumeMenuItem::FlowState state, bool plainRow) {
    return tr("%1 %2 (%3)")
        .arg(VolumeMenuItem::statusDot(volume, state, plainRow), volume.name,
             VolumeMenuItem::statusText(volume, state));
}

} // namespace

QString VolumeMenuItem::statusText(const Volume& volume, FlowState state) {
    if (state.isEjecting)
        return tr("Ejecting");
    if (state.isWaitingForBackup)
        return tr("Waiting...");
    if (volume.isHeldBySystemProcess())
        return tr("Backing Up");
    if (!volume.blockingProcesses.isEmpty())
        return tr("Blocked");
    return tr("Ready");
}

QString VolumeMenuItem::statusDot(const Volume& volume, FlowState state, bool plainRow) {
    if (state.isEjecting)
        return kYellow;
    if (!plainRow && !volume.blockingProcesses.isEmpty())
        return kRed;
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
        section.append(MenuEntry::separator());
        section.append(MenuEntry::command(tr("Unlock & Eject"), actions.unlockAndEject, idle));
        return MenuEntry::submenu(rowTitle(volume, state, false), section);
    }
    return MenuEntry::command(rowTitle(volume, state, true), actions.eject, idle);
}

} // namespace tovrin
