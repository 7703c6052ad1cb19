#pragma once

#include "prompts/EjectAllPromptPresenting.h"

namespace tovrin {

// Asks eject-all's question in an alert. Showing the alert brings it to the front already, so
// unlike the per-volume presenter it does not activate the application first.
class AlertEjectAllPromptPresenter : public EjectAllPromptPresenting {
public:
    QCoro::Task<bool> confirmStopBackup(QString volumeName, QString backupProgram) override;
};

} // namespace tovrin
