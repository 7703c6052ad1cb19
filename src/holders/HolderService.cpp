/*
 * Answers D-Bus calls about the processes that hold external volumes, and ends such a process or
 * turns off a swap file on request. handleMessage() accepts the known methods and starts answer(),
 * which hands each call to the coroutine for it and sends the reply. The coroutines ask refusal()
 * for authorization before they look at the system, and do the slow reading on a worker. Paths in
 * the listings then pass through keepReachable(), which blanks those the caller could not reach.
 * Running calls are counted in m_calls, and the idle timer runs only while there are none.
 */
#include "holders/HolderService.h"

#include "platform/ProcessRoles.h"
#include "platform/linux/mounts/FrozenFileSystem.h"
#include "platform/linux/mounts/KernelHoldActions.h"
#include "platform/linux/mounts/MountTable.h"
#include "platform/linux/proc/ProcHolderScan.h"
#include "platform/linux/proc/ProcStat.h"
#include "platform/linux/proc/ProcessFactsReader.h"
#include "platform/linux/proc/ProcessSurroundingsReader.h"
#include "processes/HolderReport.h"
#include "processes/QuitPlan.h"
#include "support/Worker.h"
#include "volumes/ExternalMount.h"

#include <QDir>
#include <QPointer>

#include <csignal>

