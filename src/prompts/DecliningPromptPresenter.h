#pragma once

#include "prompts/EjectAllPromptPresenting.h"
#include "prompts/EjectionPromptPresenting.h"

namespace tovrin {

// Where nobody can be asked (no desktop session): every question is answered with the choice
// that changes nothing, and what would have been shown goes to standard error.
class DecliningPromptPresenter : public EjectionPromptPresenting, public EjectAllPromptPresenting {
public:
    QCoro::Task<bool> confirmEjectDespiteSystemService(QString volumeName,
                                                       std::optional<QString> serviceName) override;
    QCoro::Task<ReleaseTimeoutChoice> askAfterReleaseTimeout(QString volumeName) override;
    QCoro::Task<bool> confirmForceEject(QString volumeName, std::optional<QString> holderName) override;
    QCoro::Task<bool> confirmQuitService(QString volumeName, std::optional<QString> serviceName) override;
    QCoro::Task<> showShutDownAdvice(QString volumeName) override;
    QCoro::Task<> showEjectFailed(QString volumeName, QString message) override;
    QCoro::Task<> showStillBlocked(QString volumeName, QStringList processNames) override;
    QCoro::Task<bool> confirmForceQuit(QString volumeName, QStringList appNames) override;
    QCoro::Task<bool> confirmEndApps(QString volumeName, QStringList appNames) override;
    QCoro::Task<std::optional<qsizetype>> offerHoldRelease(QString volumeName, QString message,
                                                           QList<HoldReleaseChoice> choices) override;
    QCoro::Task<bool> confirmStopBackup(QString volumeName, QString backupProgram) override;
};

} // namespace tovrin
