#pragma once

#include "prompts/HoldReleaseChoice.h"
#include "prompts/ReleaseTimeoutChoice.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace tovrin {

// The questions the per-volume eject flow asks the user. Each call suspends the flow (never the
// main thread) until the user answers. Absent names get a generic subject.
class EjectionPromptPresenting {
public:
    virtual ~EjectionPromptPresenting() = default;

    virtual QCoro::Task<bool> confirmEjectDespiteSystemService(QString volumeName,
                                                               std::optional<QString> serviceName) = 0;
    virtual QCoro::Task<ReleaseTimeoutChoice> askAfterReleaseTimeout(QString volumeName) = 0;
    virtual QCoro::Task<bool> confirmForceEject(QString volumeName, std::optional<QString> holderName) = 0;
    virtual QCoro::Task<bool> confirmQuitService(QString volumeName, std::optional<QString> serviceName) = 0;
    virtual QCoro::Task<> showShutDownAdvice(QString volumeName) = 0;
    virtual QCoro::Task<> showEjectFailed(QString volumeName, QString message) = 0;
    virtual QCoro::Task<> showStillBlocked(QString volumeName, QStringList processNames) = 0;
    virtual QCoro::Task<bool> confirmForceQuit(QString volumeName, QStringList appNames) = 0;
    // Some holders show windows that this desktop gives no way to ask to close: the user saves and
    // closes them, or ends them all.
    virtual QCoro::Task<bool> confirmEndApps(QString volumeName, QStringList appNames) = 0;
    // The system keeps the volume in use (`message` says how, with the advice); each of `choices`
    // lets go of one of its holds. The index of the one chosen; none for Cancel.
    virtual QCoro::Task<std::optional<qsizetype>> offerHoldRelease(QString volumeName, QString message,
                                                                   QList<HoldReleaseChoice> choices) = 0;
};

} // namespace tovrin
