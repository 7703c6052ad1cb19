/*
 * Unmounts file systems and lets go of their devices through blocking calls to udisks. knows()
 * tells whether udisks has the mount's device under the object path built from its name; unmount()
 * and release() build the same path without checking it again, so they rely on that match. Both
 * work through call(), whose error string carries the D-Bus error name on its first line and the
 * text after it, and release() also through property(), which tells a missing property from a
 * missing answer.
 */
#include "platform/linux/eject/UdisksEjector.h"

#include "platform/linux/eject/UdisksNames.h"
#include "platform/linux/mounts/MountTable.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace tovrin::diskutil {

namespace {

using namespace udisks;

const QString kLoop = QStringLiteral("org.freedesktop.UDisks2.Loop");
const QString kEncrypted = QStringLiteral("org.freedesktop.UDisks2.Encrypted");
// Unmounting flushes what is still cached; powering off waits for the drive.
constexpr int kCallTimeoutMs = 10 * 60 * 1000;
// A property is answered at once by a udisks that works.
constexpr int kPropertyTimeoutMs = 10000;

// udisks answered, only not with a value: the object or the property is not there (GDBus says
// InvalidArgs; other peers name the missing part).
bool isAbsence(const QString& error) {
    return error == QLatin1String("org.freedesktop.DBus.Error.InvalidArgs") ||
           error.endsWith(QLatin1String(".UnknownObject")) ||
           error.endsWith(QLatin1String(".UnknownInterface")) ||
           error.endsWith(QLatin1String(".UnknownProperty")) ||
           error.endsWith(QLatin1String(".UnknownMethod"));
}

QString objectPathText(const QVariant& value) {
    return value.value<QDBusObjectPath>().path();
}

} // namespace

UdisksEjector::UdisksEjector(QDBusConnection bus) : m_bus(std::move(bus)) {}

QString UdisksEjector::blockObjectPath(const QString& devicePath) {
    // Only the last path component counts, so sda1 stays as it is and dm-0 becomes dm_2d0, '-'
    // being 0x2d.
    const QString name = devicePath.section(QLatin1Char('/'), -1);
    QString escaped;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
            escaped.append(c);
        else
            escaped.append(QStringLiteral("_%1").arg(uint(u), 2, 16, QLatin1Char('0')));
    }
    return QStringLiteral("/org/freedesktop/UDisks2/block_devices/") + escaped;
}

