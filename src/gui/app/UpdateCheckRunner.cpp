/*
 * Runs one check as a coroutine that waits twice, for the service's answer and for the alert's
 * button, and after each wait uses the service only if it still exists.
 */
#include "gui/app/UpdateCheckRunner.h"

#include "gui/prompts/AlertDialog.h"
#include "gui/prompts/ModalAlertRunner.h"
#include "gui/support/AddressOpening.h"
#include "platform/Desktop.h"
#include "system/UpdateAlerts.h"
#include "system/UpdateService.h"

#include <QCoreApplication>
#include <QPointer>

namespace tovrin {

QCoro::Task<> runUserUpdateCheck(UpdateService& service, Desktop& desktop, QString settingsFile) {
    QPointer<UpdateService> guard(&service);
    const UpdateCheckOutcome outcome = co_await service.checkForUpdates();
    if (!guard)
        co_return;
    const QString newVersion =
        service.pendingUpdate() ? service.pendingUpdate()->comparableVersion() : QString();
    // Taken before the alert opens, so the link matches the version the alert names even if the
    // pending update changes meanwhile.
    const QUrl link = service.pendingUpdateLink();
    const AlertContent content =
        UpdateAlerts::content(outcome, QCoreApplication::applicationVersion(), newVersion, settingsFile);
    const int response = co_await runModalAsync(new AlertDialog(content));
    if (!guard || outcome != UpdateCheckOutcome::updateAvailable)
        co_return;
    if (UpdateAlerts::wantsDownload(response) && !link.isEmpty())
        openAddress(desktop, link);
    // Reached whichever button closed the alert, also when the link was empty and nothing opened.
    service.userAttendedToUpdate();
}

} // namespace tovrin
