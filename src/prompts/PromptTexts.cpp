/*
 * Builds the content of each alert and turns the numeric answer back into a decision. The two
 * halves are tied by button order: the builders put the agreeing button or the choices first, and
 * the decoders at the end look only at how far a response lies from firstButtonResponse. A change
 * to a button list therefore has to be matched in its decoder. No state is kept between calls.
 */
#include "prompts/PromptTexts.h"

#include "support/TextFill.h"

#include <utility>

namespace tovrin {

namespace {

// A blank name would leave the sentence without a subject, so it counts as absent.
QString nameOr(const std::optional<QString>& name, const QString& fallback) {
    // A name of only spaces trims to nothing and yields the fallback, while " Foo " is kept with
    // its spaces, since the trimmed copy serves only the test.
    return name && !name->trimmed().isEmpty() ? *name : fallback;
}

// Fields not passed here, such as the accessory and defaultButton, keep AlertContent's own
// defaults; a prompt that needs another value sets it on the result.
AlertContent alert(QString message, QString informative, AlertStyle style, QStringList buttons) {
    AlertContent content;
    content.messageText = std::move(message);
    content.informativeText = std::move(informative);
    content.style = style;
    content.buttons = std::move(buttons);
    return content;
}

} // namespace

// Values go in through one arg() per text: a value holding "%1" must not be substituted again.

AlertContent PromptTexts::confirmEjectDespiteSystemService(const QString& volumeName,
                                                           const std::optional<QString>& serviceName) {
    // Eject stands first, so confirmed() reads it as the yes. This is the one prompt with the
    // informational style.
    return alert(
        tr("Eject \"%1\"?").arg(volumeName),
        tr("%1 is holding this drive, but no Time Machine backup is running. It's safe to eject now — "
           "macOS will re-run any background work later. (If you're restoring with Migration Assistant "
           "from this drive, let it finish first.)")
            .arg(nameOr(serviceName, tr("A system service"))),
        AlertStyle::informational, {tr("Eject"), tr("Cancel")});
}

AlertContent PromptTexts::askAfterReleaseTimeout(const QString& volumeName) {
    // releaseTimeoutChoice() decodes the answer by position: first button, second button, anything
    // else. Swapping the first two here without changing it would turn a wait into a forced eject.
    return alert(
        tr("Time Machine is still releasing %1").arg(volumeName),
        tr("The backup was asked to stop but hasn't released the drive yet. You can keep waiting, or "
           "force eject now (may corrupt the backup)."),
        AlertStyle::warning, {tr("Keep Waiting"), tr("Force Eject"), tr("Cancel")});
}

AlertContent PromptTexts::confirmForceEject(const QString& volumeName,
                                            const std::optional<QString>& holderName) {
    return alert(tr("Could Not Eject \"%1\"").arg(volumeName),
                 tr("%1 is still using this drive. Try closing it, or force eject.")
                     .arg(nameOr(holderName, tr("A process"))),
                 AlertStyle::warning, {tr("Force Eject"), tr("Cancel")});
}

AlertContent PromptTexts::confirmQuitService(const QString& volumeName,
                                             const std::optional<QString>& serviceName) {
    AlertContent content = alert(tr("Could Not Eject \"%1\"").arg(volumeName),
                                 tr("macOS is still holding this drive in the background."),
                                 AlertStyle::warning, {tr("Quit Service…"), tr("Cancel")});
    // The alert itself stays short and the long explanation goes into the accessory, so the
    // service's name, or its fallback, appears only there.
    content.accessory = AccessoryContent{
        tr("What's holding it?"),
        tr("%1 is a macOS service that scans Time Machine backups. No backup is running, but it still has "
           "the "
           "disk open, which blocks a normal eject. \"Quit Service\" stops it (it'll need your admin "
           "password) so "
           "the drive can eject; macOS may restart it later — that's normal. If you'd rather not, you can "
           "shut "
           "down your Mac and unplug the drive instead.")
            .arg(nameOr(serviceName, tr("A system service"))),
    };
    return content;
}

AlertContent PromptTexts::showShutDownAdvice(const QString& volumeName) {
    return alert(
        tr("Could Not Eject \"%1\"").arg(volumeName),
        tr("macOS is still holding this drive in the background. Shut down your Mac, then unplug the "
           "drive. (This is a macOS system service, not an app you can quit.)"),
        AlertStyle::warning, {tr("OK")});
}

AlertContent PromptTexts::showEjectFailed(const QString& volumeName, const QString& message) {
    // The message is passed on without arg(), so a "%1" inside it stays as it is.
    return alert(tr("Could Not Eject \"%1\"").arg(volumeName), message, AlertStyle::warning, {tr("OK")});
}

AlertContent PromptTexts::showStillBlocked(const QString& volumeName, const QStringList& processNames) {
    // The two-argument arg() fills both places in a single pass, so a volume named "%2" is not
    // replaced by the process names.
    return alert(tr("Still Blocked"),
                 tr("%1 is still being used by: %2.")
                     .arg(volumeName, processNames.join(tr(", ", "between names in a list"))),
                 AlertStyle::warning, {tr("OK")});
}

AlertContent PromptTexts::confirmForceQuit(const QString& volumeName, const QStringList& appNames) {
    AlertContent content =
        alert(tr("Force Quit Apps Blocking \"%1\"?").arg(volumeName),
              tr("These apps did not quit gracefully: %1. Force quitting may lose unsaved work.")
                  .arg(appNames.join(tr(", ", "between names in a list"))),
              AlertStyle::warning, {tr("Force Quit & Eject"), tr("Cancel")});
    // The app may be asking whether to save: Return must not answer that question for the user.
    content.defaultButton = 1;
    return content;
}

AlertContent PromptTexts::confirmEndApps(const QString& volumeName, const QStringList& appNames) {
    AlertContent content = alert(tr("Save Your Work in the Apps Using \"%1\"").arg(volumeName),
                                 tr("This desktop gives Tovrin no way to ask these apps to close: %1. Save "
                                    "your work in them and close "
                                    "them, then eject again. Ending them now loses any unsaved work.")
                                     .arg(appNames.join(tr(", ", "between names in a list"))),
                                 AlertStyle::warning, {tr("End Apps & Eject"), tr("Cancel")});
    // Index 1 is Cancel in the list above, so the default does not end apps with unsaved work; it
    // must move if the buttons do.
    content.defaultButton = 1;
    return content;
}

AlertContent PromptTexts::offerHoldRelease(const QString& volumeName, const QString& message,
                                           const QList<HoldReleaseChoice>& choices) {
    // One button per choice in list order, with Cancel last: holdReleaseChosen() relies on a
    // button's position being the index of its choice.
    QStringList buttons;
    for (const HoldReleaseChoice& choice : choices)
        buttons.append(choice.title());
    buttons.append(tr("Cancel"));
    return alert(tr("Could Not Eject \"%1\"").arg(volumeName), message, AlertStyle::warning, buttons);
}

AlertContent PromptTexts::confirmStopBackup(const QString& volumeName, const QString& backupProgram) {
    // The title goes in with its %1 still unfilled, and withBackupProgram() gets the program and
    // the volume name as separate values.
    return alert(withBackupProgram(tr("Time Machine is backing up to \"%1\""), backupProgram, volumeName),
                 tr("Stop the backup and eject this drive? The backup will resume the next time the drive is "
                    "connected. Skip leaves it mounted and continues ejecting the other drives."),
                 AlertStyle::warning, {tr("Stop Backup & Eject"), tr("Skip This Drive")});
}

bool PromptTexts::confirmed(int response) {
    return response == AlertContent::firstButtonResponse;
}

std::optional<qsizetype> PromptTexts::holdReleaseChosen(int response, qsizetype count) {
    // With two choices the buttons are choice 0, choice 1 and Cancel. A response of
    // firstButtonResponse + 1 gives index 1; Cancel gives 2, which is not below `count` and so
    // yields none. A response below the first button gives a negative index and yields none too.
    const qsizetype index = qsizetype(response) - AlertContent::firstButtonResponse;
    if (index < 0 || index >= count)
        return std::nullopt;
    return index;
}

ReleaseTimeoutChoice PromptTexts::releaseTimeoutChoice(int response) {
    if (response == AlertContent::firstButtonResponse)
        return ReleaseTimeoutChoice::keepWaiting;
    if (response == AlertContent::firstButtonResponse + 1)
        return ReleaseTimeoutChoice::forceEject;
    // Ending in cancel means that an unexpected response neither prolongs the wait nor forces the
    // eject.
    return ReleaseTimeoutChoice::cancel;
}

} // namespace tovrin
