#include "app/EjectedDrives.h"

#include "app/TovrinApp.h"

#include <QPointer>

#include <algorithm>

namespace tovrin {

EjectedDrives::EjectedDrives(TovrinApp& app, DrivePower& power, QObject* parent)
    : QObject(parent), m_app(app), m_power(power) {
    connect(&m_app, &TovrinApp::volumeEjected, this, [this](const Volume& volume) { add(volume); });
    connect(&m_power, &DrivePower::drivesChanged, this, &EjectedDrives::lookAgain);
    // A volume mounted again, or another of the drive's unmounted: what a look answers changes.
    connect(&m_app, &TovrinApp::stateChanged, this, [this] {
        if (!m_entries.isEmpty())
            lookAgain();
    });
}

QCoro::Task<> EjectedDrives::add(Volume volume) {
    if (volume.device == 0)
        co_return;
    QPointer<EjectedDrives> self(this);
    const DriveOfDevice drive = co_await m_power.driveOf(volume.device);
    // Its own file system may still be listed as mounted: udisks learns of the unmount a moment
    // after it, and says so (drivesChanged).
    if (!self || drive.kind != DriveOfDevice::Kind::drive)
        co_return;
    m_entries.removeIf([&](const Entry& entry) { return entry.volume.device == volume.device; });
    m_entries.append(Entry{std::move(volume), drive, false, std::nullopt, false});
    dropMountedAgain();
    // The drive's other ejected volumes learn that this one is off too.
    lookAgain();
    emit changed();
}

void EjectedDrives::dropMountedAgain() {
    const QList<Volume>& mounted = m_app.volumes();
    QList<Entry> kept;
    for (Entry& entry : m_entries) {
        const bool listed = std::any_of(mounted.cbegin(), mounted.cend(), [&](const Volume& volume) {
            return volume.device == entry.volume.device;
        });
        if (listed && entry.unlisted)
            continue;
        entry.unlisted = entry.unlisted || !listed;
        kept.append(entry);
    }
    m_entries = kept;
}

QCoro::Task<> EjectedDrives::lookAgain() {
    // One look at a time; what changed during it is looked at once more after it.
    if (m_looking) {
        m_lookAgain = true;
        co_return;
    }
    QPointer<EjectedDrives> self(this);
    m_looking = true;
    do {
        m_lookAgain = false;
        QList<quint64> devices;
        for (const Entry& entry : std::as_const(m_entries))
            devices.append(entry.volume.device);
        QHash<quint64, DriveOfDevice> answers;
        for (const quint64 device : std::as_const(devices)) {
            const DriveOfDevice answer = co_await m_power.driveOf(device);
            if (!self)
                co_return;
            answers.insert(device, answer);
        }
        const QList<Entry> before = m_entries;
        for (Entry& entry : m_entries) {
            const auto answer = answers.constFind(entry.volume.device);
            // A power off that failed says nothing of the drive once it is otherwise.
            if (answer != answers.cend() && !(*answer == entry.drive)) {
                entry.drive = *answer;
                entry.failure.reset();
            }
        }
        // Gone (powered off, pulled out), or mounted again, as the volume monitor sees it; not
        // known stays as it was.
        m_entries.removeIf([](const Entry& entry) { return entry.drive.kind == DriveOfDevice::Kind::none; });
        dropMountedAgain();
        const bool same = std::equal(before.cbegin(), before.cend(), m_entries.cbegin(), m_entries.cend(),
                                     [](const Entry& a, const Entry& b) {
                                         return a.volume.device == b.volume.device && a.drive == b.drive;
                                     });
        if (!same)
            emit changed();
    } while (m_lookAgain);
    m_looking = false;
}

QCoro::Task<> EjectedDrives::powerOff(QString drive) {
    const auto ofDrive = [&drive](const Entry& entry) { return entry.drive.id == drive; };
    const auto first = std::find_if(m_entries.cbegin(), m_entries.cend(), ofDrive);
    if (first == m_entries.cend() || first->poweringOff)
        co_return;
    const quint64 device = first->volume.device;
    QPointer<EjectedDrives> self(this);
    for (Entry& entry : m_entries)
        if (ofDrive(entry)) {
            entry.poweringOff = true;
            entry.failure.reset();
        }
    emit changed();
    // What was mounted when the row was drawn may have changed since: asked again just before.
    const DriveOfDevice fresh = co_await m_power.driveOf(device);
    if (!self)
        co_return;
    std::optional<PowerOffOutcome> outcome;
    if (fresh.readyToPowerOff() && fresh.id == drive) {
        outcome = co_await m_power.powerOff(drive);
        if (!self)
            co_return;
    }
    if (outcome && outcome->kind == PowerOffOutcome::Kind::poweredOff) {
        m_entries.removeIf(ofDrive);
    } else {
        for (Entry& entry : m_entries) {
            if (!ofDrive(entry))
                continue;
            entry.poweringOff = false;
            entry.failure = outcome;
        }
    }
    emit changed();
    // A drive that did not say whether it went off may have gone all the same; one that was not
    // ready shows why.
    lookAgain();
}

} // namespace tovrin
