/*
 * Each call here goes out as one D-Bus message to the root-run holder service, and whatever comes
 * back is turned into Tovrin's own types. A reply's type and signature are checked before its
 * contents are read, so an error, a timeout or an answer of another shape ends as no answer and
 * not as a wrong one. The questions block the calling thread for up to answerTimeout; quit() and
 * swapOff(), which may wait for an administrator's password, are coroutines with the longer
 * promptTimeout. The bus connection is the only state kept between calls.
 */
#include "holders/HolderServiceClient.h"

#include "holders/HolderServiceProtocol.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>

#include <algorithm>
#include <climits>

#include <QCoroDBusPendingCall>

namespace tovrin::holders {

namespace {

// Arguments are appended by the caller afterwards, and their C++ types set the D-Bus signature, so
// they must be of the exact width the service expects.
QDBusMessage methodCall(const char* method) {
    return QDBusMessage::createMethodCall(QLatin1String(kServiceName), QLatin1String(kObjectPath),
                                          QLatin1String(kInterface), QLatin1String(method));
}

// What a user is told when the service showed nothing. Without the service, only administrator
// rights would show other users' programs.
QString whyNot(const QString& error) {
    if (error == QLatin1String(kNotAuthorized))
        return QCoreApplication::translate("HolderServiceClient",
                                           "this user is not allowed to see other users' programs");
    // The service's own refusal and the bus's timeouts and limits read the same to a user: asking
    // again later may work.
    if (error == QLatin1String(kBusy) || error == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
        error == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
        error == QLatin1String("org.freedesktop.DBus.Error.LimitsExceeded"))
        return QCoreApplication::translate("HolderServiceClient", "the holder service is busy");
    if (error == QLatin1String(kCheckFailed))
        return QCoreApplication::translate("HolderServiceClient",
                                           "the holder service could not check this user's rights");
    // The empty text is a result of its own, meaning there is no service to speak of: holders()
    // passes it on without a reason, swapOff() puts its own wording in its place.
    if (error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
        error == QLatin1String("org.freedesktop.DBus.Error.Spawn.ChildExited"))
        return {};
    return QCoreApplication::translate("HolderServiceClient", "the holder service failed (%1)").arg(error);
}

QString unreadableAnswer() {
    return QCoreApplication::translate("HolderServiceClient",
                                       "the holder service gave an answer that cannot be read");
}

// No scan plus a reason where no external volume is mounted; otherwise a scan and an empty reason.
// A scan without holders therefore means that none were reported, which is not the same as no
// answer.
HolderServiceAnswer answerOf(const VolumeHolders& volume, const QString& mountPath) {
    if (!volume.external)
        return {std::nullopt, QCoreApplication::translate(
                                  "HolderServiceClient", "the holder service sees no external volume there")};
    HolderScan scan;
    scan.holders.reserve(volume.holders.size());
    for (const HolderEntry& entry : volume.holders) {
        // Zero and negative numbers name no single process (kill() takes them for groups), so such
        // an entry must not reach the list.
        if (entry.pid <= 0)
            continue;
        // A file the service keeps from this user (in a folder closed to it): the holder is shown
        // on the volume itself, as a backup whose files are not known.
        const QString file = fromBusPath(entry.filePath).value_or(QString());
        scan.holders.append({entry.pid, entry.name, file.isEmpty() ? mountPath : file});
    }
    // The service tells only whether it saw every process, not how many it missed, so 1 stands for
    // "at least one".
    scan.unreadable = volume.complete ? 0 : 1;
    // Clamped before the cast: 3000000000 left out becomes 2147483647, where a plain cast would
    // turn negative.
    scan.omitted = int(std::min<quint32>(volume.omitted, quint32(INT_MAX)));
    // Complete but for what root itself could not read.
    if (scan.unreadable > 0)
        scan.unseen = QCoreApplication::translate("HolderServiceClient",
                                                  "the holder service could not read every process");
    return {scan, {}};
}

} // namespace

// The custom types must be registered before a message holding them is built or read, which makes
// the constructor the latest fitting place.
HolderServiceClient::HolderServiceClient(QDBusConnection bus) : m_bus(std::move(bus)) {
    registerTypes();
}

QList<HolderServiceAnswer> HolderServiceClient::holders(const QStringList& mountPaths) const {
    QList<HolderServiceAnswer> answers;
    // The list still has one entry per path, so a caller may index it by path even without a bus.
    if (mountPaths.isEmpty() || !m_bus.isConnected())
        return QList<HolderServiceAnswer>(mountPaths.size());
    // Asked in parts as large as the service takes, each one check and one walk.
    for (qsizetype first = 0; first < mountPaths.size(); first += kMaxPathsAsked) {
        // mid() stops at the end of the list: 600 paths go out as 256, 256 and 88. Each part has
        // its own timeout and its own failure, so one lost part leaves the others' answers
        // standing.
        const QStringList part = mountPaths.mid(first, kMaxPathsAsked);
        QList<QByteArray> sent;
        for (const QString& path : part)
            sent.append(toBusPath(path));
        QDBusMessage call = methodCall("ListHoldersOf");
        call << QVariant::fromValue(sent);
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, int(answerTimeout.count()));
        QList<VolumeHolders> volumes;
        QString problem;
        if (reply.type() == QDBusMessage::ErrorMessage) {
            problem = whyNot(reply.errorName());
        } else if (reply.type() != QDBusMessage::ReplyMessage ||
                   reply.signature() != QLatin1String("a(ba(itsayu)bu)")) {
            problem = unreadableAnswer();
        } else {
            // The signature check above guarantees exactly one argument of this shape, which
            // constFirst() and the cast rely on.
            volumes = qdbus_cast<QList<VolumeHolders>>(reply.arguments().constFirst());
            // Answers carry no path and are matched by position alone; with a different count none
            // of them could be assigned with certainty.
            if (volumes.size() != part.size()) {
                volumes.clear();
                problem = unreadableAnswer();
            }
        }
        // A part is never empty here, so empty `volumes` can only mean failure, and each path of
        // the part then gets the same `problem`.
        for (qsizetype i = 0; i < part.size(); ++i)
            answers.append(volumes.isEmpty() ? HolderServiceAnswer{std::nullopt, problem}
                                             : answerOf(volumes[i], part[i]));
    }
    return answers;
}

