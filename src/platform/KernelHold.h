#pragma once

#include <QList>
#include <QString>

namespace tovrin {

// Something the kernel itself keeps open on a volume, which no program's quitting releases: a
// loop device backed by a file on it, a swap file on it, a device stacked on its device, a file
// system mounted inside it. Each is released by a command of its own.
struct KernelHold {
    enum class Kind { loopDevice, swapFile, stackedDevice, mountInside };
    Kind kind = Kind::loopDevice;
    QString device;   // loopDevice, stackedDevice: the device node (/dev/loop3, /dev/dm-0)
    QString filePath; // loopDevice, swapFile: the file on the volume; mountInside: the mount's path

    // The command that releases it, as a person would type it.
    QString releaseCommand() const;
    // What it is, in words for the user (untranslated keys go through KernelHold's context).
    QString description() const;

    friend bool operator==(const KernelHold&, const KernelHold&) = default;
};

} // namespace tovrin
