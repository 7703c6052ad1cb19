#pragma once

#include "platform/HolderScan.h"
#include "platform/KernelHold.h"
#include "platform/ProcessInfo.h"
#include "platform/ProcessRoles.h"
#include "platform/ProcessSurroundings.h"
#include "platform/RemovalAftermath.h"
#include "platform/RunningApplication.h"
#include "platform/VolumeProperties.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <sys/types.h>

namespace tovrin {

// `refused`: the process is one that is never signalled (pid 1, a kernel thread, this program or
// one of its ancestors).
enum class SignalResult { delivered, noSuchProcess, permissionDenied, refused, failed };

// How writing out a volume's cached data ended.
enum class CacheWrite {
    written,
    lost,       // some of it could not be written: that data is lost
    unfinished, // the drive had not taken it all when the time ran out
    unchecked,  // the flush could not be started, or the path is no external volume
};

// Everything the program asks of the operating system's workspace and file system. Logic is
// written against this interface; tests substitute a fake.
//
// The volume queries may block on the file system and are safe to call from any thread; callers
// pick the thread. Everything else is cheap and belongs to the main thread. Mount and unmount
// notifications are emitted on the main thread with the mount path.
class Platform : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Mount paths of the mounted volumes, hidden ones skipped, in the system's enumeration order.
    virtual QStringList mountedVolumePaths() = 0;
    virtual VolumePropertiesResult volumeProperties(const QString& path) = 0;
    // The same for several volumes, in their order; a platform may read them together.
    virtual QList<VolumePropertiesResult> volumePropertiesOf(const QStringList& paths);
    // Whether the mount at `path` is a snapshot; absent when the mount flags cannot be read.
    virtual std::optional<bool> isSnapshotMount(const QString& path) = 0;
    // UUID of the volume mounted at `path`; absent when unreadable.
    virtual std::optional<QString> volumeUuid(const QString& path) = 0;
    // Whether a file exists at `path`. For a volume's path this means it is still mounted there.
    virtual bool fileExists(const QString& path) = 0;
    // Whether the file system on `device` is still alive: mounted anywhere, or detached from every
    // path but still in use (a lazy unmount). Device 0 (unknown): whether anything is mounted at `path`.
    virtual bool isFileSystemPresent(const QString& path, quint64 device) = 0;
    // The processes holding the file systems mounted at `paths`, and with `withBackups` the backups
    // at work, from one look at every process.
    virtual ProcessSurvey surveyProcesses(const QStringList& paths, bool withBackups) = 0;

    // The process that was seen as an application (a process with windows); absent for a process
    // that is none, or no longer the one seen.
    virtual std::shared_ptr<RunningApplication> application(ProcessIdentity process) = 0;
    // Absent when no such process is visible.
    virtual std::optional<ProcessInfo> processInfo(pid_t pid) = 0;
    // What decides a process's role: its name, its system unit, its ancestors' names; and what
    // users call it, as far as the last refreshApplicationNames knew.
    virtual ProcessFacts processFacts(pid_t pid) = 0;
    // Reads what users call programs (their desktop entries) again where it changed. Blocks: call
    // it from a worker before the holders are identified. Nothing to read by default.
    virtual void refreshApplicationNames();
    // What the processes around each of these say about quitting it, in their order; a process
    // that cannot be read (or is no longer the one seen) gets empty surroundings. Blocks, briefly:
    // one look at the process table and the local sockets.
    virtual QList<ProcessSurroundings> surroundingsOf(const QList<ProcessIdentity>& processes);
    virtual pid_t ownPid() const = 0;
    // Whether this program may look at every process's open files (not so for a normal user when
    // other users' processes run).
    virtual bool seesEveryProcess() = 0;
    // The holders of the file systems mounted at `paths` as the system's holder service sees them
    // (every process, whoever runs it), one answer for each, asked at once; absent, with why when
    // known, without such a service or when it refuses. Blocks.
    virtual QList<HolderServiceAnswer> holdersSeenByService(const QStringList& paths);
    // Whether the holder service answers this program. Blocks.
    virtual bool holderServiceAnswers();
    // What the kernel itself keeps open on the volume at `path` (loop devices, swap files, stacked
    // devices, mounts inside it). Blocks, briefly: it reads tables, never the volume.
    virtual QList<KernelHold> kernelHolds(const QString& path);
    // The same for several volumes, in their order, the shared tables read once.
    virtual QList<QList<KernelHold>> kernelHoldsOf(const QStringList& paths);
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

    // Every signal the program sends goes through here. It reaches exactly the process that was
    // seen (pid and start time), and never pid 1, a kernel thread, this program or its ancestors.
    SignalResult sendSignal(ProcessIdentity process, int signal);
    // The same for a process of another user: through the holder service, after the administrator's
    // authentication; the service checks again that it is the process seen and that it holds an
    // external volume. Waits for the person who answers the password prompt.
    QCoro::Task<SignalResult> sendSignalAsAdministrator(ProcessIdentity process, int signal);
    // The process that was seen is still there (a successor with the same pid does not count).
    bool isProcessRunning(ProcessIdentity process);
    // The processes this program was started from: its parent, the parent's parent, up to pid 1.
    QSet<pid_t> ownAncestors();

    virtual bool openUrl(const QUrl& url) = 0;
    virtual bool revealFiles(const QStringList& paths) = 0;
    virtual void activateApplication() = 0;

protected:
    // Delivers the signal if the pid still belongs to the process of that start time, checked at
    // the moment of sending. The policy of sendSignal has already been applied.
    virtual SignalResult deliverSignal(ProcessIdentity process, int signal) = 0;
    // Without a holder service: permission denied.
    virtual QCoro::Task<SignalResult> deliverSignalAsAdministrator(ProcessIdentity process, int signal);

private:
    // Why a signal must not be sent to `process`; absent when it may.
    std::optional<SignalResult> refusal(ProcessIdentity process);

signals:
    void volumeMounted(const QString& path);
    void volumeUnmounted(const QString& path);
    // The device under the volume mounted at `path` went away (pulled out) while it was mounted.
    void volumeDeviceRemoved(const QString& path);
    // The application should come to the front; its windows answer this.
    void activationRequested();
};

} // namespace tovrin
