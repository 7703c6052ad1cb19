#pragma once

#include "platform/RemovalAftermath.h"
#include "system/NoticeBoard.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace tovrin {

// The app's desktop notifications. Every operation returns at once and never fails: without a
// notice board (or a server behind it) nothing is shown and nothing is reported. Main thread.
class NotificationManager : public QObject {
    Q_OBJECT
public:
    explicit NotificationManager(std::unique_ptr<NoticeBoard> board, QObject* parent = nullptr);
    ~NotificationManager() override;

    void notifyEjectionSuccess(const QString& volumeName);
    void notifyEjectionFailure(const QString& volumeName, const QString& reason);
    void notifySystemProcessBlocking(const QString& volumeName, const QStringList& processNames);
    // `backupProgram`: the program writing the backup; empty when not known.
    void notifyBackupWaitStarted(const QString& volumeName, const QString& backupProgram = QString());
    // A drive was pulled out while mounted. `holders`: the programs last seen with files on it;
    // `holdersKnown`: that look saw every process.
    void notifyRemovedWithoutEject(const QString& volumeName, const QStringList& holders, bool holdersKnown,
                                   RemovalAftermath aftermath);
    // While the computer slept, a drive was taken out, or another one put in its place.
    // `writtenBeforeSleep`: all its cached data had been written to it.
    void notifyRemovedWhileAsleep(const QString& volumeName, bool writtenBeforeSleep);
    void notifySwappedWhileAsleep(const QString& volumeName, const QString& path);

private:
    void postOnce(const NoticeBoard::Notice& notice);

    std::unique_ptr<NoticeBoard> m_board;
};

} // namespace tovrin
