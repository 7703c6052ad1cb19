/*
 * Builds a small sysfs tree in a temporary directory and checks what SysfsClassifier says about
 * the devices in it. initTestCase() runs once and fills the tree through SysfsTree::add(); the
 * data-driven tests then open a classifier on that directory and look devices up by number. The
 * order of the add() calls matters where a device names slaves, because those are looked up among
 * the devices added before it. The tests only read the tree, so their rows do not depend on one
 * another.
 */
#include "platform/linux/mounts/SysfsClassifier.h"

#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <map>

#include <sys/sysmacros.h>

using namespace tovrin;
namespace fs = std::filesystem;

namespace {

// Splits at the colon, so "8:17" becomes makedev(8, 17). A missing or unreadable part counts as 0,
// since value() and toUInt() do not fail loudly.
dev_t parseDevno(const QString& text) {
    const auto parts = text.split(QLatin1Char(':'));
    return makedev(parts.value(0).toUInt(), parts.value(1).toUInt());
}

// A block device for the fixture tree. `path` is the disk's directory below the sysfs root, as on
// a real machine; a component suffixed "@bus" or "#class" gets a `subsystem` link to bus/<bus> or
// class/<class>, as the kernel gives each device.
struct Disk {
    QString path;
    QString devno; // "MAJ:MIN"
    bool removable = false;
    QList<std::pair<QString, QString>> partitions = {}; // name, devno
    QString backingFile = {};                           // makes it an attached loop device
    // Each must have been added earlier, as a disk or as a partition: add() finds it with at(),
    // which throws for an unknown name.
    QStringList slaves = {};                            // names of devices this one maps
};

// Builds a small /sys: devices/... directories, relative symlinks from dev/block and subsystem.
class SysfsTree {
public:
    explicit SysfsTree(fs::path root) : m_root(std::move(root)) {}

    // Walks the path component by component, making each directory and its subsystem link. After
    // the loop `dir` is the disk's own directory, which then gets its attributes, its partitions
    // and the links to its slaves.
    void add(const Disk& disk) {
        fs::path dir = m_root;
        for (const QString& component : disk.path.split(QLatin1Char('/'))) {
            QString name = component;
            QString subsystem;
            // The marker is cut off the directory name: "2-1:1.0@usb" makes the directory 2-1:1.0
            // with a link to bus/usb, and "mmc0#mmc_host" makes mmc0 with a link to
            // class/mmc_host. Colons stay, as they are part of sysfs names.
            if (const auto at = component.indexOf(QLatin1Char('@')); at > 0) {
                name = component.left(at);
                subsystem = QStringLiteral("bus/") + component.mid(at + 1);
            } else if (const auto hash = component.indexOf(QLatin1Char('#')); hash > 0) {
                name = component.left(hash);
                subsystem = QStringLiteral("class/") + component.mid(hash + 1);
            }
            dir /= name.toStdString();
            // An existing directory is accepted here, but creating a symlink where one exists
            // throws, hence the separate check before linking.
            fs::create_directories(dir);
            // Devices share ancestors (one controller, many disks).
            if (!subsystem.isEmpty() && !fs::is_symlink(dir / "subsystem"))
                linkSubsystem(dir, subsystem);
        }
        // Links the last directory to class/block, so the last component of a path must carry no
        // suffix: its link would exist already and the second one would throw.
        addBlockDevice(dir, disk.devno);
        write(dir / "removable", disk.removable ? "1" : "0");
        fs::create_directories(dir / "slaves");
        if (!disk.backingFile.isEmpty()) {
            fs::create_directories(dir / "loop");
            write(dir / "loop" / "backing_file", disk.backingFile.toStdString());
        }
        // Partitions are numbered by their place in the list, from 1, and not by their name.
        int number = 0;
        for (const auto& [name, devno] : disk.partitions) {
            // A partition's directory lies inside its disk's, as in block/sdb/sdb1, so the disk is
            // one level up.
            const fs::path part = dir / name.toStdString();
            fs::create_directories(part);
            addBlockDevice(part, devno);
            write(part / "partition", std::to_string(++number));
        }
        // Mappings are linked both ways: dm-0/slaves/sdd1 leads down to the partition, and
        // sdd1/holders/dm-0 leads back up.
        for (const QString& slave : disk.slaves) {
            const fs::path slaveDir = m_devices.at(slave);
            link(slaveDir, dir / "slaves" / slave.toStdString());
            link(dir, slaveDir / "holders" / dir.filename());
        }
    }

private:
    // The stream is a temporary, so the file is written and closed when the statement ends. The
    // line ends in a newline, as sysfs attributes do.
    static void write(const fs::path& file, const std::string& line) { std::ofstream(file) << line << '\n'; }

    // Makes the target relative to the directory that holds the link: dev/block/8:0 points to
    // ../../devices/pci0000:00/... and so on. The calculation is on the path text alone.
    static void link(const fs::path& target, const fs::path& at) {
        fs::create_directory_symlink(target.lexically_relative(at.parent_path()), at);
    }

