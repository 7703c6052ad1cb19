#pragma once

#include <QString>

#include <sys/types.h>

namespace tovrin {

// One line of the mount table, unescaped.
struct MountEntry {
    int id = 0;
    int parentId = 0;
    dev_t devno = 0; // the file system's device number as the kernel reports it
    QString source;  // e.g. /dev/sdb1
    QString target;  // the mount path
    QString root;    // the subtree of the file system mounted here ("/" for the whole)
    QString fsType;
    QString fsOptions;   // options of the file system itself (e.g. btrfs subvol=)
    QString userOptions; // userspace options such as x-gvfs-hide
};

} // namespace tovrin
