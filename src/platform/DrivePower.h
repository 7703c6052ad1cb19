#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace tovrin {

// The drive a block device is part of, as the system knows it.
struct DriveOfDevice {
    enum class Kind {
        drive,   // found: the fields below say what it is
        none,    // the device has no drive (a loop device), or is gone
        unknown, // the system could not be asked: `problem` says why
    };
    Kind kind = Kind::unknown;
    QString id;   // what powerOff takes
    QString name; // as its maker calls it ("SanDisk Ultra"); may be empty
    bool canPowerOff = false;
    // File systems of the drive's devices that are mounted somewhere, this device's included.
    int mountedFileSystems = 0;
    // This device's own file system is among them.
    bool deviceMounted = false;
    QString problem;

    // Nothing of it is mounted and it can be turned off.
    bool readyToPowerOff() const { return kind == Kind::drive && canPowerOff && mountedFileSystems == 0; }
    friend bool operator==(const DriveOfDevice&, const DriveOfDevice&) = default;
};

struct PowerOffOutcome {
    enum class Kind {
        poweredOff,
        refused, // the system said no: `message` says why
        unknown, // no answer in time, or none that says: the drive may or may not be off
    };
    Kind kind = Kind::unknown;
    QString message;
};

// Turning off a drive whose volumes are all ejected, so that it can be unplugged (udisks2's
// Drive.PowerOff on Linux). Not a Platform member: only the drives window needs it. Main thread;
// calls never block it.
class DrivePower : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DrivePower() override = default;

    // `device`: the block device's number (Volume::device).
    virtual QCoro::Task<DriveOfDevice> driveOf(quint64 device) = 0;
    virtual QCoro::Task<PowerOffOutcome> powerOff(QString drive) = 0;

signals:
    // A drive or a block device came or went, or a file system was mounted or unmounted: what
    // driveOf answered may have changed.
    void drivesChanged();
};

} // namespace tovrin
