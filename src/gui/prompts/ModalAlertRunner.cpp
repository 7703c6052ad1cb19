#include "gui/prompts/ModalAlertRunner.h"

#include "gui/prompts/AlertDialog.h"
#include "support/Completion.h"

namespace tovrin {

QCoro::Task<int> runModalAsync(AlertDialog* alert) {
    const Completion<int> response;
    // QDialog::done() has hidden the alert by the time it reports; the caller resumes later, from
    // the event loop (Completion), so it never sees the alert up. A second finish is ignored.
    QObject::connect(alert, &QDialog::finished, alert, [alert, response](int result) {
        alert->deleteLater();
        response.complete(result);
    });
    QObject::connect(alert, &QObject::destroyed,
                     [response] { response.complete(AlertDialog::closedResponse); });

    // Not modal: two flows may each have an alert up, and either may be answered first.
    alert->setWindowModality(Qt::NonModal);
    alert->show();
    alert->raise();
    alert->activateWindow();

    co_return co_await response;
}

} // namespace tovrin
