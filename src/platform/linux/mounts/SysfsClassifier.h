#pragma once

#include "platform/linux/mounts/BlockDeviceClass.h"

#include <QString>

#include <optional>

#include <sys/types.h>

namespace tovrin {

// Classifies block devices from a sysfs tree; the root is injectable so that the rules run on
// small fixture trees as well as on /sys.
class SysfsClassifier {
public:
    explicit SysfsClassifier(QString sysfsRoot = QStringLiteral("/sys"));

    // Absent when `devno` is not a block device known to sysfs.
    std::optional<BlockDeviceClass> classify(dev_t devno) const;
    bool isBlockDevice(dev_t devno) const;

private:
    QString m_root;
};

} // namespace tovrin
