#pragma once

#include "support/CancellationToken.h"
#include "volumes/Volume.h"
#include "volumes/VolumeMonitorDependencies.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QQueue>
#include <QSet>

#include <memory>

#include <chrono>

namespace tovrin {

class FileSystems;

// The one source of truth for the menu: the mounted external volumes, in order, each with the
// processes found holding it. Loads at start, follows mounts and unmounts, re-detects holders on
// request. A per-path generation makes sure a detection result never lands on a volume that was
// unmounted or mounted again while it ran. Main thread.
class VolumeMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<tovrin::Volume> volumes READ volumes NOTIFY volumesChanged)
    Q_PROPERTY(bool hasBusy READ hasBusy NOTIFY hasBusyChanged)
public:
    VolumeMonitor(FileSystems& fileSystems, VolumeMonitorDependencies dependencies,
                  QObject* parent = nullptr);
    ~VolumeMonitor() override;

    const QList<Volume>& volumes() const { return m_volumes; }
    bool hasBusy() const { return m_hasBusy; }
    bool isLoaded() const { return m_loaded; }

    // Re-detects the holders of every listed volume (the list itself is not re-scanned).
    QCoro::Task<> refresh();
    QCoro::Task<> refreshVolume(QString path);
    // The same, unless such a look is under way or one ended less than `maxAge` ago: what asks
    // close together (menu openings) shares one look.
    QCoro::Task<> refreshUnlessFresh(std::chrono::milliseconds maxAge);
    // Resumes once the start-up load (scan, then the first refresh) is done.
    QCoro::Task<> waitUntilLoaded();

    static QList<BlockingProcess> merge(const QList<BlockingProcess>& detected,
                                        const QList<BlockingProcess>& backup);

signals:
    void volumesChanged();
    void hasBusyChanged(bool hasBusy);
    void loaded();
    // A listed volume's drive was pulled out while mounted; it has left the list. `volume` is as
    // it was last seen, with the holders then known.
    void removedWithoutEject(const tovrin::Volume& volume, tovrin::RemovalAftermath aftermath);

private:
    using Dependencies = std::shared_ptr<const VolumeMonitorDependencies>;
    struct QueuedMount {
        QString path;
        int generation;
    };

    void onMounted(const QString& path);
    void onUnmounted(const QString& path);
    QCoro::Task<> onDeviceRemoved(QString path);
    QCoro::Task<> initialLoad();
    QCoro::Task<> processMounts();
    QCoro::Task<> detectAfterMount(QString path, CancellationToken token);
    // One look for the holders of every path given, each written back unless its volume changed.
    QCoro::Task<> survey(QList<QPair<QString, std::optional<QString>>> volumes);

    int generation(const QString& path) const { return m_generations.value(path, 0); }
    void writeBack(const QString& path, const std::optional<QString>& uuid, const HolderReport& detected,
                   const BackupHolders& backup, const QString& lostWrites);
    void setVolumes(QList<Volume> volumes);

    Dependencies m_deps;
    QList<Volume> m_volumes;
    bool m_hasBusy = false;
    bool m_loaded = false;
    QHash<QString, int> m_generations;
    QHash<QString, CancellationToken> m_pendingMountTasks;
    QQueue<QueuedMount> m_mountQueue;
    bool m_processingMounts = false;
    QSet<QString> m_removing; // drives pulled out whose aftermath is being looked at
    CancellationToken m_lifetime;
    int m_fullLooks = 0;          // looks at every volume under way
    QElapsedTimer m_lastFullLook; // since the last one ended; invalid before any
};

} // namespace tovrin
