/*
 * Ties a sleep and shutdown inhibitor to the list of mounted volumes: each change of the list
 * leads to follow(), which takes or drops it. An "about to" signal freezes that choice through
 * m_goingDown and starts writeOut(), which flushes on a worker and then lets go. The matching
 * "woke" signal clears the flag, takes the inhibitor again if volumes remain and, after a sleep,
 * compares the volumes listed beforehand with what is found now. The coroutines share the members,
 * so each tests a QPointer after its wait before touching them.
 */
#include "system/SleepGuard.h"

#include "support/Diagnostics.h"
#include "support/Worker.h"
#include "system/NotificationManager.h"
#include "volumes/VolumeMonitor.h"

#include <QPointer>

#include <utility>

namespace tovrin {

namespace {

// What the worker found at one mount path; uuid is empty when nothing is there or it could not be
// read.
struct AfterSleep {
    bool mounted = false;
    std::optional<QString> uuid;
};

} // namespace

SleepGuard::SleepGuard(FileSystems& fileSystems, VolumeMonitor& monitor, NotificationManager& notifications,
                       std::unique_ptr<LoginManager> login, QObject* parent)
    : QObject(parent), m_fileSystems(fileSystems), m_monitor(monitor), m_notifications(notifications),
      m_login(std::move(login)) {
    // Without a login manager no signal is connected, so the code below that uses m_login is never
    // reached.
    if (!m_login)
        return;
    connect(&m_monitor, &VolumeMonitor::volumesChanged, this, &SleepGuard::follow);
    connect(m_login.get(), &LoginManager::prepareForSleep, this,
            [this](bool starting) { sleepComing(starting, true); });
    connect(m_login.get(), &LoginManager::prepareForShutdown, this,
            [this](bool starting) { sleepComing(starting, false); });
    follow();
}

SleepGuard::~SleepGuard() = default;

bool SleepGuard::wantsInhibitor() const {
    return !m_goingDown && !m_monitor.volumes().isEmpty();
}

void SleepGuard::follow() {
    if (wantsInhibitor()) {
        // Taking is asynchronous: m_taking keeps a second volume change from asking for another
        // inhibitor before the first has arrived.
        if (!m_inhibitor && !m_taking)
            take();
    } else if (!m_goingDown) {
        setInhibitor(nullptr);
    }
    // While going down the write-out lets go, once the data is out.
}

QCoro::Task<> SleepGuard::take() {
    QPointer<SleepGuard> self(this);
    m_taking = true;
    const QString why = tr("External drives are mounted: their cached data is written to them first");
    LoginManager::Inhibition taken = co_await m_login->inhibitSleepAndShutdown(why);
    if (!self)
        co_return;
    m_taking = false;
    if (!taken.inhibitor) {
        // Reported once only, but each later volume change tries again, as m_taking is already
        // false.
        if (!m_told)
            writeDiagnostic(QStringLiteral("tovrin: sleep and shutdown cannot wait for the drives' data: %1")
                                .arg(taken.problem));
        m_told = true;
        co_return;
    }
    // Unwanted by now (the volumes went, or the machine is going down): let go at once.
    if (wantsInhibitor())
        setInhibitor(std::move(taken.inhibitor));
}

void SleepGuard::sleepComing(bool starting, bool isSleep) {
    if (starting) {
        m_goingDown = true;
        // Kept from before the sleep because a drive pulled out meanwhile may no longer be in the
        // monitor's list on waking.
        if (isSleep)
            m_beforeSleep = m_monitor.volumes();
        // The number tells rounds apart: if the machine wakes and is about to sleep again while
        // round 1 still writes, m_goingDown is true once more, but m_round is 2, so round 1 does
        // not let go of the inhibitor round 2 needs.
        writeOut(++m_round);
        return;
    }
    m_goingDown = false;
    follow();
    // The exchange empties the list, so a repeated "woke" compares nothing. A called-off shutdown
    // only takes the inhibitor back.
    if (isSleep)
        checkAfterSleep(std::exchange(m_beforeSleep, {}), m_written);
}

QCoro::Task<> SleepGuard::writeOut(int round) {
    QPointer<SleepGuard> self(this);
    QStringList paths;
    for (const Volume& volume : m_monitor.volumes())
        paths.append(volume.path);
    QList<CacheWrite> outcomes;
    if (!paths.isEmpty()) {
        // The worker captures this pointer instead of the guard, which may go while it runs; the
        // file systems must outlive the work.
        FileSystems* fileSystems = &m_fileSystems;
        // Named first: g++ 12 destroys a capturing lambda written inside a co_await twice.
        auto flush = [fileSystems, paths] { return fileSystems->writeOutCaches(paths, flushLimit); };
        outcomes = co_await runOnOwnThread(std::move(flush));
        if (!self)
            co_return;
    }
    m_written.clear();
    // Outcomes are matched to paths by position; a path without an outcome gets no entry and later
    // counts as unchecked.
    for (qsizetype i = 0; i < paths.size() && i < outcomes.size(); ++i) {
        m_written.insert(paths[i], outcomes[i]);
        if (outcomes[i] == CacheWrite::lost)
            writeDiagnostic(QStringLiteral("tovrin: some cached data of %1 could not be written to the drive "
                                           "before sleep: it is lost")
                                .arg(paths[i]));
        else if (outcomes[i] == CacheWrite::unfinished)
            writeDiagnostic(
                QStringLiteral("tovrin: %1 was still taking its cached data when sleep could wait no longer")
                    .arg(paths[i]));
    }
    // A wake or another "about to" since then has its own say.
    if (!m_goingDown || round != m_round)
        co_return;
    setInhibitor(nullptr);
    emit readyForSleep();
}

QCoro::Task<> SleepGuard::checkAfterSleep(QList<Volume> before, QHash<QString, CacheWrite> written) {
    QPointer<SleepGuard> self(this);
    if (before.isEmpty()) {
        emit resumeChecked();
        co_return;
    }
    QStringList paths;
    for (const Volume& volume : before)
        paths.append(volume.path);
    FileSystems* fileSystems = &m_fileSystems;
    auto look = [fileSystems, paths] {
        QList<AfterSleep> found;
        for (const QString& path : paths) {
            // A mount path that exists counts as mounted; the UUID is read only then.
            const bool mounted = fileSystems->fileExists(path);
            found.append({mounted, mounted ? fileSystems->volumeUuid(path) : std::nullopt});
        }
        return found;
    };
    const QList<AfterSleep> now = co_await runOnOwnThread(std::move(look));
    if (!self)
        co_return;
    // The worker appends one entry for each path in order, so now[i] belongs to before[i].
    for (qsizetype i = 0; i < before.size(); ++i) {
        const Volume& volume = before[i];
        if (!now[i].mounted) {
            m_notifications.notifyRemovedWhileAsleep(
                volume.name, written.value(volume.path, CacheWrite::unchecked) == CacheWrite::written);
        } else if (volume.volumeUuid && now[i].uuid && *now[i].uuid != *volume.volumeUuid) {
            // An unreadable UUID is not taken for another drive.
            m_notifications.notifySwappedWhileAsleep(volume.name, volume.path);
        }
    }
    emit resumeChecked();
}

void SleepGuard::setInhibitor(std::shared_ptr<LoginManager::Inhibitor> inhibitor) {
    // Compared before and after, so replacing one inhibitor by another or clearing an empty one
    // emits nothing.
    const bool was = isHolding();
    m_inhibitor = std::move(inhibitor);
    if (was != isHolding())
        emit isHoldingChanged(isHolding());
}

} // namespace tovrin