namespace tovrin::holders {

namespace {

// The scans below call MountTable::read() each time they run, so they do not depend on mounts
// being watched.
LinuxPlatform::Options platformOptions() {
    LinuxPlatform::Options options;
    options.watchMounts = false;
    return options;
}

// The name of a holder that may be cut at 15 bytes, whole where it can be read.
QString wholeName(const ScannedHolder& holder) {
    // An empty result falls back to the name the scan found.
    const QString name = readProcessName(holder.pid);
    return name.isEmpty() ? holder.name : name;
}

// The holders of the external volumes mounted at `paths` (absolute, clean), in one walk through
// the processes.
QList<VolumeHolders> listHoldersAt(LinuxPlatform& platform, const QStringList& paths) {
    // One listing for each path, in the order asked. A path with no external volume keeps its
    // default listing, so the answers can be matched to the paths by position; deviceOf runs in
    // step with them.
    QList<VolumeHolders> listings(paths.size());
    QList<std::optional<dev_t>> deviceOf;
    QList<ScanTarget> targets;
    for (const std::optional<ExternalMount>& external : ExternalMount::atAll(platform, paths)) {
        deviceOf.append(external ? std::optional<dev_t>(external->mount.devno) : std::nullopt);
        if (external)
            targets.append(ScanTarget::of(external->mount));
    }
    // With no external volume among the paths, the walk through the processes is spared.
    if (targets.isEmpty())
        return listings;
    const ProcHolderScan scan = ProcHolderScan::run(targets, MountTable::read());
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // No device was found for this path, so its listing stays as it was created.
        if (!deviceOf[i])
            continue;
        VolumeHolders& listing = listings[i];
        listing.external = true;
        // The count of unreadable processes belongs to the whole scan, so a single one marks the
        // listing of every external volume here as incomplete.
        listing.complete = scan.unreadable == 0;
        for (const ScannedHolder& holder : scan.holders.value(*deviceOf[i])) {
            // Past the limit a holder is only counted, without reading more about it. The count
            // may therefore include processes that ended after the scan.
            if (listing.holders.size() >= HolderReport::maxListed) {
                ++listing.omitted;
                continue;
            }
            // Read after the scan, so the process may be gone by now. The start time is sent along
            // with the pid because together they name one process: QuitHolder and SurroundingsOf
            // take both back.
            const std::optional<ProcessInfo> info = readProcStat(holder.pid);
            const std::optional<uid_t> owner = readProcessOwner(holder.pid);
            if (!info || info->ended || !owner)
                continue; // ended meanwhile
            // The fields follow the order of the wire type (itsayu): pid, start time, name, file
            // path as bytes, owner.
            listing.holders.append(
                {holder.pid, info->startTime, wholeName(holder), toBusPath(holder.filePath), *owner});
        }
    }
    return listings;
}

// What a second look at a process finds: gone also covers a pid that now belongs to another
// process.
enum class HolderCheck { holding, gone, notHolding };

// The processes holding a file system Tovrin may eject, in one walk.
QSet<pid_t> externalHolders(LinuxPlatform& platform) {
    QList<ScanTarget> targets;
    for (const std::optional<ExternalMount>& external :
         ExternalMount::atAll(platform, platform.mountedVolumePaths())) {
        if (external)
            targets.append(ScanTarget::of(external->mount));
    }
    // A set, since a process that holds files on two volumes turns up under both devices but
    // counts once.
    QSet<pid_t> pids;
    const ProcHolderScan scan = ProcHolderScan::run(targets, MountTable::read());
    for (const auto& holders : scan.holders) {
        for (const ScannedHolder& holder : holders)
            pids.insert(holder.pid);
    }
    return pids;
}

// The process is still the one seen and holds a file system Tovrin may eject.
HolderCheck checkHolder(LinuxPlatform& platform, ProcessIdentity process) {
    // The kernel hands out pids again, so an equal pid with another start time is a different
    // process. This cheap look comes before the walk through all processes.
    const std::optional<ProcessInfo> info = readProcStat(process.pid);
    if (!info || info->ended || info->startTime != process.startTime)
        return HolderCheck::gone;
    return externalHolders(platform).contains(process.pid) ? HolderCheck::holding : HolderCheck::notHolding;
}

// The surroundings of these processes as root sees them; nothing for one that holds no external
// volume. Whatever windows they show, the service has no way to ask them to close.
QList<ProcessSurroundings> surroundingsOfHolders(LinuxPlatform& platform,
                                                 const QList<ProcessIdentity>& asked) {
    const QSet<pid_t> holders = externalHolders(platform);
    // Stays as long as the list asked: a process that holds nothing is replaced by a blank
    // identity instead of being dropped, which would shift those after it.
    QList<ProcessIdentity> held;
    for (const ProcessIdentity& process : asked)
        held.append(holders.contains(process.pid) ? process : ProcessIdentity{});
    return readProcessSurroundings(held, WindowReach::outOfReach);
}

// What the caller could not find for itself is left out of the listings: a holder's file in a
// folder closed to it. The holder itself stays listed.
QCoro::Task<QList<VolumeHolders>> keepReachable(PathReach& reach, std::optional<BusCaller> asker,
                                                QList<VolumeHolders> listings) {
    // One entry for each holder, in listing order. A path that does not convert becomes an empty
    // string rather than being skipped, because the second loop finds its answers by counting.
    QStringList paths;
    for (const VolumeHolders& listing : std::as_const(listings)) {
        for (const HolderEntry& holder : listing.holders)
            paths.append(fromBusPath(holder.filePath).value_or(QString()));
    }
    const QList<bool> reached = co_await reach.reachable(std::move(asker), paths);
    // Runs on across the listings: with two holders in the first and three in the second, the
    // second listing uses answers 2 to 4. Both loops must visit the holders in the same order.
    qsizetype i = 0;
    for (VolumeHolders& listing : listings) {
        for (HolderEntry& holder : listing.holders) {
            // value() gives false past the end of the list, so a missing answer hides the path.
            if (!reached.value(i++))
                holder.filePath.clear();
        }
    }
    co_return listings;
}

// The same for the mounts the holders serve.
QCoro::Task<QList<ProcessSurroundings>> keepReachable(PathReach& reach, std::optional<BusCaller> asker,
                                                      QList<ProcessSurroundings> found) {
    // One path for each entry, so that the index below fits both lists.
    QStringList paths;
    for (const ProcessSurroundings& around : std::as_const(found))
        paths.append(around.servedMount);
    const QList<bool> reached = co_await reach.reachable(std::move(asker), paths);
    for (qsizetype i = 0; i < found.size(); ++i) {
        if (!reached.value(i))
            found[i].servedMount.clear();
    }
    co_return found;
}

// Why the quit plan leaves this holder (checked to be one) alone, as Tovrin would have planned it
// with all it sees: a caller that skipped the plan gets no further.
LeftAlone planFor(ProcessIdentity process, bool force) {
    // Only pid, start time and role are filled in; the role is worked out from facts read here,
    // not from what the caller says.
    BlockingProcess holder;
    holder.pid = process.pid;
    holder.startTime = process.startTime;
    holder.role = roleOf(readProcessFacts(process.pid));
    const QList<ProcessSurroundings> around = readProcessSurroundings({process}, WindowReach::outOfReach);
    // value(0) gives default surroundings if none could be read, where at() would need an entry to
    // be there.
    return QuitPlan::reasonToLeave(holder, around.value(0), force);
}

} // namespace

