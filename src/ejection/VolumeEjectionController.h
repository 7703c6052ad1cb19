#pragma once

#include "ejection/EjectionControllerEnvironment.h"

#include <QObject>

#include <memory>
#include <optional>

namespace tovrin {

// Runs the whole decision flow for one volume: eject, read the outcome, ask the user, try the next
// way out, notify. Two published flags guard it: a flow is running, a wait for a backup is
// running. Main thread. Create it with std::make_shared: a running flow or wait keeps it alive.
class VolumeEjectionController : public QObject,
                                 public std::enable_shared_from_this<VolumeEjectionController> {
    Q_OBJECT
    Q_PROPERTY(bool isEjecting READ isEjecting NOTIFY isEjectingChanged)
    Q_PROPERTY(bool isWaitingForBackup READ isWaitingForBackup NOTIFY isWaitingForBackupChanged)
public:
    explicit VolumeEjectionController(EjectionControllerEnvironment environment);

    bool isEjecting() const { return m_isEjecting; }
    bool isWaitingForBackup() const { return m_isWaitingForBackup; }
    // How far the running eject's writing out of cached data has got; none while it writes nothing.
    const std::optional<CacheProgress>& cacheProgress() const { return m_cacheProgress; }

    QCoro::Task<> eject(Volume volume);
    QCoro::Task<> quitHoldersAndEject(Volume volume);
    QCoro::Task<> stopBackupAndEject(Volume volume);
    QCoro::Task<> forceEject(Volume volume, bool withinFlow);
    // Ejects `first` (a volume mounted inside this one, or on its loop device) through its own
    // flow, then this one once `first` is off.
    QCoro::Task<> ejectFirstThen(Volume first, Volume volume);
    void startWaitingForBackup(Volume volume);
    void cancelWaiting();
    // From the engine, while an eject of this volume writes its cached data out; ignored when no
    // flow runs.
    void writingCachedData(const CacheProgress& progress);

signals:
    void isEjectingChanged(bool isEjecting);
    void isWaitingForBackupChanged(bool isWaitingForBackup);
    void cacheProgressChanged();
    // A flow of this controller took the volume off: its file system is gone.
    void ejected(const Volume& volume);

private:
    // How a flow answers each outcome; the outcomes themselves are handled in one place (react).
    struct Reaction {
        enum class OnError { explainBusyHolder, notify, notifyUnlessGone };
        enum class OnBlocked {
            refresh,
            offerForceQuit,
            reportServicesElseRefresh,
            reportServices,
            refreshAndShowStillBlocked
        };
        OnError onError;
        OnBlocked onBlocked;
        bool followsBackupRelease; // a busy holder or a release timeout gets its prompt
    };
    // Each flow's column of the reaction table.
    static const Reaction afterEject;
    static const Reaction afterQuitHolders;
    static const Reaction afterForceQuit;
    static const Reaction afterStopBackup;
    static const Reaction afterWait;

    QCoro::Task<> react(EjectionResult result, Volume volume, Reaction reaction);
    void setEjecting(bool value);
    void setWaiting(bool value);

    QCoro::Task<> runStopBackupAndEject(Volume volume);
    QCoro::Task<> runWait(std::weak_ptr<VolumeEjectionController> weak, Volume volume,
                          CancellationToken token);
    QCoro::Task<> handleEjectError(EjectionError error, Volume volume);
    // The holds of a refusal that Tovrin can let go of, as the refusal named them.
    QList<HoldReleaseChoice> holdReleaseChoices(const EjectionError& error) const;
    // Asks which of `choices` to take, takes it, then ejects again.
    QCoro::Task<> offerHoldRelease(EjectionError error, QList<HoldReleaseChoice> choices, Volume volume);
    // Takes `choice`; true once its hold is gone (an inner volume's own flow says why it is not).
    QCoro::Task<bool> takeHoldRelease(HoldReleaseChoice choice, Volume volume);
    QCoro::Task<bool> resolveBlockingApps(QList<BlockingProcess> processes, Volume volume);
    bool reportSystemProcesses(const QList<BlockingProcess>& processes, const Volume& volume);
    QCoro::Task<> handleReleaseTimeout(Volume volume);
    QCoro::Task<> handleBusyHolder(std::optional<QString> name, Volume volume);
    QCoro::Task<> offerSystemServiceEject(BlockingProcess service, Volume volume);
    // Asks to stop the service with administrator rights, then force-ejects; true once ejected.
    QCoro::Task<bool> quitServiceAndEject(Volume volume, BlockingProcess service);
    // Each takes the place of a write-out notice that is up.
    void notifySuccess(const Volume& volume);
    void notifyFailure(const Volume& volume, const EjectionError& error);
    // The engine answered with no notice to follow: what its write-out showed goes, before anything
    // is asked or looked at.
    void writeOutEnded(const Volume& volume);
    bool clearCacheProgress();

    const EjectionControllerEnvironment m_env;
    bool m_isEjecting = false;
    bool m_isWaitingForBackup = false;
    std::optional<Volume> m_volume; // the running flow's, or the last one's
    std::optional<CacheProgress> m_cacheProgress;
    std::optional<CancellationToken> m_waitTask;
};

} // namespace tovrin
