/*
 * Keeps the eject flows in a table keyed by mount path, making them on first request. An unmount
 * signal removes an entry, and a request with a different UUID replaces it. Flows are shared
 * pointers, so a caller still holding one keeps it alive after its entry is gone.
 */
#include "ejection/EjectionControllerRegistry.h"

#include "platform/FileSystems.h"
#include "support/Worker.h"

#include <QPointer>

namespace tovrin {

EjectionControllerRegistry::EjectionControllerRegistry(FileSystems& fileSystems,
                                                       EnvironmentFactory makeEnvironment, QObject* parent)
    : QObject(parent), m_fileSystems(fileSystems), m_makeEnvironment(std::move(makeEnvironment)) {
    connect(&fileSystems, &FileSystems::volumeUnmounted, this, &EjectionControllerRegistry::handleUnmount);
}

EjectionControllerRegistry::~EjectionControllerRegistry() {
    for (const auto& entry : std::as_const(m_entries))
        entry.controller->cancelWaiting();
}

std::shared_ptr<VolumeEjectionController> EjectionControllerRegistry::controller(const Volume& volume) {
    const auto it = m_entries.constFind(volume.path);
    if (it != m_entries.constEnd()) {
        // Both UUIDs must be known to tell two volumes apart: stored "A" against "B" replaces the
        // flow, but "A" against none keeps it.
        const bool otherVolume = it->volumeUuid && volume.volumeUuid && *it->volumeUuid != *volume.volumeUuid;
        if (!otherVolume)
            return it->controller;
        it->controller->cancelWaiting();
    }
    auto created = std::make_shared<VolumeEjectionController>(m_makeEnvironment());
    m_entries.insert(volume.path, Entry{created, volume.volumeUuid});
    return created;
}

QCoro::Task<bool> EjectionControllerRegistry::ejectThroughItsFlow(Volume volume) {
    // The registry may be destroyed while the eject is awaited, so members are touched afterwards
    // only if this pointer is still set.
    QPointer<EjectionControllerRegistry> self(this);
    FileSystems* fileSystems = &m_fileSystems;
    co_await controller(volume)->eject(volume);
    if (!self)
        co_return false;
    auto mounted = [fileSystems, path = volume.path] {
        return fileSystems->mountedVolumePaths().contains(path);
    };
    const bool stays = co_await runOnWorker(std::move(mounted));
    // The answer comes from the mount table, not from the flow, which returns no result: path
    // still listed gives false.
    co_return !stays;
}

void EjectionControllerRegistry::writingCachedData(const QString& path, const CacheProgress& progress) {
    const auto it = m_entries.constFind(path);
    if (it != m_entries.constEnd())
        it->controller->writingCachedData(progress);
}

void EjectionControllerRegistry::handleUnmount(const QString& path) {
    const auto it = m_entries.find(path);
    if (it == m_entries.end())
        return;
    // This copy keeps the controller alive past the erase, which invalidates the iterator.
    const auto controller = it->controller;
    m_entries.erase(it);
    controller->cancelWaiting();
}

} // namespace tovrin
