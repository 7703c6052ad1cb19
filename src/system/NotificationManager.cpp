#include "system/NotificationManager.h"

#include "support/TextFill.h"

namespace tovrin {

NotificationManager::NotificationManager(std::unique_ptr<NoticeBoard> board, QObject* parent)
    : QObject(parent), m_board(std::move(board)) {}

NotificationManager::~NotificationManager() = default;

// One-off notices stand for a fresh random identifier each time: such an identifier never comes
// again, so nothing is remembered for them.
void NotificationManager::notifyEjectionSuccess(const QString& volumeName) {
    postOnce({NotificationManager::tr("Volume Ejected"),
              NotificationManager::tr("%1 was safely ejected").arg(volumeName)});
}

void NotificationManager::notifyEjectionFailure(const QString& volumeName, const QString& reason) {
    // The reason comes from the system already worded; it is shown as it came.
    postOnce({NotificationManager::tr("Could Not Eject %1").arg(volumeName), reason});
}

void NotificationManager::notifyRemovedWithoutEject(const QString& volumeName, const QStringList& holders,
                                                    bool holdersKnown, RemovalAftermath aftermath) {
    QStringList lines;
    using Unwritten = RemovalAftermath::Unwritten;
    switch (aftermath.unwritten) {
    case Unwritten::lost:
        lines.append(NotificationManager::tr("Data that was still waiting to be written to it is lost. Check "
                                             "the drive (fsck) before using it."));
        break;
    case Unwritten::none:
        lines.append(NotificationManager::tr("No data was waiting to be written to it."));
        break;
    case Unwritten::unknown:
        lines.append(
            NotificationManager::tr("Whether data was still waiting to be written to it is not known."));
        break;
    }
    if (!holders.isEmpty())
        lines.append(NotificationManager::tr("Programs that had files open on it: %1.")
                         .arg(holders.join(QStringLiteral(", "))));
    else if (holdersKnown)
        lines.append(NotificationManager::tr("No program had files open on it."));
    postOnce({NotificationManager::tr("%1 was removed without being ejected").arg(volumeName),
              lines.join(QLatin1Char(' '))});
}

void NotificationManager::notifyRemovedWhileAsleep(const QString& volumeName, bool writtenBeforeSleep) {
    postOnce({NotificationManager::tr("%1 was removed while the computer was asleep").arg(volumeName),
              writtenBeforeSleep ? NotificationManager::tr("Its cached data had been written to it before.")
                                 : NotificationManager::tr("Whether all of its data had been written to it "
                                                           "before is not known. Check the drive (fsck) "
                                                           "before using it.")});
}

void NotificationManager::notifySwappedWhileAsleep(const QString& volumeName, const QString& path) {
    postOnce({NotificationManager::tr("%1 was swapped while the computer was asleep").arg(volumeName),
              NotificationManager::tr("The drive mounted at %1 is not the one that was there before the "
                                      "computer went to sleep.")
                  .arg(path)});
}

void NotificationManager::notifySystemProcessBlocking(const QString& volumeName,
                                                      const QStringList& processNames) {
    // Both in one pass, so that a "%1" inside the volume name is not taken for a placeholder.
    postOnce({NotificationManager::tr("System Processes Blocking Ejection"),
              NotificationManager::tr("%1 is being used by: %2")
                  .arg(volumeName, processNames.join(QStringLiteral(", ")))});
}

void NotificationManager::notifyBackupWaitStarted(const QString& volumeName, const QString& backupProgram) {
    if (!m_board)
        return;
    m_board->postReplacing(
        QStringLiteral("tm-wait-") + volumeName,
        {NotificationManager::tr("Waiting for Backup"),
         withBackupProgram(
             NotificationManager::tr("Tovrin will eject %1 when the Time Machine backup finishes."),
             backupProgram, volumeName)});
}

void NotificationManager::postOnce(const NoticeBoard::Notice& notice) {
    if (m_board)
        m_board->post(notice);
}

} // namespace tovrin
