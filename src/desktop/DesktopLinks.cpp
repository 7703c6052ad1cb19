// The desktop module: what reaches the buses and the display, behind the interface the rest of
// Tovrin knows. Linked into the programs that always need it, and built as tovrin-desktop.so for
// the command line, which loads it only when a call needs it.
#include "desktop/DesktopLinks.h"

#include "holders/HolderServiceClient.h"
#include "platform/linux/eject/UdisksEjector.h"
#include "platform/linux/windows/BusApplications.h"
#include "platform/linux/windows/KWinWindows.h"
#include "platform/linux/windows/X11Windows.h"
#include "system/DesktopNoticeBoard.h"
#include "system/LogindManager.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace tovrin {

namespace {

// Keeps no state: each method builds the client it needs for that one call. The holder service,
// UDisks and logind are reached over the system bus, the file manager and the desktop's windows
// over the session bus. QDBusConnection hands out a shared connection, so asking for it again on
// each call does not open a new one.
class DesktopLinks final : public DesktopModule {
public:
    QList<HolderServiceAnswer> holdersSeenByService(const QStringList& mountPaths) override {
        return holders::HolderServiceClient(QDBusConnection::systemBus()).holders(mountPaths);
    }

    bool holderServiceAnswers() override {
        return holders::HolderServiceClient(QDBusConnection::systemBus()).answers();
    }

    QList<ProcessSurroundings> surroundingsSeenByService(const QList<ProcessIdentity>& processes) override {
        return holders::HolderServiceClient(QDBusConnection::systemBus()).surroundings(processes);
    }

    // An empty optional is a third outcome beside yes and no, so a caller must not read it as "not
    // claimed".
    std::optional<bool> deviceClaimedSeenByService(dev_t device) override {
        return holders::HolderServiceClient(QDBusConnection::systemBus()).deviceClaimed(device);
    }

    std::optional<bool> frozenSeenByService(const QString& mountPath) override {
        return holders::HolderServiceClient(QDBusConnection::systemBus()).frozen(mountPath);
    }

    QCoro::Task<SignalResult> quitThroughHolderService(ProcessIdentity process, bool force) override {
        // The client is a local of the coroutine and so lives until the awaited call is done.
        // Returning the task of quit directly would destroy the client while the task may still
        // need it. The process is taken by value for the same reason.
        const holders::HolderServiceClient service(QDBusConnection::systemBus());
        const SignalResult result = co_await service.quit(process, force);
        co_return result;
    }

    QCoro::Task<KernelHoldRelease::Outcome>
    swapOffThroughHolderService(QString path, quint64 device, quint64 inode, qint64 changed) override {
        const holders::HolderServiceClient service(QDBusConnection::systemBus());
        const KernelHoldRelease::Outcome outcome = co_await service.swapOff(path, device, inode, changed);
        co_return outcome;
    }

    KernelHoldRelease::Outcome deleteLoopThroughUdisks(const QString& device) override {
        using Kind = KernelHoldRelease::Outcome::Kind;
        // An empty string means success. Otherwise the first line is the error's name and the rest
        // its message: "org.freedesktop.UDisks2.Error.NotAuthorized", a newline and "Not
        // authorized" give notPermitted with the text "Not authorized".
        const QString error = diskutil::UdisksEjector(QDBusConnection::systemBus()).deleteLoop(device);
        if (error.isEmpty())
            return {Kind::released, {}};
        const QString name = error.section(QLatin1Char('\n'), 0, 0);
        const QString text = error.section(QLatin1Char('\n'), 1);
        // A substring test, so the longer names UDisks uses, such as NotAuthorizedCanObtain and
        // NotAuthorizedDismissed, count as refusals too.
        const bool refused = name.contains(QLatin1String("NotAuthorized"));
        return {refused ? Kind::notPermitted : Kind::failed, text.isEmpty() ? name : text};
    }

    std::unique_ptr<diskutil::Ejector> udisksEjector(const MountEntry& mount) override {
        auto udisks = std::make_unique<diskutil::UdisksEjector>(QDBusConnection::systemBus());
        // The caller gets null for a mount UDisks does not know, and has to check before using the
        // ejector.
        if (!udisks->knows(mount))
            return nullptr;
        return udisks;
    }

    bool showItems(const QStringList& uris) override {
        auto message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        // ShowItems takes a list of URIs and a startup id; the second argument has to be sent even
        // without an id, or the signature would not match.
        message << uris << QString();
        QDBusConnection session = QDBusConnection::sessionBus();
        // send only queues the message and waits for no reply, so true does not mean that a file
        // manager showed the items.
        return session.isConnected() && session.send(message);
    }

    std::shared_ptr<DisplayWindows> busApplications() override {
        // Only where a session bus is known: connecting would otherwise start one.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            return nullptr;
        return BusApplications::connect(QDBusConnection::sessionBus());
    }

    std::vector<std::shared_ptr<DisplayWindows>> windowManagers() override {
        std::vector<std::shared_ptr<DisplayWindows>> found;
        // The two are tried independently, X11 first, so the list may hold both, one or neither.
        // The X11 connection needs no session bus and is tried without one.
        if (auto x11 = X11Windows::connect())
            found.push_back(std::move(x11));
        // Only where a session bus is known: connecting would otherwise start one.
        if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            if (auto kwin = KWinWindows::connect(QDBusConnection::sessionBus()))
                found.push_back(std::move(kwin));
        }
        return found;
    }

    std::unique_ptr<NoticeBoard> noticeBoard() override { return std::make_unique<DesktopNoticeBoard>(); }

    std::unique_ptr<LoginManager> loginManager() override {
        return std::make_unique<LogindManager>(QDBusConnection::systemBus());
    }
};

} // namespace

std::unique_ptr<DesktopModule> makeDesktopLinks() {
    return std::make_unique<DesktopLinks>();
}

} // namespace tovrin

// The loader owns what this returns.
extern "C" Q_DECL_EXPORT tovrin::DesktopModule* tovrin_make_desktop_module() {
    // release gives up ownership, since only a plain pointer crosses the C interface. Without it
    // the module would be destroyed on return and the loader left with a dangling pointer.
    return tovrin::makeDesktopLinks().release();
}
