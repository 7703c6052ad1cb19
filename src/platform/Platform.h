#pragma once

#include "platform/RunningApplication.h"
#include "platform/VolumeProperties.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

#include <sys/types.h>

namespace tovrin {

enum class SignalResult { delivered, noSuchProcess, permissionDenied, failed };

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
    // Whether the mount at `path` is a snapshot; absent when the mount flags cannot be read.
    virtual std::optional<bool> isSnapshotMount(const QString& path) = 0;
    // UUID of the volume mounted at `path`; absent when unreadable.
    virtual std::optional<QString> volumeUuid(const QString& path) = 0;
    // Whether a file exists at `path`. For a volume's path this means it is still mounted there.
    virtual bool fileExists(const QString& path) = 0;
    // Whether `path` can be read, without opening it.
    virtual bool isReadable(const QString& path) = 0;

    virtual std::vector<std::shared_ptr<RunningApplication>> runningApplications() = 0;
    // Absent for processes that are not applications.
    virtual std::shared_ptr<RunningApplication> application(pid_t pid) = 0;
    virtual SignalResult sendSignal(pid_t pid, int signal) = 0;
    // Signal 0 reaches it, or is refused only for lack of permission (another user's process).
    bool isProcessRunning(pid_t pid) {
        const SignalResult result = sendSignal(pid, 0);
        return result == SignalResult::delivered || result == SignalResult::permissionDenied;
    }

    virtual bool openUrl(const QUrl& url) = 0;
    virtual bool revealFiles(const QStringList& paths) = 0;
    virtual void activateApplication() = 0;

    // The process-wide live platform, created on first use on the main thread.
    static Platform& live();

signals:
    void volumeMounted(const QString& path);
    void volumeUnmounted(const QString& path);
    // The application should come to the front; its windows answer this.
    void activationRequested();
};

} // namespace tovrin
