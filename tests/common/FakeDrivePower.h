#pragma once

#include "platform/DrivePower.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace tovrin::test {

// Drives the test describes: each with its block devices (by number) and which of them are
// mounted; power offs are recorded and answered as the test says. A drive powered off is gone.
class FakeDrivePower : public DrivePower {
    Q_OBJECT
public:
    struct Drive {
        QString id;
        QList<quint64> devices;
        bool canPowerOff = true;
    };

    void addDrive(Drive drive, const QList<quint64>& mounted);
    void setMounted(quint64 device, bool mounted);
    // The system cannot be asked: every look answers "unknown".
    bool unreachable = false;
    PowerOffOutcome powerOffAnswer{PowerOffOutcome::Kind::poweredOff, {}};
    QStringList powerOffs() const { return m_powerOffs; }

    QCoro::Task<DriveOfDevice> driveOf(quint64 device) override;
    QCoro::Task<PowerOffOutcome> powerOff(QString drive) override;

private:
    QList<Drive> m_drives;
    QSet<quint64> m_mounted;
    QStringList m_powerOffs;
};

} // namespace tovrin::test
