#include "platform/linux/windows/KWinWindows.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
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
    std::unique_ptr<KWinWindows> windows(new KWinWindows(std::move(bus)));
    if (!windows->isUsable())
        return nullptr;
    return windows;
}

bool KWinWindows::isUsable() const {
    return m_bus.isConnected() && m_bus.interface() &&
           m_bus.interface()->isServiceRegistered(kService).value();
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
    if (pid <= 0)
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
