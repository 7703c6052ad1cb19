/*
 * Builds the stop-backup alert from PromptTexts, suspends the calling coroutine until it is
 * answered, and lets PromptTexts turn the response code into a bool.
 */
#include "gui/prompts/AlertEjectAllPromptPresenter.h"

#include "gui/prompts/AlertDialog.h"
#include "gui/prompts/ModalAlertRunner.h"
#include "prompts/PromptTexts.h"

namespace tovrin {

QCoro::Task<bool> AlertEjectAllPromptPresenter::confirmStopBackup(QString volumeName, QString backupProgram) {
    const int response =
        co_await runModalAsync(new AlertDialog(PromptTexts::confirmStopBackup(volumeName, backupProgram)));
    co_return PromptTexts::confirmed(response);
}

} // namespace tovrin
