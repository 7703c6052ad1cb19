#include "platform/linux/mounts/BlockDeviceProbe.h"

#include "LoopVolume.h"
#include "ProcessChecks.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace tovrin;
using namespace tovrin::test;

class BlockDeviceProbeTest : public QObject {
    Q_OBJECT
private slots:
    // Each row is the whole text of one record. For an absent value a row must give QString(), not
    // "", because the test reads isNull() to decide whether the optional may hold a value.
    void readsUdevRecords_data() {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("uuid");  // null: absent
        QTest::addColumn<QString>("label"); // null: absent
        // With both label keys present the encoded one decides: \x20 becomes a space and \x2f a
        // slash, while the plain key carries only My_Disk.
        QTest::newRow("encoded label wins")
            << QByteArray("S:disk/by-uuid/1234\nE:ID_FS_UUID=1234-ABCD\nE:ID_FS_LABEL=My_Disk\n"
                          "E:ID_FS_LABEL_ENC=My\\x20Disk\\x2fA\n")
            << "1234-ABCD"
            << "My Disk/A";
        // An escape stands for a byte, not a character. \xc3 and \xa9 have to be joined before the
        // UTF-8 is decoded, or é would come out as two characters.
        QTest::newRow("utf-8 label") << QByteArray("E:ID_FS_LABEL_ENC=\\xc3\\xa9t\\xc3\\xa9\n") << QString()
                                     << QString::fromUtf8("été");
        QTest::newRow("plain label only") << QByteArray("E:ID_FS_LABEL=Backup\n") << QString() << "Backup";
        QTest::newRow("broken escape kept")
            << QByteArray("E:ID_FS_LABEL_ENC=a\\xZZ\\x4\n") << QString() << "a\\xZZ\\x4";
        // A record that exists but has no ID_FS keys gives the same result as no identity at all.
        QTest::newRow("no file-system lines")
            << QByteArray("E:SYSTEMD_READY=0\nG:systemd\n") << QString() << QString();
        // A key with nothing after its equals sign counts as absent, so no caller is handed an
        // empty label.
        QTest::newRow("empty values")
            << QByteArray("E:ID_FS_UUID=\nE:ID_FS_LABEL=\n") << QString() << QString();
    }

