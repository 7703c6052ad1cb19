#pragma once

#include <QString>

namespace tovrin {

// How the desktop should treat a block device, decided from sysfs.
struct BlockDeviceClass {
    QString diskName;       // the whole disk behind the device, e.g. "sdb" for sdb1
    bool removable = false; // removable media (card readers, optical drives)
    bool ejectable = false; // hot-pluggable bus, removable media or a loop device
    bool internal = true;
    bool loop = false;
    QString loopBackingFile;
};

} // namespace tovrin