HolderService::HolderService(QDBusConnection bus, std::chrono::milliseconds idleLimit,
                             std::function<void()> idle)
    : m_bus(bus), m_polkit(bus), m_platform(platformOptions()) {
    registerTypes();
    m_idle.setSingleShot(true);
    m_idle.setInterval(idleLimit);
    connect(&m_idle, &QTimer::timeout, this, [this, idle = std::move(idle)] {
        // The callback is for a service without running calls; the count guards it should a
        // timeout still arrive while one is being answered.
        if (m_calls == 0)
            idle();
    });
    // Started at once, so a service that gets no call at all also reaches its idle limit.
    m_idle.start();
}

HolderService::~HolderService() = default;

QString HolderService::introspect(const QString&) const {
    // Written by hand, so it has to be kept in step with the code: a method needs its entry here,
    // its name in handleMessage() and its branch in answer(). The argument types joined together
    // are the signature the handler compares, as i, t and b make "itb" for QuitHolder.
    return QStringLiteral(R"xml(<interface name="%1">
  <method name="ListHolders">
    <arg name="mountPath" type="ay" direction="in"/>
    <arg name="holders" type="a(itsayu)" direction="out"/>
    <arg name="complete" type="b" direction="out"/>
    <arg name="omitted" type="u" direction="out"/>
  </method>
  <method name="ListHoldersOf">
    <arg name="mountPaths" type="aay" direction="in"/>
    <arg name="volumes" type="a(ba(itsayu)bu)" direction="out"/>
  </method>
  <method name="QuitHolder">
    <arg name="pid" type="i" direction="in"/>
    <arg name="startTime" type="t" direction="in"/>
    <arg name="force" type="b" direction="in"/>
  </method>
  <method name="SurroundingsOf">
    <arg name="processes" type="a(it)" direction="in"/>
    <arg name="surroundings" type="a(bsbbasasibayas)" direction="out"/>
  </method>
  <method name="DeviceClaimed">
    <arg name="device" type="t" direction="in"/>
    <arg name="claimed" type="b" direction="out"/>
  </method>
  <method name="FileSystemFrozen">
    <arg name="mountPath" type="ay" direction="in"/>
    <arg name="frozen" type="b" direction="out"/>
  </method>
  <method name="SwapOff">
    <arg name="path" type="ay" direction="in"/>
    <arg name="device" type="t" direction="in"/>
    <arg name="inode" type="t" direction="in"/>
    <arg name="changed" type="x" direction="in"/>
  </method>
  <method name="CheckAccess"/>
</interface>
)xml")
        .arg(QLatin1String(kInterface));
}

bool HolderService::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
    // False tells QtDBus that the call was not handled, and it answers with an error of its own. A
    // call that leaves out the interface name does not match either.
    if (message.type() != QDBusMessage::MethodCallMessage || message.interface() != QLatin1String(kInterface))
        return false;
    const QString member = message.member();
    // A name let through here but without a branch in answer() would be answered as CheckAccess,
    // which is the last else there.
    if (member != QLatin1String("ListHolders") && member != QLatin1String("ListHoldersOf") &&
        member != QLatin1String("QuitHolder") && member != QLatin1String("SurroundingsOf") &&
        member != QLatin1String("DeviceClaimed") && member != QLatin1String("FileSystemFrozen") &&
        member != QLatin1String("SwapOff") && member != QLatin1String("CheckAccess"))
        return false;
    // Not awaited: the coroutine runs to its first wait and goes on from the event loop. True
    // means that the reply will be sent from there.
    answer(message);
    return true;
}

