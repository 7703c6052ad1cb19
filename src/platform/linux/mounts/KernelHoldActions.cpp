/*
 * Makes the kernel let go of a loop device's backing file or of a swap file, but only once the
 * hold is shown to be the one the caller was given. detachLoopDevice goes through loopHoldChanged
 * first, while turnOffSwapFile checks the descriptor it has opened; a mismatch comes back as
 * `changed`. Both then end in confirmReleased, which polls loopIsAttached or swapFileIsOn, so
 * success rests on what the kernel lists afterwards and not on the call's return value.
 */
#include "platform/linux/mounts/KernelHoldActions.h"

#include "platform/linux/kernel/KernelValues.h"
#include "platform/linux/mounts/KernelHolds.h"
#include "platform/linux/mounts/MountTable.h"
#include "support/PathCodec.h"
#include "support/UniqueFd.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/swap.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tovrin {

namespace {

using Outcome = KernelHoldRelease::Outcome;
using Kind = Outcome::Kind;

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// `why` is marked for translation where it is written.
Outcome changed(const char* why) {
    return {Kind::changed, QCoreApplication::translate("KernelHoldRelease", why)};
}

// "loop4" of "/dev/loop4"; empty for anything but a loop device's node.
QString loopName(const QString& device) {
    // Rebuilding the whole path turns away nodes elsewhere: "/dev/block/loop4" also ends in
    // "loop4", but it is not "/dev/loop4".
    const QString name = device.section(QLatin1Char('/'), -1);
    return device == QStringLiteral("/dev/") + name && name.startsWith(QLatin1String("loop")) ? name
                                                                                              : QString();
}

QString backingFileOf(const QString& name) {
    // Just one newline is cut, the one the kernel adds: a file name may itself end in a newline,
    // and trimming more would make it differ from hold.filePath.
    QByteArray backing = readKernelFile(QStringLiteral("/sys/block/%1/loop/backing_file").arg(name));
    if (backing.endsWith('\n'))
        backing.chop(1);
    return decodePath(backing);
}

// The file's device is the volume's, or one a file system of the volume numbers apart (btrfs).
bool onVolume(dev_t fileDevice, dev_t volumeDevice) {
    // Major number 0 marks a number not tied to a disk, such as btrfs gives its subvolumes. It
    // cannot be compared with the volume's, so such a file is let through here.
    return fileDevice == volumeDevice || major(fileDevice) == 0;
}

} // namespace

bool loopIsAttached(const QString& device) {
    const QString name = loopName(device);
    return !name.isEmpty() && !backingFileOf(name).isEmpty();
}

bool swapFileIsOn(const QString& path) {
    // Read afresh on each call, which confirmReleased depends on to see the swap file go.
    const QList<KernelHold> files = KernelFileHolds::read().files;
    return std::any_of(files.cbegin(), files.cend(), [&](const KernelHold& file) {
        return file.kind == KernelHold::Kind::swapFile && file.filePath == path;
    });
}

