#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tovrin {

// Something the kernel itself keeps open on a volume, which no program's quitting releases: a
// loop device backed by a file on it, a swap file on it, a device stacked on its device, a file
// system mounted inside it or over it (at its own path, hiding it). Each is released by a command
// of its own.
struct KernelHold {
    enum class Kind { loopDevice, swapFile, stackedDevice, mountInside, mountOver };
    Kind kind = Kind::loopDevice;
    QString
        device; // loopDevice, stackedDevice: the device node (/dev/loop3, /dev/dm-0); mountOver: the source
    // loopDevice, swapFile: the file on the volume; mountInside, mountOver: the mount's path
    QString filePath;
    QString mountedAt;  // loopDevice: where the loop device's own file system is mounted (that goes first)
    QString fileSystem; // mountOver: the type of the file system mounted over it
    QString ownFolder;  // mountOver: the volume's own folder mounted over it, when that is what it is
    // loopDevice, swapFile: the file's device and inode as seen when found; 0 when they could not be
    // told. What a release checks again before it acts.
    quint64 fileDevice = 0;
    quint64 fileInode = 0;
    // An inode's number is given again to a file made after the first was removed. swapFile: its
    // change time in ns, which a new file has later (a swap file in use cannot be written);
    // loopDevice: the device's disk sequence number, new at each attachment. 0: not known.
    qint64 fileChanged = 0;
    quint64 loopSequence = 0;

    // Who would type the release command: root, or a desktop user, who has neither losetup nor
    // swapoff on its PATH and may not use them.
    enum class Releaser { root, desktopUser };
    static Releaser currentReleaser(); // the user this process runs as

    // The command that releases it, as `by` would type it. A mount inside it that is one of
    // `externalVolumes` (mount paths) is ejected, not unmounted.
    QString releaseCommand(Releaser by = currentReleaser(), const QStringList& externalVolumes = {}) const;
    // What it is, in words for the user (untranslated keys go through KernelHold's context).
    QString description() const;

    // Its kind as a word for programs ("loop", "swap", "stacked", "mount", "mount-over"), and back.
    static QString kindName(Kind kind);
    static std::optional<Kind> kindNamed(const QString& name);

    friend bool operator==(const KernelHold&, const KernelHold&) = default;
};

} // namespace tovrin
