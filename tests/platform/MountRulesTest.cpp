/*
 * Writes mountinfo text to a temporary file, has MountTable parse it, and checks the entries:
 * target bytes, the place of the other fields and which mount a path finds. Two rules of
 * LinuxPlatform are tested on top of that, isHidden with entries filled in by hand and
 * isSubtreeMount with parsed ones. Nothing depends on what is mounted on the machine that runs the
 * tests.
 */
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/mounts/MountTable.h"
#include "support/PathCodec.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/sysmacros.h>

using namespace tovrin;

namespace {

// Parses `content` as a mountinfo file; fields in it are escaped as the kernel writes them.
std::vector<MountEntry> parseMountinfo(const QByteArray& content) {
    // The parser takes a path, hence a real file. The folder is removed when this function
    // returns, by which time the entries have been read.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("mountinfo")));
    // QVERIFY cannot be used here, since on failure it returns without a value and this function
    // returns a vector. qFatal ends the whole run instead.
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write the mountinfo fixture");
    // Writes out what QFile still buffers. Without it the parser could read an empty or cut file.
    file.close();
    return MountTable::parseFile(encodePath(file.fileName()));
}

// One mountinfo line of a mount at `target`.
QByteArray mountLine(const QByteArray& target, const QByteArray& root = "/",
                     const QByteArray& fsType = "ext4", const QByteArray& superOptions = "rw") {
    // In order: mount id 36, parent 25, device, root, target, the mount's own options, one
    // optional field, the lone hyphen that ends the optional fields, then type, source and the
    // file system's options. Arguments go in as they are, so a space in one must already be
    // written \040.
    return "36 25 8:17 " + root + ' ' + target + " rw,nosuid,nodev,relatime shared:200 - " + fsType +
           " /dev/sdb1 " + superOptions + '\n';
}

} // namespace

// A slot whose name ends in _data fills the table for the slot of the same name without the
// ending, which then runs once per row. The class has no fields, so no test depends on another.
class MountRulesTest : public QObject {
    Q_OBJECT
private slots:
    // "written" is the field as it stands in the table and "bytes" the name it means. The C++
    // source doubles backslashes, so "\\040" is the four characters \040.
    void targetsComeBackAsTheirExactBytes_data() {
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QByteArray>("bytes");
        // The three digits are octal: 040 is 32, a space; 011 is 9, a tab; 012 is 10, a newline;
        // 134 is 92, a backslash.
        QTest::newRow("space") << QByteArray("/media/user/My\\040Disk") << QByteArray("/media/user/My Disk");
        QTest::newRow("tab") << QByteArray("/media/user/a\\011b") << QByteArray("/media/user/a\tb");
        QTest::newRow("newline") << QByteArray("/media/user/a\\012b") << QByteArray("/media/user/a\nb");
        QTest::newRow("backslash") << QByteArray("/media/user/a\\134b") << QByteArray("/media/user/a\\b");
        // A name that itself reads like an escape must not be unescaped twice.
        QTest::newRow("backslash before digits")
            << QByteArray("/media/user/\\134040") << QByteArray("/media/user/\\040");
        // Only the space is escaped; the two bytes of each é stand in the table as they are.
        QTest::newRow("utf-8") << QByteArray("/media/user/Sauvegarde\\040été")
                               << QByteArray("/media/user/Sauvegarde été");
        // The kernel passes bytes other than space, tab, newline and backslash through raw.
        QTest::newRow("latin-1 byte")
            << QByteArray("/media/user/caf\xe9") << QByteArray("/media/user/caf\xe9");
        // Escapes next to each other and next to a raw byte: each takes exactly three digits, so
        // the x after \012 is left alone.
        QTest::newRow("all at once") << QByteArray("/media/user/\\011caf\xe9\\040\\134\\012x")
                                     << QByteArray("/media/user/\tcaf\xe9 \\\nx");
    }

    void targetsComeBackAsTheirExactBytes() {
        QFETCH(QByteArray, written);
        QFETCH(QByteArray, bytes);
        const auto entries = parseMountinfo(mountLine(written));
        // A failed QCOMPARE leaves the test, so entries[0] below is never read from an empty
        // vector.
        QCOMPARE(entries.size(), size_t(1));
        QCOMPARE(entries[0].target, decodePath(bytes));
        // Going back to bytes shows that nothing was lost. If decoding turned e9 into a
        // replacement character, the comparison above would still pass, as both sides would hold
        // the same wrong text.
        QCOMPARE(encodePath(entries[0].target), bytes);
    }