// The message is taken by value because the coroutine outlives the reference handleMessage() was
// given.
QCoro::Task<> HolderService::answer(QDBusMessage message) {
    QPointer<HolderService> self(this);
    ++m_calls;
    // The timer stands still while a call is being answered, however long an administrator takes
    // over a prompt.
    m_idle.stop();
    QDBusMessage reply;
    if (message.member() == QLatin1String("ListHolders") ||
        message.member() == QLatin1String("ListHoldersOf"))
        reply = co_await listHolders(message);
    else if (message.member() == QLatin1String("QuitHolder"))
        reply = co_await quitHolder(message);
    else if (message.member() == QLatin1String("SurroundingsOf"))
        reply = co_await surroundingsOf(message);
    else if (message.member() == QLatin1String("DeviceClaimed"))
        reply = co_await deviceClaimed(message);
    else if (message.member() == QLatin1String("FileSystemFrozen"))
        reply = co_await fileSystemFrozen(message);
    else if (message.member() == QLatin1String("SwapOff"))
        reply = co_await swapOff(message);
    else
        reply = co_await checkAccess(message);
    // The service may have been destroyed during the wait; its bus, counter and timer must not be
    // touched then.
    if (!self)
        co_return;
    m_bus.send(reply);
    // Calls overlap, so the last one to finish restarts the timer: with two running, the count
    // goes from 2 to 1 without effect, then to 0, and the full idle limit begins.
    if (--m_calls == 0)
        m_idle.start();
}

// Nothing returned means the action is granted; otherwise the result is the error reply for the
// handler to pass on. With `asker` given, the caller's credentials are put there once access is
// granted, and it stays empty if the bus cannot tell them.
QCoro::Task<std::optional<QDBusMessage>> HolderService::refusal(QDBusMessage message, const char* action,
                                                                bool interactive,
                                                                std::optional<BusCaller>* asker) {
    // Each caller waits in its own line: one flooding the service delays only itself. A question
    // to the administrator waits for a person: one at a time for each caller.
    const QString caller = message.service();
    // Prompts and silent checks queue apart, so a prompt left open does not hold up the same
    // caller's listings.
    FairTurns& turns = interactive ? m_prompts : m_checks;
    // Without a place there is none to give back, so the busy reply returns before leave().
    const bool entered = co_await turns.enter(caller);
    if (!entered)
        co_return message.createErrorReply(QLatin1String(kBusy),
                                           QStringLiteral("the holder service is busy"));
    QPointer<HolderService> self(this);
    const Authorization answer = co_await m_polkit.check(caller, QLatin1String(action), interactive);
    // Asked while the place is held: a flood of calls waits for the bus as for polkit.
    if (self && asker && answer == Authorization::granted)
        *asker = co_await busCaller(m_bus, caller);
    // The place is given back whatever the answer was, and before the reply is made. It must be
    // the same queue that was entered.
    if (self)
        (interactive ? self->m_prompts : self->m_checks).leave(caller);
    switch (answer) {
    case Authorization::granted:
        co_return std::nullopt;
    case Authorization::dismissed:
        co_return message.createErrorReply(QLatin1String(kDismissed),
                                           QStringLiteral("the authentication was dismissed"));
    case Authorization::denied:
        co_return message.createErrorReply(QLatin1String(kNotAuthorized), QStringLiteral("not authorized"));
    case Authorization::failed:
        break;
    }
    // A check that failed has an error name of its own, so the caller can tell it from a refusal.
    co_return message.createErrorReply(QLatin1String(kCheckFailed),
                                       QStringLiteral("the authorization could not be checked"));
}

// An empty reply says that the caller may list holders. The check is not interactive, so asking
// this brings up no prompt.
QCoro::Task<QDBusMessage> HolderService::checkAccess(QDBusMessage message) {
    // Bound in a statement of its own: g++ 12 mishandles a co_await inside a condition.
    const std::optional<QDBusMessage> refused = co_await refusal(message, kListAction, false);
    if (refused)
        co_return *refused;
    co_return message.createReply();
}

