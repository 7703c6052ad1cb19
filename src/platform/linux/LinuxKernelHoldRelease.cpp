/*
 * Releases a loop device or a swap file that the kernel keeps open on a volume. Root acts
 * directly, after looking up which device is mounted at the volume's path; other users go through
 * udisks2 or the holder service over the system bus. A service's success is not taken as the end:
 * the loop or swap state is then checked through confirmReleased. Blocking steps run on a worker,
 * while the swap service's reply is awaited in the coroutine itself.
 */
#include "platform/linux/LinuxKernelHoldRelease.h"

#include "platform/linux/DesktopModule.h"
#include "platform/linux/mounts/KernelHoldActions.h"
#include "platform/linux/mounts/MountTable.h"
#include "support/Worker.h"

#include <QCoreApplication>

#include <sys/sysmacros.h>
#include <unistd.h>

namespace tovrin {

namespace {

using Outcome = KernelHoldRelease::Outcome;
using Kind = Outcome::Kind;

// The device of the file system mounted at `path`; 0 when nothing is.
dev_t volumeDevice(const QString& path) {
    // The mount table is read afresh on each call, so a volume unmounted since the hold was found
    // shows up as 0.
    const std::optional<MountEntry> mount = MountTable::findTarget(MountTable::read(), path);
    return mount ? mount->devno : 0;
}

Outcome volumeGone() {
    return {Kind::changed,
            QCoreApplication::translate("KernelHoldRelease", "the volume is no longer mounted")};
}

Outcome noSystemBus() {
    return {Kind::failed,
            QCoreApplication::translate("KernelHoldRelease", "the system bus cannot be reached")};
}

// Blocks, so it belongs on a worker thread.
Outcome releaseLoop(DesktopModuleLoader* desktop, const QString& volumePath, const KernelHold& hold) {
    const dev_t volume = volumeDevice(volumePath);
    if (volume == 0)
        return volumeGone();
    if (::geteuid() == 0)
        return detachLoopDevice(hold, volume);
    // udisks2 is given only the device name, and a name such as /dev/loop3 can be reused for
    // another image; the hold is therefore compared with the present state before asking.
    if (const std::optional<Outcome> changed = loopHoldChanged(hold, volume))
        return *changed;
    DesktopModule* module = desktop ? desktop->moduleForSystemBus() : nullptr;
    if (!module)
        return noSystemBus();
    Outcome asked = module->deleteLoopThroughUdisks(hold.device);
    if (asked.kind != Kind::released)
        return asked;
    const QString device = hold.device;
    return confirmReleased([device] { return loopIsAttached(device); });
}

} // namespace

LinuxKernelHoldRelease::LinuxKernelHoldRelease(std::shared_ptr<DesktopModuleLoader> desktop)
    : m_desktop(std::move(desktop)) {}

QCoro::Task<Outcome> LinuxKernelHoldRelease::release(QString volumePath, KernelHold hold) {
    if (!releases(hold))
        co_return Outcome{Kind::changed, QCoreApplication::translate("KernelHoldRelease",
                                                                     "it is not one Tovrin can release")};
    // The worker lambdas carry this plain pointer, so the loader must stay alive until the task
    // has finished.
    DesktopModuleLoader* desktop = m_desktop.get();
    if (hold.kind == KernelHold::Kind::loopDevice) {
        auto detach = [desktop, volumePath, hold] { return releaseLoop(desktop, volumePath, hold); };
        co_return co_await runOnWorker(std::move(detach));
    }
    // The identity noted with the hold travels with the path, because a path alone could by now
    // name a different file.
    const FileIdentity identity{dev_t(hold.fileDevice), ino_t(hold.fileInode), hold.fileChanged};
    const QString path = hold.filePath;
    if (::geteuid() == 0) {
        auto turnOff = [volumePath, path, identity] {
            const dev_t volume = volumeDevice(volumePath);
            if (volume == 0)
                return volumeGone();
            // Major 0 is accepted too, since file systems such as btrfs report an anonymous number
            // for their files. With the volume on 8:17, a file on 8:17 or 0:45 passes and one on
            // 8:1 does not.
            return turnOffSwapFile(path, identity,
                                   [volume](dev_t device) { return device == volume || major(device) == 0; });
        };
        co_return co_await runOnWorker(std::move(turnOff));
    }
    // Loaded off this thread: a first use reads the module from disk.
    auto load = [desktop] { return desktop ? desktop->moduleForSystemBus() : nullptr; };
    DesktopModule* module = co_await runOnWorker(std::move(load));
    if (!module)
        co_return noSystemBus();
    const Outcome asked =
        co_await module->swapOffThroughHolderService(path, identity.device, identity.inode, identity.changed);
    // A refusal or failure is passed on as it is; only a reported release is worth confirming.
    if (asked.kind != Kind::released)
        co_return asked;
    auto confirm = [path] { return confirmReleased([path] { return swapFileIsOn(path); }); };
    co_return co_await runOnWorker(std::move(confirm));
}

} // namespace tovrin