    void fieldsLandWhereTheyBelong() {
        // Two optional fields stand before the hyphen here, against one in mountLine, so type,
        // source and options cannot be found by counting columns from the start.
        const auto entries =
            parseMountinfo("40 25 8:33 /photos /media/user/Card rw,nosuid,nodev shared:200 master:1 - "
                           "vfat /dev/sdc1 rw,fmask=0022,dmask=0022,utf8\n");
        QCOMPARE(entries.size(), size_t(1));
        const MountEntry& entry = entries[0];
        QCOMPARE(entry.id, 40);
        QCOMPARE(entry.parentId, 25);
        QCOMPARE(entry.devno, makedev(8, 33));
        QCOMPARE(entry.source, QStringLiteral("/dev/sdc1"));
        QCOMPARE(entry.root, QStringLiteral("/photos"));
        QCOMPARE(entry.fsType, QStringLiteral("vfat"));
        // These are the options after the source. The "rw,nosuid,nodev" before the hyphen belongs
        // to the mount and must not end up here.
        QCOMPARE(entry.fsOptions, QStringLiteral("rw,fmask=0022,dmask=0022,utf8"));
        // The line has no field for user options, so parsing it alone must leave them empty.
        QVERIFY(entry.userOptions.isEmpty());
    }

    void findTargetGivesTheTopmostMount_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("id"); // 0: nothing mounted there
        // Mounts 40 and 42 share this target. 42 has 40 as its parent, so it lies on top and is
        // the one a path lookup reaches.
        QTest::newRow("mounted over") << "/media/user/USB" << 42;
        QTest::newRow("name extending another") << "/media/user/USB2" << 43;
        QTest::newRow("escaped in the table") << "/media/user/My Card" << 41;
        QTest::newRow("root") << "/" << 25;
        // Targets are compared after unescaping. Mount 41 is stored as "My Card", so the escaped
        // spelling finds nothing.
        QTest::newRow("as written, not a path") << "/media/user/My\\040Card" << 0;
        QTest::newRow("prefix of a target") << "/media/user/US" << 0;
        // The lookup wants an exact target and does not climb to the mount that contains the
        // folder.
        QTest::newRow("directory under a target") << "/media/user/USB/photos" << 0;
    }

    void findTargetGivesTheTopmostMount() {
        QFETCH(QString, target);
        QFETCH(int, id);
        const auto entries =
            parseMountinfo("25 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
                           "40 25 8:17 / /media/user/USB rw,nosuid shared:200 - vfat /dev/sdb1 rw\n"
                           "41 25 8:33 / /media/user/My\\040Card rw,nosuid - exfat /dev/sdc1 rw\n"
                           "42 40 8:49 / /media/user/USB rw,nosuid - ext4 /dev/sdd1 rw\n"
                           "43 25 8:65 / /media/user/USB2 rw,nosuid - ext4 /dev/sde1 rw\n");
        QCOMPARE(entries.size(), size_t(5));
        const auto found = MountTable::findTarget(entries, target);
        // A miss becomes 0, an id that no row of the table uses.
        QCOMPARE(found ? found->id : 0, id);
    }

    void hiddenMounts_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("userOptions");
        QTest::addColumn<QString>("backingFile");
        QTest::addColumn<bool>("hidden");
        const QString snapImage = QStringLiteral("/var/lib/snapd/snaps/core22_1380.snap");
        // clang-format off
        QTest::newRow("plain usb disk")                     << "/media/user/USB"   << QString()                             << QString()             << false;
        // The option alone hides a mount, wherever it is and whatever backs it, also from the
        // middle of a comma-separated list as in the next row.
        QTest::newRow("x-gvfs-hide")                        << "/media/user/USB"   << "x-gvfs-hide"                         << QString()             << true;
        QTest::newRow("x-gvfs-hide among others")           << "/mnt/data"         << "nofail,x-gvfs-hide,x-gvfs-name=Data" << QString()             << true;
        QTest::newRow("x-gvfs-show")                        << "/mnt/data"         << "x-gvfs-show"                         << QString()             << false;
        // Without the option two things must hold together: the target is below /snap/ and the
        // backing file is a snapd image. The rows after this one take away one or the other.
        QTest::newRow("snap")                               << "/snap/core22/1380" << QString()                             << snapImage             << true;
        QTest::newRow("snap image mounted elsewhere")       << "/mnt/core22"       << QString()                             << snapImage             << false;
        QTest::newRow("other image under /snap")            << "/snap/mine"        << QString()                             << "/home/user/disk.img" << false;
        QTest::newRow("disk under /snap")                   << "/snap/usb"         << QString()                             << QString()             << false;
        // "/snapshots" begins with "/snap" but is not below it, so the comparison has to include
        // the slash.
        QTest::newRow("snap image under a /snap-like name") << "/snapshots/core22" << QString()                             << snapImage             << false;
        // clang-format on
    }

    void hiddenMounts() {
        QFETCH(QString, target);
        QFETCH(QString, userOptions);
        QFETCH(QString, backingFile);
        QFETCH(bool, hidden);
        // Filled by hand because mountinfo text cannot supply user options. The backing file is no
        // part of the entry and is passed beside it.
        MountEntry entry;
        entry.target = target;
        entry.userOptions = userOptions;
        QCOMPARE(LinuxPlatform::isHidden(entry, backingFile), hidden);
    }

    // Rows go through the parser so that options and roots are as libmount hands them over.
    void subtreeMounts_data() {
        QTest::addColumn<QByteArray>("root");
        QTest::addColumn<QByteArray>("fsType");
        QTest::addColumn<QByteArray>("superOptions");
        QTest::addColumn<bool>("subtree");
        // clang-format off
        QTest::newRow("whole file system")               << QByteArray("/")            << QByteArray("ext4")  << QByteArray("rw")                                               << false;
        // Outside btrfs the root decides alone: anything but "/" is a directory of the file system
        // bound elsewhere.
        QTest::newRow("bind of a directory")             << QByteArray("/srv/share")   << QByteArray("ext4")  << QByteArray("rw")                                               << true;
        QTest::newRow("btrfs top level")                 << QByteArray("/")            << QByteArray("btrfs") << QByteArray("rw,subvolid=5,subvol=/")                           << false;
        // On btrfs a root other than "/" may still be a whole subvolume. It is one when root and
        // subvol= agree, as /@data does here.
        QTest::newRow("btrfs subvolume")                 << QByteArray("/@data")       << QByteArray("btrfs") << QByteArray("rw,ssd,space_cache=v2,subvolid=257,subvol=/@data") << false;
        QTest::newRow("btrfs nested subvolume")          << QByteArray("/@data/sub")   << QByteArray("btrfs") << QByteArray("rw,subvolid=260,subvol=/@data/sub")                << false;
        // Same root as the row above but the other answer: subvol= is /@data, so /@data/sub is
        // only a directory inside that subvolume.
        QTest::newRow("btrfs bind inside a subvolume")   << QByteArray("/@data/sub")   << QByteArray("btrfs") << QByteArray("rw,subvolid=257,subvol=/@data")                    << true;
        QTest::newRow("btrfs bind inside the top level") << QByteArray("/dir")         << QByteArray("btrfs") << QByteArray("rw,subvolid=5,subvol=/")                           << true;
        // The space is escaped in both fields of the line. Root and subvol= must still be found
        // equal after parsing, or a whole subvolume would pass for a bind.
        QTest::newRow("btrfs subvolume with a space")    << QByteArray("/my\\040data") << QByteArray("btrfs") << QByteArray("rw,subvolid=258,subvol=/my\\040data")              << false;
        // clang-format on
    }

    void subtreeMounts() {
        QFETCH(QByteArray, root);
        QFETCH(QByteArray, fsType);
        QFETCH(QByteArray, superOptions);
        QFETCH(bool, subtree);
        // The target is the same for all rows, so only root, type and options can make the answers
        // differ.
        const auto entries = parseMountinfo(mountLine("/mnt/x", root, fsType, superOptions));
        QCOMPARE(entries.size(), size_t(1));
        QCOMPARE(LinuxPlatform::isSubtreeMount(entries[0]), subtree);
    }
};

QTEST_GUILESS_MAIN(MountRulesTest)
#include "MountRulesTest.moc"