std::optional<Outcome> loopHoldChanged(const KernelHold& hold, dev_t volumeDevice) {
    const QString name = loopName(hold.device);
    // An inode of 0 counts as an identity that was never learnt: the checks below would have
    // nothing to compare with, so the hold is refused.
    if (name.isEmpty() || hold.fileInode == 0)
        return changed(QT_TRANSLATE_NOOP("KernelHoldRelease", "it is not a loop device that was seen"));
    if (backingFileOf(name) != hold.filePath)
        return changed(
            QT_TRANSLATE_NOOP("KernelHoldRelease", "the loop device is no longer backed by that file"));
    struct stat node {};
    if (::stat(encodePath(hold.device).constData(), &node) != 0 || !S_ISBLK(node.st_mode))
        return changed(QT_TRANSLATE_NOOP("KernelHoldRelease", "the loop device is gone"));
    // Attached again since (to a file made under a reused inode number, maybe): not the one shown.
    const quint64 sequence =
        readKernelFile(QStringLiteral("/sys/block/%1/diskseq").arg(name)).trimmed().toULongLong();
    // A hold with sequence 0 has none to compare, and the check is skipped. Otherwise a device
    // shown at 12 and now at 13 is refused, even if the path and inode agree.
    if (hold.loopSequence != 0 && sequence != hold.loopSequence)
        return changed(
            QT_TRANSLATE_NOOP("KernelHoldRelease", "the loop device has been attached again since"));
    // The change time is left at 0, so matches() ignores it: writing through the loop device
    // alters its backing file's times without making it another file.
    const FileIdentity shown{dev_t(hold.fileDevice), ino_t(hold.fileInode), 0};
    const std::optional<FileIdentity> file = identityOf(AT_FDCWD, encodePath(hold.filePath));
    if (!file || !shown.matches(*file) || !onVolume(file->device, volumeDevice))
        return changed(QT_TRANSLATE_NOOP("KernelHoldRelease",
                                         "the file backing the loop device is not the one that was seen"));
    // Matched both ways: the number finds a mount made through another name of the node, the
    // source finds one whose file system reports a device number of its own.
    for (const MountEntry& entry : MountTable::read()) {
        if (entry.devno == node.st_rdev || entry.source == hold.device)
            return changed(
                QT_TRANSLATE_NOOP("KernelHoldRelease", "the loop device has been mounted meanwhile"));
    }
    // Asked of root alone, because a failed open counts as a changed file here and would turn away
    // an ordinary user for lack of permission.
    if (::geteuid() == 0) {
        const UniqueFd fd(::open(encodePath(hold.device).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        loop_info64 status{};
        if (fd.get() < 0 || ::ioctl(fd.get(), LOOP_GET_STATUS64, &status) != 0 ||
            status.lo_device != hold.fileDevice || status.lo_inode != hold.fileInode)
            return changed(QT_TRANSLATE_NOOP(
                "KernelHoldRelease", "the file backing the loop device is not the one that was seen"));
    }
    return std::nullopt;
}

Outcome detachLoopDevice(const KernelHold& hold, dev_t volumeDevice) {
    if (const std::optional<Outcome> refused = loopHoldChanged(hold, volumeDevice))
        return *refused;
    {
        // The inner block closes this descriptor before confirmReleased starts. Kept open, it
        // would be an opener itself, holding the device attached until the wait ran out.
        const UniqueFd fd(::open(encodePath(hold.device).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (fd.get() < 0)
            return {errno == EACCES || errno == EPERM ? Kind::notPermitted : Kind::failed, errnoText(errno)};
        // Asked again on the descriptor the detach goes through: no other file can slip in between.
        loop_info64 status{};
        if (::ioctl(fd.get(), LOOP_GET_STATUS64, &status) != 0 || status.lo_device != hold.fileDevice ||
            status.lo_inode != hold.fileInode)
            return changed(QT_TRANSLATE_NOOP(
                "KernelHoldRelease", "the file backing the loop device is not the one that was seen"));
        // The kernel lets go of the file when the device's last opener closes it.
        if (::ioctl(fd.get(), LOOP_CLR_FD, 0) != 0 && errno != ENXIO)
            return {errno == EPERM ? Kind::notPermitted : Kind::failed, errnoText(errno)};
    }
    const QString device = hold.device;
    // A detach answered with ENXIO also gets here: the device had no file any more, and the first
    // look settles it.
    return confirmReleased([device] { return loopIsAttached(device); });
}

Outcome turnOffSwapFile(const QString& path, FileIdentity identity,
                        const std::function<bool(dev_t)>& onVolume) {
    // Opened without following a link, and turned off through this descriptor's own name: the file
    // checked is the file turned off.
    const UniqueFd fd(::open(encodePath(path).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat file {};
    const std::optional<FileIdentity> now =
        fd.get() < 0 ? std::nullopt : identityOf(fd.get(), QByteArray(""), AT_EMPTY_PATH);
    // With O_PATH, O_NOFOLLOW does not fail on a symbolic link but opens the link itself; the
    // S_ISREG test is what rejects it.
    if (!now || ::fstat(fd.get(), &file) != 0 || !S_ISREG(file.st_mode) || !identity.matches(*now))
        return changed(QT_TRANSLATE_NOOP("KernelHoldRelease", "the swap file is not the one that was seen"));
    // This is the caller's predicate; the parameter hides the helper of the same name above.
    if (!onVolume(file.st_dev))
        return changed(QT_TRANSLATE_NOOP("KernelHoldRelease", "the swap file is not on the volume"));
    if (!swapFileIsOn(path))
        return changed(QT_TRANSLATE_NOOP("KernelHoldRelease", "the file is no longer swapped on"));
    // For descriptor 7 this is "/proc/self/fd/7", which leads to the opened file even if `path`
    // has been renamed or replaced. The descriptor must therefore stay open until swapoff returns.
    const QByteArray own = "/proc/self/fd/" + QByteArray::number(fd.get());
    if (::swapoff(own.constData()) != 0) {
        switch (errno) {
        // The file can be swapped off by someone else after the swapFileIsOn check; EINVAL then
        // means there was nothing left to turn off, so it is `changed` and not a failure.
        case EINVAL:
            return changed(QT_TRANSLATE_NOOP("KernelHoldRelease", "the file is no longer swapped on"));
        case EPERM:
            return {Kind::notPermitted, errnoText(EPERM)};
        case ENOMEM:
            return {Kind::failed,
                    QCoreApplication::translate("KernelHoldRelease",
                                                "there is not enough free memory to take its pages back")};
        default:
            return {Kind::failed, errnoText(errno)};
        }
    }
    return confirmReleased([path] { return swapFileIsOn(path); });
}

Outcome confirmReleased(const std::function<bool()>& stillHeld) {
    const auto limit = std::chrono::steady_clock::now() + kReleaseSeenWithin;
    // The hold is looked at before the clock, so one already gone is released without a sleep, and
    // `unknown` is returned only after a look that still found it. A hold that goes after 50 ms is
    // seen on the fourth look, at about 60 ms.
    while (stillHeld()) {
        if (std::chrono::steady_clock::now() >= limit)
            return {Kind::unknown,
                    QCoreApplication::translate("KernelHoldRelease",
                                                "it was let go of, but is still there: something else "
                                                "still has it open")};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {Kind::released, {}};
}

} // namespace tovrin
