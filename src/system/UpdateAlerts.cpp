/*
 * Turns the outcome of an update check into alert data. Each alert starts as informational with a
 * single OK button, and the cases change what differs: an available update offers two buttons, and
 * a failure becomes a warning.
 */
#include "system/UpdateAlerts.h"

#include <QCoreApplication>

namespace tovrin {

AlertContent UpdateAlerts::content(UpdateCheckOutcome outcome, const QString& currentVersion,
                                   const QString& newVersion, const QString& settingsFile) {
    AlertContent alert;
    alert.style = AlertStyle::informational;
    alert.buttons = {UpdateAlerts::tr("OK")};
    switch (outcome) {
    case UpdateCheckOutcome::updateAvailable:
        alert.messageText = UpdateAlerts::tr("A new version of Tovrin is available!");
        // One arg call fills both versions, so a "%2" inside the first is left alone. With 2.1
        // found and 2.0 running it reads "Tovrin 2.1 is now available—you have 2.0".
        alert.informativeText =
            UpdateAlerts::tr("Tovrin %1 is now available—you have %2. Would you like to download it now?")
                .arg(newVersion, currentVersion);
        // The order matters: wantsDownload takes the first button's response as a yes.
        alert.buttons = {UpdateAlerts::tr("Download"), UpdateAlerts::tr("Later")};
        break;
    case UpdateCheckOutcome::upToDate:
        alert.messageText = UpdateAlerts::tr("You're up to date!");
        alert.informativeText =
            UpdateAlerts::tr("Tovrin %1 is currently the newest version available.").arg(currentVersion);
        break;
    case UpdateCheckOutcome::failed:
        alert.style = AlertStyle::warning;
        alert.messageText = UpdateAlerts::tr("Update Error!");
        alert.informativeText = UpdateAlerts::tr(
            "Tovrin could not read the update feed. Check your connection and try again later.");
        break;
    case UpdateCheckOutcome::noFeed:
        alert.messageText = UpdateAlerts::tr("Update checks are off");
        // An empty path selects the package manager's text; arg belongs to the second text alone,
        // the one with a placeholder.
        alert.informativeText =
            settingsFile.isEmpty()
                ? UpdateAlerts::tr("Tovrin is updated with the rest of the system, by your package manager.")
                : UpdateAlerts::tr("No update feed is set. To check for new releases, put the feed's address "
                                   "under UpdateFeedURL in %1.")
                      .arg(settingsFile);
        break;
    }
    return alert;
}

} // namespace tovrin
