/*
 * Checks that findKernelHolds() finds what keeps a volume busy inside the kernel: loop devices,
 * swap files, stacked devices and mounts below it. A fake sysfs and /proc are written into a
 * temporary directory and passed in as roots, next to a mount table built by hand, so the
 * machine's own state plays no part. A second, data-driven test checks the shell command that each
 * kind of hold offers for its release.
 */
#include "platform/linux/KernelHolds.h"
#include "support/PathCodec.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/sysmacros.h>

using namespace tovrin;

namespace {

// Creates the missing parent directories first, as the fake trees start out empty. A short write
// counts as failure; the file is flushed and closed when it goes out of scope.
bool write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

MountEntry mountAt(int id, const QString& target) {
    MountEntry entry;
    entry.id = id;
    entry.target = target;
    return entry;
}

} // namespace

// Makes the type known to Qt's meta-type system, through which addColumn() and QFETCH pass their
// values.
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
        const QString volume = QStringLiteral("/media/Disk");
        // The line break at the end belongs to the file format and not to the path, while the
        // space inside the name has to survive.
        QVERIFY(write(sys + QStringLiteral("/block/loop3/loop/backing_file"), "/media/Disk/vm image.raw\n"));
        // The byte \xe9 is not valid UTF-8 by itself, so the expected path below goes through
        // decodePath() too. The "(deleted)" mark stays part of the reported path.
        QVERIFY(write(sys + QStringLiteral("/block/loop4/loop/backing_file"),
                      "/media/Disk/old\xe9.img (deleted)\n"));
        QVERIFY(
            write(sys + QStringLiteral("/block/loop5/loop/backing_file"), "/media/Disk2/elsewhere.img\n"));
        QVERIFY(QDir().mkpath(sys + QStringLiteral("/block/loop6/loop"))); // detached: no backing file
        // The header, the partition and the file on Disk2 must all be passed over. In the line
        // that counts, \040 is an octal escape for a space and \134 for a backslash, which gives
        // "swap file\x".
        QVERIFY(write(proc + QStringLiteral("/swaps"),
                      "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
                      "/dev/sda2                               partition\t1000\t\t0\t\t-2\n"
                      "/media/Disk/swap\\040file\\134x           file\t\t16368\t\t0\t\t-3\n"
                      "/media/Disk2/swap                       file\t\t16368\t\t0\t\t-4\n"));
        // The directory is named by the device number, so it matches makedev(8, 17) below; its
        // entry dm-0 is reported as /dev/dm-0.
        QVERIFY(QDir().mkpath(sys + QStringLiteral("/dev/block/8:17/holders/dm-0")));
        const MountEntry mount = mountAt(40, volume);
        // Of these four only mount 41 lies inside the volume. The root is above it, 40 is the
        // volume itself, and /media/Disk2 shares its first letters but is another directory.
        const std::vector<MountEntry> table{mountAt(1, QStringLiteral("/")), mount,
                                            mountAt(41, QStringLiteral("/media/Disk/inner")),
                                            mountAt(42, QStringLiteral("/media/Disk2"))};

        const QList<KernelHold> holds = findKernelHolds(mount, makedev(8, 17), table, sys, proc);
        using Kind = KernelHold::Kind;
        const QList<KernelHold> expected{
            {Kind::loopDevice, QStringLiteral("/dev/loop3"), QStringLiteral("/media/Disk/vm image.raw")},
            {Kind::loopDevice, QStringLiteral("/dev/loop4"), decodePath("/media/Disk/old\xe9.img (deleted)")},
            {Kind::swapFile, {}, QStringLiteral("/media/Disk/swap file\\x")},
            {Kind::stackedDevice, QStringLiteral("/dev/dm-0"), {}},
            {Kind::mountInside, {}, QStringLiteral("/media/Disk/inner")}};
        // The expected holds all differ, so equal sizes and each one being found prove the same
        // set, in whatever order it was returned.
        QCOMPARE(holds.size(), expected.size());
        for (const KernelHold& hold : expected)
            QVERIFY2(holds.contains(hold), qPrintable(hold.description()));
    }

    // The release command is one a person can paste: a path is one shell word, whatever it holds.
    void releaseCommandsQuoteTheirPaths_data() {
        QTest::addColumn<KernelHold>("hold");
        QTest::addColumn<QString>("command");
        using Kind = KernelHold::Kind;
        // The command names the loop device, not the file behind it.
        QTest::newRow("loop") << KernelHold{Kind::loopDevice, "/dev/loop3", "/media/x"}
                              << "losetup -d /dev/loop3";
        // A single quote cannot stand inside single quotes. The quoting is closed, an escaped
        // quote is added, and the quoting opens again: it's becomes 'it'\''s'.
        QTest::newRow("swap with quote and space")
            << KernelHold{Kind::swapFile, {}, "/media/it's here"} << "swapoff '/media/it'\\''s here'";
        // Within single quotes the shell does not expand $(...), so the path stays text and
        // nothing in it is run.
        QTest::newRow("mount with a dollar")
            << KernelHold{Kind::mountInside, {}, "/media/$(reboot)"} << "umount '/media/$(reboot)'";
        QTest::newRow("stacked: no one command")
            << KernelHold{Kind::stackedDevice, "/dev/dm-0", {}} << QString();
    }
    void releaseCommandsQuoteTheirPaths() {
        QFETCH(KernelHold, hold);
        QFETCH(QString, command);
        QCOMPARE(hold.releaseCommand(), command);
    }
};

QTEST_GUILESS_MAIN(KernelHoldsTest)
#include "KernelHoldsTest.moc"