QCoro::Task<QDBusMessage> HolderService::listHolders(QDBusMessage message) {
    // ListHolders asks of one path, ListHoldersOf of several at once.
    const bool several = message.member() == QLatin1String("ListHoldersOf");
    QList<QByteArray> sent;
    // The signature is compared before the argument is taken: constFirst() needs a list that is
    // not empty, and "ay" promises exactly one byte array.
    if (!several && message.signature() == QLatin1String("ay")) {
        sent.append(message.arguments().constFirst().toByteArray());
    } else if (several && message.signature() == QLatin1String("aay")) {
        sent = qdbus_cast<QList<QByteArray>>(message.arguments().constFirst());
    } else {
        co_return message.createErrorReply(QLatin1String(kInvalidArgs),
                                           several ? QStringLiteral("expected mount paths (aay)")
                                                   : QStringLiteral("expected one mount path (ay)"));
    }
    // Limits what one call can make the worker look up, and is checked before a place in the queue
    // is taken.
    if (sent.size() > kMaxPathsAsked)
        co_return message.createErrorReply(QLatin1String(kInvalidArgs),
                                           QStringLiteral("at most %1 paths at once").arg(kMaxPathsAsked));
    // Keeps the length and order of `sent`: "/media/a/../b/" becomes "/media/b", and "b" becomes
    // an empty string. One path with a NUL byte fails the whole call.
    QStringList paths;
    for (const QByteArray& bytes : std::as_const(sent)) {
        const std::optional<QString> path = fromBusPath(bytes);
        if (!path)
            co_return message.createErrorReply(QLatin1String(kInvalidArgs),
                                               QStringLiteral("a path holds a NUL byte"));
        // A relative path names no mount: it is answered as no external volume.
        paths.append(path->startsWith(QLatin1Char('/')) ? QDir::cleanPath(*path) : QString());
    }
    std::optional<BusCaller> asker;
    // Bound in a statement of its own: g++ 12 mishandles a co_await inside a condition.
    const std::optional<QDBusMessage> refused = co_await refusal(message, kListAction, false, &asker);
    if (refused)
        co_return *refused;
    // Asked of a single path, the reply has no field to say that it is not external, so an error
    // says it.
    if (!several && paths.constFirst().isEmpty())
        co_return message.createErrorReply(QLatin1String(kNotExternal),
                                           QStringLiteral("the path is not absolute"));
    LinuxPlatform* platform = &m_platform;
    // The paths are copied into the lambda, which runs on another thread while this coroutine
    // waits.
    auto look = [platform, paths] { return listHoldersAt(*platform, paths); };
    const QList<VolumeHolders> seen = co_await runOnWorker(std::move(look));
    // Both forms of the reply are built from the filtered listings, not from what the worker saw.
    const QList<VolumeHolders> listings = co_await keepReachable(m_reach, asker, seen);
    QDBusMessage reply = message.createReply();
    // Here each volume carries its own flag for being external, so one that is not does not spoil
    // the answer for the others.
    if (several) {
        reply << QVariant::fromValue(listings);
        co_return reply;
    }
    const VolumeHolders& listing = listings.constFirst();
    if (!listing.external)
        co_return message.createErrorReply(QLatin1String(kNotExternal),
                                           QStringLiteral("no external volume is mounted there"));
    reply << QVariant::fromValue(listing.holders) << listing.complete << listing.omitted;
    co_return reply;
}

QCoro::Task<QDBusMessage> HolderService::surroundingsOf(QDBusMessage message) {
    if (message.signature() != QLatin1String("a(it)"))
        co_return message.createErrorReply(QLatin1String(kInvalidArgs),
                                           QStringLiteral("expected processes (a(it))"));
    const auto keys = qdbus_cast<QList<ProcessKey>>(message.arguments().constFirst());
    // Bounds the work of one call, as the limit on paths does in listHolders().
    if (keys.size() > kMaxProcessesAsked)
        co_return message.createErrorReply(
            QLatin1String(kInvalidArgs),
            QStringLiteral("at most %1 processes at once").arg(kMaxProcessesAsked));
    std::optional<BusCaller> asker;
    // Bound in a statement of its own: g++ 12 mishandles a co_await inside a condition.
    const std::optional<QDBusMessage> refused = co_await refusal(message, kListAction, false, &asker);
    if (refused)
        co_return *refused;
    QList<ProcessIdentity> processes;
    // A key that cannot name an ordinary process keeps its place with pid 0: (1, 500) becomes (0,
    // 500). Leaving it out would shift the answers after it.
    for (const ProcessKey& key : keys)
        processes.append({key.pid > 1 && key.startTime != 0 ? pid_t(key.pid) : 0, key.startTime});
    LinuxPlatform* platform = &m_platform;
    auto look = [platform, processes] { return surroundingsOfHolders(*platform, processes); };
    const QList<ProcessSurroundings> seen = co_await runOnWorker(std::move(look));
    const QList<ProcessSurroundings> found = co_await keepReachable(m_reach, asker, seen);
    QDBusMessage reply = message.createReply();
    reply << QVariant::fromValue(found);
    co_return reply;
}

