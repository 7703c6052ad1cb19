#pragma once

#include "platform/KernelHold.h"
#include "platform/RemovalAftermath.h"
#include "platform/VolumeProperties.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <optional>

namespace tovrin {

// How writing out a volume's cached data ended.
enum class CacheWrite {
    written,
    lost,       // some of it could not be written: that data is lost
    unfinished, // the drive had not taken it all when the time ran out
    unchecked,  // the flush could not be started, or the path is no external volume
};

// The mounted file systems as the operating system shows them: which are volumes, what they are,
// what the kernel keeps open on them, and their cached data. Logic is written against this
// interface; tests substitute a fake.
//
// The queries may block on the file system and are safe to call from any thread; callers pick the
// thread. Mount and unmount notifications are emitted on the main thread with the mount path.
class FileSystems : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Mount paths of the mounted volumes, hidden ones skipped, in the system's enumeration order.
    virtual QStringList mountedVolumePaths() = 0;
    virtual VolumePropertiesResult volumeProperties(const QString& path) = 0;
    // The same for several volumes, in their order; a platform may read them together.
    virtual QList<VolumePropertiesResult> volumePropertiesOf(const QStringList& paths);
    // Without the disks' labels and UUIDs, which a platform may then leave unread: enough to tell
    // what is offered.
    virtual QList<VolumePropertiesResult> volumeKindsOf(const QStringList& paths);
    // Whether the mount at `path` is a snapshot; absent when the mount flags cannot be read.
    virtual std::optional<bool> isSnapshotMount(const QString& path) = 0;
    // UUID of the volume mounted at `path`; absent when unreadable.
    virtual std::optional<QString> volumeUuid(const QString& path) = 0;
    // Whether a file exists at `path`. For a volume's path this means it is still mounted there.
    virtual bool fileExists(const QString& path) = 0;
    // Whether the file system on `device` is still alive: mounted anywhere, or detached from every
    // path but still in use (a lazy unmount). Device 0 (unknown): whether anything is mounted at `path`.
    virtual bool isFileSystemPresent(const QString& path, quint64 device) = 0;
    // What the kernel itself keeps open on the volume at `path` (loop devices, swap files, stacked
    // devices, mounts inside it). Blocks, briefly: it reads tables, never the volume.
    virtual QList<KernelHold> kernelHolds(const QString& path);
    // The same for several volumes, in their order, the shared tables read once.
    virtual QList<QList<KernelHold>> kernelHoldsOf(const QStringList& paths);
    // The mount points inside the volume at `path`: of its kernel holds only those, which the mount
    // table alone tells. Blocks, briefly.
    virtual QStringList mountsInside(const QString& path);
    // Why writes to the volumes at `paths` since they were mounted may be lost (a write error an
    // earlier flush took), in their order; empty where nothing says so, and by default. Blocks,
    // briefly: it reads small files, never the volume.
    virtual QStringList lostWritesOf(const QStringList& paths);
    // After the device of the volume at `path` went away while mounted: whether data waiting to be
    // written to it was lost, and the dead mount taken away (only when its device is really gone).
    // Blocks, within a few seconds.
    virtual RemovalAftermath cleanUpRemovedVolume(const QString& path);
    // Writes out the cached data of the volumes at `paths`, all at once, each given up on when
    // `limit` has passed since the start; a loss is recorded for the volume's next eject. One
    // outcome per path, in their order. Blocks, for `limit` at most.
    virtual QList<CacheWrite> writeOutCaches(const QStringList& paths, std::chrono::milliseconds limit);

signals:
    void volumeMounted(const QString& path);
    void volumeUnmounted(const QString& path);
    // The device under the volume mounted at `path` went away (pulled out) while it was mounted.
    void volumeDeviceRemoved(const QString& path);
};

} // namespace tovrin
