#include "volumes/Volume.h"

namespace tovrin {

const QStringList& systemProcessNames() {
    static const QStringList names{QStringLiteral("backupd"), QStringLiteral("backupd-helper"),
                                   QStringLiteral("systemmigrationd")};
    return names;
}

bool Volume::isHeldBySystemProcess() const {
    const auto& names = systemProcessNames();
    for (const auto& process : blockingProcesses) {
        if (names.contains(process.name, Qt::CaseSensitive))
            return true;
    }
    return false;
}

} // namespace tovrin
