#include "platform/ProcessRoles.h"

namespace tovrin {

// The macOS names: the table the rest of the program is written against, until a platform brings
// its own.
const QStringList& systemProcessNames() {
    static const QStringList names{QStringLiteral("backupd"), QStringLiteral("backupd-helper"),
                                   QStringLiteral("systemmigrationd")};
    return names;
}

const QStringList& backupProcessNames() {
    static const QStringList names{QStringLiteral("backupd"), QStringLiteral("backupd-helper")};
    return names;
}

const QStringList& protectedProcessNames() {
    static const QStringList names{QStringLiteral("mds"),     QStringLiteral("mds_stores"),
                                   QStringLiteral("fseventsd"), QStringLiteral("Spotlight"),
                                   QStringLiteral("mdworker"), QStringLiteral("mdworker_shared")};
    return names;
}

ProcessRole roleOf(const QString& name) {
    if (backupProcessNames().contains(name, Qt::CaseSensitive))
        return ProcessRole::backupDaemon;
    if (systemProcessNames().contains(name, Qt::CaseSensitive))
        return ProcessRole::systemService;
    if (protectedProcessNames().contains(name, Qt::CaseSensitive))
        return ProcessRole::indexer;
    return ProcessRole::ordinary;
}

} // namespace tovrin
