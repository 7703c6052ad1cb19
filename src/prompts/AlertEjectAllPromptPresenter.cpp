/*
 * Asks the eject-all question in a modal alert and awaits the response, which counts as agreement
 * only for the first button.
 */
#include "prompts/AlertEjectAllPromptPresenter.h"

#include "prompts/AlertDialog.h"
#include "prompts/ModalAlertRunner.h"
#include "prompts/PromptTexts.h"

namespace tovrin {

QCoro::Task<bool> AlertEjectAllPromptPresenter::confirmStopBackup(QString volumeName) {
    const int response = co_await runModalAsync(new AlertDialog(PromptTexts::confirmStopBackup(volumeName)));
    co_return PromptTexts::confirmed(response);
}

} // namespace tovrin