    void readsUdevRecords() {
        QFETCH(QByteArray, record);
        QFETCH(QString, uuid);
        QFETCH(QString, label);
        QTemporaryDir dir;
        // The name is made of the device number, b for block and then major:minor, so this record
        // belongs to makedev(8, 17) below.
        QFile file(dir.filePath(QStringLiteral("b8:17")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(record);
        // QFile buffers what it writes. Without the close the probe could open a file that is
        // still empty.
        file.close();
        const auto identity = BlockDeviceProbe(dir.path()).fromUdev(makedev(8, 17));
        // An absent value turns into a null QString here, and that compares equal to an empty one.
        // The has_value() check on the next line is what tells the two apart.
        QCOMPARE(identity.uuid.value_or(QString()), uuid);
        QCOMPARE(identity.uuid.has_value(), !uuid.isNull());
        QCOMPARE(identity.label.value_or(QString()), label);
        QCOMPARE(identity.label.has_value(), !label.isNull());
        // Device 8:18 has no record in the directory, and must not be given the one of its
        // neighbour 8:17.
        QVERIFY(!BlockDeviceProbe(dir.path()).fromUdev(makedev(8, 18)).uuid);
    }

    // A record is the device's only while the kernel's sequence number of the disk is the one udev
    // linked it by: a loop device attached to another image, or a card changed in its reader, keeps
    // its device number and gets a new sequence number.
    void aRecordOfAnotherDiskUnderTheSameNumberSaysNothing_data() {
        QTest::addColumn<QByteArray>("link");    // the record's by-diskseq line
        QTest::addColumn<QByteArray>("diskseq"); // the kernel's, empty: none (an older kernel)
        QTest::addColumn<bool>("partition");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("same disk") << QByteArray("S:disk/by-diskseq/12\n") << QByteArray("12") << false
                                   << true;
        QTest::newRow("another disk since")
            << QByteArray("S:disk/by-diskseq/12\n") << QByteArray("13") << false << false;
        QTest::newRow("a partition of the same disk")
            << QByteArray("S:disk/by-diskseq/12-part1\n") << QByteArray("12") << true << true;
        QTest::newRow("a partition of another disk")
            << QByteArray("S:disk/by-diskseq/12-part1\n") << QByteArray("13") << true << false;
        QTest::newRow("a kernel without sequence numbers")
            << QByteArray("S:disk/by-diskseq/12\n") << QByteArray() << false << true;
        QTest::newRow("a record without the link") << QByteArray() << QByteArray("13") << false << true;
    }
    void aRecordOfAnotherDiskUnderTheSameNumberSaysNothing() {
        QFETCH(QByteArray, link);
        QFETCH(QByteArray, diskseq);
        QFETCH(bool, partition);
        QFETCH(bool, trusted);
        QTemporaryDir dir;
        QFile record(dir.filePath(QStringLiteral("udev/b8:17")));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("udev"))));
        QVERIFY(record.open(QIODevice::WriteOnly));
        record.write(link + "E:ID_FS_UUID=1234-ABCD\nE:ID_FS_LABEL_ENC=Old\\x20Stick\n");
        record.close();
        // sysfs as the kernel lays it out: the number links to the device, a partition inside its disk.
        const QString disk = dir.filePath(QStringLiteral("sys/devices/sdb"));
        const QString device = partition ? disk + QStringLiteral("/sdb1") : disk;
        QVERIFY(QDir().mkpath(device) && QDir().mkpath(dir.filePath(QStringLiteral("sys/dev/block"))));
        QVERIFY(QFile::link(device, dir.filePath(QStringLiteral("sys/dev/block/8:17"))));
        if (!diskseq.isEmpty()) {
            QFile seq(disk + QStringLiteral("/diskseq"));
            QVERIFY(seq.open(QIODevice::WriteOnly) && seq.write(diskseq + "\n") > 0);
        }
        const BlockDeviceProbe probe(dir.filePath(QStringLiteral("udev")), {}, BlockDeviceProbe::answerLimit,
                                     dir.filePath(QStringLiteral("sys")));
        const FileSystemIdentity identity = probe.fromUdev(makedev(8, 17));
        QCOMPARE(identity.label,
                 trusted ? std::optional<QString>(QStringLiteral("Old Stick")) : std::nullopt);
        QCOMPARE(identity.uuid, trusted ? std::optional<QString>(QStringLiteral("1234-ABCD")) : std::nullopt);
    }

    void probesTheSuperblock() {
        // libblkid reads an image file like a device; no privileges needed.
        QTemporaryDir dir;
        const QString image = dir.filePath(QStringLiteral("fs.img"));
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(8 * 1024 * 1024));
        file.close();
        if (runSetupCommand(QStringLiteral("mkfs.ext4"),
                            {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-L"),
                             QString::fromUtf8("Été 2026"), QStringLiteral("-U"),
                             QStringLiteral("0b9a2c6e-5d0c-4f0a-9b55-2f7c1e3d4a11"), image})
                .isNull())
            QSKIP("mkfs.ext4 is not available");
        const BlockDeviceProbe probe;
        for (const QString& type : {QStringLiteral("ext4"), QStringLiteral("fuseblk"), QString()}) {
            const auto identity = probe.fromDevice(image, type);
            QCOMPARE(identity.uuid,
                     std::optional<QString>(QStringLiteral("0b9a2c6e-5d0c-4f0a-9b55-2f7c1e3d4a11")));
            QCOMPARE(identity.label, std::optional<QString>(QString::fromUtf8("Été 2026")));
            // The read past the cache reached it, wherever the image's file system takes such reads.
            if (takesDirectReads(image))
                QCOMPARE(identity.responding, std::optional<bool>(true));
        }
        // A type that does not match (an ext3 file system the ext4 driver mounted) still finds it.
        QVERIFY(probe.fromDevice(image, QStringLiteral("xfs")).uuid);
        QVERIFY(!probe.fromDevice(dir.filePath(QStringLiteral("missing"))).uuid);
    }

    // Devices read together each get their own identity, also when one among them has no file
    // system of the type asked (the answer then cannot be told apart and each is read alone).
    void probesSeveralDevicesTogether() {
        QTemporaryDir dir;
        // Makes an 8 MiB image and returns its path, or a null string when a step fails, which the
        // caller turns into a skip. With a null label the image is left unformatted, and that
        // serves as the device without a file system.
        const auto image = [&dir](const QString& name, const QString& label) {
            const QString path = dir.filePath(name);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || !file.resize(8 * 1024 * 1024))
                return QString();
            file.close();
            if (!label.isNull() &&
                runSetupCommand(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"),
                                                              QStringLiteral("-L"), label, path})
                    .isNull())
                return QString();
            return path;
        };
        const QString first = image(QStringLiteral("first"), QStringLiteral("One disk"));
        const QString blank = image(QStringLiteral("blank"), QString());
        // The line break inside the label checks that a label cannot be taken for the end of one
        // answer when several devices are read together.
        const QString last = image(QStringLiteral("last"), QString::fromUtf8("Été\nzwei"));
        if (first.isEmpty() || blank.isEmpty() || last.isEmpty())
            QSKIP("mkfs.ext4 is not available");
        const QString ext4 = QStringLiteral("ext4");
        // This directory is never created, so no udev record can fill a gap: what the probe
        // reports has to come from the images.
        const BlockDeviceProbe probe(dir.filePath(QStringLiteral("no-udev")));

        // The results match the requests by position, so index 0 must describe first and index 1
        // last.
        const auto together = probe.identifyAll({{first, 0, ext4}, {last, 0, ext4}});
        QCOMPARE(together.size(), 2);
        QCOMPARE(together[0].label, std::optional<QString>(QStringLiteral("One disk")));
        QCOMPARE(together[1].label, std::optional<QString>(QString::fromUtf8("Été\nzwei")));
        // No -U was given, so mkfs.ext4 chose a UUID for each image. Two equal ones would mean
        // that one answer was used twice.
        QVERIFY(together[0].uuid && together[1].uuid && *together[0].uuid != *together[1].uuid);

        // The blank image sits in the middle on purpose. If it were dropped from the results, the
        // identity of last would move from index 2 to index 1.
        const auto withBlank = probe.identifyAll({{first, 0, ext4}, {blank, 0, ext4}, {last, 0, ext4}});
        QCOMPARE(withBlank.size(), 3);
        QCOMPARE(withBlank[0].uuid, together[0].uuid);
        QVERIFY(!withBlank[1].uuid && !withBlank[1].label);
        // The value is an optional, so this holds for true and for unset alike. Finding no file
        // system is not the same as getting no answer.
        QVERIFY(withBlank[1].responding != false);
        QCOMPARE(withBlank[2].uuid, together[1].uuid);
        QCOMPARE(withBlank[2].label, together[1].label);
    }

    // A drive that stopped answering holds up nothing: the probe gives up at its limit, says so,
    // and the udev record stands in.
    void aDeviceThatDoesNotAnswerIsNotWaitedFor() {
        QTemporaryDir dir;
        const QString image = dir.filePath(QStringLiteral("stuck.img"));
        const QString stuck = dir.filePath(QStringLiteral("blkid"));
        for (const auto& [path, text] : {std::pair{image, QByteArray("x")},
                                         std::pair{stuck, QByteArray("#!/bin/sh\nexec sleep 60\n")}}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        }
        QFile record(dir.filePath(QStringLiteral("b8:33")));
        QVERIFY(record.open(QIODevice::WriteOnly));
        record.write("E:ID_FS_UUID=1234-ABCD\nE:ID_FS_LABEL_ENC=Stick\n");
        record.close();

        const BlockDeviceProbe probe(dir.path(), stuck, std::chrono::milliseconds(300));
        const FileSystemIdentity identity = probe.identify(image, makedev(8, 33), QStringLiteral("ext4"));
        QCOMPARE(identity.responding, std::optional<bool>(false));
        QCOMPARE(identity.label, std::optional<QString>(QStringLiteral("Stick")));
        QCOMPARE(identity.uuid, std::optional<QString>(QStringLiteral("1234-ABCD")));
        // One that answers, with nothing to say, is not called unresponsive. (Another device: the
        // one left waiting is not asked again until its child has ended.)
        QVERIFY(BlockDeviceProbe(dir.path(), QStringLiteral("/bin/true"))
                    .identify(stuck, makedev(8, 34))
                    .responding != false);

        // The child left waiting is reaped once it ends, from the event loop, and then its device
        // is asked again.
        QTRY_VERIFY(zombieChildren().isEmpty());
        QFile answering(stuck);
        QVERIFY(answering.open(QIODevice::WriteOnly | QIODevice::Truncate));
        answering.write("#!/bin/sh\nexit 2\n");
        answering.close();
        QTRY_VERIFY(probe.identify(image, makedev(8, 33), QStringLiteral("ext4")).responding != false);
    }

    // The read past the cache left waiting (a FIFO without a writer blocks it in the kernel, as a
    // stopped drive does) holds up nothing either: its child is given up at the limit, reaped once
    // it ends, and the device asked again then.
    void aDirectReadThatDoesNotAnswerIsNotWaitedFor() {
        QTemporaryDir dir;
        const QString device = dir.filePath(QStringLiteral("stuck device"));
        QVERIFY(::mkfifo(QFile::encodeName(device).constData(), 0600) == 0);
        const QString blkid = dir.filePath(QStringLiteral("blkid"));
        QFile script(blkid);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexit 0\n");
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        script.close();
        QFile record(dir.filePath(QStringLiteral("b8:49")));
        QVERIFY(record.open(QIODevice::WriteOnly));
        record.write("E:ID_FS_UUID=5678-EF01\nE:ID_FS_LABEL_ENC=Card\n");
        record.close();

        const BlockDeviceProbe probe(dir.path(), blkid, std::chrono::milliseconds(300));
        const FileSystemIdentity identity = probe.identify(device, makedev(8, 49));
        QCOMPARE(identity.responding, std::optional<bool>(false));
        QCOMPARE(identity.label, std::optional<QString>(QStringLiteral("Card")));
        QCOMPARE(identity.uuid, std::optional<QString>(QStringLiteral("5678-EF01")));
        QTRY_VERIFY(childProcesses().isEmpty());

        // Once it no longer holds the read up (a writer opened it), the answer is no longer "not
        // responding": the device was asked again.
        const int writer = ::open(QFile::encodeName(device).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(writer >= 0);
        const auto closeWriter = qScopeGuard([writer] { ::close(writer); });
        QTRY_VERIFY(probe.identify(device, makedev(8, 49)).responding != false);
    }

private:
    static bool takesDirectReads(const QString& path) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECT | O_CLOEXEC);
        if (fd < 0)
            return false;
        alignas(4096) static char block[4096];
        const bool read = ::read(fd, block, sizeof block) >= 0;
        ::close(fd);
        return read;
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(BlockDeviceProbeTest)
#include "BlockDeviceProbeTest.moc"
