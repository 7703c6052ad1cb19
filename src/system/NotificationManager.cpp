/*
 * Words the notices about ejects, unexpected removals and backup waits, and hands them to the
 * notice board. For each path, m_writeOuts holds when a write-out was first reported and when its
 * notice was last posted. Progress reports create and update that entry; the eject's success or
 * failure, or writingCachedDataEnded, removes it. A closing notice takes the place of a progress
 * notice that was posted, and is a one-off otherwise. Without a board the entries are still kept,
 * but nothing is shown.
 */
#include "system/NotificationManager.h"

#include "support/TextFill.h"

namespace tovrin {

namespace {

// Posting, replacing and withdrawing must all use this same identifier, or a progress notice would
// stay up beside the closing one.
QString writeOutIdentifier(const QString& path) {
    return QStringLiteral("write-out-") + path;
}

} // namespace

NotificationManager::NotificationManager(std::unique_ptr<NoticeBoard> board, const Clock& clock,
                                         QObject* parent)
    : QObject(parent), m_board(std::move(board)), m_clock(clock) {}

NotificationManager::~NotificationManager() = default;

// One-off notices stand for a fresh random identifier each time: such an identifier never comes
// again, so nothing is remembered for them.
void NotificationManager::notifyEjectionSuccess(const QString& volumeName, const QString& path) {
    postEnding(path, {NotificationManager::tr("Volume Ejected"),
                      NotificationManager::tr("%1 was safely ejected").arg(volumeName)});
}

void NotificationManager::notifyEjectionFailure(const QString& volumeName, const QString& reason,
                                                const QString& path) {
    // The reason comes from the system already worded; it is shown as it came.
    postEnding(path, {NotificationManager::tr("Could Not Eject %1").arg(volumeName), reason});
}

void NotificationManager::notifyWritingCachedData(const QString& volumeName, const QString& path,
                                                  const CacheProgress& progress) {
    const Clock::TimePoint now = m_clock.now();
    const auto known = m_writeOuts.find(path);
    // The first report only starts the clock and never posts, so an eject with a single report
    // shows just its end notice.
    if (known == m_writeOuts.end()) {
        m_writeOuts.insert(path, {now, std::nullopt});
        return;
    }
    WriteOut& writeOut = *known;
    // Two separate limits apply. Before the first notice, writeOutNoticeDelay must have passed
    // since the first report and something must be left to write. After it, only
    // writeOutUpdateInterval since the last posting counts, so a report with nothing left can
    // still update a notice already up.
    if (writeOut.postedAt) {
        if (now - *writeOut.postedAt < writeOutUpdateInterval)
            return;
    } else if (now - writeOut.firstReport < writeOutNoticeDelay || progress.left == 0) {
        return; // a quick one, or one just done: its end notice says enough
    }
    // Set even without a board, so the interval runs the same either way.
    writeOut.postedAt = now;
    if (m_board)
        m_board->postReplacing(
            writeOutIdentifier(path),
            {NotificationManager::tr("Ejecting %1").arg(volumeName), progress.text(), true});
}

// Ends a write-out without a closing notice. Called after postEnding for the same path it finds no
// entry and does nothing, so the closing notice stays. Called before it, the progress notice is
// withdrawn and the closing one goes out as a one-off.
void NotificationManager::writingCachedDataEnded(const QString& path) {
    const auto known = m_writeOuts.constFind(path);
    if (known == m_writeOuts.cend())
        return;
    // Read before the erase, which invalidates the iterator.
    const bool shown = known->postedAt.has_value();
    m_writeOuts.erase(known);
    if (shown && m_board)
        m_board->withdraw(writeOutIdentifier(path));
}

// The closing notice leaves `ongoing` false, so replacing the progress notice also turns it into
// an ordinary one. The entry goes in either case, so a later eject of the same path starts its
// delay afresh.
void NotificationManager::postEnding(const QString& path, const NoticeBoard::Notice& notice) {
    const auto known = m_writeOuts.constFind(path);
    const bool shown = known != m_writeOuts.cend() && known->postedAt.has_value();
    if (known != m_writeOuts.cend())
        m_writeOuts.erase(known);
    if (!shown)
        postOnce(notice);
    else if (m_board)
        m_board->postReplacing(writeOutIdentifier(path), notice);
}

void NotificationManager::notifyRemovedWithoutEject(const QString& volumeName, const QStringList& holders,
                                                    bool holdersKnown, RemovalAftermath aftermath) {
    QStringList lines;
    using Unwritten = RemovalAftermath::Unwritten;
    // There is no default: a value without a case here would add no line.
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
    // Names are listed even when holdersKnown is false. An empty list says that no program had
    // files open only when holdersKnown is true; otherwise the notice leaves the matter out rather
    // than claim something unknown.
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
    // The identifier is built from the volume name, so a repeated wait for the same volume
    // replaces its notice instead of adding another. The volume name goes in through
    // withBackupProgram and not arg(), because a translated text may also have a place for the
    // backup program.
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
