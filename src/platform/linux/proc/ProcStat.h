#pragma once

#include "platform/ProcessInfo.h"

#include <QByteArray>

#include <optional>

namespace tovrin {

// One line of /proc/<pid>/stat; absent when it is not one.
std::optional<ProcessInfo> parseProcStat(const QByteArray& line);
// The process table's entry for `pid`; absent when there is none (or it is hidden from us).
std::optional<ProcessInfo> readProcStat(pid_t pid);

} // namespace tovrin
