/*
 * Checks what UdisksDrivePower reports and does when it talks to udisks2 objects on a private
 * D-Bus bus. initTestCase() starts the bus and the mock service and publishes the drives and block
 * devices; the tests then connect a UdisksDrivePower each and wait for its coroutines. The mock
 * keeps its state from test to test, so order counts: changesAreTold() mounts and then removes
 * sdc1, which the rows before it expect to be there and unmounted. Qt Test runs the slots in the
 * order they are declared.
 */
#include "platform/linux/eject/UdisksDrivePower.h"

#include "PrivateBus.h"
#include "Require.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tovrin;
using tovrin::test::PrivateBus;

namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kRoot = QStringLiteral("/org/freedesktop/UDisks2");
// The interface python-dbusmock adds to its objects for steering them: the tests add objects,
// change properties, send signals and read back the calls received through it.
const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");
const QString kDrives = QStringLiteral("/org/freedesktop/UDisks2/drives/");
const QString kBlocks = QStringLiteral("/org/freedesktop/UDisks2/block_devices/");
// An empty array in GVariant text needs its type written out, as there is no element to infer it
// from.
const QString kNoMethods = QStringLiteral("@a(ssss) []");

} // namespace

// Lets the enum be a column of test data and be read back with QFETCH.
Q_DECLARE_METATYPE(DriveOfDevice::Kind)

