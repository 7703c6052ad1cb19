#include "platform/linux/BlockDeviceProbe.h"

#include "LoopVolume.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/sysmacros.h>

using namespace tovrin;
using namespace tovrin::test;

class BlockDeviceProbeTest : public QObject {
    Q_OBJECT
private slots:
    void readsUdevRecords_data() {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("uuid");  // null: absent
        QTest::addColumn<QString>("label"); // null: absent
        QTest::newRow("encoded label wins")
            << QByteArray("S:disk/by-uuid/1234\nE:ID_FS_UUID=1234-ABCD\nE:ID_FS_LABEL=My_Disk\n"
                          "E:ID_FS_LABEL_ENC=My\\x20Disk\\x2fA\n")
            << "1234-ABCD"
            << "My Disk/A";
        QTest::newRow("utf-8 label") << QByteArray("E:ID_FS_LABEL_ENC=\\xc3\\xa9t\\xc3\\xa9\n") << QString()
                                     << QString::fromUtf8("été");
        QTest::newRow("plain label only") << QByteArray("E:ID_FS_LABEL=Backup\n") << QString() << "Backup";
        QTest::newRow("broken escape kept")
            << QByteArray("E:ID_FS_LABEL_ENC=a\\xZZ\\x4\n") << QString() << "a\\xZZ\\x4";
        QTest::newRow("no file-system lines")
            << QByteArray("E:SYSTEMD_READY=0\nG:systemd\n") << QString() << QString();
        QTest::newRow("empty values")
            << QByteArray("E:ID_FS_UUID=\nE:ID_FS_LABEL=\n") << QString() << QString();
    }

    void readsUdevRecords() {
        QFETCH(QByteArray, record);
        QFETCH(QString, uuid);
        QFETCH(QString, label);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("b8:17")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(record);
        file.close();
        const auto identity = BlockDeviceProbe(dir.path()).fromUdev(makedev(8, 17));
        QCOMPARE(identity.uuid.value_or(QString()), uuid);
        QCOMPARE(identity.uuid.has_value(), !uuid.isNull());
        QCOMPARE(identity.label.value_or(QString()), label);
        QCOMPARE(identity.label.has_value(), !label.isNull());
        QVERIFY(!BlockDeviceProbe(dir.path()).fromUdev(makedev(8, 18)).uuid);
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
        for (const QString& type : {QStringLiteral("ext4"), QStringLiteral("fuseblk"), QString()}) {
            const auto identity = BlockDeviceProbe::fromBlkid(image, type);
            QCOMPARE(identity.uuid,
                     std::optional<QString>(QStringLiteral("0b9a2c6e-5d0c-4f0a-9b55-2f7c1e3d4a11")));
            QCOMPARE(identity.label, std::optional<QString>(QString::fromUtf8("Été 2026")));
        }
        // A type that does not match still finds the file system.
        QVERIFY(BlockDeviceProbe::fromBlkid(image, QStringLiteral("xfs")).uuid);
        QVERIFY(!BlockDeviceProbe::fromBlkid(dir.filePath(QStringLiteral("missing"))).uuid);
    }
};

QTEST_GUILESS_MAIN(BlockDeviceProbeTest)
#include "BlockDeviceProbeTest.moc"
