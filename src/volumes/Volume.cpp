#include "volumes/Volume.h"

#include <QSet>

#include <algorithm>

namespace tovrin {

const QStringList& systemProcessNames() {
    static const QStringList names{QStringLiteral("backupd"), QStringLiteral("backupd-helper"),
                                   QStringLiteral("systemmigrationd")};
    return names;
}

bool anyIsSystemProcess(const QList<BlockingProcess>& processes) {
    const auto& names = systemProcessNames();
    return std::any_of(processes.cbegin(), processes.cend(),
                       [&](const BlockingProcess& p) { return names.contains(p.name, Qt::CaseSensitive); });
}

QList<BlockingProcess> mergedByPid(const QList<BlockingProcess>& a, const QList<BlockingProcess>& b) {
    QList<BlockingProcess> merged;
    QSet<std::int32_t> seen;
    for (const auto* list : {&a, &b}) {
        for (const auto& process : *list) {
            if (!seen.contains(process.pid)) {
                seen.insert(process.pid);
                merged.append(process);
            }
        }
    }
    return merged;
}

bool Volume::isHeldBySystemProcess() const { return anyIsSystemProcess(blockingProcesses); }

} // namespace tovrin
