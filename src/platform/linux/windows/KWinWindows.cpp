#include "platform/linux/windows/KWinWindows.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QTemporaryFile>

#include <atomic>

namespace tovrin {

namespace {

const QString kService = QStringLiteral("org.kde.KWin");
const QString kScripting = QStringLiteral("org.kde.kwin.Scripting");
constexpr int kCallTimeoutMs = 5000;

QDBusMessage scriptingCall(const QString& method) {
    return QDBusMessage::createMethodCall(kService, QStringLiteral("/Scripting"), kScripting, method);
}

} // namespace

std::unique_ptr<KWinWindows> KWinWindows::connect(QDBusConnection bus) {
    if (!bus.isConnected() || !bus.interface())
        return nullptr;
    // Watched before it is asked for: a change in between is announced, not missed.
    std::unique_ptr<KWinWindows> windows(new KWinWindows(std::move(bus)));
    windows->m_present->store(windows->m_bus.interface()->isServiceRegistered(kService).value());
    if (!windows->isUsable())
        return nullptr;
    return windows;
}

KWinWindows::KWinWindows(QDBusConnection bus)
    : m_bus(std::move(bus)), m_present(std::make_shared<std::atomic<bool>>(false)),
      m_watcher(new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForOwnerChange)) {
    QObject::connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, m_watcher,
                     [present = m_present](const QString&, const QString&, const QString& owner) {
                         present->store(!owner.isEmpty());
                     });
    // Looked for from whatever thread quits a program; the announcements need an event loop.
    if (QCoreApplication* application = QCoreApplication::instance())
        m_watcher->moveToThread(application->thread());
}

KWinWindows::~KWinWindows() {
    m_watcher->deleteLater();
}

bool KWinWindows::isUsable() const {
    return m_present->load();
}

QByteArray KWinWindows::closeScript(pid_t pid) {
    // Normal windows only, and none while the program shows a dialog (on Wayland KWin marks it only
    // as transient for its main window): a close request would answer its question (as Cancel).
    // The dialog is brought to the front instead, for the user to answer.
    return QByteArrayLiteral("(function () {\n"
                             "    var pid = ") +
           QByteArray::number(qint64(pid)) +
           QByteArrayLiteral(
               ";\n"
               "    var list = typeof workspace.windowList === \"function\" ? "
               "workspace.windowList() : workspace.clientList();\n"
               "    for (var i = 0; i < list.length; ++i) {\n"
               "        var q = list[i];\n"
               "        if (q.pid === pid && (q.modal || q.dialog || q.transient) && !q.minimized) {\n"
               "            if (\"activeWindow\" in workspace) workspace.activeWindow = q;\n"
               "            else workspace.activeClient = q;\n"
               "            return;\n"
               "        }\n"
               "    }\n"
               "    for (var j = 0; j < list.length; ++j) {\n"
               "        var w = list[j];\n"
               "        if (w.pid === pid && w.normalWindow && w.closeable)\n"
               "            w.closeWindow();\n"
               "    }\n"
               "})();\n");
}

bool KWinWindows::requestClose(pid_t pid) {
    if (pid <= 0 || !isUsable())
        return false;
    QTemporaryFile script(QDir::tempPath() + QStringLiteral("/tovrin-close-XXXXXX.js"));
    if (!script.open() || script.write(closeScript(pid)) < 0 || !script.flush())
        return false;
    // KWin runs as the session's user, who may not be this program's.
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther |
                          QFileDevice::ReadGroup);
    static std::atomic<int> serial{0};
    const QString plugin = QStringLiteral("tovrin-close-%1-%2-%3")
                               .arg(QCoreApplication::applicationPid())
                               .arg(pid)
                               .arg(serial++);

    QDBusMessage load = scriptingCall(QStringLiteral("loadScript"));
    load << script.fileName() << plugin;
    const QDBusMessage loaded = m_bus.call(load, QDBus::Block, kCallTimeoutMs);
    if (loaded.type() != QDBusMessage::ReplyMessage || loaded.arguments().isEmpty())
        return false;
    const int id = loaded.arguments().constFirst().toInt();
    bool ran = false;
    if (id >= 0) {
        // Plasma 6 names the script's object /Scripting/Script<id>; Plasma 5 /<id>.
        for (const QString& object :
             {QStringLiteral("/Scripting/Script%1").arg(id), QStringLiteral("/%1").arg(id)}) {
            const QDBusMessage run = QDBusMessage::createMethodCall(
                kService, object, QStringLiteral("org.kde.kwin.Script"), QStringLiteral("run"));
            if (m_bus.call(run, QDBus::Block, kCallTimeoutMs).type() == QDBusMessage::ReplyMessage) {
                ran = true;
                break;
            }
        }
    }
    QDBusMessage unload = scriptingCall(QStringLiteral("unloadScript"));
    unload << plugin;
    m_bus.call(unload, QDBus::Block, kCallTimeoutMs);
    return ran;
}

} // namespace tovrin