// All or nothing, and not split into parts as holders() does: more than kMaxProcessesAsked
// processes give an empty list without asking.
QList<ProcessSurroundings> HolderServiceClient::surroundings(const QList<ProcessIdentity>& processes) const {
    if (processes.isEmpty() || processes.size() > kMaxProcessesAsked || !m_bus.isConnected())
        return {};
    QList<ProcessKey> keys;
    // The start time goes along with the pid, since the kernel reuses pids: the pair still names
    // the same process later on.
    for (const ProcessIdentity& process : processes)
        keys.append({process.pid, process.startTime});
    QDBusMessage call = methodCall("SurroundingsOf");
    call << QVariant::fromValue(keys);
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, int(answerTimeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("a(bsbbasasibayas)"))
        return {};
    const auto found = qdbus_cast<QList<ProcessSurroundings>>(reply.arguments().constFirst());
    return found.size() == processes.size() ? found : QList<ProcessSurroundings>();
}

// An absent value means "not known" and must not be read as false, which would say that the device
// is free.
std::optional<bool> HolderServiceClient::deviceClaimed(dev_t device) const {
    if (!m_bus.isConnected())
        return std::nullopt;
    QDBusMessage call = methodCall("DeviceClaimed");
    call << quint64(device);
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, int(answerTimeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("b"))
        return std::nullopt;
    return reply.arguments().constFirst().toBool();
}

// Where the service cannot tell, it replies with an error, which ends here as an absent value just
// as a timeout does.
std::optional<bool> HolderServiceClient::frozen(const QString& mountPath) const {
    if (!m_bus.isConnected())
        return std::nullopt;
    QDBusMessage call = methodCall("FileSystemFrozen");
    call << toBusPath(mountPath);
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, int(answerTimeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("b"))
        return std::nullopt;
    return reply.arguments().constFirst().toBool();
}