    void linkSubsystem(const fs::path& dir, const QString& subsystem) {
        const fs::path target = m_root / subsystem.toStdString();
        fs::create_directories(target);
        link(target, dir / "subsystem");
    }

    // Serves disks and partitions alike. The link in dev/block is the kernel's index from a device
    // number to its directory, so each number can be added only once.
    void addBlockDevice(const fs::path& dir, const QString& devno) {
        linkSubsystem(dir, QStringLiteral("class/block"));
        write(dir / "dev", devno.toStdString());
        // Must exist before another device maps this one: add() puts its back link in here without
        // creating the directory.
        fs::create_directories(dir / "holders");
        fs::create_directories(m_root / "dev" / "block");
        link(dir, m_root / "dev" / "block" / devno.toStdString());
        // Keyed by the bare directory name, so a slave may be a partition (sdd1) or a whole device
        // (dm-0). Names must be unique in the tree, or the later device replaces the earlier.
        m_devices[QString::fromStdString(dir.filename().string())] = dir;
    }

    fs::path m_root;
    std::map<QString, fs::path> m_devices;
};

} // namespace

class SysfsClassifierTest : public QObject {
    Q_OBJECT
private slots:
    // One machine with a bit of everything; each row looks at one of its devices.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        SysfsTree tree(m_dir.path().toStdString());
        const QString xhci = QStringLiteral("devices/pci0000:00/0000:00:14.0@pci");
        // The disk's own flag says not removable. What sets it apart from sda, which must come out
        // as internal, is the usb part of its path.
        tree.add({.path = xhci +
                          "/usb2@usb/2-1@usb/2-1:1.0@usb/host6@scsi/target6:0:0@scsi/6:0:0:0@scsi/block/sdb",
                  .devno = "8:16",
                  .partitions = {{"sdb1", "8:17"}}});
        tree.add({.path = xhci +
                          "/usb1@usb/1-3@usb/1-3:1.0@usb/host7@scsi/target7:0:0@scsi/7:0:0:0@scsi/block/sdc",
                  .devno = "8:32",
                  .removable = true,
                  .partitions = {{"sdc1", "8:33"}}});
        tree.add({.path = xhci +
                          "/usb2@usb/2-2@usb/2-2:1.0@usb/host8@scsi/target8:0:0@scsi/8:0:0:0@scsi/block/sdd",
                  .devno = "8:48",
                  .partitions = {{"sdd1", "8:49"}}});
        tree.add(
            {.path = "devices/pci0000:00/0000:00:1e.6@pci/mmc_host/mmc0#mmc_host/mmc0:aaaa@mmc/block/mmcblk0",
             .devno = "179:0",
             .partitions = {{"mmcblk0p1", "179:1"}}});
        tree.add(
            {.path = "devices/pci0000:00/0000:00:1c.0@pci/mmc_host/mmc1#mmc_host/mmc1:0001@mmc/block/mmcblk1",
             .devno = "179:8",
             .partitions = {{"mmcblk1p2", "179:10"}}});
        // The card type: removable SD in the slot, soldered eMMC on the board.
        const fs::path root = m_dir.path().toStdString();
        // Possible only after add() has made these directories, since an ofstream does not create
        // them. The paths here are without the suffixes.
        std::ofstream(root / "devices/pci0000:00/0000:00:1e.6/mmc_host/mmc0/mmc0:aaaa/type") << "SD\n";
        std::ofstream(root / "devices/pci0000:00/0000:00:1c.0/mmc_host/mmc1/mmc1:0001/type") << "MMC\n";
        tree.add({.path = "devices/pci0000:00/0000:00:17.0@pci/ata1/host0@scsi/target0:0:0@scsi/0:0:0:0@scsi/"
                          "block/sda",
                  .devno = "8:0",
                  .partitions = {{"sda1", "8:1"}, {"sda2", "8:2"}}});
        // An NVMe disk has no "block" directory above it, and its name ends in a digit, so cutting
        // the digits off nvme0n1p2 does not give the disk's name.
        tree.add({.path = "devices/pci0000:00/0000:00:1d.0@pci/0000:3d:00.0@pci/nvme/nvme0#nvme/nvme0n1",
                  .devno = "259:0",
                  .partitions = {{"nvme0n1p1", "259:1"}, {"nvme0n1p2", "259:2"}}});
        tree.add({.path = "devices/pci0000:00/0000:00:02.0@pci/virtio1@virtio/block/vda",
                  .devno = "253:0",
                  .partitions = {{"vda1", "253:1"}}});
        // A backing path with a space: the whole line is the name.
        tree.add({.path = "devices/virtual/block/loop0",
                  .devno = "7:0",
                  .partitions = {{"loop0p1", "259:3"}},
                  .backingFile = "/home/user/My Images/disk.img"});
        // Mapped devices lie under devices/virtual with no bus above them, so what they are can
        // only be learned through their slaves. They are added bottom up: dm-1 leads to dm-0, then
        // to sdd1 on sdd.
        tree.add({.path = "devices/virtual/block/dm-0", .devno = "254:0", .slaves = {"sdd1"}});
        tree.add({.path = "devices/virtual/block/dm-1", .devno = "254:1", .slaves = {"dm-0"}});
        tree.add({.path = "devices/virtual/block/dm-2", .devno = "254:2", .slaves = {"nvme0n1p2"}});
        tree.add({.path = "devices/virtual/block/dm-3", .devno = "254:3", .slaves = {"dm-2"}});
    }

    void classifiesTheDiskBehindTheDevice_data() {
        QTest::addColumn<QString>("devno");
        QTest::addColumn<QString>("diskName");
        QTest::addColumn<bool>("removable");
        // In each row exactly one of ejectable and internal is true, while removable repeats the
        // disk's own flag and is true for sdc alone.
        QTest::addColumn<bool>("ejectable");
        QTest::addColumn<bool>("internal");
        QTest::addColumn<bool>("loop");
        QTest::addColumn<QString>("backingFile");
        const QString image = QStringLiteral("/home/user/My Images/disk.img");
        // clang-format off
        QTest::newRow("usb disk partition")          << "8:17"  << "sdb"      << false << true  << false << false << QString();
        QTest::newRow("sd card in a usb reader")     << "8:33"  << "sdc"      << true  << true  << false << false << QString();
        QTest::newRow("built-in sd reader")          << "179:1" << "mmcblk0"  << false << true  << false << false << QString();
        QTest::newRow("soldered emmc")               << "179:10" << "mmcblk1" << false << false << true  << false << QString();
        QTest::newRow("sata disk")                   << "8:0"   << "sda"      << false << false << true  << false << QString();
        QTest::newRow("sata partition")              << "8:2"   << "sda"      << false << false << true  << false << QString();
        QTest::newRow("nvme partition")              << "259:2" << "nvme0n1"  << false << false << true  << false << QString();
        QTest::newRow("virtio disk")                 << "253:1" << "vda"      << false << false << true  << false << QString();
        QTest::newRow("loop device")                 << "7:0"   << "loop0"    << false << true  << false << true  << image;
        // The loop partition has major 259, like the NVMe devices, so the major number does not
        // tell them apart.
        QTest::newRow("loop partition")              << "259:3" << "loop0"    << false << true  << false << true  << image;
        QTest::newRow("luks on a usb disk")          << "254:0" << "sdd"      << false << true  << false << false << QString();
        QTest::newRow("lvm on luks on a usb disk")   << "254:1" << "sdd"      << false << true  << false << false << QString();
        QTest::newRow("lvm on luks on nvme")         << "254:3" << "nvme0n1"  << false << false << true  << false << QString();
        // clang-format on
    }

    void classifiesTheDiskBehindTheDevice() {
        QFETCH(QString, devno);
        QFETCH(QString, diskName);
        QFETCH(bool, removable);
        QFETCH(bool, ejectable);
        QFETCH(bool, internal);
        QFETCH(bool, loop);
        QFETCH(QString, backingFile);
        const SysfsClassifier classifier(m_dir.path());
        QVERIFY(classifier.isBlockDevice(parseDevno(devno)));
        const auto cls = classifier.classify(parseDevno(devno));
        // A failed QVERIFY returns from the test, so the empty result is never dereferenced below.
        QVERIFY(cls);
        QCOMPARE(cls->diskName, diskName);
        QCOMPARE(cls->removable, removable);
        QCOMPARE(cls->ejectable, ejectable);
        QCOMPARE(cls->internal, internal);
        QCOMPARE(cls->loop, loop);
        QCOMPARE(cls->loopBackingFile, backingFile);
    }

    void unknownDevicesHaveNoClass_data() {
        QTest::addColumn<bool>("fixtureRoot");
        QTest::addColumn<QString>("devno");
        QTest::newRow("unused number") << true << "8:64";
        // Major 8 is in the tree, and so is the neighbouring 8:17, but 8:18 has no entry of its
        // own.
        QTest::newRow("minor of a known major") << true << "8:18";
        // This number exists in the fixture, so only the root makes it unknown. The "absent"
        // directory is never created.
        QTest::newRow("no sysfs at the root") << false << "8:17";
    }

    void unknownDevicesHaveNoClass() {
        QFETCH(bool, fixtureRoot);
        QFETCH(QString, devno);
        const SysfsClassifier classifier(fixtureRoot ? m_dir.path()
                                                     : m_dir.filePath(QStringLiteral("absent")));
        QVERIFY(!classifier.isBlockDevice(parseDevno(devno)));
        QVERIFY(!classifier.classify(parseDevno(devno)));
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(SysfsClassifierTest)
#include "SysfsClassifierTest.moc"
