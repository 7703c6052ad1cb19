#include "platform/linux/mounts/LostWrites.h"

#include "FixtureFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/sysmacros.h>

using namespace tovrin;
using tovrin::test::writeFixture;

// What tells that writes to a mount were lost since it was mounted, when Tovrin's own flush could
// not: its record of failed flushes (its own and root's), ext4's warning count, and btrfs's write
// error count against the count first seen. sysfs and the records are fixture folders.
class LostWritesTest : public QObject {
    Q_OBJECT
private slots:
    void earlierFailuresAreKept() {
        QTemporaryDir dir;
        const QString sys = dir.filePath(QStringLiteral("sys"));
        const QString own = dir.filePath(QStringLiteral("own"));
        const QString roots = dir.filePath(QStringLiteral("root"));
        MountEntry ext4{40,
                        1,
                        makedev(8, 33),
                        QStringLiteral("/dev/sdc1"),
                        dir.path(),
                        QStringLiteral("/"),
                        QStringLiteral("ext4"),
                        QStringLiteral("rw")};
        MountEntry btrfs{41,
                         1,
                         makedev(0, 52),
                         QStringLiteral("/dev/sdd"),
                         dir.path(),
                         QStringLiteral("/"),
                         QStringLiteral("btrfs"),
                         QStringLiteral("rw")};
        MountEntry other = ext4;
        other.id = 42; // another mount of the same device: its own history
        QVERIFY(QDir().mkpath(sys + QStringLiteral("/devices/sdc/sdc1")) &&
                QDir().mkpath(sys + QStringLiteral("/dev/block")));
        QVERIFY(
            QFile::link(sys + QStringLiteral("/devices/sdc/sdc1"), sys + QStringLiteral("/dev/block/8:33")));
        QVERIFY(writeFixture(sys + QStringLiteral("/fs/ext4/sdc1/warning_count"), "0\n"));
        QVERIFY(writeFixture(sys + QStringLiteral("/fs/btrfs/0a1b/devices/sdd"), ""));
        QVERIFY(writeFixture(sys + QStringLiteral("/fs/btrfs/0a1b/devinfo/1/error_stats"),
                             "write_errs 2\nread_errs 0\n"));
        const LostWrites user(own, {roots}, sys);
        const LostWrites root(roots, {}, sys);

        user.noteMount(btrfs);
        QVERIFY(!user.since(ext4) && !user.since(btrfs));

        // ext4 counts from its mount on: any count is this mount's.
        QVERIFY(writeFixture(sys + QStringLiteral("/fs/ext4/sdc1/warning_count"), "3\n"));
        QCOMPARE(user.since(ext4).value_or(QString()),
                 QStringLiteral(
                     "the file system counted 3 failed write(s) or other problems since it was mounted"));
        QVERIFY(writeFixture(sys + QStringLiteral("/fs/ext4/sdc1/warning_count"), "0\n"));

        // btrfs's count is for good: only what came after the count first seen is this mount's.
        QVERIFY(writeFixture(sys + QStringLiteral("/fs/btrfs/0a1b/devinfo/1/error_stats"), "write_errs 5\n"));
        user.noteMount(btrfs); // a later look does not move the count first seen
        QCOMPARE(user.since(btrfs).value_or(QString()),
                 QStringLiteral("the drive counted 3 failed write(s) since it was mounted"));

        // A failed flush root saw counts for the user too, for that mount only; a torn line or
        // another mount's says nothing.
        QVERIFY(writeFixture(own + QStringLiteral("/lost-writes"), "8:33 40\n8:3\n"));
        root.recordFailedFlush(ext4);
        QCOMPARE(user.since(ext4).value_or(QString()),
                 QStringLiteral("an earlier write of its cached data failed since it was mounted"));
        QVERIFY(!user.since(other));
        QVERIFY(!LostWrites(own, {}, sys).since(ext4));
    }
};

QTEST_GUILESS_MAIN(LostWritesTest)
#include "LostWritesTest.moc"
