#pragma once

#include "holders/BusCaller.h"
#include "holders/HolderServiceProtocol.h"
#include "holders/PathReach.h"
#include "holders/PolkitAuthority.h"
#include "platform/linux/LinuxPlatform.h"
#include "support/FairTurns.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace tovrin::holders {

// What the holder service answers on the bus, as root:
// - ListHolders(ay mountPath) -> (a(itsayu) holders, b complete, u omitted): the processes holding
//   the external volume mounted there, found the way Tovrin finds them (the first 64, the rest
//   counted); allowed by polkit to an active local session without a password.
// - ListHoldersOf(aay mountPaths) -> a(b external, a(itsayu) holders, b complete, u omitted): the
//   same for up to 256 paths, in the order asked, with one check and one walk through the
//   processes; a path with no external volume is answered as such.
// - QuitHolder(i pid, t startTime, b force): SIGTERM (SIGKILL with force) to that process, only
//   while it is the process of that start time and holds an external volume; after the
//   administrator's authentication.
//   It refuses (LeftAlone) where Tovrin's quit plan would leave the process alone: its end
//   would take others with it, or, without force, work shown in windows the service cannot ask.
// - SurroundingsOf(a(it) processes) -> a(bsbbasasibayas): what Tovrin's quit plan needs to know
//   of each of up to 256 holders that the caller may not read (its terminal, windows,
//   descendants, namespace, the files it serves); empty for a process that holds no external
//   volume. Allowed as ListHolders is.
// - DeviceClaimed(t device) -> b: whether anything holds that block device exclusively (a mount
//   in any namespace, a stacked device): what tells a desktop user that a file system is gone.
//   Allowed as ListHolders is.
// - FileSystemFrozen(ay mountPath) -> b: whether the external volume mounted there is frozen
//   (fsfreeze), read from what only root may read; an error where that cannot be told. Allowed
//   as ListHolders is.
// - SwapOff(ay path, t device, t inode, x changed): turns off the swap file at that path, only
//   while it is the file of that device, inode and change time in ns (0: not told), on an
//   external volume, and swapped on; after the
//   administrator's authentication.
// - CheckAccess(): whether the caller may ask ListHolders.
// Nothing else: no file contents, nothing about other file systems, no path reaches a command. A
// path the caller could not find for itself (a folder above it closed to the caller) is answered
// empty: a holder's file, a mount served.
class HolderService : public QDBusVirtualObject {
    Q_OBJECT
public:
    // `idle` is called once no call has come for `idleLimit`: an activated service goes away.
    HolderService(QDBusConnection bus, std::chrono::milliseconds idleLimit, std::function<void()> idle);
    ~HolderService() override;

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QCoro::Task<> answer(QDBusMessage message);
    QCoro::Task<QDBusMessage> listHolders(QDBusMessage message);
    QCoro::Task<QDBusMessage> quitHolder(QDBusMessage message);
    QCoro::Task<QDBusMessage> surroundingsOf(QDBusMessage message);
    QCoro::Task<QDBusMessage> deviceClaimed(QDBusMessage message);
    QCoro::Task<QDBusMessage> fileSystemFrozen(QDBusMessage message);
    QCoro::Task<QDBusMessage> swapOff(QDBusMessage message);
    QCoro::Task<QDBusMessage> checkAccess(QDBusMessage message);
    // With `asker`, a granted caller's credentials are read into it.
    QCoro::Task<std::optional<QDBusMessage>> refusal(QDBusMessage message, const char* action,
                                                     bool interactive,
                                                     std::optional<BusCaller>* asker = nullptr);

    QDBusConnection m_bus;
    PolkitAuthority m_polkit;
    PathReach m_reach;
    LinuxPlatform m_platform;
    QTimer m_idle;
    int m_calls = 0; // calls being answered
    // The authorization checks in flight are bounded: the bus refuses a connection more than a
    // few hundred unanswered calls, and a check it refused would be lost. Prompts for the
    // administrator: one per caller at a time, a few callers at once.
    FairTurns m_checks{{32, 32, 256, 20000}};
    FairTurns m_prompts{{16, 1, 64, 1024}};
};

} // namespace tovrin::holders
