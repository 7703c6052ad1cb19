#pragma once

#include "platform/CacheProgress.h"
#include "platform/RemovalAftermath.h"
#include "support/Clock.h"
#include "system/NoticeBoard.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

namespace tovrin {

// The app's desktop notifications. Every operation returns at once and never fails: without a
// notice board (or a server behind it) nothing is shown and nothing is reported. Main thread.
class NotificationManager : public QObject {
    Q_OBJECT
public:
    // The disk tool reports on a write-out from a second into it, about once a second: half a
    // second after its first report it has lasted about one and a half, long enough for a notice.
    // A report a little early still updates it.
    static constexpr std::chrono::milliseconds writeOutNoticeDelay{500};
    static constexpr std::chrono::milliseconds writeOutUpdateInterval{800};

    // `clock` times the write-out notices.
    explicit NotificationManager(std::unique_ptr<NoticeBoard> board, const Clock& clock = Clock::system(),
                                 QObject* parent = nullptr);
    ~NotificationManager() override;

    // `path`: the volume's mount path; the notice takes the place of its write-out notice.
    void notifyEjectionSuccess(const QString& volumeName, const QString& path = QString());
    void notifyEjectionFailure(const QString& volumeName, const QString& reason,
                               const QString& path = QString());
    // An eject of the volume at `path` is writing out its cached data and has got this far. Once
    // that has lasted a moment one notice shows the figures, updated in place at most about once a
    // second, and stays until the eject's own notice takes its place or writingCachedDataEnded.
    void notifyWritingCachedData(const QString& volumeName, const QString& path,
                                 const CacheProgress& progress);
    // The write-out is over and no notice of the eject follows: its notice goes.
    void writingCachedDataEnded(const QString& path);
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
    // A write-out reported on: since when, and when its notice was last posted, if it was.
    struct WriteOut {
        Clock::TimePoint firstReport;
        std::optional<Clock::TimePoint> postedAt;
    };
    void postOnce(const NoticeBoard::Notice& notice);
    // In place of the write-out notice for `path` when one is shown, else on its own.
    void postEnding(const QString& path, const NoticeBoard::Notice& notice);

    std::unique_ptr<NoticeBoard> m_board;
    const Clock& m_clock;
    QHash<QString, WriteOut> m_writeOuts; // by mount path
};

} // namespace tovrin
