#pragma once

#include <QString>

#include <optional>

#include <sys/types.h>

namespace tovrin {

struct FileSystemIdentity {
    std::optional<QString> uuid;
    std::optional<QString> label;
};

// Reads a file system's UUID and label: from the udev database when it knows the device (no
// device I/O, works without privileges), else by probing the device with libblkid.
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