namespace {

// A yes or no, or the error that says why neither can be told.
QDBusMessage yesOrNo(const QDBusMessage& message, std::optional<bool> answer, const QString& untold) {
    // Unknown is an error and not a no, since a caller would take false for a fact.
    if (!answer)
        return message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), untold);
    QDBusMessage reply = message.createReply();
    reply << *answer;
    return reply;
}

} // namespace

QCoro::Task<QDBusMessage> HolderService::deviceClaimed(QDBusMessage message) {
    if (message.signature() != QLatin1String("t"))
        co_return message.createErrorReply(QLatin1String(kInvalidArgs),
                                           QStringLiteral("expected a device number (t)"));
    // Safe to take only after the signature check above, which promises one unsigned 64-bit
    // number.
    const auto device = dev_t(message.arguments().constFirst().toULongLong());
    // Bound in a statement of its own: g++ 12 mishandles a co_await inside a condition.
    const std::optional<QDBusMessage> refused = co_await refusal(message, kListAction, false);
    if (refused)
        co_return *refused;
    // Needs only the number, so the lambda carries neither the platform nor the service to the
    // worker.
    auto look = [device] { return LinuxPlatform::isClaimed(device); };
    const std::optional<bool> claimed = co_await runOnWorker(std::move(look));
    co_return yesOrNo(message, claimed, QStringLiteral("the device could not be opened"));
}

QCoro::Task<QDBusMessage> HolderService::fileSystemFrozen(QDBusMessage message) {
    // A wrong signature and a path with a NUL byte both end as no path, and share the error below
    // with a relative one.
    const std::optional<QString> path = message.signature() == QLatin1String("ay")
                                            ? fromBusPath(message.arguments().constFirst().toByteArray())
                                            : std::nullopt;
    if (!path || !path->startsWith(QLatin1Char('/')))
        co_return message.createErrorReply(QLatin1String(kInvalidArgs),
                                           QStringLiteral("expected one absolute mount path (ay)"));
    // Bound in a statement of its own: g++ 12 mishandles a co_await inside a condition.
    const std::optional<QDBusMessage> refused = co_await refusal(message, kListAction, false);
    if (refused)
        co_return *refused;
    LinuxPlatform* platform = &m_platform;
    const QString mountPath = QDir::cleanPath(*path);
    // Only of an external volume: nothing is told of the system's own file systems.
    auto look = [platform, mountPath]() -> std::optional<bool> {
        const std::optional<ExternalMount> external =
            ExternalMount::atAll(*platform, {mountPath}).constFirst();
        // No external volume and a state that cannot be read both give nothing, and so the same
        // error to the caller.
        return external ? isFrozen(external->mount) : std::nullopt;
    };
    const std::optional<bool> frozen = co_await runOnWorker(std::move(look));
    co_return yesOrNo(message, frozen, QStringLiteral("whether it is frozen cannot be told"));
}

QCoro::Task<QDBusMessage> HolderService::swapOff(QDBusMessage message) {
    const std::optional<QString> path = message.signature() == QLatin1String("ayttx")
                                            ? fromBusPath(message.arguments().constFirst().toByteArray())
                                            : std::nullopt;
    if (!path || !path->startsWith(QLatin1Char('/')))
        co_return message.createErrorReply(
            QLatin1String(kInvalidArgs),
            QStringLiteral("expected an absolute path, device, inode, change time (ayttx)"));
    // The file as the caller saw it. It goes to turnOffSwapFile() with the path, and a file found
    // to differ comes back as Kind::changed. The path is passed on as sent, without the cleaning
    // that mount paths get.
    const FileIdentity identity{dev_t(message.arguments().at(1).toULongLong()),
                                ino_t(message.arguments().at(2).toULongLong()),
                                message.arguments().at(3).toLongLong()};
    // Bound in a statement of its own: g++ 12 mishandles a co_await inside a condition.
    const std::optional<QDBusMessage> refused = co_await refusal(message, kSwapOffAction, true);
    if (refused)
        co_return *refused;
    LinuxPlatform* platform = &m_platform;
    // Built and run after the authorization, which may have waited long for a person: the set of
    // external devices is that of the moment of acting, not of the call's arrival.
    auto turnOff = [platform, file = *path, identity] {
        // Only a file on a volume Tovrin may eject: the system's own swap is never touched.
        QSet<dev_t> external;
        for (const std::optional<ExternalMount>& mount :
             ExternalMount::atAll(*platform, platform->mountedVolumePaths())) {
            if (mount)
                external.insert(mount->mount.devno);
        }
        return turnOffSwapFile(file, identity,
                               [external](dev_t device) { return external.contains(device); });
    };
    const KernelHoldRelease::Outcome outcome = co_await runOnWorker(std::move(turnOff));
    using Kind = KernelHoldRelease::Outcome::Kind;
    // The kinds that need an answer of their own return from their case; failed breaks out to the
    // general error at the end.
    switch (outcome.kind) {
    case Kind::released:
    case Kind::unknown: // the caller looks for itself
        co_return message.createReply();
    case Kind::changed:
        co_return message.createErrorReply(QLatin1String(kChanged), outcome.message);
    case Kind::notPermitted:
        co_return message.createErrorReply(QLatin1String(kRefused), outcome.message);
    case Kind::failed:
        break;
    }
    co_return message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), outcome.message);
}

