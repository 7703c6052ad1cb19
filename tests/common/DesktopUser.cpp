/*
 * Prepares what a test needs to run a program as an unprivileged user against a strict system bus:
 * setpriv arguments, bus policy, polkit actions and polkit rules. The rules match only the user of
 * DesktopUser::desktop(), so a program started with outsider()'s arguments gets NOT_HANDLED from
 * them.
 */
#include "DesktopUser.h"

namespace tovrin::test {

QStringList DesktopUser::setpriv() const {
    return {QStringLiteral("--reuid=") + name, QStringLiteral("--regid=") + group,
            QStringLiteral("--clear-groups"), QStringLiteral("--")};
}

BusPolicy holderServiceBusPolicy(bool withService) {
    BusPolicy policy;
    policy.strict = true;
    if (withService)
        policy.serviceDirs = {QStringLiteral(TOVRIN_TEST_BINARY_DIR "/dbus/system-services")};
    policy.policyDirs = {QStringLiteral("/usr/share/dbus-1/system.d"),
                         QStringLiteral(TOVRIN_TEST_SOURCE_DIR "/data/dbus/system.d")};
    return policy;
}

QStringList holderServiceActions() {
    return {QStringLiteral(TOVRIN_TEST_SOURCE_DIR "/data/polkit/app.tovrin.holders.policy")};
}

// `quitAnswer` is pasted in as a member name of polkit.Result, so "NO" becomes polkit.Result.NO;
// it must be a name polkit defines.
QString desktopUserRules(const QString& quitAnswer) {
    return QStringLiteral(R"js(polkit.addRule(function(action, subject) {
    if (subject.user != "%1")
        return polkit.Result.NOT_HANDLED;
    if (action.id == "app.tovrin.holders.list" || action.id.indexOf("org.freedesktop.udisks2.") == 0)
        return polkit.Result.YES;
    if (action.id == "app.tovrin.holders.quit" || action.id == "app.tovrin.holders.swapoff")
        return polkit.Result.%2;
    return polkit.Result.NOT_HANDLED;
});
)js")
        .arg(DesktopUser::desktop().name, quitAnswer);
}

} // namespace tovrin::test
