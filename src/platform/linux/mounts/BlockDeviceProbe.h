#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

#include <sys/types.h>

namespace tovrin {

struct StuckDevices;

struct FileSystemIdentity {
    std::optional<QString> uuid;
    std::optional<QString> label;
    // true: a direct read reached the device; false: it did not answer within the limit; absent:
    // not read (this user may not, or the device takes no direct reads)
    std::optional<bool> responding;
};

// Reads a file system's UUID and label: from the device itself where it can be read, else from the
// udev database (which needs no privileges and no reads of the device). The device is read by
// blkid in a child process: a drive that stopped answering leaves that child waiting in the kernel,
// never the caller, whose own exit it cannot hold up either.
class BlockDeviceProbe {
public:
    static constexpr std::chrono::milliseconds answerLimit{2000};

    explicit BlockDeviceProbe(QString udevDataDir = QStringLiteral("/run/udev/data"),
                              QString blkid = defaultBlkid(), std::chrono::milliseconds limit = answerLimit,
                              QString sysRoot = QStringLiteral("/sys"));

    // `fsType` (from the mount table) narrows the probe to that one type when given.
    FileSystemIdentity identify(const QString& devicePath, dev_t devno, const QString& fsType = {}) const;
    struct Request {
        QString devicePath;
        dev_t devno = 0;
        QString fsType;
    };
    // The same for several devices, in their order: those that answer together are read by one
    // child, not one each.
    QList<FileSystemIdentity> identifyAll(const QList<Request>& devices) const;

    // The pieces, usable on their own. A udev record another device left under the same number (a
    // loop device attached to another image, a card changed in its reader) says nothing.
    FileSystemIdentity fromUdev(dev_t devno) const;
    FileSystemIdentity fromDevice(const QString& devicePath, const QString& fsType = {}) const;

    static QString defaultBlkid();

private:
    QString m_udevDataDir;
    QString m_sysRoot;
    QString m_blkid;
    std::chrono::milliseconds m_limit;
    std::shared_ptr<StuckDevices> m_stuck;
};

} // namespace tovrin
