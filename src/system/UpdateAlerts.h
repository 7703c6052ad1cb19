#pragma once

#include "prompts/AlertContent.h"
#include "system/UpdateService.h"
#include <QCoreApplication>

namespace tovrin {

// What the user is told after asking for an update check, as alert data.
class UpdateAlerts {
    Q_DECLARE_TR_FUNCTIONS(UpdateAlerts)

public:
    // `newVersion`: the release found (for `updateAvailable`); `settingsFile`: where the feed
    // address is kept (for `noFeed`); empty for a program installed by the package manager, which
    // brings its updates.
    static AlertContent content(UpdateCheckOutcome outcome, const QString& currentVersion,
                                const QString& newVersion, const QString& settingsFile);
    // The first button of the `updateAvailable` alert opens the release.
    static bool wantsDownload(int response) { return response == AlertContent::firstButtonResponse; }
};

} // namespace tovrin
