/*
 * Turns one volume and the state of its eject flow into a menu row. The public build lets rowFor
 * choose the row's shape: backup choices, kernel holds, blocking processes, an incomplete check,
 * or a single eject command. The title joins a coloured dot to a status text, and build then adds
 * the target and the words for a screen reader. Nothing is kept between calls. The processRow and
 * holdOffer callbacks run while the row is being built, whereas the eject and backup actions are
 * only stored in commands.
 */
#include "menu/VolumeMenuItem.h"

#include "support/PathCodec.h"
#include "support/TextFill.h"

#include <QCoreApplication>

namespace tovrin {

namespace {

// Marks an eject under way and outranks the other colours, whatever holds the volume.
const QString kYellow = QStringLiteral("\U0001F7E1");
const QString kGreen = QStringLiteral("\U0001F7E2");
const QString kRed = QStringLiteral("\U0001F534");
// Not known to be free: caution, neither green nor red.
const QString kOrange = QStringLiteral("\U0001F7E0");

// Something holds it: a program, or the kernel itself.
bool isHeld(const Volume& volume) {
    // One of the three is enough. The "Blocked" text, its spoken form and the red dot all rest on
    // this test.
    return !volume.blockingProcesses.isEmpty() || !volume.kernelHolds.isEmpty() ||
           !volume.unseenBackupProgram.isEmpty();
}

// No program to quit: what the system keeps open, and the command that lets go of it, where Tovrin
// may run it, or else what a person would type.
QList<MenuEntry> kernelHoldRows(const Volume& volume, const VolumeMenuItem::Actions& actions) {
    QList<MenuEntry> rows{MenuEntry::text(VolumeMenuItem::tr("Held by the system:"))};
    for (const KernelHold& hold : volume.kernelHolds) {
        // Starts empty for each hold, so a release or problem of one hold cannot show under the
        // next.
        VolumeMenuItem::HoldOffer offer;
        if (actions.holdOffer)
            offer = actions.holdOffer(hold);
        else
            offer.advice = hold.releaseCommand();
        // The leading spaces survive because note() keeps them and counts them in its 60
        // characters: with 4 spaces the first row has room for 56, and later rows, indented 6, for
        // 54.
        rows += MenuEntry::note(QStringLiteral("    ") + displayPath(hold.description()));
        if (offer.release)
            rows += MenuEntry::command(QStringLiteral("    ") + offer.release->title(), offer.run,
                                       !offer.running);
        // A failure is shown even beside a release command, so the user can read why and try
        // again. The advice gives way to both: it appears only with no problem and no release.
        if (!offer.problem.isEmpty())
            rows += MenuEntry::note(QStringLiteral("        ") +
                                    VolumeMenuItem::tr("Not released: %1").arg(displayPath(offer.problem)));
        else if (!offer.release && !offer.advice.isEmpty())
            rows += MenuEntry::note(QStringLiteral("        ") +
                                    VolumeMenuItem::tr("Release it with: %1").arg(displayPath(offer.advice)));
    }
    return rows;
}

QString rowTitle(const Volume& volume, VolumeMenuItem::FlowState state, bool plainRow) {
    // All three values go into one arg() call, so a volume whose name contains "%3" keeps it
    // literally instead of having the status put there.
    return VolumeMenuItem::tr("%1 %2 (%3)")
        .arg(VolumeMenuItem::statusDot(volume, state, plainRow), volume.name,
             VolumeMenuItem::statusText(volume, state));
}

} // namespace

QString VolumeMenuItem::statusText(const Volume& volume, FlowState state) {
    // The first match wins, so what Tovrin is doing comes before what the volume suffers from: one
    // being ejected after lost writes says "Ejecting". "Ready" is reached only when every earlier
    // test has failed.
    if (state.isEjecting && state.isWritingCache)
        return state.cacheProgress ? state.cacheProgress->text()
                                   : VolumeMenuItem::tr("Writing cached data...");
    if (state.isEjecting)
        return VolumeMenuItem::tr("Ejecting");
    if (state.isWaitingForBackup)
        return VolumeMenuItem::tr("Waiting...");
    if (!volume.lostWrites.isEmpty())
        return VolumeMenuItem::tr("Write error: data may be lost");
    if (volume.responding == false)
        return VolumeMenuItem::tr("Not Responding");
    if (volume.isBackingUp())
        return VolumeMenuItem::tr("Backing Up");
    if (isHeld(volume))
        return VolumeMenuItem::tr("Blocked");
    // Not "Ready" on a guess: something may hold it that the look could not see.
    if (!volume.holdersChecked)
        return VolumeMenuItem::tr("Checking...");
    if (!volume.holdersComplete)
        return VolumeMenuItem::tr("Holders Unknown");
    return VolumeMenuItem::tr("Ready");
}

// A state added to statusText needs its branch here at the same place, or the spoken state and the
// visible one drift apart.
QString VolumeMenuItem::accessibleName(const Volume& volume, FlowState state) {
    // The order of statusText; said as part of a sentence.
    QString words;
    if (state.isEjecting && state.isWritingCache)
        words = state.cacheProgress
                    ? VolumeMenuItem::tr("writing cached data, %1").arg(state.cacheProgress->text())
                    : VolumeMenuItem::tr("writing cached data");
    else if (state.isEjecting)
        words = VolumeMenuItem::tr("ejecting");
    else if (state.isWaitingForBackup)
        words = VolumeMenuItem::tr("waiting for the backup to finish");
    else if (!volume.lostWrites.isEmpty())
        words = VolumeMenuItem::tr("write error, data may be lost");
    else if (volume.responding == false)
        words = VolumeMenuItem::tr("not responding");
    else if (volume.isBackingUp())
        words = VolumeMenuItem::tr("backing up");
    else if (isHeld(volume))
        words = VolumeMenuItem::tr("blocked");
    else if (!volume.holdersChecked)
        words = VolumeMenuItem::tr("checking");
    else if (!volume.holdersComplete)
        words = VolumeMenuItem::tr("not known what holds it");
    else
        words = VolumeMenuItem::tr("ready");
    return VolumeMenuItem::tr("%1, %2", "a volume's name and its state in words").arg(volume.name, words);
}

QString VolumeMenuItem::statusDot(const Volume& volume, FlowState state, bool plainRow) {
    if (state.isEjecting)
        return kYellow;
    // Comes before the write error test, so a held volume in a submenu is red even while its text
    // reports lost writes.
    if (!plainRow && isHeld(volume))
        return kRed;
    // Listed processes reach this point only with plainRow set; an incomplete check then does not
    // turn the dot orange.
    if (volume.responding == false || !volume.lostWrites.isEmpty() ||
        (volume.blockingProcesses.isEmpty() && !volume.holdersFullyChecked()))
        return kOrange;
    return kGreen;
}

bool VolumeMenuItem::showsBackupSection(const Volume& volume, FlowState state) {
    return volume.isBackingUp() || state.isWaitingForBackup;
}

MenuEntry VolumeMenuItem::build(const Volume& volume, FlowState state, const Actions& actions) {
    // Target and accessible name are set here, after rowFor, so that no branch there can return a
    // row without them.
    MenuEntry row = rowFor(volume, state, actions);
    // Another disk mounted at the same path is another target.
    row.target = QStringLiteral("volume %1 %2").arg(volume.path).arg(volume.device);
    row.accessibleName = accessibleName(volume, state);
    return row;
}

MenuEntry VolumeMenuItem::rowFor(const Volume& volume, FlowState state, const Actions& actions) {
    const bool idle = !state.isEjecting;
    // Tested first, so a backup's own processes are not offered for quitting through "Unlock &
    // Eject".
    if (showsBackupSection(volume, state)) {
        QList<MenuEntry> section;
        // Waiting wins over a running backup, and "Cancel Wait" takes no idle flag, so it stays
        // enabled throughout.
        if (state.isWaitingForBackup) {
            section = {MenuEntry::text(VolumeMenuItem::tr("Waiting for backup to finish...")),
                       MenuEntry::separator(),
                       MenuEntry::command(VolumeMenuItem::tr("Cancel Wait"), actions.cancelWaiting)};
        } else {
            section = {
                MenuEntry::text(withBackupProgram(VolumeMenuItem::tr("Time Machine backup in progress"),
                                                  volume.backupProgramName())),
                MenuEntry::separator(),
                MenuEntry::command(VolumeMenuItem::tr("Stop Backup & Eject"), actions.stopBackupAndEject,
                                   idle),
                MenuEntry::command(VolumeMenuItem::tr("Wait & Auto-Eject"), actions.startWaitingForBackup,
                                   idle),
                MenuEntry::separator(),
                MenuEntry::command(VolumeMenuItem::tr("Force Eject (may corrupt backup)"), actions.forceEject,
                                   idle)};
        }
        return MenuEntry::submenu(rowTitle(volume, state, false), section);
    }
    // Only for kernel holds alone. With one process and one kernel hold, this is skipped and the
    // next branch lists both.
    if (volume.blockingProcesses.isEmpty() && !volume.kernelHolds.isEmpty()) {
        QList<MenuEntry> section = kernelHoldRows(volume, actions);
        section.append(MenuEntry::separator());
        section.append(MenuEntry::command(VolumeMenuItem::tr("Eject"), actions.eject, idle));
        return MenuEntry::submenu(rowTitle(volume, state, false), section);
    }
    // Needs actions.processRow to be set: unlike holdOffer it is called without a test, and an
    // empty std::function throws.
    if (!volume.blockingProcesses.isEmpty()) {
        QList<MenuEntry> section{MenuEntry::text(VolumeMenuItem::tr("Blocking processes:"))};
        for (const auto& process : volume.blockingProcesses)
            section.append(actions.processRow(process));
        // The count picks the plural form and replaces %n: 3 omitted holders give "...and 3 more".
        if (volume.omittedHolders > 0)
            section.append(
                MenuEntry::text(VolumeMenuItem::tr("...and %n more", nullptr, volume.omittedHolders)));
        if (volume.holdersChecked && !volume.holdersComplete)
            section +=
                MenuEntry::note(VolumeMenuItem::tr("Others may be hidden: %1").arg(volume.holdersNote));
        if (!volume.kernelHolds.isEmpty())
            section += kernelHoldRows(volume, actions);
        section.append(MenuEntry::separator());
        section.append(
            MenuEntry::command(VolumeMenuItem::tr("Unlock & Eject"), actions.quitHoldersAndEject, idle));
        return MenuEntry::submenu(rowTitle(volume, state, false), section);
    }
    // No process or kernel hold is listed here, but the check was incomplete, so the reason is
    // shown and "Eject" is still offered.
    if (volume.holdersChecked && !volume.holdersComplete) {
        return MenuEntry::submenu(
            rowTitle(volume, state, false),
            QList<MenuEntry>{MenuEntry::text(VolumeMenuItem::tr("Could not check what holds it:"))} +
                MenuEntry::note(volume.holdersNote) +
                QList<MenuEntry>{MenuEntry::separator(),
                                 MenuEntry::command(VolumeMenuItem::tr("Eject"), actions.eject, idle)});
    }
    // Also reached before the holders have been checked: choosing the row ejects directly, while
    // its title may still say "Checking...".
    return MenuEntry::command(rowTitle(volume, state, true), actions.eject, idle);
}

} // namespace tovrin
