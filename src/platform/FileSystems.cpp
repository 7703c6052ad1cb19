/*
 * Default answers for platforms that have nothing better. The list versions ask path by path
 * through the virtual single-path methods, so overriding volumeProperties() or kernelHolds()
 * serves them too. Their results keep one entry per path, in order, for matching by position.
 */
#include "platform/FileSystems.h"

namespace tovrin {

QList<VolumePropertiesResult> FileSystems::volumePropertiesOf(const QStringList& paths) {
    QList<VolumePropertiesResult> results;
    results.reserve(paths.size());
    for (const QString& path : paths)
        results.append(volumeProperties(path));
    return results;
}

QList<VolumePropertiesResult> FileSystems::volumeKindsOf(const QStringList& paths) {
    return volumePropertiesOf(paths);
}

QList<KernelHold> FileSystems::kernelHolds(const QString&) {
    return {};
}

QList<QList<KernelHold>> FileSystems::kernelHoldsOf(const QStringList& paths) {
    QList<QList<KernelHold>> holds;
    holds.reserve(paths.size());
    for (const QString& path : paths)
        holds.append(kernelHolds(path));
    return holds;
}

QStringList FileSystems::mountsInside(const QString& path) {
    QStringList inside;
    for (const KernelHold& hold : kernelHolds(path)) {
        // Mounts stacked on one path share a mount point, which is listed once.
        if (hold.kind == KernelHold::Kind::mountInside && !inside.contains(hold.filePath))
            inside.append(hold.filePath);
    }
    return inside;
}

QStringList FileSystems::lostWritesOf(const QStringList& paths) {
    return QStringList(paths.size());
}

RemovalAftermath FileSystems::cleanUpRemovedVolume(const QString&) {
    return {};
}

QList<CacheWrite> FileSystems::writeOutCaches(const QStringList& paths, std::chrono::milliseconds) {
    // Nothing was flushed, so the answer must not read as written.
    return QList<CacheWrite>(paths.size(), CacheWrite::unchecked);
}

} // namespace tovrin
