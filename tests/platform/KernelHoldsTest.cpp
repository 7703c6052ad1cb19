/*
 * Lays out a small sysfs and /proc under a temporary folder, has findKernelHolds read them beside
 * a mount table built by hand, and compares the holds it reports with an expected list in which
 * order does not matter. The volume itself is a real folder, so mount id, device numbers and
 * inodes come from the running system and agree with each other. A second, table-driven test needs
 * no files: it builds holds directly and checks the command releaseCommand gives root and a
 * desktop user.
 */
#include "platform/linux/mounts/KernelHolds.h"
#include "support/PathCodec.h"

#include "FixtureFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace tovrin;
using tovrin::test::writeFixture;

namespace {

// Sets only the id and the target. A caller adds parentId, devno, root or source where the outcome
// depends on them, and the rest keep their defaults.
MountEntry mountAt(int id, const QString& target) {
    MountEntry entry;
    entry.id = id;
    entry.target = target;
    return entry;
}

} // namespace

// Lets a KernelHold travel in a QVariant, which QTest::addColumn and QFETCH need for the "hold"
// column.
Q_DECLARE_METATYPE(tovrin::KernelHold)

// The kernel's own holds on a volume, read from sysfs and /proc as the kernel writes them: names
// with spaces and bytes that are not UTF-8, deleted backing files, and paths that only begin like
// the volume's.
class KernelHoldsTest : public QObject {
    Q_OBJECT
private slots:
    void findsWhatTheKernelKeepsOnTheVolume() {
        QTemporaryDir root;
        const QString sys = root.filePath(QStringLiteral("sys"));
        const QString proc = root.filePath(QStringLiteral("proc"));
        const QString noDevices = root.filePath(QStringLiteral("dev")); // no node to ask: paths decide
        // The volume is a real folder, so that a backing file's path can be looked at through it.
        const QString volume = root.filePath(QStringLiteral("Disk"));
        // These two backing files exist, so stat can find their inodes. The ones named for loop4
        // and loop7 are never created.
        QVERIFY(writeFixture(volume + QStringLiteral("/vm image.raw"), "x"));
        QVERIFY(writeFixture(volume + QStringLiteral("/mounted.img"), "x"));
        struct statx folder {};
        // Asks for the id of the mount that really holds the folder. The table below gives the
        // volume this id, so that what the system says of a file in it agrees with the table.
        QVERIFY(::statx(AT_FDCWD, encodePath(volume).constData(), 0, STATX_MNT_ID, &folder) == 0);
        // Writes what sysfs shows of an attached loop device: the backing path with a newline
        // after it and, when a number is given, the device's own "major:minor" in dev.
        const auto loop = [&](const char* name, const QString& backing, const QByteArray& number = {}) {
            const QString dir = sys + QStringLiteral("/block/") + QLatin1String(name);
            return writeFixture(dir + QStringLiteral("/loop/backing_file"), encodePath(backing) + "\n") &&
                   (number.isEmpty() || writeFixture(dir + QStringLiteral("/dev"), number + "\n"));
        };
        QVERIFY(loop("loop3", volume + QStringLiteral("/vm image.raw")));
        // The byte e9 alone is not valid UTF-8, so the path has to go through decodePath and
        // encodePath unharmed. The " (deleted)" ending stays part of the path in the expected
        // hold.
        QVERIFY(loop("loop4", volume + decodePath("/old\xe9.img (deleted)")));
        // "Disk2" begins with the characters of "Disk" but is another folder. No hold is expected
        // for loop5, so comparing the beginnings of the strings is not enough.
        QVERIFY(loop("loop5", root.filePath(QStringLiteral("Disk2/elsewhere.img"))));
        // Attached to a file of the folder before the volume was mounted over it: not the volume's.
        QVERIFY(loop("loop7", volume + QStringLiteral("/hidden.img")));
        // The number 7:8 links this device to the mount "elsewhere", whose devno is makedev(7, 8).
        // That is how its hold comes to carry a mountedAt.
        QVERIFY(loop("loop8", volume + QStringLiteral("/mounted.img"), "7:8"));
        QVERIFY(QDir().mkpath(sys + QStringLiteral("/block/loop6/loop"))); // detached: no backing file
        // In the file the middle row reads /swap\040file\134x, which unescapes to "/swap file\x".
        // The partition and the swap file in Disk2 are not on the volume and must give no hold.
        QVERIFY(writeFixture(proc + QStringLiteral("/swaps"),
                             "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
                             "/dev/sda2                               partition\t1000\t\t0\t\t-2\n" +
                                 encodePath(volume) +
                                 "/swap\\040file\\134x           file\t\t16368\t\t0\t\t-3\n" +
                                 encodePath(root.filePath(QStringLiteral("Disk2"))) +
                                 "/swap                       file\t\t16368\t\t0\t\t-4\n"));
        // A holder is looked up by the device number handed to findKernelHolds, 8:17, and not by
        // the devno of the mount, which is the real folder's.
        QVERIFY(QDir().mkpath(sys + QStringLiteral("/dev/block/8:17/holders/dm-0")));
        MountEntry mount = mountAt(int(folder.stx_mnt_id), volume);
        mount.devno = ::makedev(folder.stx_dev_major, folder.stx_dev_minor);
        MountEntry inner = mountAt(int(folder.stx_mnt_id) + 1, volume + QStringLiteral("/inner"));
        MountEntry elsewhere = mountAt(int(folder.stx_mnt_id) + 2, QStringLiteral("/mnt/from image"));
        elsewhere.devno = makedev(7, 8);
        // Same target as the volume and a child of its mount, so it lies on top and hides the
        // volume's files.
        MountEntry cover = mountAt(int(folder.stx_mnt_id) + 3, volume);
        cover.parentId = mount.id;
        cover.source = QStringLiteral("tmpfs");
        cover.fsType = QStringLiteral("tmpfs");
        // Stacked on cover, so two levels above the volume's mount. It has the volume's devno but
        // another root: a folder of the volume bound over the volume itself, reported by ownFolder
        // and not by a source.
        MountEntry ownFolder = mountAt(int(folder.stx_mnt_id) + 4, volume);
        ownFolder.parentId = cover.id;
        ownFolder.devno = mount.devno;
        ownFolder.root = QStringLiteral("/sub dir");
        // ownFolder stands before both mounts beneath it, so a search that expects parents to come
        // before children would miss it. The rows for "/" and Disk2 must add no hold.
        const std::vector<MountEntry> table{
            mountAt(1, QStringLiteral("/")),
            ownFolder,
            mount,
            inner,
            elsewhere,
            cover,
            mountAt(int(folder.stx_mnt_id) + 5, root.filePath(QStringLiteral("Disk2")))};

        const QList<KernelHold> holds = findKernelHolds(mount, makedev(8, 17), table, sys, proc, noDevices);
        using Kind = KernelHold::Kind;
        // A backing file that can be looked at is known by its inode, which a release checks again.
        const auto withIdentity = [](KernelHold hold) {
            // When stat fails the hold comes back unchanged, with no identity set.
            struct stat file {};
            if (::stat(encodePath(hold.filePath).constData(), &file) == 0) {
                hold.fileDevice = file.st_dev;
                hold.fileInode = file.st_ino;
            }
            return hold;
        };
        KernelHold mounted = withIdentity(
            {Kind::loopDevice, QStringLiteral("/dev/loop8"), volume + QStringLiteral("/mounted.img")});
        // Proves that stat found the file. Otherwise the expected hold would lack an inode and the
        // comparison would no longer test the identity.
        QVERIFY(mounted.fileInode != 0);
        mounted.mountedAt = QStringLiteral("/mnt/from image");
        KernelHold tmpfsOver{Kind::mountOver, QStringLiteral("tmpfs"), volume};
        tmpfsOver.fileSystem = QStringLiteral("tmpfs");
        KernelHold folderOver{Kind::mountOver, {}, volume};
        folderOver.ownFolder = QStringLiteral("/sub dir");
        const QList<KernelHold> expected{
            withIdentity(
                {Kind::loopDevice, QStringLiteral("/dev/loop3"), volume + QStringLiteral("/vm image.raw")}),
            {Kind::loopDevice, QStringLiteral("/dev/loop4"), volume + decodePath("/old\xe9.img (deleted)")},
            mounted,
            {Kind::swapFile, {}, volume + QStringLiteral("/swap file\\x")},
            {Kind::stackedDevice, QStringLiteral("/dev/dm-0"), {}},
            {Kind::mountInside, {}, volume + QStringLiteral("/inner")},
            tmpfsOver,
            folderOver};
        // Looking both ways names the culprit in the failure message: first a hold that was not
        // expected, then one that is absent.
        for (const KernelHold& hold : holds)
            QVERIFY2(expected.contains(hold), qPrintable(hold.description()));
        for (const KernelHold& hold : expected)
            QVERIFY2(holds.contains(hold), qPrintable(hold.description()));
        // Catches duplicates, which both loops let pass: loop3 reported twice would give 9 holds
        // against the 8 expected.
        QCOMPARE(holds.size(), expected.size());
    }

