#pragma once

#include <QString>

#include <optional>

#include <sys/types.h>

namespace tovrin {

struct FileSystemIdentity {
    std::optional<QString> uuid;
    std::optional<QString> label;
};

// Reads a file system's UUID and label: by probing the device with libblkid where it can be read,
// else from the udev database (which needs no privileges).
class BlockDeviceProbe {
public:
    explicit BlockDeviceProbe(QString udevDataDir = QStringLiteral("/run/udev/data"));

    // `fsType` (from the mount table) narrows the probe to that one type when given.
    FileSystemIdentity identify(const QString& devicePath, dev_t devno, const QString& fsType = {}) const;

    // The pieces, usable on their own.
    FileSystemIdentity fromUdev(dev_t devno) const;
    static FileSystemIdentity fromBlkid(const QString& devicePath, const QString& fsType = {});

private:
    QString m_udevDataDir;
};

} // namespace tovrin