bool HolderServiceClient::answers() const {
    if (!m_bus.isConnected())
        return false;
    const QDBusMessage reply =
        m_bus.call(methodCall("CheckAccess"), QDBus::Block, int(answerTimeout.count()));
    // Only the kind of reply counts: a refusal arrives as an error, so a running service that
    // turns this user away also gives false.
    return reply.type() == QDBusMessage::ReplyMessage;
}

// `process` is taken by value because the coroutine outlives the caller's expression; after the
// co_await this object is no longer touched.
QCoro::Task<SignalResult> HolderServiceClient::quit(ProcessIdentity process, bool force) const {
    if (!m_bus.isConnected())
        co_return SignalResult::permissionDenied;
    QDBusMessage call = methodCall("QuitHolder");
    call << qint32(process.pid) << quint64(process.startTime) << force;
    // Six minutes, against the five of PolkitAuthority::promptTimeout, leave the service time to
    // report how the prompt ended before this call gives up.
    QDBusPendingCall pending = m_bus.asyncCall(call, int(std::chrono::milliseconds(promptTimeout).count()));
    const QDBusMessage reply = co_await pending;
    if (reply.type() == QDBusMessage::ReplyMessage)
        co_return SignalResult::delivered;
    const QString error = reply.errorName();
    if (error == QLatin1String(kNoSuchProcess))
        co_return SignalResult::noSuchProcess;
    // The process was found but is not to be ended this way; more rights would not change that,
    // unlike the cases below.
    if (error == QLatin1String(kRefused) || error == QLatin1String(kNotHolding) ||
        error == QLatin1String(kLeftAlone))
        co_return SignalResult::refused;
    if (error == QLatin1String(kNotAuthorized) || error == QLatin1String(kDismissed) ||
        error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown"))
        co_return SignalResult::permissionDenied;
    // Busy, a failed check and a timeout end here. After a timeout the signal may still have been
    // sent.
    co_return SignalResult::failed;
}

QCoro::Task<KernelHoldRelease::Outcome> HolderServiceClient::swapOff(QString path, quint64 device,
                                                                     quint64 inode, qint64 changed) const {
    using Kind = KernelHoldRelease::Outcome::Kind;
    if (!m_bus.isConnected())
        co_return KernelHoldRelease::Outcome{Kind::failed, whyNot(QStringLiteral("not connected"))};
    QDBusMessage call = methodCall("SwapOff");
    // The order and widths give the signature `ayttx`; `changed` stays signed, and 0 tells the
    // service that no change time is known.
    call << toBusPath(path) << device << inode << changed;
    QDBusPendingCall pending = m_bus.asyncCall(call, int(std::chrono::milliseconds(promptTimeout).count()));
    const QDBusMessage reply = co_await pending;
    if (reply.type() == QDBusMessage::ReplyMessage)
        co_return KernelHoldRelease::Outcome{Kind::released, {}};
    const QString error = reply.errorName();
    // Both mean that the path no longer leads to the file that was seen, so the service's own
    // message is passed on.
    if (error == QLatin1String(kChanged) || error == QLatin1String(kNotExternal))
        co_return KernelHoldRelease::Outcome{Kind::changed, reply.errorMessage()};
    // Caught before whyNot(), whose text for kNotAuthorized speaks of seeing other users'
    // programs. A missing service is not counted here, as quit() does, but falls through to "not
    // installed".
    if (error == QLatin1String(kNotAuthorized) || error == QLatin1String(kDismissed) ||
        error == QLatin1String(kRefused))
        co_return KernelHoldRelease::Outcome{
            Kind::notPermitted,
            QCoreApplication::translate("HolderServiceClient", "the administrator did not allow it")};
    const QString problem = whyNot(error);
    co_return KernelHoldRelease::Outcome{
        Kind::failed, problem.isEmpty() ? QCoreApplication::translate("HolderServiceClient",
                                                                      "the holder service is not installed")
                                        : problem};
}

} // namespace tovrin::holders
