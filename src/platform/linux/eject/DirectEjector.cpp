#include "platform/linux/eject/DirectEjector.h"

#include "platform/linux/mounts/MountTable.h"
#include "support/PathCodec.h"
#include "support/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tovrin::diskutil {

namespace {

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

constexpr unsigned kLoopMajor = 7;

} // namespace

UnmountOutcome DirectEjector::unmount(const MountEntry& mount) {
    using Kind = UnmountOutcome::Kind;
    // Never MNT_DETACH or MNT_FORCE: both report success while the file system may still be in use.
    if (::umount2(encodePath(mount.target).constData(), UMOUNT_NOFOLLOW) == 0)
        return UnmountOutcome::make(Kind::unmounted);
    const int error = errno;
    switch (error) {
    case EBUSY:
        return UnmountOutcome::make(Kind::busy, errnoText(error));
    case EPERM:
    case EACCES:
        return UnmountOutcome::make(Kind::notPermitted, errnoText(error));
    case EINVAL:
    case ENOENT:
        return UnmountOutcome::make(Kind::notMounted, errnoText(error));
    default:
        return UnmountOutcome::make(Kind::failed, errnoText(error));
    }
}

QString DirectEjector::release(const MountEntry& mount) {
    struct stat info {};
    const QByteArray device = encodePath(mount.source);
    if (::stat(device.constData(), &info) != 0 || !S_ISBLK(info.st_mode) || major(info.st_rdev) != kLoopMajor)
        return {};
    // Another mount of the same loop device keeps it attached.
    for (const auto& other : MountTable::read()) {
        if (other.source == mount.source)
            return {};
    }
    const UniqueFd fd(::open(device.constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return errnoText(errno);
    QString problem;
    if (::ioctl(fd.get(), LOOP_CLR_FD, 0) != 0 && errno != ENXIO) { // ENXIO: already detached
        // Still open somewhere: let the kernel detach it when the last user closes it.
        loop_info64 status{};
        if (::ioctl(fd.get(), LOOP_GET_STATUS64, &status) == 0) {
            status.lo_flags |= LO_FLAGS_AUTOCLEAR;
            if (::ioctl(fd.get(), LOOP_SET_STATUS64, &status) != 0)
                problem = errnoText(errno);
        } else {
            problem = errnoText(errno);
        }
    }
    return problem;
}

} // namespace tovrin::diskutil