// UdisksDrivePower against a udisks2 mocked on a bus of the test's own: the objects a real udisksd
// publishes for a USB stick with two partitions and an encrypted third, a stick that refuses to
// power off, and a loop device.
class UdisksDrivePowerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        REQUIRE(PrivateBus::unavailableReason());
        QVERIFY(m_dir.isValid());
        m_bus = std::make_unique<PrivateBus>(m_dir.path(), PrivateBus::Type::system);
        QVERIFY2(m_bus->isValid(), qPrintable(m_bus->error()));
        // With -m the mock's root object is an ObjectManager, the interface through which a client
        // lists the drives and block devices.
        QVERIFY2(m_bus->startMock(kService, {QStringLiteral("-m"), kService, kRoot,
                                             QStringLiteral("org.freedesktop.UDisks2.Manager")}),
                 qPrintable(m_bus->error()));
        // The last argument is Python code that the mock runs when PowerOff is called: "pass"
        // answers with success, and "raise" answers with that D-Bus error.
        addDrive(QStringLiteral("Stick"), QStringLiteral("true"), QStringLiteral("pass"));
        addDrive(QStringLiteral("Stubborn"), QStringLiteral("true"),
                 QStringLiteral("raise dbus.exceptions.DBusException('Not authorized to power off', "
                                "name='org.freedesktop.UDisks2.Error.NotAuthorized')"));
        // The numbers are device numbers, major times 256 plus minor for values this small: sdb1
        // is 8:17, so 8 * 256 + 17 = 2065. In the same way 7:0 gives 1792 for loop0.
        addBlock(QStringLiteral("sdb1"), 2065, QStringLiteral("Stick"), QStringLiteral("<[b'/media/u/A']>"));
        // A file system that is mounted nowhere: the list of mount points is there but empty. sdb3
        // below has no Filesystem interface at all.
        addBlock(QStringLiteral("sdb2"), 2066, QStringLiteral("Stick"), QStringLiteral("<@aay []>"));
        addBlock(QStringLiteral("sdb3"), 2067, QStringLiteral("Stick"), {});
        // The cleartext device of the encrypted partition: no drive of its own.
        addBlock(QStringLiteral("dm_2d0"), 64768, {}, QStringLiteral("<[b'/media/u/Secret']>"),
                 kBlocks + QStringLiteral("sdb3"));
        addBlock(QStringLiteral("sdc1"), 2081, QStringLiteral("Stubborn"), QStringLiteral("<@aay []>"));
        addBlock(QStringLiteral("loop0"), 1792, {}, QStringLiteral("<[b'/media/u/Image']>"));
    }

    void findsTheDriveAndWhatOfItIsMounted_data() {
        QTest::addColumn<quint64>("device");
        QTest::addColumn<DriveOfDevice::Kind>("kind");
        QTest::addColumn<QString>("drive");
        // Counts over the whole drive, not the device asked about. For Stick it is 2: sdb1, and
        // the cleartext device on top of sdb3.
        QTest::addColumn<int>("mounted");
        // Concerns the device asked about alone, so sdb2 gives false while its drive still has two
        // file systems mounted.
        QTest::addColumn<bool>("deviceMounted");
        const auto drive = DriveOfDevice::Kind::drive;
        const auto none = DriveOfDevice::Kind::none;
        QTest::newRow("mounted partition") << quint64(2065) << drive << kDrives + "Stick" << 2 << true;
        QTest::newRow("ejected partition") << quint64(2066) << drive << kDrives + "Stick" << 2 << false;
        // This device's own Drive is "/", so the drive is found by way of its CryptoBackingDevice,
        // sdb3, which belongs to Stick.
        QTest::newRow("through its encryption") << quint64(64768) << drive << kDrives + "Stick" << 2 << true;
        QTest::newRow("all ejected") << quint64(2081) << drive << kDrives + "Stubborn" << 0 << false;
        // Its file system is mounted, yet the count is 0, because there is no drive to count for.
        QTest::newRow("loop device") << quint64(1792) << none << QString() << 0 << false;
        // No block device has this number. The service is there to say so, which makes the answer
        // "none" and not "unknown".
        QTest::newRow("gone") << quint64(4242) << none << QString() << 0 << false;
    }

    void findsTheDriveAndWhatOfItIsMounted() {
        QFETCH(quint64, device);
        QFETCH(DriveOfDevice::Kind, kind);
        QFETCH(QString, drive);
        QFETCH(int, mounted);
        QFETCH(bool, deviceMounted);
        UdisksDrivePower power(m_bus->connect());
        const DriveOfDevice found = QCoro::waitFor(power.driveOf(device));
        QCOMPARE(found.kind, kind);
        QCOMPARE(found.id, drive);
        QCOMPARE(found.mountedFileSystems, mounted);
        QCOMPARE(found.deviceMounted, deviceMounted);
        // Of these rows only the one for Stubborn is ready. That the drive will refuse shows only
        // when it is asked.
        QCOMPARE(found.readyToPowerOff(), kind == DriveOfDevice::Kind::drive && mounted == 0);
        if (kind == DriveOfDevice::Kind::drive)
            QCOMPARE(found.name, QStringLiteral("Vendor ") + drive.section(QLatin1Char('/'), -1));
    }

    // Without udisks nothing is known: never "no drive".
    void withoutUdisksNothingIsKnown() {
        // A second bus with no mock started on it, because the shared one has the service running
        // throughout.
        QTemporaryDir dir;
        PrivateBus empty(dir.path(), PrivateBus::Type::system);
        QVERIFY2(empty.isValid(), qPrintable(empty.error()));
        UdisksDrivePower power(empty.connect());
        const DriveOfDevice found = QCoro::waitFor(power.driveOf(2065));
        QCOMPARE(found.kind, DriveOfDevice::Kind::unknown);
        QVERIFY(found.problem.contains(QStringLiteral("ServiceUnknown")));
    }

    void powerOffAsksTheDriveAndSaysWhatItAnswered() {
        UdisksDrivePower power(m_bus->connect());
        const PowerOffOutcome off = QCoro::waitFor(power.powerOff(kDrives + QStringLiteral("Stick")));
        QCOMPARE(off.kind, PowerOffOutcome::Kind::poweredOff);
        // The outcome alone would not show that the right drive was asked, so the calls the mock
        // recorded on that object are read as well.
        QVERIFY(m_bus->call(kService, kDrives + QStringLiteral("Stick"), kMock + QStringLiteral(".GetCalls"))
                    .contains("'PowerOff'"));

        const PowerOffOutcome refused = QCoro::waitFor(power.powerOff(kDrives + QStringLiteral("Stubborn")));
        QCOMPARE(refused.kind, PowerOffOutcome::Kind::refused);
        // The text of the error is expected, without the D-Bus error name.
        QCOMPARE(refused.message, QStringLiteral("Not authorized to power off"));
    }

    // A file system mounted or unmounted, a drive that goes (powered off, pulled out): each is
    // told, so that the rows that show them follow.
    void changesAreTold() {
        UdisksDrivePower power(m_bus->connect());
        QSignalSpy changed(&power, &DrivePower::drivesChanged);
        // The match rules are in place once a call through the same connection returns.
        QCOMPARE(QCoro::waitFor(power.driveOf(2081)).mountedFileSystems, 0);
        // UpdateProperties also makes the mock send PropertiesChanged, which is how a client
        // learns of a mount.
        QVERIFY(!m_bus
                     ->call(kService, kBlocks + QStringLiteral("sdc1"),
                            kMock + QStringLiteral(".UpdateProperties"),
                            {QStringLiteral("org.freedesktop.UDisks2.Filesystem"),
                             QStringLiteral("{'MountPoints': <[b'/media/u/B']>}")})
                     .isNull());
        QVERIFY(changed.wait());
        QCOMPARE(QCoro::waitFor(power.driveOf(2081)).mountedFileSystems, 1);
        changed.clear();
        // As udisksd does: the object goes, then the manager says so.
        QVERIFY(!m_bus
                     ->call(kService, kRoot, kMock + QStringLiteral(".RemoveObject"),
                            {kBlocks + QStringLiteral("sdc1")})
                     .isNull());
        // Sent by hand, since RemoveObject does not announce the removal. The arguments are the
        // object's path and the list of interfaces it lost.
        QVERIFY(!m_bus
                     ->call(kService, kRoot, kMock + QStringLiteral(".EmitSignal"),
                            {QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                             QStringLiteral("InterfacesRemoved"), QStringLiteral("oas"),
                             QStringLiteral("[<objectpath '%1sdc1'>, <['org.freedesktop.UDisks2.Block']>]")
                                 .arg(kBlocks)})
                     .isNull());
        QVERIFY(changed.wait());
        QCOMPARE(QCoro::waitFor(power.driveOf(2081)).kind, DriveOfDevice::Kind::none);
    }

