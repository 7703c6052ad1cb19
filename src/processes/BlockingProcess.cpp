#include "processes/BlockingProcess.h"

#include <QStringList>

namespace tovrin {

QString BlockingProcess::displayName() const {
    if (unit.isEmpty())
        return name;
    return name.isEmpty() ? unit : QStringLiteral("%1 (%2)").arg(name, unit);
}

QString startedTovrinText(const BlockingProcess& process) {
    static const QStringList shells{QStringLiteral("bash"), QStringLiteral("sh"),   QStringLiteral("dash"),
                                    QStringLiteral("zsh"),  QStringLiteral("fish"), QStringLiteral("ksh"),
                                    QStringLiteral("tcsh"), QStringLiteral("csh")};
    return QStringLiteral("%1 that started tovrin (%2, pid %3)")
        .arg(shells.contains(process.name) ? QStringLiteral("the shell") : QStringLiteral("the program"),
             process.name)
        .arg(process.pid);
}

} // namespace tovrin
