#pragma once

#include "platform/linux/eject/Ejector.h"

#include <QDBusConnection>
#include <QString>

#include <optional>

namespace tovrin::diskutil {

// Unmounts through udisks2 on the system bus (which asks for authorisation when needed), then
// locks an encrypted container, powers the drive off or deletes the loop device.
class UdisksEjector : public Ejector {
public:
    explicit UdisksEjector(QDBusConnection bus);

    // Whether udisks2 is on the bus and knows the file system mounted as `mount`.
    bool knows(const MountEntry& mount) const;

    UnmountOutcome unmount(const MountEntry& mount) override;
    QString release(const MountEntry& mount) override;

    // Deletes the loop device `devicePath` (/dev/loopN), as udisks lets this user; the error's name
    // and text on two lines, or nothing.
    QString deleteLoop(const QString& devicePath) const;

    // udisks' object path for a kernel device name ("sdb1" → .../block_devices/sdb1).
    static QString blockObjectPath(const QString& devicePath);

private:
    // A property's value; nothing when the object has no such property, and then, when udisks
    // gave no answer at all (busy, stopped, gone), why in `unanswered`.
    std::optional<QVariant> property(const QString& object, const QString& interface, const QString& name,
                                     QString* unanswered = nullptr) const;
    QString call(const QString& object, const QString& interface, const QString& method) const;
    bool otherMountOnDrive(const MountEntry& mount, const QString& drive) const;

    QDBusConnection m_bus;
};

} // namespace tovrin::diskutil
