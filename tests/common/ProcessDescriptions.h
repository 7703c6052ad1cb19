#pragma once

#include "processes/BlockingProcess.h"

#include <QList>
#include <QStringList>

namespace tovrin::test {

// "pid|name|file" per process, ";" between processes: one comparable line for a whole list.
inline QString describe(const QList<BlockingProcess>& processes) {
    QStringList parts;
    for (const auto& p : processes)
        parts.append(QStringLiteral("%1|%2|%3").arg(p.pid).arg(p.name, p.filePath));
    return parts.join(QLatin1Char(';'));
}

// The pids of a list, in its order.
inline QList<std::int32_t> pids(const QList<BlockingProcess>& processes) {
    QList<std::int32_t> out;
    for (const auto& p : processes)
        out.append(p.pid);
    return out;
}

} // namespace tovrin::test
