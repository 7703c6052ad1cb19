/*
 * Builds uevent messages byte by byte and passes them to DeviceWatcher::removedBlockDevice, which
 * answers with a device number and a name, or with nothing. A major of -1 in a row stands for
 * nothing. The parser is static, so no socket or real device is needed.
 */
#include "platform/linux/mounts/DeviceWatcher.h"

#include <QTest>

#include <sys/sysmacros.h>

using namespace tovrin;

// The kernel's uevents as they come off its socket: only the removal of a block device counts.
class DeviceEventsTest : public QObject {
    Q_OBJECT
private slots:
    void readsRemovalsOfBlockDevices_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("major"); // -1: not a removal of a block device
        QTest::addColumn<int>("minor");
        QTest::addColumn<QString>("name");
        // Fields as the kernel sends them: each ended by a NUL.
        const auto message = [](std::initializer_list<const char*> fields) {
            QByteArray out;
            // Appending a C string leaves out its closing NUL, which has to be added by hand to
            // part the fields.
            for (const char* field : fields)
                out.append(field).append('\0');
            return out;
        };
        // Only the header varies between rows; the fields below it are the same, ACTION=remove
        // included.
        const auto partition = [&message](const char* action) {
            return message({action, "ACTION=remove",
                            "DEVPATH=/devices/pci0000:00/usb2/2-1/host6/block/sdb/sdb1", "SUBSYSTEM=block",
                            "MAJOR=8", "MINOR=17", "DEVNAME=sdb1", "DEVTYPE=partition", "SEQNUM=4711"});
        };
        QTest::newRow("a partition pulled out")
            << partition("remove@/devices/pci0000:00/usb2/2-1/host6/block/sdb/sdb1") << 8 << 17 << "sdb1";
        // The header says add while the ACTION field still says remove, so this row shows that the
        // header decides.
        QTest::newRow("added, not removed")
            << partition("add@/devices/pci0000:00/usb2/2-1/host6/block/sdb/sdb1") << -1 << 0 << QString();
        QTest::newRow("not a block device")
            << message({"remove@/devices/usb2/2-1", "SUBSYSTEM=usb", "MAJOR=189", "MINOR=3"}) << -1 << 0
            << QString();
        // Without a minor there is no device to name, and 8:0 must not be made up from the half
        // that is there.
        QTest::newRow("no minor") << message({"remove@/x", "SUBSYSTEM=block", "MAJOR=8"}) << -1 << 0
                                  << QString();
        // The removal still counts, by its number 253:0. Only the name is left empty, so that
        // "../sda" can't lead out of a folder it is joined to.
        QTest::newRow("a name that is a path is no name")
            << message({"remove@/x", "SUBSYSTEM=block", "MAJOR=253", "MINOR=0", "DEVNAME=../sda"}) << 253 << 0
            << QString();
        QTest::newRow("udev's own messages")
            << message({"libudev", "\xfe\xed\xca\xfe"}) << -1 << 0 << QString();
    }
    void readsRemovalsOfBlockDevices() {
        QFETCH(QByteArray, message);
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(QString, name);
        const auto removed = DeviceWatcher::removedBlockDevice(message);
        // Settles first whether there should be an answer, so the minor of 0 in the -1 rows is
        // never compared.
        QCOMPARE(removed.has_value(), major >= 0);
        if (!removed)
            return;
        QCOMPARE(removed->device, makedev(unsigned(major), unsigned(minor)));
        QCOMPARE(removed->name, name);
    }
};

QTEST_GUILESS_MAIN(DeviceEventsTest)
#include "DeviceEventsTest.moc"