// Nothing comes back both when the property is absent and when udisks failed to answer; only
// `unanswered` tells them apart. It is written in the second case alone, so callers pass it in
// empty and check it before taking an empty result for absence.
std::optional<QVariant> UdisksEjector::property(const QString& object, const QString& interface,
                                                const QString& name, QString* unanswered) const {
    QDBusMessage message = QDBusMessage::createMethodCall(
        kService, object, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message << interface << name;
    const QDBusMessage reply = m_bus.call(message, QDBus::Block, kPropertyTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage && !isAbsence(reply.errorName()) && unanswered)
        *unanswered = QStringLiteral("udisks did not answer (%1): whether the device was let go is unknown")
                          .arg(reply.errorName());
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // Get wraps the value in a D-Bus variant, which has to be taken off before the caller can
    // convert it.
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

// Calls a method that takes only an options dictionary; returns the error name and text, or nothing.
QString UdisksEjector::call(const QString& object, const QString& interface, const QString& method) const {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, object, interface, method);
    message << QVariantMap{};
    const QDBusMessage reply = m_bus.call(message, QDBus::Block, kCallTimeoutMs);
    // The name holds no newline, so callers can split at the first one even if the text has
    // several lines.
    if (reply.type() == QDBusMessage::ErrorMessage)
        return reply.errorName() + QLatin1Char('\n') + reply.errorMessage();
    return {};
}

QString UdisksEjector::deleteLoop(const QString& devicePath) const {
    return call(blockObjectPath(devicePath), kLoop, QStringLiteral("Delete"));
}

bool UdisksEjector::knows(const MountEntry& mount) const {
    if (!m_bus.isConnected() || !mount.source.startsWith(QLatin1String("/dev/")))
        return false;
    const auto device = property(blockObjectPath(mount.source), kBlock, QStringLiteral("Device"));
    if (!device)
        return false;
    // udisks ends the path with a NUL byte, which would make the comparison below fail.
    QByteArray bytes = device->toByteArray();
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    // The object path came from the last name alone, so /dev/mapper/x would ask about a block x;
    // comparing the full device path rules out such a mix-up. MountPoints shows that there is a
    // file system interface to unmount through.
    return QString::fromLocal8Bit(bytes) == mount.source &&
           property(blockObjectPath(mount.source), kFilesystem, QStringLiteral("MountPoints")).has_value();
}

UnmountOutcome UdisksEjector::unmount(const MountEntry& mount) {
    using Kind = UnmountOutcome::Kind;
    // No "force" option: udisks makes that a lazy unmount, which reports success while busy.
    const QString error = call(blockObjectPath(mount.source), kFilesystem, QStringLiteral("Unmount"));
    if (error.isEmpty())
        return UnmountOutcome::make(Kind::unmounted);
    const QString name = error.section(QLatin1Char('\n'), 0, 0);
    const QString text = error.section(QLatin1Char('\n'), 1);
    if (name.endsWith(QLatin1String(".DeviceBusy")))
        return UnmountOutcome::make(Kind::busy, text);
    // Matched anywhere in the name, since udisks has longer variants such as
    // NotAuthorizedCanObtain.
    if (name.contains(QLatin1String("NotAuthorized")))
        return UnmountOutcome::make(Kind::notPermitted, text);
    if (name.endsWith(QLatin1String(".NotMounted")))
        return UnmountOutcome::make(Kind::notMounted, text);
    // An error without text still has to say something, so its name stands in.
    return UnmountOutcome::make(Kind::failed, text.isEmpty() ? name : text);
}

bool UdisksEjector::otherMountOnDrive(const MountEntry& mount, const QString& drive) const {
    for (const auto& other : MountTable::read()) {
        // The mount being released does not count against itself, and sources such as tmpfs have
        // no block object to ask.
        if (other.source == mount.source || !other.source.startsWith(QLatin1String("/dev/")))
            continue;
        const auto otherDrive = property(blockObjectPath(other.source), kBlock, QStringLiteral("Drive"));
        if (otherDrive && objectPathText(*otherDrive) == drive)
            return true;
    }
    return false;
}

QString UdisksEjector::release(const MountEntry& mount) {
    const QString block = blockObjectPath(mount.source);
    // The device whose drive or loop is let go: the mounted one itself, or the one beneath it once
    // a container is locked.
    QString cleartextOf = block;
    // No answer is not "nothing to release": the device may still be there.
    QString unanswered;
    const auto backing = property(block, kBlock, QStringLiteral("CryptoBackingDevice"), &unanswered);
    if (!unanswered.isEmpty())
        return unanswered;
    // An unlocked container: lock it, then go on with the device it lives on.
    if (backing) {
        const QString backingObject = objectPathText(*backing);
        if (!backingObject.isEmpty() && backingObject != QLatin1String("/")) {
            // A container that will not lock ends the release here, before its drive loses power.
            if (const QString error = call(backingObject, kEncrypted, QStringLiteral("Lock"));
                !error.isEmpty())
                return error.section(QLatin1Char('\n'), 1);
            // Locking takes the cleartext device away, so the later questions go to the backing
            // one.
            cleartextOf = backingObject;
        }
    }
    const auto drive = property(cleartextOf, kBlock, QStringLiteral("Drive"), &unanswered);
    if (!unanswered.isEmpty())
        return unanswered;
    if (drive) {
        const QString driveObject = objectPathText(*drive);
        if (!driveObject.isEmpty() && driveObject != QLatin1String("/")) {
            const auto canPowerOff =
                property(driveObject, kDrive, QStringLiteral("CanPowerOff"), &unanswered);
            if (!unanswered.isEmpty())
                return unanswered;
            // Another file system of the same drive still mounted keeps the drive on.
            if (canPowerOff && canPowerOff->toBool() && !otherMountOnDrive(mount, driveObject)) {
                const QString error = call(driveObject, kDrive, QStringLiteral("PowerOff"));
                return error.section(QLatin1Char('\n'), 1);
            }
            // A device on a drive is finished here; a drive left on is no error.
            return {};
        }
    }
    // Having the property at all marks a loop device; its value is not used. A container on loop0
    // is thus locked first and loop0 deleted after.
    const bool loop = property(cleartextOf, kLoop, QStringLiteral("BackingFile"), &unanswered).has_value();
    if (!unanswered.isEmpty())
        return unanswered;
    if (loop) {
        const QString error = call(cleartextOf, kLoop, QStringLiteral("Delete"));
        return error.section(QLatin1Char('\n'), 1);
    }
    return {};
}

} // namespace tovrin::diskutil
