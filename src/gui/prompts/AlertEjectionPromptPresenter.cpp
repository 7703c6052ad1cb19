/*
 * Turns each question or notice of an eject into an alert, and the number of the button pressed
 * back into a typed answer. The public methods get their content from PromptTexts, await ask and,
 * where an answer is wanted, hand the response to PromptTexts again, so a text and the meaning of
 * its buttons stay in one place. ask builds the dialog, looks up the windows to avoid on another
 * thread, places the alert, activates the application and only then shows the alert and waits.
 */
#include "gui/prompts/AlertEjectionPromptPresenter.h"

#include "gui/prompts/AlertDialog.h"
#include "gui/prompts/AlertPlacement.h"
#include "gui/prompts/ModalAlertRunner.h"
#include "gui/prompts/WhatsHoldingItAccessory.h"
#include "gui/support/WindowPlacement.h"
#include "platform/Desktop.h"
#include "platform/Processes.h"
#include "prompts/PromptTexts.h"
#include "support/Worker.h"

namespace tovrin {

// `content` is a reference kept across waits. That holds because the callers pass a temporary
// inside their co_await expression, and it lives until that await ends.
QCoro::Task<int> AlertEjectionPromptPresenter::ask(const AlertContent& content) {
    // The services outlive every alert; this presenter need not.
    Processes* processes = &m_processes;
    Desktop* desktop = &m_desktop;
    // Made without a parent: runModalAsync deletes it once it is finished. It already exists,
    // still hidden, during the wait for the window list below.
    auto* alert = new AlertDialog(content);
    if (content.accessory) {
        auto* accessory =
            new WhatsHoldingItAccessory(content.accessory->toggleTitle, content.accessory->detailText);
        accessory->owningAlert = alert;
        alert->setAccessory(accessory);
    }
    // A program asked to quit may be asking "Save changes?" where the alert would open: the alert
    // goes beside its windows, or where it cannot be placed, their question comes over it. Both
    // ask the window managers, which may take seconds.
    auto look = [processes] { return processes->windowsOfProgramsAskedToQuit(); };
    const QList<WindowFrame> windows = co_await runOnOwnThread(std::move(look));
    if (!placeAlertClearOf(alert, windows)) {
        // Set up before runModalAsync shows the alert, so that the first drawing is not missed.
        // The lambdas capture the pointer and not `this`, so they may run after the presenter is
        // gone.
        afterFirstDrawn(alert, [processes] {
            startOwnThread([processes] { processes->bringProgramsAskedToQuitForward(); });
        });
    }
    // A tray program has no window in front; the alert would otherwise open behind the user's.
    desktop->activateApplication();
    co_return co_await runModalAsync(alert);
}

QCoro::Task<bool>
AlertEjectionPromptPresenter::confirmEjectDespiteSystemService(QString volumeName,
                                                               std::optional<QString> serviceName) {
    const int response = co_await ask(PromptTexts::confirmEjectDespiteSystemService(volumeName, serviceName));
    co_return PromptTexts::confirmed(response);
}

QCoro::Task<ReleaseTimeoutChoice> AlertEjectionPromptPresenter::askAfterReleaseTimeout(QString volumeName) {
    const int response = co_await ask(PromptTexts::askAfterReleaseTimeout(volumeName));
    co_return PromptTexts::releaseTimeoutChoice(response);
}

QCoro::Task<bool> AlertEjectionPromptPresenter::confirmForceEject(QString volumeName,
                                                                  std::optional<QString> holderName) {
    const int response = co_await ask(PromptTexts::confirmForceEject(volumeName, holderName));
    co_return PromptTexts::confirmed(response);
}

QCoro::Task<bool> AlertEjectionPromptPresenter::confirmQuitService(QString volumeName,
                                                                   std::optional<QString> serviceName) {
    const int response = co_await ask(PromptTexts::confirmQuitService(volumeName, serviceName));
    co_return PromptTexts::confirmed(response);
}

// The response is dropped: a notice ends the same way whether its button was pressed or the alert
// was closed.
QCoro::Task<> AlertEjectionPromptPresenter::showShutDownAdvice(QString volumeName) {
    co_await ask(PromptTexts::showShutDownAdvice(volumeName));
}

QCoro::Task<> AlertEjectionPromptPresenter::showEjectFailed(QString volumeName, QString message) {
    co_await ask(PromptTexts::showEjectFailed(volumeName, message));
}

QCoro::Task<> AlertEjectionPromptPresenter::showStillBlocked(QString volumeName, QStringList processNames) {
    co_await ask(PromptTexts::showStillBlocked(volumeName, processNames));
}

QCoro::Task<bool> AlertEjectionPromptPresenter::confirmForceQuit(QString volumeName, QStringList appNames) {
    const int response = co_await ask(PromptTexts::confirmForceQuit(volumeName, appNames));
    co_return PromptTexts::confirmed(response);
}

QCoro::Task<bool> AlertEjectionPromptPresenter::confirmEndApps(QString volumeName, QStringList appNames) {
    const int response = co_await ask(PromptTexts::confirmEndApps(volumeName, appNames));
    co_return PromptTexts::confirmed(response);
}

QCoro::Task<std::optional<qsizetype>>
AlertEjectionPromptPresenter::offerHoldRelease(QString volumeName, QString message,
                                               QList<HoldReleaseChoice> choices) {
    const int response = co_await ask(PromptTexts::offerHoldRelease(volumeName, message, choices));
    // `choices` is a by-value parameter, held in the coroutine's frame, so its size can still be
    // read after the wait.
    co_return PromptTexts::holdReleaseChosen(response, choices.size());
}

} // namespace tovrin
