#pragma once

#include "platform/RunningBackup.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace tovrin {

// The backups at work as the backup tool prints them for Tovrin, one JSON object:
// {"backups": [{"program": "BorgBackup", "destinationMounts": ["/media/u/Disk"],
//               "processes": [{"pid": 4242, "startTime": "123456", "name": "borg"}]}]}
// Start times are strings: they pass 2^53.
QByteArray backupStatusJson(const QList<RunningBackup>& backups);
// Absent when `text` is not such an object. Entries with a pid of 0 or below are left out: they
// would name process groups if ever signalled.
std::optional<QList<RunningBackup>> parseBackupStatusJson(const QByteArray& text);

} // namespace tovrin
