#pragma once

#include "platform/EjectRefusal.h"
#include "platform/linux/mounts/MountEntry.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tovrin {

// Whether writes to a mounted file system were lost since it was mounted, as far as that can be
// told without holding it open (which would keep it from being unmounted). The kernel tells a
// write error only to the first flush that asks: a second eject, or one after another program's
// sync, learns nothing from its own. So: what Tovrin's flushes saw, kept for this boot in a record
// of its own; and the counts file systems keep: ext4 counts its warnings from its mount on, every
// failed write among them; btrfs counts write errors on the disk for good, compared with the count
// when Tovrin first saw the mount. Others keep none: there only Tovrin's own flushes count.
class LostWrites {
public:
    // `recordDir` holds this user's record; `alsoRead` the records of others trusted to have seen
    // writes fail (root's, for a desktop user).
    explicit LostWrites(QString recordDir = ownRecordDir(), QStringList alsoRead = otherRecordDirs(),
                        QString sysRoot = QStringLiteral("/sys"));

    struct Lost {
        QString why;
        EjectRefusal::Reason reason = EjectRefusal::Reason::earlierFlush;
        qint64 count = -1; // fileSystemCount, driveCount
    };
    // Why writes to `mount` since it was mounted may be lost; absent when nothing says so.
    std::optional<Lost> lostSince(const MountEntry& mount) const;
    std::optional<QString> since(const MountEntry& mount) const;
    // A flush of `mount` failed: every later eject of this mount says so.
    void recordFailedFlush(const MountEntry& mount) const;
    // The mount was seen: counts kept for good are noted now, to be compared later.
    void noteMount(const MountEntry& mount) const;

    static QString ownRecordDir();
    static QStringList otherRecordDirs();

private:
    // The mount, as its record names it: mount ids are reused, the device makes a reuse rarer
    // and the kernel's unique id (where it has one) rules it out.
    static QByteArray recordKey(const MountEntry& mount);
    QList<QByteArray> recordLines(const QByteArray& key) const;
    void append(const QByteArray& line) const;
    std::optional<quint64> btrfsWriteErrors(const MountEntry& mount) const;
    std::optional<quint64> ext4Warnings(const MountEntry& mount) const;
    QString deviceName(const MountEntry& mount) const;

    QString m_recordDir;
    QStringList m_alsoRead;
    QString m_sysRoot;
};

} // namespace tovrin
