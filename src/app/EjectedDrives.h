#pragma once

#include "platform/DrivePower.h"
#include "volumes/Volume.h"

#include <QCoroTask>
#include <QObject>

#include <optional>

namespace tovrin {

class TovrinApp;

// The volumes an eject took off whose drive is still attached, kept until the drive is powered off
// or goes: an eject may leave a drive on (udisks turns it off only while nothing else of it is
// mounted, and not at all without udisks), and a drive is turned off only once none of its file
// systems is mounted anywhere. Main thread.
class EjectedDrives : public QObject {
    Q_OBJECT
public:
    struct Entry {
        Volume volume;       // as it was when it was ejected
        DriveOfDevice drive; // as last looked at
        bool poweringOff = false;
        // The last power off that did not end with the drive off.
        std::optional<PowerOffOutcome> failure;
        // The volume monitor has let go of it (it learns of the unmount a moment after the eject):
        // listed after that, it was mounted again.
        bool unlisted = false;
    };

    EjectedDrives(TovrinApp& app, DrivePower& power, QObject* parent = nullptr);

    const QList<Entry>& entries() const { return m_entries; }
    // Turns the drive off when nothing of it is mounted, as a fresh look says; its entries go
    // once it is off.
    QCoro::Task<> powerOff(QString drive);

signals:
    void changed();

private:
    QCoro::Task<> add(Volume volume);
    QCoro::Task<> lookAgain();
    void dropMountedAgain();

    TovrinApp& m_app;
    DrivePower& m_power;
    QList<Entry> m_entries;
    bool m_looking = false;
    bool m_lookAgain = false;
};

} // namespace tovrin
