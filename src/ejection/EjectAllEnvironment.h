#pragma once

#include "prompts/EjectAllPromptPresenting.h"
#include "volumes/Volume.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tovrin {

class EjectionControllerRegistry;
class FileSystems;
class VolumeMonitor;

// What eject-all asks of the rest of the system.
struct EjectAllEnvironment {
    std::function<QList<Volume>()> volumes;
    // The same volume is still mounted at the path. Touches the file system, so it is asynchronous.
    std::function<QCoro::Task<bool>(QString path, std::optional<QString> volumeUuid)> volumeStillPresent;
    std::function<bool(const Volume&)> isAlreadyHandling;
    std::function<QCoro::Task<>(QString path)> refresh;
    std::function<QCoro::Task<>(Volume)> eject;
    std::function<QCoro::Task<>(Volume)> quitHoldersAndEject;
    std::function<QCoro::Task<>(Volume)> stopBackupAndEject;
    std::shared_ptr<EjectAllPromptPresenting> presenter;

    static EjectAllEnvironment live(EjectionControllerRegistry& registry, VolumeMonitor& monitor,
                                    FileSystems& fileSystems,
                                    std::shared_ptr<EjectAllPromptPresenting> presenter);
};

} // namespace tovrin
