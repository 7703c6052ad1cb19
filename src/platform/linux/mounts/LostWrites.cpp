/*
 * Decides whether a mount has lost writes, using two kinds of evidence: lines in small text
 * records and error counters in sysfs. recordFailedFlush() and noteMount() append lines under the
 * mount's key; lostSince() reads them back, adds the ext4 or btrfs counter and returns the first
 * reason that holds. The object keeps just its paths, so what it remembers between calls lives in
 * the record files. A btrfs count means something only against an earlier note, so noteMount() has
 * to run before the errors it should reveal.
 */
#include "platform/linux/mounts/LostWrites.h"

#include "platform/linux/kernel/KernelValues.h"
#include "support/PathCodec.h"
#include "support/UniqueFd.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tovrin {

namespace {

constexpr char kRecordName[] = "lost-writes";
// 1048576 bytes. append() compares this with the size before it writes, so the record can end
// slightly above it.
constexpr qint64 kRecordLimit = qint64{1} << 20;
// The kernel's mount id that is never reused (Linux 6.8 on).
constexpr unsigned kMountIdUnique = 0x4000;

// Text that is empty or not a number gives nullopt, not 0, so a counter that could not be read is
// never taken for a count of zero. Trimming drops the newline that ends a sysfs value: "12\n"
// gives 12.
std::optional<quint64> number(const QByteArray& text) {
    bool ok = false;
    const quint64 value = text.trimmed().toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

} // namespace

LostWrites::LostWrites(QString recordDir, QStringList alsoRead, QString sysRoot)
    : m_recordDir(std::move(recordDir)), m_alsoRead(std::move(alsoRead)), m_sysRoot(std::move(sysRoot)) {}

QString LostWrites::ownRecordDir() {
    if (::geteuid() == 0)
        return QStringLiteral("/run/tovrin");
    // A desktop user's own, private runtime folder; none outside a session: nothing is kept.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // An unset or relative value gives an empty path, which append() and recordLines() both take
    // as "no record of our own".
    return runtime.startsWith(QLatin1Char('/')) ? runtime + QStringLiteral("/tovrin") : QString();
}

QStringList LostWrites::otherRecordDirs() {
    // For root, /run/tovrin is already its own record; listing it here too would read it twice.
    return ::geteuid() == 0 ? QStringList() : QStringList{QStringLiteral("/run/tovrin")};
}

QByteArray LostWrites::recordKey(const MountEntry& mount) {
    // Device 8:17 with mount id 42 gives "8:17 42", and "8:17 42 5001" where the kernel also
    // reports unique id 5001. That id is looked up through the target path, so the key has to be
    // made while the mount is in place; afterwards the same entry could give another key.
    QByteArray key = QByteArray::number(major(mount.devno)) + ':' + QByteArray::number(minor(mount.devno)) +
                     ' ' + QByteArray::number(mount.id);
    struct statx at {};
    // statx can succeed without filling in a field it was asked for, so the returned mask decides
    // whether the id is used.
    if (::statx(AT_FDCWD, encodePath(mount.target).constData(), AT_SYMLINK_NOFOLLOW, kMountIdUnique, &at) ==
            0 &&
        (at.stx_mask & kMountIdUnique))
        key += ' ' + QByteArray::number(quint64(at.stx_mnt_id));
    return key;
}

// Returns what follows the key in each matching line, from our own record and the others. The
// space after the key keeps "8:17 42" from matching mount 421, and the ban on further spaces drops
// "8:17 42 5001 flush-failed", which belongs to a longer key.
QList<QByteArray> LostWrites::recordLines(const QByteArray& key) const {
    QList<QByteArray> lines;
    QStringList dirs = m_alsoRead;
    if (!m_recordDir.isEmpty())
        dirs.prepend(m_recordDir);
    for (const QString& dir : dirs) {
        for (const QByteArray& line :
             readKernelFile(dir + QLatin1Char('/') + QLatin1String(kRecordName)).split('\n')) {
            // "<key> <what>[=<value>]"; anything else is someone else's or a torn write.
            if (line.startsWith(key + ' ') && !line.mid(key.size() + 1).contains(' '))
                lines.append(line.mid(key.size() + 1));
        }
    }
    return lines;
}

// Best effort: a failure at any step drops the line without telling the caller.
void LostWrites::append(const QByteArray& line) const {
    if (m_recordDir.isEmpty())
        return;
    const QByteArray dir = encodePath(m_recordDir);
    // Creates the last folder of the path only; its parent must exist. A folder that is already
    // there is fine.
    if (::mkdir(dir.constData(), 0755) != 0 && errno != EEXIST)
        return;
    const QByteArray path = dir + '/' + kRecordName;
    // O_APPEND moves each write to the current end of the file, which writers in several processes
    // rely on. O_NOFOLLOW makes the open fail if the record's name is a symbolic link.
    const UniqueFd fd(::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (fd.get() < 0)
        return;
    struct stat info {};
    // One write of a short line: lines of writers at once never mix. A record grown past reason
    // (a flood) takes no more.
    if (::fstat(fd.get(), &info) == 0 && info.st_size < kRecordLimit) {
        const QByteArray whole = line + '\n';
        [[maybe_unused]] const ssize_t written = ::write(fd.get(), whole.constData(), size_t(whole.size()));
    }
}

QString LostWrites::deviceName(const MountEntry& mount) const {
    // The name the kernel gives the block device (sdb1, loop0): ext4's folder in sysfs is named so.
    const QString link = QFile::symLinkTarget(
        QStringLiteral("%1/dev/block/%2:%3").arg(m_sysRoot).arg(major(mount.devno)).arg(minor(mount.devno)));
    // Without the sysfs link, the last part of a /dev/ source stands in. Any other source gives an
    // empty name, which ext4Warnings() turns into "no count".
    if (!link.isEmpty())
        return QFileInfo(link).fileName();
    return mount.source.startsWith(QLatin1String("/dev/")) ? QFileInfo(mount.source).fileName() : QString();
}

std::optional<quint64> LostWrites::ext4Warnings(const MountEntry& mount) const {
    // ext3 is included because the kernel's ext4 driver serves ext3 mounts as well and lists them
    // in the same sysfs folder.
    if (mount.fsType != QLatin1String("ext4") && mount.fsType != QLatin1String("ext3"))
        return std::nullopt;
    const QString name = deviceName(mount);
    if (name.isEmpty())
        return std::nullopt;
    return number(readKernelFile(QStringLiteral("%1/fs/ext4/%2/warning_count").arg(m_sysRoot, name)));
}

std::optional<quint64> LostWrites::btrfsWriteErrors(const MountEntry& mount) const {
    if (mount.fsType != QLatin1String("btrfs") || !mount.source.startsWith(QLatin1String("/dev/")))
        return std::nullopt;
    // The file system's folder is the one listing the device among its own.
    const QString device = QFileInfo(mount.source).fileName();
    const QDir filesystems(m_sysRoot + QStringLiteral("/fs/btrfs"));
    for (const QString& fsid : filesystems.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!QFileInfo::exists(filesystems.filePath(fsid + QStringLiteral("/devices/") + device)))
            continue;
        quint64 errors = 0;
        // Tells a readable total of 0 from no readable count at all. The zero matters: noteMount()
        // stores it as the baseline that later errors are measured from.
        bool any = false;
        const QDir devices(filesystems.filePath(fsid + QStringLiteral("/devinfo")));
        for (const QString& id : devices.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            for (const QByteArray& line :
                 readKernelFile(devices.filePath(id + QStringLiteral("/error_stats"))).split('\n')) {
                if (!line.startsWith("write_errs "))
                    continue;
                // 11 is the length of "write_errs " with its space. The counts of all devices are
                // added up, so 3 on one and 2 on another give 5.
                if (const auto count = number(line.mid(11))) {
                    errors += *count;
                    any = true;
                }
            }
        }
        return any ? std::optional<quint64>(errors) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> LostWrites::since(const MountEntry& mount) const {
    if (const std::optional<Lost> lost = lostSince(mount))
        return lost->why;
    return std::nullopt;
}

namespace {

// The translated plural takes an int; a larger count is capped at 2147483647 here rather than
// turning negative. Lost::count carries the uncapped figure.
int asCount(quint64 count) {
    return int(std::min<quint64>(count, INT_MAX));
}

} // namespace

std::optional<LostWrites::Lost> LostWrites::lostSince(const MountEntry& mount) const {
    using Reason = EjectRefusal::Reason;
    const QByteArray key = recordKey(mount);
    const QList<QByteArray> lines = recordLines(key);
    // The first reason found wins: a mount with both a failed flush and ext4 warnings reports
    // earlierFlush, with count left at -1.
    if (lines.contains("flush-failed"))
        return Lost{QCoreApplication::translate(
                        "LostWrites", "an earlier write of its cached data failed since it was mounted"),
                    Reason::earlierFlush};
    if (const auto warnings = ext4Warnings(mount); warnings && *warnings > 0)
        return Lost{QCoreApplication::translate(
                        "LostWrites",
                        "the file system counted %n failed write(s) or other problems since it was mounted",
                        nullptr, asCount(*warnings)),
                    Reason::fileSystemCount, qint64(*warnings)};
    if (const auto errors = btrfsWriteErrors(mount)) {
        // The lowest count anyone noted: the nearest to the mount.
        std::optional<quint64> noted;
        // Root and the user may each have noted a count at different times. With notes of 2 and 5
        // and a counter now at 6, the lower note applies and 4 failed writes are reported.
        for (const QByteArray& line : lines) {
            if (!line.startsWith("btrfs-write-errors="))
                continue;
            if (const auto count = number(line.mid(19)))
                noted = noted ? std::min(*noted, *count) : *count;
        }
        // Without a note nothing can be said about this mount. The strict comparison also keeps
        // the unsigned subtraction from wrapping if the counter was reset below the note.
        if (noted && *errors > *noted)
            return Lost{QCoreApplication::translate(
                            "LostWrites", "the drive counted %n failed write(s) since it was mounted",
                            nullptr, asCount(*errors - *noted)),
                        Reason::driveCount, qint64(*errors - *noted)};
    }
    return std::nullopt;
}

void LostWrites::recordFailedFlush(const MountEntry& mount) const {
    // Repeated failures add equal lines, which changes nothing: lostSince() only asks whether one
    // is present.
    append(recordKey(mount) + " flush-failed");
}

void LostWrites::noteMount(const MountEntry& mount) const {
    const std::optional<quint64> errors = btrfsWriteErrors(mount);
    if (!errors)
        return;
    const QByteArray key = recordKey(mount);
    // The other records are searched too, so a user adds no note when root's has one. Two
    // processes may both get past this check and write; lostSince() then takes the lower count.
    for (const QByteArray& line : recordLines(key)) {
        if (line.startsWith("btrfs-write-errors="))
            return; // the first count seen stands
    }
    append(key + " btrfs-write-errors=" + QByteArray::number(*errors));
}

} // namespace tovrin
