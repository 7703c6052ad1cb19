#pragma once

#include "backup/linux/BackupSessions.h"

#include <QString>

namespace tovrin::backuputil {

// The status in the form Tovrin's status reader takes: a property list after a title line, with
// `Running`, the first destination as `DestinationMountPoint`, and every session with its tool,
// destinations and processes. ASCII only: anything else is written as a \U escape.
QString statusText(const QList<BackupSession>& sessions);

} // namespace tovrin::backuputil
