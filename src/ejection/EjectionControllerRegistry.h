#pragma once

#include "ejection/VolumeEjectionController.h"

#include <QHash>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace tovrin {

class Platform;

// One eject flow per mounted volume, kept across redraws of the menu. A volume's controller is
// dropped when it is unmounted and replaced when another volume (another UUID) takes its path;
// either way only its wait for a backup is cancelled: a running flow runs to its end. Main thread.
class EjectionControllerRegistry : public QObject {
    Q_OBJECT
public:
    using EnvironmentFactory = std::function<EjectionControllerEnvironment()>;

    EjectionControllerRegistry(Platform& platform, EnvironmentFactory makeEnvironment, QObject* parent = nullptr);

    std::shared_ptr<VolumeEjectionController> controller(const Volume& volume);

    // The process-wide registry; its controllers ask the user through what `presenterFactory`
    // makes (set it before first use; without it every question is declined).
    static EjectionControllerRegistry& shared();
    static void setPresenterFactory(std::function<std::shared_ptr<EjectionPromptPresenting>()> presenterFactory);

private:
    struct Entry {
        std::shared_ptr<VolumeEjectionController> controller;
        std::optional<QString> volumeUUID;
    };

    void handleUnmount(const QString& path);

    EnvironmentFactory m_makeEnvironment;
    QHash<QString, Entry> m_entries;
};

} // namespace tovrin
