/*
 * Finds the session bus names that a process owns and that answer as applications, and asks them
 * to activate until one agrees. Both hasWindows and bringForward go through applicationsOf, which
 * matches each name's owner by pid and then introspects its object. Nothing is remembered between
 * calls, so each one asks the bus afresh and blocks the caller meanwhile.
 */
#include "platform/linux/windows/BusApplications.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QVariantMap>

namespace tovrin {

namespace {

const QString kApplication = QStringLiteral("org.freedesktop.Application");
constexpr int kCallTimeoutMs = 2000;

} // namespace

std::unique_ptr<BusApplications> BusApplications::connect(QDBusConnection bus) {
    std::unique_ptr<BusApplications> applications(new BusApplications(std::move(bus)));
    if (!applications->isUsable())
        return nullptr;
    return applications;
}

bool BusApplications::isUsable() const {
    return m_bus.isConnected() && m_bus.interface();
}

QString BusApplications::objectPathOf(const QString& name) {
    // "org.kde.my-app" becomes "/org/kde/my_app": a hyphen is allowed in a bus name but not in an
    // object path.
    QString path = QLatin1Char('/') + name;
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    path.replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

QStringList BusApplications::applicationsOf(pid_t pid) const {
    QStringList found;
    QDBusConnectionInterface* bus = m_bus.interface();
    if (pid <= 0 || !bus)
        return found;
    const QDBusReply<QStringList> names = bus->registeredServiceNames();
    if (!names.isValid())
        return found;
    for (const QString& name : names.value()) {
        if (name.startsWith(QLatin1Char(':')) || name.startsWith(QLatin1String("org.freedesktop.DBus")))
            continue;
        // The owner is compared before introspecting, so that only this process's own names cost a
        // call that may wait out the timeout.
        const QDBusReply<uint> owner = bus->servicePid(name);
        if (!owner.isValid() || pid_t(owner.value()) != pid)
            continue;
        const QDBusMessage introspect = QDBusMessage::createMethodCall(
            name, objectPathOf(name), QStringLiteral("org.freedesktop.DBus.Introspectable"),
            QStringLiteral("Introspect"));
        const QDBusMessage answer = m_bus.call(introspect, QDBus::Block, kCallTimeoutMs);
        // The quotes are part of the search, so a longer interface name that merely begins with
        // this one does not match.
        if (answer.type() == QDBusMessage::ReplyMessage &&
            answer.arguments().value(0).toString().contains(QStringLiteral("\"%1\"").arg(kApplication)))
            found.append(name);
    }
    return found;
}

std::optional<bool> BusApplications::hasWindows(pid_t pid) {
    if (!isUsable())
        return std::nullopt;
    return !applicationsOf(pid).isEmpty();
}

bool BusApplications::bringForward(pid_t pid) {
    for (const QString& name : applicationsOf(pid)) {
        QDBusMessage activate = QDBusMessage::createMethodCall(name, objectPathOf(name), kApplication,
                                                               QStringLiteral("Activate"));
        // Activate takes one argument, a map of platform data; an empty one still has to be sent
        // to match the signature.
        activate << QVariantMap();
        if (m_bus.call(activate, QDBus::Block, kCallTimeoutMs).type() == QDBusMessage::ReplyMessage)
            return true;
    }
    return false;
}

} // namespace tovrin
