/*
 * Answers which drive a device number belongs to and powers that drive off, through asynchronous
 * calls to udisks. driveOf() fetches the objects in one reply and works everything out from that
 * snapshot, so the block, its drive and the mounts it counts agree with each other. The object
 * path it returns as `id` is the form in which powerOff() takes a drive. Signals from udisks only
 * announce that something changed; a listener has to call driveOf() again to learn what.
 */
#include "platform/linux/eject/UdisksDrivePower.h"

#include "platform/linux/eject/UdisksNames.h"

#include <QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>

namespace tovrin {

namespace {

using namespace udisks;

const QString kRoot = QStringLiteral("/org/freedesktop/UDisks2");
const QString kObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
// udisks answers a look at its objects at once when it works.
constexpr int kLookTimeoutMs = 10000;
// Powering off waits for the drive to stop.
constexpr int kPowerOffTimeoutMs = 2 * 60 * 1000;

using Interfaces = QMap<QString, QVariantMap>;
using Objects = QMap<QDBusObjectPath, Interfaces>;

// "/" is udisks' word for none.
QString objectPath(const QVariant& value) {
    // A missing property converts to an empty path, so absent and "/" both come out empty.
    const QString path = value.value<QDBusObjectPath>().path();
    return path == QLatin1String("/") ? QString() : path;
}

// An encrypted container's cleartext device has no drive of its own: its backing device's.
QString driveOfBlock(const Objects& objects, const QString& block) {
    // A path not among the objects gives empty maps, and so an empty drive in the end.
    const QVariantMap properties = objects.value(QDBusObjectPath(block)).value(kBlock);
    if (QString drive = objectPath(properties.value(QStringLiteral("Drive"))); !drive.isEmpty())
        return drive;
    // For an unlocked dm-0 on sda2, the first look finds no drive, and the second, on sda2, finds
    // the one sda2 is on.
    const QString backing = objectPath(properties.value(QStringLiteral("CryptoBackingDevice")));
    return backing.isEmpty() || backing == block ? QString() : driveOfBlock(objects, backing);
}

bool isMounted(const Interfaces& interfaces) {
    // A block without the file system interface, such as a locked container, cannot be mounted.
    const auto filesystem = interfaces.constFind(kFilesystem);
    if (filesystem == interfaces.cend())
        return false;
    return !qdbus_cast<QByteArrayList>(filesystem->value(QStringLiteral("MountPoints"))).isEmpty();
}

// Errors that leave open whether the request was carried out, unlike a refusal that udisks itself
// sent.
bool noAnswer(const QString& error) {
    return error == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
           error == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
           error == QLatin1String("org.freedesktop.DBus.Error.TimedOut") ||
           error == QLatin1String("org.freedesktop.DBus.Error.Disconnected");
}

} // namespace

UdisksDrivePower::UdisksDrivePower(QDBusConnection bus, QObject* parent)
    : DrivePower(parent), m_bus(std::move(bus)) {
    qDBusRegisterMetaType<Interfaces>();
    qDBusRegisterMetaType<Objects>();
    for (const char* signal : {"InterfacesAdded", "InterfacesRemoved"})
        m_bus.connect(kService, kRoot, kObjectManager, QString::fromLatin1(signal), this,
                      SLOT(objectsChanged()));
    // Of any of its objects (no path): a file system's MountPoints change on a mount or unmount.
    m_bus.connect(kService, QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
                  QStringLiteral("PropertiesChanged"), this, SLOT(objectsChanged()));
}

void UdisksDrivePower::objectsChanged() {
    emit drivesChanged();
}

QCoro::Task<DriveOfDevice> UdisksDrivePower::driveOf(quint64 device) {
    DriveOfDevice found;
    if (!m_bus.isConnected()) {
        found.problem = QStringLiteral("no system bus");
        co_return found;
    }
    const QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kRoot, kObjectManager, QStringLiteral("GetManagedObjects"));
    QDBusPendingCall pending = m_bus.asyncCall(call, kLookTimeoutMs);
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        found.problem = reply.errorName() + QLatin1String(": ") + reply.errorMessage();
        co_return found;
    }
    const Objects objects = qdbus_cast<Objects>(reply.arguments().constFirst());

    QString block;
    for (auto it = objects.cbegin(); it != objects.cend() && block.isEmpty(); ++it) {
        const auto properties = it->constFind(kBlock);
        if (properties != it->cend() &&
            properties->value(QStringLiteral("DeviceNumber")).toULongLong() == device)
            block = it.key().path();
    }
    const QString drive = block.isEmpty() ? QString() : driveOfBlock(objects, block);
    const auto driveObject = drive.isEmpty() ? objects.cend() : objects.constFind(QDBusObjectPath(drive));
    // A device without a drive is an answer of its own: `kind` is none and `problem` stays
    // untouched, unlike the failures above.
    if (driveObject == objects.cend() || !driveObject->contains(kDrive)) {
        found.kind = DriveOfDevice::Kind::none;
        co_return found;
    }
    const QVariantMap properties = driveObject->value(kDrive);
    found.kind = DriveOfDevice::Kind::drive;
    found.id = drive;
    // The outer trim drops the joining space when one part is missing: no vendor and model "Flash"
    // gives "Flash".
    found.name = (properties.value(QStringLiteral("Vendor")).toString().trimmed() + QLatin1Char(' ') +
                  properties.value(QStringLiteral("Model")).toString().trimmed())
                     .trimmed();
    found.canPowerOff = properties.value(QStringLiteral("CanPowerOff")).toBool();
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        // Resolving each block through driveOfBlock() counts unlocked containers too: with sda1
        // and dm-0 on sda2 both mounted, the count is 2. A file system mounted in several places
        // counts once.
        if (!it->contains(kBlock) || driveOfBlock(objects, it.key().path()) != drive || !isMounted(*it))
            continue;
        ++found.mountedFileSystems;
        // Becomes true only if the device asked about is itself among those mounted.
        found.deviceMounted = found.deviceMounted || it.key().path() == block;
    }
    co_return found;
}

QCoro::Task<PowerOffOutcome> UdisksDrivePower::powerOff(QString drive) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, drive, kDrive, QStringLiteral("PowerOff"));
    call << QVariantMap{};
    QDBusPendingCall pending = m_bus.asyncCall(call, kPowerOffTimeoutMs);
    const QDBusMessage reply = co_await pending;
    if (reply.type() == QDBusMessage::ReplyMessage)
        co_return PowerOffOutcome{PowerOffOutcome::Kind::poweredOff, {}};
    // After a timeout the drive may still power off, so that is reported as unknown, not refused.
    const QString message = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    co_return PowerOffOutcome{noAnswer(reply.errorName()) ? PowerOffOutcome::Kind::unknown
                                                          : PowerOffOutcome::Kind::refused,
                              message};
}

} // namespace tovrin