// The steps go from cheap to final: arguments, authorization, a fresh check that the process still
// holds a volume, the quit plan, then the signal. Each must pass before the next, and each failure
// has its own error reply.
QCoro::Task<QDBusMessage> HolderService::quitHolder(QDBusMessage message) {
    if (message.signature() != QLatin1String("itb"))
        co_return message.createErrorReply(QLatin1String(kInvalidArgs),
                                           QStringLiteral("expected pid, start time, force (itb)"));
    const QList<QVariant> arguments = message.arguments();
    const ProcessIdentity process{arguments.at(0).toInt(), arguments.at(1).toULongLong()};
    const bool force = arguments.at(2).toBool();
    // Pid 1 is init, and zero or a negative number would mean a group of processes to kill(). A
    // start time of 0 identifies nothing. All are turned away before an administrator is asked.
    if (process.pid <= 1 || process.startTime == 0)
        co_return message.createErrorReply(QLatin1String(kRefused), QStringLiteral("no process of its own"));
    // Bound in a statement of its own: g++ 12 mishandles a co_await inside a condition.
    const std::optional<QDBusMessage> refused = co_await refusal(message, kQuitAction, true);
    if (refused)
        co_return *refused;
    LinuxPlatform* platform = &m_platform;
    // Looked up after the prompt, since the process may have ended or let go of the volume while
    // the administrator was deciding.
    auto check = [platform, process] { return checkHolder(*platform, process); };
    const HolderCheck found = co_await runOnWorker(std::move(check));
    if (found == HolderCheck::gone)
        co_return message.createErrorReply(QLatin1String(kNoSuchProcess),
                                           QStringLiteral("the process has ended"));
    if (found == HolderCheck::notHolding)
        co_return message.createErrorReply(QLatin1String(kNotHolding),
                                           QStringLiteral("the process holds no external volume"));
    // Comes after the holder check because planFor() takes the process to be a holder. `force`
    // goes into the plan as well as into the choice of signal below.
    auto plan = [process, force] { return planFor(process, force); };
    const LeftAlone left = co_await runOnWorker(std::move(plan));
    if (left != LeftAlone::no)
        co_return message.createErrorReply(QLatin1String(kLeftAlone),
                                           QStringLiteral("ending it would end programs or work of others"));
    // The platform checks the start time again through a pidfd at the moment of sending, and never
    // signals pid 1, a kernel thread, this service or its ancestors.
    switch (m_platform.sendSignal(process, force ? SIGKILL : SIGTERM)) {
    case SignalResult::delivered:
        co_return message.createReply();
    case SignalResult::noSuchProcess:
        co_return message.createErrorReply(QLatin1String(kNoSuchProcess),
                                           QStringLiteral("the process has ended"));
    case SignalResult::refused:
        co_return message.createErrorReply(QLatin1String(kRefused),
                                           QStringLiteral("that process is never signalled"));
    // The process was there but the signal did not reach it; both cases get the general error
    // below.
    case SignalResult::permissionDenied:
    case SignalResult::failed:
        break;
    }
    co_return message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                       QStringLiteral("the signal could not be sent"));
}

} // namespace tovrin::holders
