#pragma once

#include "PrivateBus.h"

#include <QString>
#include <QStringList>

namespace tovrin::test {

// A user without administrator rights, for tests of what a desktop user sees and may do. There is
// no logind on test machines, so no session is ever active: polkit rules stand in for it.
struct DesktopUser {
    QString name;
    QString group;

    // The desktop user of the tests, and one polkit never allows anything.
    static DesktopUser desktop() { return {QStringLiteral("nobody"), QStringLiteral("nogroup")}; }
    static DesktopUser outsider() { return {QStringLiteral("daemon"), QStringLiteral("daemon")}; }

    // `setpriv` arguments that run a program as this user, before the program's path.
    QStringList setpriv() const;
};

// A system bus with the holder service's policy as installed (and the system's own), this build's
// service started on demand when `withService`.
BusPolicy holderServiceBusPolicy(bool withService);
// The holder service's polkit actions, as installed.
QStringList holderServiceActions();
// polkit rules for the desktop user: its active session's rights (the holder list, udisks' actions),
// and `quitAnswer` ("YES", "NO", "AUTH_ADMIN_KEEP") for quitting another user's holder or turning
// off a swap file, as the administrator's password prompt would answer.
QString desktopUserRules(const QString& quitAnswer);

} // namespace tovrin::test
