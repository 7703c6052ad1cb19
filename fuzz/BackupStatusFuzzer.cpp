// The backup tool's JSON status, and what is derived from it for a volume.
#include "FuzzInput.h"
#include "backup/BackupService.h"
#include "backup/BackupStatusJson.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tovrin::BackupService;
    const auto backups = tovrin::parseBackupStatusJson(tovrin::fuzz::bytes(data, size));
    const tovrin::BackupStatus status{backups.has_value(), backups.value_or(QList<tovrin::RunningBackup>{})};
    const QString volume = QStringLiteral("/media/user/Backup Disk");
    (void)BackupService::backupHolders(volume, status, {});
    (void)BackupService::backupActivityAt(status, volume);
    if (backups)
        (void)tovrin::backupStatusJson(*backups);
    return 0;
}
