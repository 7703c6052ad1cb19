/*
 * Declares the presenter that puts the eject flow's questions to the user as alerts and gives the
 * answers as coroutine results. Each override awaits the private ask, which shows one alert and
 * yields its response number. The object holds only references to two services, so overlapping
 * calls share no other state here.
 */
#pragma once

#include "prompts/AlertContent.h"
#include "prompts/EjectionPromptPresenting.h"

namespace tovrin {

class Desktop;
class Processes;

// Asks each question of the per-volume eject flow in an alert of its own, after bringing the
// application to the front. Keeps nothing between calls.
class AlertEjectionPromptPresenter : public EjectionPromptPresenting {
public:
    AlertEjectionPromptPresenter(Desktop& desktop, Processes& processes)
        : m_desktop(desktop), m_processes(processes) {}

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

private:
    // Yields 1000 + the button's index (1001 for the second one), or AlertDialog::closedResponse
    // when the alert was closed in another way.
    QCoro::Task<int> ask(const AlertContent& content);

    // Not owned: both must outlive the presenter and any task still waiting.
    Desktop& m_desktop;
    Processes& m_processes;
};

} // namespace tovrin
