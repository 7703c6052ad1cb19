/*
 * Binds an eject-all run to the registry of per-volume flows, the volume monitor and the file
 * system. The eject operations look up the volume's controller when called, so they reach the flow
 * the registry already keeps for it. The lambdas hold plain references to the three services,
 * which must outlive the environment and its copies.
 */
#include "ejection/EjectAllEnvironment.h"

#include "ejection/EjectionControllerRegistry.h"
#include "platform/FileSystems.h"
#include "support/Worker.h"
#include "volumes/VolumeMonitor.h"

namespace tovrin {

namespace {

QCoro::Task<bool> stillPresent(FileSystems* fileSystems, QString path, std::optional<QString> uuid) {
    auto check = [fileSystems, path, uuid] {
        // With "A" recorded, a missing path or a current "B" gives false, while "A" or an
        // unreadable UUID gives true. With none recorded, an existing path is enough.
        if (!fileSystems->fileExists(path))
            return false;
        if (!uuid)
            return true;
        const auto current = fileSystems->volumeUuid(path);
        // An unreadable UUID is not a different one.
        return !current || *current == *uuid;
    };
    co_return co_await runOnOwnThread(std::move(check));
}

} // namespace

EjectAllEnvironment EjectAllEnvironment::live(EjectionControllerRegistry& registry, VolumeMonitor& monitor,
                                              FileSystems& fileSystems,
                                              std::shared_ptr<EjectAllPromptPresenting> presenter) {
    EjectAllEnvironment env;
    env.volumes = [&monitor] { return monitor.volumes(); };
    env.volumeStillPresent = [&fileSystems](QString path, std::optional<QString> uuid) {
        return stillPresent(&fileSystems, std::move(path), std::move(uuid));
    };
    env.isAlreadyHandling = [&registry](const Volume& volume) {
        // The registry makes a controller when the volume has none, so merely asking may add an
        // entry.
        const auto controller = registry.controller(volume);
        return controller->isEjecting() || controller->isWaitingForBackup();
    };
    env.refresh = [&monitor](QString path) { return monitor.refreshVolume(std::move(path)); };
    env.eject = [&registry](Volume volume) {
        const auto controller = registry.controller(volume);
        return controller->eject(std::move(volume));
    };
    env.quitHoldersAndEject = [&registry](Volume volume) {
        const auto controller = registry.controller(volume);
        return controller->quitHoldersAndEject(std::move(volume));
    };
    env.stopBackupAndEject = [&registry](Volume volume) {
        const auto controller = registry.controller(volume);
        return controller->stopBackupAndEject(std::move(volume));
    };
    env.presenter = std::move(presenter);
    return env;
}

} // namespace tovrin