private:
    // The arguments are pasted into GVariant text as they are. powerOff ends up between double
    // quotes, so its Python code may use single quotes only.
    void addDrive(const QString& name, const QString& canPowerOff, const QString& powerOff) {
        const QString methods = QStringLiteral("[('PowerOff', 'a{sv}', '', \"%1\")]").arg(powerOff);
        QVERIFY2(!m_bus
                      ->call(kService, kRoot, kMock + QStringLiteral(".AddObject"),
                             {kDrives + name, QStringLiteral("org.freedesktop.UDisks2.Drive"),
                              QStringLiteral("{'Vendor': <'Vendor '>, 'Model': <'%1'>, 'CanPowerOff': <%2>}")
                                  .arg(name, canPowerOff),
                              methods})
                      .isNull(),
                 qPrintable(name));
    }

    // `mountPoints`: the Filesystem interface's MountPoints; empty for a device without one.
    void addBlock(const QString& name, quint64 number, const QString& drive, const QString& mountPoints,
                  const QString& backing = {}) {
        // D-Bus has no empty object path, so udisks2 writes "/" where there is no drive or backing
        // device.
        const QString driveObject = drive.isEmpty() ? QStringLiteral("/") : kDrives + drive;
        // The number is filled in first, then both paths in one call, so nothing inside a path is
        // taken for a placeholder.
        QVERIFY2(!m_bus
                      ->call(kService, kRoot, kMock + QStringLiteral(".AddObject"),
                             {kBlocks + name, QStringLiteral("org.freedesktop.UDisks2.Block"),
                              QStringLiteral("{'DeviceNumber': <uint64 %1>, 'Drive': <objectpath '%2'>, "
                                             "'CryptoBackingDevice': <objectpath '%3'>}")
                                  .arg(number)
                                  .arg(driveObject, backing.isEmpty() ? QStringLiteral("/") : backing),
                              kNoMethods})
                      .isNull(),
                 qPrintable(name));
        if (mountPoints.isEmpty())
            return;
        // Adds a second interface to the object just published, so it has to come after AddObject.
        QVERIFY2(!m_bus
                      ->call(kService, kBlocks + name, kMock + QStringLiteral(".AddProperties"),
                             {QStringLiteral("org.freedesktop.UDisks2.Filesystem"),
                              QStringLiteral("{'MountPoints': %1}").arg(mountPoints)})
                      .isNull(),
                 qPrintable(name));
    }

    // Declared before the bus and so destroyed after it: the directory outlasts the bus that was
    // given its path.
    QTemporaryDir m_dir;
    std::unique_ptr<PrivateBus> m_bus;
};

QTEST_GUILESS_MAIN(UdisksDrivePowerTest)
#include "UdisksDrivePowerTest.moc"
