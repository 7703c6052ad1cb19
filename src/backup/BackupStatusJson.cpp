/*
 * Writes running backups as one line of JSON and reads them back, so that the backup tool and
 * BackupService agree on one format. Reading is strict about the frame and lenient inside it:
 * without a "backups" array there is no result at all, while a missing or mistyped field in an
 * entry is left empty.
 */
#include "backup/BackupStatusJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

namespace tovrin {

QByteArray backupStatusJson(const QList<RunningBackup>& backups) {
    QJsonArray list;
    for (const RunningBackup& backup : backups) {
        QJsonArray processes;
        for (const RunningBackup::Process& process : backup.processes) {
            processes.append(QJsonObject{{QStringLiteral("pid"), qint64(process.pid)},
                                         {QStringLiteral("startTime"), QString::number(process.startTime)},
                                         {QStringLiteral("name"), process.name}});
        }
        list.append(QJsonObject{
            {QStringLiteral("program"), backup.program},
            {QStringLiteral("destinationMounts"), QJsonArray::fromStringList(backup.destinationMounts)},
            {QStringLiteral("processes"), processes}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("backups"), list}}).toJson(QJsonDocument::Compact) +
           '\n';
}

std::optional<QList<RunningBackup>> parseBackupStatusJson(const QByteArray& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue list = document.object().value(QStringLiteral("backups"));
    if (!list.isArray())
        return std::nullopt;
    QList<RunningBackup> backups;
    for (const QJsonValue entry : list.toArray()) {
        const QJsonObject object = entry.toObject();
        RunningBackup backup;
        backup.program = object.value(QStringLiteral("program")).toString();
        for (const QJsonValue mount : object.value(QStringLiteral("destinationMounts")).toArray()) {
            if (mount.isString())
                backup.destinationMounts.append(mount.toString());
        }
        for (const QJsonValue item : object.value(QStringLiteral("processes")).toArray()) {
            const QJsonObject process = item.toObject();
            const double pid = process.value(QStringLiteral("pid")).toDouble(-1);
            // A missing or non-numeric pid arrives as -1 and fails the first test. The range is
            // tested before the cast, which would be undefined for a value that does not fit; the
            // last test drops fractions such as 4242.5.
            if (pid < 1 || pid > std::numeric_limits<pid_t>::max() || pid != qint64(pid))
                continue;
            bool startOk = false;
            const quint64 start =
                process.value(QStringLiteral("startTime")).toString().toULongLong(&startOk, 10);
            // A start time that cannot be read becomes 0 and the process is kept. "123456" is read
            // as 123456, but the bare number 123456 is not a string and gives 0.
            backup.processes.append(
                {pid_t(pid), startOk ? start : 0, process.value(QStringLiteral("name")).toString()});
        }
        backups.append(backup);
    }
    return backups;
}

} // namespace tovrin
