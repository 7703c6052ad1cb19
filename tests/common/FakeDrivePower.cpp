/*
 * Answers from a list of drives and one set of mounted device numbers that all drives share.
 * driveOf() works out its counts from that set on each call, so setMounted() shows in the next
 * answer.
 */
#include "FakeDrivePower.h"

namespace tovrin::test {

void FakeDrivePower::addDrive(Drive drive, const QList<quint64>& mounted) {
    for (const quint64 device : mounted)
        m_mounted.insert(device);
    m_drives.append(std::move(drive));
}

void FakeDrivePower::setMounted(quint64 device, bool mounted) {
    if (mounted)
        m_mounted.insert(device);
    else
        m_mounted.remove(device);
}

QCoro::Task<DriveOfDevice> FakeDrivePower::driveOf(quint64 device) {
    DriveOfDevice found;
    if (unreachable) {
        found.problem = QStringLiteral("udisks is not running");
        co_return found;
    }
    found.kind = DriveOfDevice::Kind::none;
    for (const Drive& drive : std::as_const(m_drives)) {
        if (!drive.devices.contains(device))
            continue;
        found.kind = DriveOfDevice::Kind::drive;
        found.id = drive.id;
        found.name = QStringLiteral("Fake ") + drive.id;
        found.canPowerOff = drive.canPowerOff;
        // For devices 1, 2 and 3 with 1 and 3 mounted, asking about 2 gives two mounted file
        // systems and deviceMounted false.
        for (const quint64 other : drive.devices)
            found.mountedFileSystems += m_mounted.contains(other) ? 1 : 0;
        found.deviceMounted = m_mounted.contains(device);
    }
    co_return found;
}

QCoro::Task<PowerOffOutcome> FakeDrivePower::powerOff(QString drive) {
    m_powerOffs.append(drive);
    if (powerOffAnswer.kind == PowerOffOutcome::Kind::poweredOff) {
        // Removed before the signal, so a listener asking driveOf() at once no longer finds it.
        m_drives.removeIf([&drive](const Drive& known) { return known.id == drive; });
        emit drivesChanged();
    }
    co_return powerOffAnswer;
}

} // namespace tovrin::test
