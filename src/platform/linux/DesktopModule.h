#pragma once

#include "platform/HolderScan.h"
#include "platform/KernelHoldRelease.h"
#include "platform/Processes.h"

#include <QCoroTask>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tovrin {

class DisplayWindows;
class LoginManager;
class NoticeBoard;
struct MountEntry;
namespace diskutil {
class Ejector;
}

// What talks to the buses (the system's and the session's) and to the display. Those libraries
// come with a module loaded on first use: a command that needs none of them (a list or an eject by
// root) starts without them. Programs that always need them carry the module inside.
class DesktopModule {
public:
    virtual ~DesktopModule() = default;

    // The holder service: the volumes' holders as root sees them, one answer each, asked at once;
    // nothing without an answer. Blocks (any thread but the main one).
    virtual QList<HolderServiceAnswer> holdersSeenByService(const QStringList& mountPaths) = 0;
    virtual bool holderServiceAnswers() = 0;
    // What root sees around these holders (another user's, whose descriptors this user cannot
    // read); empty without an answer. Blocks, as above.
    virtual QList<ProcessSurroundings> surroundingsSeenByService(const QList<ProcessIdentity>& processes) = 0;
    // Whether anything holds the block device `device` exclusively (a mount of any namespace, a
    // stacked device), as root sees it; absent without an answer. Blocks, as above.
    virtual std::optional<bool> deviceClaimedSeenByService(dev_t device) = 0;
    // Whether the file system mounted at `mountPath` is frozen, as root reads it; absent without an
    // answer. Blocks, as above.
    virtual std::optional<bool> frozenSeenByService(const QString& mountPath) = 0;
    // SIGTERM, or SIGKILL with `force`, with the administrator's consent.
    virtual QCoro::Task<SignalResult> quitThroughHolderService(ProcessIdentity process, bool force) = 0;

    // The holder service's swapoff of the swap file at `path`, the file (device, inode, change time in
    // ns) shown, with
    // the administrator's consent; the service checks it is that file, on an external volume.
    // `released` when the service turned it off (not yet seen to be off).
    virtual QCoro::Task<KernelHoldRelease::Outcome>
    swapOffThroughHolderService(QString path, quint64 device, quint64 inode, qint64 changed) = 0;
    // udisks2's Loop.Delete of the loop device `device` (/dev/loopN) as this user, polkit deciding;
    // `released` when udisks did it (not yet seen to be gone). Blocks (any thread but the main one).
    virtual KernelHoldRelease::Outcome deleteLoopThroughUdisks(const QString& device) = 0;

    // udisks2's way of ejecting the file system mounted as `mount`; nothing when udisks2 is not
    // running or does not know that file system.
    virtual std::unique_ptr<diskutil::Ejector> udisksEjector(const MountEntry& mount) = 0;

    // The session's file manager, showing these files (URIs); false when none answers.
    virtual bool showItems(const QStringList& uris) = 0;
    // The window managers of this session that can ask a program's windows to close: the X
    // display's, KWin's; none without a display or a desktop.
    virtual std::vector<std::shared_ptr<DisplayWindows>> windowManagers() = 0;
    // The session bus's applications, which can bring their own windows forward where no window
    // manager reaches them; nothing without a session bus.
    virtual std::shared_ptr<DisplayWindows> busApplications() = 0;
    // The desktop's notification server.
    virtual std::unique_ptr<NoticeBoard> noticeBoard() = 0;
    // logind on the system bus, which sleep and shutdown can be made to wait for.
    virtual std::unique_ptr<LoginManager> loginManager() = 0;
};

// The desktop module, made on first use (from any thread) and kept while this lives. The
// program's composition root makes one and hands it to whoever reaches the desktop.
class DesktopModuleLoader {
public:
    using Make = std::function<std::unique_ptr<DesktopModule>()>;
    // `make` in a program that carries the module inside; without it, tovrin-desktop.so is loaded.
    explicit DesktopModuleLoader(Make make = {});
    ~DesktopModuleLoader();
    DesktopModuleLoader(const DesktopModuleLoader&) = delete;
    DesktopModuleLoader& operator=(const DesktopModuleLoader&) = delete;

    // Nothing, with a warning, when it cannot be loaded.
    DesktopModule* module();
    // The module when the system bus has an address to connect to. Without one no service on it
    // can answer, and nothing is loaded for it.
    DesktopModule* moduleForSystemBus();

private:
    Make m_make;
    std::once_flag m_once;
    std::unique_ptr<DesktopModule> m_module;
};

// The name of the module's one entry point: `DesktopModule* tovrin_make_desktop_module()`.
inline constexpr const char* desktopModuleEntryPoint = "tovrin_make_desktop_module";

} // namespace tovrin