    // The release command is one a person can paste, and one that works for whoever reads it: a
    // path is one shell word, whatever it holds; a desktop user gets what it may run without root's
    // PATH.
    void releaseCommandsQuoteTheirPathsAndSuitTheirReader_data() {
        QTest::addColumn<KernelHold>("hold");
        QTest::addColumn<QString>("asRoot");
        QTest::addColumn<QString>("asDesktopUser");
        using Kind = KernelHold::Kind;
        QTest::newRow("loop") << KernelHold{Kind::loopDevice, "/dev/loop3", "/media/x"}
                              << "losetup -d /dev/loop3"
                              << "udisksctl loop-delete -b /dev/loop3";
        // Inside single quotes a shell cannot escape a quote, so the word is closed, \' added and
        // the word opened again: it's becomes 'it'\''s'. Only the desktop user's swapoff gets
        // sudo.
        QTest::newRow("swap with quote and space")
            << KernelHold{Kind::swapFile, {}, "/media/it's here"} << "swapoff '/media/it'\\''s here'"
            << "sudo swapoff '/media/it'\\''s here'";
        QTest::newRow("swap with a newline")
            << KernelHold{Kind::swapFile, {}, "/media/a\nb"} << "swapoff '/media/a\nb'"
            << "sudo swapoff '/media/a\nb'";
        // Single quotes keep the shell from running $(reboot); double quotes would not.
        QTest::newRow("mount with a dollar")
            << KernelHold{Kind::mountInside, {}, "/media/$(reboot)"} << "umount '/media/$(reboot)'"
            << "umount '/media/$(reboot)'";
        // The path equals the one entry of the list the test passes as external volumes, which
        // turns umount into eject. It holds nothing a shell treats specially, so it stays
        // unquoted.
        QTest::newRow("mount inside that is an external volume: ejected")
            << KernelHold{Kind::mountInside, {}, "/media/x/stick"} << "tovrin eject /media/x/stick"
            << "tovrin eject /media/x/stick";
        QTest::newRow("stacked: no one command")
            << KernelHold{Kind::stackedDevice, "/dev/dm-0", {}} << QString() << QString();
        // The fourth value is the mount point. Once it is set, the command names that mount and
        // neither the loop device nor its backing file, although the mount is not in the external
        // list.
        QTest::newRow("mounted loop: its mount is ejected first")
            << KernelHold{Kind::loopDevice, "/dev/loop3", "/media/x/a.img", "/mnt/my image"}
            << "tovrin eject '/mnt/my image'"
            << "tovrin eject '/mnt/my image'";
        QTest::newRow("mounted over: the topmost mount at the path")
            << KernelHold{Kind::mountOver, "tmpfs", "/media/my disk", {}, "tmpfs"}
            << "umount '/media/my disk'"
            << "umount '/media/my disk'";
    }
    void releaseCommandsQuoteTheirPathsAndSuitTheirReader() {
        QFETCH(KernelHold, hold);
        QFETCH(QString, asRoot);
        QFETCH(QString, asDesktopUser);
        // Shared by all rows, but only the "stick" row has a path in it.
        const QStringList external{QStringLiteral("/media/x/stick")};
        QCOMPARE(hold.releaseCommand(KernelHold::Releaser::root, external), asRoot);
        QCOMPARE(hold.releaseCommand(KernelHold::Releaser::desktopUser, external), asDesktopUser);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(KernelHoldsTest)
#include "KernelHoldsTest.moc"
