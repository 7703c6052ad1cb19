#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace tovrin::backuputil {

// Where a process of `tool` writes, from its arguments and environment: local repository or
// target paths as written (relative ones are left for the caller to resolve). Remote targets
// (ssh, sftp, s3, ...) are no local path and are left out.
QStringList destinationArguments(const QString& processName, const QStringList& arguments,
                                 const QHash<QString, QString>& environment);

} // namespace tovrin::backuputil
