/*
 * Carries one update check that the user asked for from start to end: awaits the service's
 * outcome, shows it in a dialog, and for an available update opens the download link if the answer
 * asks for it.
 */
#include "app/UpdateCheckRunner.h"

#include "platform/Platform.h"
#include "prompts/AlertDialog.h"
#include "prompts/ModalAlertRunner.h"
#include "system/UpdateAlerts.h"
#include "system/UpdateService.h"

#include <QCoreApplication>
#include <QPointer>

namespace tovrin {

QCoro::Task<> runUserUpdateCheck(UpdateService& service, Platform& platform, QString settingsFile) {
    // The service can be destroyed while this coroutine is suspended, so the guard is tested after
    // both waits before the service is used again.
    QPointer<UpdateService> guard(&service);
    const UpdateCheckOutcome outcome = co_await service.checkForUpdates();
    if (!guard)
        co_return;
    const QString newVersion =
        service.pendingUpdate() ? service.pendingUpdate()->comparableVersion() : QString();
    const QUrl link = service.pendingUpdateLink();
    const AlertContent content =
        UpdateAlerts::content(outcome, QCoreApplication::applicationVersion(), newVersion, settingsFile);
    const int response = co_await runModalAsync(new AlertDialog(content));
    if (!guard || outcome != UpdateCheckOutcome::updateAvailable)
        co_return;
    if (UpdateAlerts::wantsDownload(response) && !link.isEmpty())
        platform.openUrl(link);
    service.userAttendedToUpdate();
}

} // namespace tovrin
