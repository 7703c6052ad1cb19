#pragma once

#include "ejection/VolumeEjectionController.h"

#include <QHash>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace tovrin {

class FileSystems;

// One eject flow per mounted volume, kept across redraws of the menu. A volume's controller is
// dropped when it is unmounted and replaced when another volume (another UUID) takes its path;
// either way only its wait for a backup is cancelled: a running flow runs to its end. Main thread.
class EjectionControllerRegistry : public QObject {
    Q_OBJECT
public:
    using EnvironmentFactory = std::function<EjectionControllerEnvironment()>;

    EjectionControllerRegistry(FileSystems& fileSystems, EnvironmentFactory makeEnvironment,
                               QObject* parent = nullptr);
    // Waits for backups end with it (a running flow still runs to its end).
    ~EjectionControllerRegistry() override;

    std::shared_ptr<VolumeEjectionController> controller(const Volume& volume);
    // Runs the volume's own eject flow to its end; true once the volume is off.
    QCoro::Task<bool> ejectThroughItsFlow(Volume volume);
    // The engine's word on how far an eject of the volume at `path` has written its cached data
    // out, for that volume's controller.
    void writingCachedData(const QString& path, const CacheProgress& progress);

private:
    struct Entry {
        std::shared_ptr<VolumeEjectionController> controller;
        std::optional<QString> volumeUuid;
    };

    void handleUnmount(const QString& path);

    FileSystems& m_fileSystems;
    EnvironmentFactory m_makeEnvironment;
    QHash<QString, Entry> m_entries;
};

} // namespace tovrin
