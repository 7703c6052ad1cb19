#pragma once

#include "ejection/EjectionServiceDependencies.h"
#include "support/CancellationToken.h"
#include "volumes/Volume.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tovrin {

class Clock;
class CommandRunner;
struct ToolPaths;

// Turns a request to eject a volume into lookups, disk-tool runs, backup interventions and polls,
// and classifies the outcome. Stateless besides its dependencies. Long waits end on their
// deadline or when their token is cancelled.
class EjectionService {
    Q_DECLARE_TR_FUNCTIONS(EjectionService)

public:
    static constexpr std::chrono::milliseconds diskutilTimeout{30000};
    static constexpr std::chrono::milliseconds stopBackupTimeout{30000};
    static constexpr std::chrono::milliseconds waitForBackupTimeout{3600 * 1000};
    static constexpr std::chrono::milliseconds releasePollInterval{500};
    static constexpr std::chrono::milliseconds retryDelay{500};
    // Holders that come back as fast as they are quit (a program that restarts itself on the
    // volume) end the quitting after this many rounds.
    static constexpr int maxQuitRounds = 1000;
    static constexpr std::chrono::milliseconds confirmPollInterval{200};
    static constexpr std::chrono::milliseconds confirmTimeout{2000};

    EjectionService(EjectionServiceDependencies dependencies, Clock& clock);

    // `backupsFound`: what a look for backups writing to the volume found just before, made ahead
    // by the caller (`lookForBackups`) and ended before this; otherwise the eject looks itself.
    QCoro::Task<EjectionResult> eject(Volume volume, bool quitBlockingApps, bool forceQuit,
                                      std::optional<BackupHolders> backupsFound = std::nullopt);
    // The look `eject` starts with, for a caller to make while it does other checks.
    QCoro::Task<BackupHolders> lookForBackups(QString path);
    // The user's answer to "force quit these": ends exactly the holders they were shown (each the
    // process seen), then ejects. Holders that came since are not touched: the eject is refused
    // naming them. A volume gone or replaced since the question is not acted on.
    QCoro::Task<EjectionResult> forceQuitAndEject(Volume volume, QList<BlockingProcess> shown);
    QCoro::Task<EjectionResult> stopBackupAndEject(Volume volume, bool forceQuit,
                                                   std::chrono::milliseconds timeout,
                                                   CancellationToken token = {});
    QCoro::Task<EjectionResult> waitForBackupAndEject(Volume volume, std::chrono::milliseconds timeout,
                                                      CancellationToken token = {});
    QCoro::Task<> prepareForForceEject(Volume volume);
    QCoro::Task<EjectionResult> confirmUnmounted(Volume volume, std::chrono::milliseconds pollInterval,
                                                 std::chrono::milliseconds timeout);
    QCoro::Task<EjectionResult> forceEject(Volume volume);

    using WritingCache = std::function<void(const CacheProgress& progress)>;
    // While a disk tool waits for a volume's cached data to reach the drive, how far it has got;
    // main thread.
    void setWritingCacheObserver(std::function<void(const QString& path, const CacheProgress&)> observer) {
        m_writingCache = std::move(observer);
    }
    // This program's reads of the device of the volume about to be ejected (its name, read while
    // the tool does its checks): the tool lets the device go only once they ended.
    void setDeviceReads(std::shared_future<void> reads) { m_deviceReads = std::move(reads); }

    // The tool's time limit is for a tool that stopped making progress: its output restarts it;
    // its progress lines (`CacheProgress::toJsonLine`) go to `writingCache`.
    static QCoro::Task<EjectionResult> runDiskutilEject(const CommandRunner& runner, QString diskutilPath,
                                                        QString path, bool force,
                                                        WritingCache writingCache = {});
    // What a disk tool's exit means: success only on status 0 with no `limit` (the reason it was
    // stopped, if it was), otherwise a refusal in its own words (`errors`, as it wrote them), with
    // the limit or, without either, its exit status.
    static EjectionResult diskToolOutcome(int exitStatus, QString errors, QString limit = {},
                                          std::optional<EjectRefusal> refusal = std::nullopt,
                                          QList<BlockingProcess> ended = {});
    // The holders a forced eject by the disk tool ended (its line of JSON), if any.
    static QList<BlockingProcess> diskToolEnded(const QByteArray& standardOutput);
    // The refusal the disk tool wrote on its standard output (its last line of JSON), if any.
    static std::optional<EjectRefusal> diskToolRefusal(const QByteArray& standardOutput);
    static QList<BlockingProcess> mergedBlockingProcesses(const QList<BlockingProcess>& a,
                                                          const QList<BlockingProcess>& b);
    // After a backup released the volume, a refusal because something still holds it becomes its
    // own outcome, naming the holder.
    static EjectionResult mapBusyHolder(EjectionResult result);

private:
    using Dependencies = std::shared_ptr<const EjectionServiceDependencies>;
    QCoro::Task<bool> isVolumeReleased(Volume volume);
    QCoro::Task<bool> isGoneOrReplaced(const Volume& volume);
    // The disk tool's answer, except that a failure after which the file system is gone anyway
    // (another eject won the race, or the unmount finished after the tool stopped) is a success.
    QCoro::Task<EjectionResult> runDiskTool(Volume volume, bool force);
    // A refusal because something holds the volume, as opposed to one that quitting cannot help.
    static bool isBusyRefusal(const EjectionResult& result);

    WritingCache writingCacheOf(const QString& path) const;

    Dependencies m_deps;
    Clock& m_clock;
    std::function<void(const QString&, const CacheProgress&)> m_writingCache;
    std::shared_future<void> m_deviceReads;
};

} // namespace tovrin
