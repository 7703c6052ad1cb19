#pragma once

#include "platform/FileSystems.h"
#include "system/LoginManager.h"
#include "volumes/Volume.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <chrono>
#include <memory>

namespace tovrin {

class NotificationManager;
class VolumeMonitor;

// Keeps the external volumes safe across sleep and shutdown. While one is mounted it holds a delay
// inhibitor; when the machine is about to sleep or shut down it writes their cached data out,
// within a limit that leaves logind's delay (5 s by default) room, and only then lets go. On waking
// it holds it again and tells the user of a drive that was taken out or swapped meanwhile. Without
// a login manager nothing is held. Main thread.
class SleepGuard : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isHolding READ isHolding NOTIFY isHoldingChanged)
public:
    static constexpr std::chrono::milliseconds flushLimit{3500};

    SleepGuard(FileSystems& fileSystems, VolumeMonitor& monitor, NotificationManager& notifications,
               std::unique_ptr<LoginManager> login, QObject* parent = nullptr);
    ~SleepGuard() override;

    bool isHolding() const { return m_inhibitor != nullptr; }

signals:
    void isHoldingChanged(bool isHolding);
    // The data was written out (or given up on) and the inhibitor let go: sleep or shutdown may go on.
    void readyForSleep();
    // After waking, the volumes were looked at again.
    void resumeChecked();

private:
    void follow();
    void sleepComing(bool starting, bool isSleep);
    QCoro::Task<> take();
    QCoro::Task<> writeOut(int round);
    QCoro::Task<> checkAfterSleep(QList<Volume> before, QHash<QString, CacheWrite> written);
    void setInhibitor(std::shared_ptr<LoginManager::Inhibitor> inhibitor);
    bool wantsInhibitor() const;

    FileSystems& m_fileSystems;
    VolumeMonitor& m_monitor;
    NotificationManager& m_notifications;
    std::unique_ptr<LoginManager> m_login;
    std::shared_ptr<LoginManager::Inhibitor> m_inhibitor;
    bool m_taking = false;
    bool m_told = false;      // the diagnostic for a missing login manager, once
    bool m_goingDown = false; // between the login manager's "about to" and its "woke"
    int m_round = 0;          // each "about to" is one
    QList<Volume> m_beforeSleep;
    QHash<QString, CacheWrite> m_written; // the last write-out, by path
};

} // namespace tovrin
