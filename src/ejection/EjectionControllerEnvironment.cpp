#include "ejection/EjectionControllerEnvironment.h"

#include "backup/TimeMachineService.h"
#include "ejection/EjectionService.h"
#include "platform/Platform.h"
#include "system/NotificationManager.h"
#include "volumes/VolumeMonitor.h"

namespace tovrin {

namespace {

using namespace std::chrono_literals;

constexpr auto kMigrationAssistantBundleIdentifier = "com.apple.MigrateAssistant";

QCoro::Task<TimeMachineDissentActivity> resolveActivity(Volume volume) {
    static const TimeMachineService timeMachine;
    const QString status = co_await timeMachine.statusOutput();
    bool migrating = false;
    for (const auto& app : Platform::live().runningApplications()) {
        const auto id = app->bundleIdentifier();
        migrating = migrating || (id && *id == QLatin1String(kMigrationAssistantBundleIdentifier));
    }
    co_return TimeMachineService::dissentActivity(status, volume.path, migrating);
}

} // namespace

EjectionControllerEnvironment EjectionControllerEnvironment::live(std::shared_ptr<EjectionPromptPresenting> presenter) {
    static const PrivilegedServiceQuitter quitter;
    EjectionControllerEnvironment env;
    env.eject = [](Volume v) { return EjectionService::shared().eject(std::move(v), false, false); };
    env.quickEject = [](Volume v, bool forceQuit) {
        return EjectionService::shared().eject(std::move(v), true, forceQuit);
    };
    env.forceEject = [](Volume v) { return EjectionService::shared().forceEject(std::move(v)); };
    env.stopTimeMachineAndEject = [](Volume v) {
        return EjectionService::shared().stopBackupAndEject(std::move(v), false, EjectionService::stopBackupTimeout);
    };
    env.waitForTimeMachineAndEject = [](Volume v, CancellationToken token) {
        return EjectionService::shared().waitForBackupAndEject(std::move(v), EjectionService::waitForBackupTimeout,
                                                               std::move(token));
    };
    env.resolveTimeMachineActivity = &resolveActivity;
    env.quitBlockingService = [](QString name) { return quitter.quit(std::move(name)); };
    env.notifyEjectionSuccess = [](QString name) { NotificationManager::shared().notifyEjectionSuccess(name); };
    env.notifyEjectionFailure = [](QString name, QString reason) {
        NotificationManager::shared().notifyEjectionFailure(name, reason);
    };
    env.notifySystemProcessBlocking = [](QString name, QStringList processes) {
        NotificationManager::shared().notifySystemProcessBlocking(name, processes);
    };
    env.notifyTimeMachineWaitStarted = [](QString name) {
        NotificationManager::shared().notifyTimeMachineWaitStarted(name);
    };
    env.refresh = [](Volume v) { return VolumeMonitor::shared().refreshVolume(v.path); };
    env.presenter = std::move(presenter);
    return env;
}

} // namespace tovrin
