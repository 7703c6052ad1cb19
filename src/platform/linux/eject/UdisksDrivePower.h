#pragma once

#include "platform/DrivePower.h"

#include <QDBusConnection>

namespace tovrin {

// Drives as udisks2 on the system bus knows them: one look at its objects answers which drive a
// device is on and what of that drive is mounted; Drive.PowerOff turns it off (polkit lets a
// desktop user do that for a removable drive).
class UdisksDrivePower : public DrivePower {
    Q_OBJECT
public:
    explicit UdisksDrivePower(QDBusConnection bus, QObject* parent = nullptr);

    QCoro::Task<DriveOfDevice> driveOf(quint64 device) override;
    QCoro::Task<PowerOffOutcome> powerOff(QString drive) override;

private slots:
    void objectsChanged();

private:
    QDBusConnection m_bus;
};

} // namespace tovrin
