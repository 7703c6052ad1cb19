/*
 * Turns mount paths into volumes fit for ejection. Reading the properties is kept apart from
 * judging them: the scan reads all properties in one call and judges each path, while the
 * single-path forms read one and share the same judgement. Failed reads travel as text in the
 * examination, and only the scan and makeVolume write them to the diagnostics. The volumes
 * produced are marked as not yet checked for holders.
 */
#include "volumes/VolumeScan.h"

#include "platform/FileSystems.h"
#include "support/Diagnostics.h"

#include <QUrl>

namespace tovrin {

namespace {

QString volumeUrl(const QString& path) {
    QString dir = path;
    if (!dir.endsWith(QLatin1Char('/')))
        dir.append(QLatin1Char('/'));
    return QUrl::fromLocalFile(dir).toString(QUrl::FullyEncoded);
}

// "/media/user/Disk//" gives "Disk". For "/" nothing follows the slash, so the slash itself is
// returned and the result is not empty.
QString lastComponent(const QString& path) {
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const auto slash = trimmed.lastIndexOf(QLatin1Char('/'));
    const QString component = trimmed.mid(slash + 1);
    return component.isEmpty() ? trimmed : component;
}

// An error only adds a diagnostic line; the volume, if there is one, is passed on either way.
std::optional<Volume> volumeFrom(VolumeExamination examination, const QString& mountPath) {
    if (!examination.readError.isEmpty()) {
        writeDiagnostic(QStringLiteral("Failed to get volume info for %1: %2")
                            .arg(volumeUrl(mountPath), examination.readError));
    }
    return std::move(examination.volume);
}

} // namespace

QList<Volume> scanMountedVolumes(FileSystems& fileSystems) {
    QList<Volume> volumes;
    QStringList paths = fileSystems.mountedVolumePaths();
    // The system's own file system is never offered: not worth a read of its disk.
    paths.removeAll(QStringLiteral("/"));
    // Read together: one probe of the disks for them all, not one each.
    const QList<VolumePropertiesResult> properties = fileSystems.volumePropertiesOf(paths);
    // Properties are matched to paths by index, and the shorter list ends the loop.
    for (qsizetype i = 0; i < paths.size() && i < properties.size(); ++i) {
        if (auto volume = volumeFrom(examineVolume(fileSystems, paths[i], properties[i]), paths[i]))
            volumes.append(std::move(*volume));
    }
    return volumes;
}

std::optional<Volume> makeVolume(FileSystems& fileSystems, const QString& mountPath) {
    return volumeFrom(examineVolume(fileSystems, mountPath), mountPath);
}

VolumeExamination examineVolume(FileSystems& fileSystems, const QString& mountPath) {
    // The system's own file system is never offered, whatever its disk looks like.
    if (mountPath == QLatin1String("/"))
        return {};
    return examineVolume(fileSystems, mountPath, fileSystems.volumeProperties(mountPath));
}

VolumeExamination examineVolume(FileSystems& fileSystems, const QString& mountPath,
                                const VolumePropertiesResult& result) {
    if (mountPath == QLatin1String("/"))
        return {};
    if (!result.properties)
        return {std::nullopt, result.error};
    const VolumeProperties& p = *result.properties;
    // An unknown value counts as browsable; only a clear "no" hides the volume.
    const bool browsable = p.browsable.value_or(true);
    if (!browsable)
        return {};
    // If it cannot be told whether the mount is a snapshot, it is taken as an ordinary one.
    if (fileSystems.isSnapshotMount(mountPath).value_or(false))
        return {};
    // Only an internal volume that is neither removable nor ejectable is refused. An unknown
    // `internal` counts as external, so a drive that reports nothing is offered.
    const bool offered =
        !p.internal.value_or(false) || p.removable.value_or(false) || p.ejectable.value_or(false);
    if (!offered)
        return {};

    Volume volume;
    // A label that is present but empty is kept; the folder's name stands in only when there is no
    // label.
    volume.name = p.label.value_or(lastComponent(mountPath));
    volume.path = mountPath;
    volume.volumeUuid = p.uuid;
    volume.device = p.device.value_or(0);
    volume.responding = p.responding;
    // Overrides the defaults of true in Volume: no look for holders has run yet, and an empty list
    // must not read as "nobody holds it".
    volume.holdersChecked = false;
    volume.holdersComplete = false;
    return {std::move(volume), {}};
}

} // namespace tovrin
