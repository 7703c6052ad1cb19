#include "volumes/VolumeScan.h"

#include "FakePlatform.h"
#include "support/Diagnostics.h"

#include <QTest>

#include <cstdio>

using namespace tovrin;
using namespace tovrin::test;

namespace {

// -1: not reported.
std::optional<bool> flag(int value) {
    // So -1 becomes unset, 0 false and 1 true.
    return value < 0 ? std::nullopt : std::optional<bool>(value != 0);
}
// Tests for null, not for empty: an empty string that is not null still counts as reported.
std::optional<QString> text(const QString& value) {
    return value.isNull() ? std::nullopt : std::optional(value);
}

// Collects what the work prints as diagnostics. The stream is set for the whole process, so it is
// taken back before the file is read and closed.
QByteArray captureDiagnostics(const std::function<void()>& work) {
    std::FILE* file = std::tmpfile();
    setDiagnosticStream(file);
    work();
    setDiagnosticStream(nullptr);
    // The position is at the end after writing; without going back the read would find nothing.
    std::rewind(file);
    // At most 4096 bytes are returned and anything beyond is cut off, which is ample for the
    // single line expected here.
    QByteArray out(4096, '\0');
    out.resize(qsizetype(std::fread(out.data(), 1, size_t(out.size()), file)));
    std::fclose(file);
    return out;
}

FakePlatform::FakeVolume usbDisk(const QString& path, const QString& label = QStringLiteral("Disk")) {
    FakePlatform::FakeVolume v;
    v.path = path;
    v.properties.label = label;
    v.properties.uuid = QStringLiteral("UUID-") + label;
    v.properties.internal = false;
    v.properties.removable = false;
    v.properties.ejectable = true;
    return v;
}

} // namespace

Q_DECLARE_METATYPE(QList<tovrin::ProcessRole>)

class VolumeScanTest : public QObject {
    Q_OBJECT
private slots:
    // A volume is refused when it is a snapshot, when it is reported as not browsable, or when it
    // is internal and neither removable nor ejectable is reported true. An unset value refuses
    // nothing by itself, but it does not rescue an internal disk either.
    void decidesWhatIsOffered_data() {
        QTest::addColumn<int>("internal");
        QTest::addColumn<int>("removable");
        QTest::addColumn<int>("ejectable");
        QTest::addColumn<int>("browsable");
        QTest::addColumn<int>("snapshot"); // -1: mount flags unreadable
        QTest::addColumn<bool>("offered");
        QTest::newRow("external usb disk") << 0 << 1 << 1 << 1 << 0 << true;
        QTest::newRow("internal but ejectable") << 1 << 0 << 1 << -1 << 0 << true;
        QTest::newRow("internal but removable") << 1 << 1 << 0 << -1 << 0 << true;
        QTest::newRow("internal and fixed") << 1 << 0 << 0 << 1 << 0 << false;
        QTest::newRow("internal, nothing else reported") << 1 << -1 << -1 << -1 << 0 << false;
        // Not reported is not the same as internal: this disk is offered although it is neither
        // removable nor ejectable.
        QTest::newRow("internal not reported") << -1 << 0 << 0 << -1 << 0 << true;
        QTest::newRow("snapshot of a removable disk") << 0 << 1 << 1 << 1 << 1 << false;
        QTest::newRow("flags unreadable: no snapshot test") << 0 << 0 << 1 << -1 << -1 << true;
        QTest::newRow("not browsable") << 0 << 1 << 1 << 0 << 0 << false;
        QTest::newRow("not browsable, flags unreadable") << 0 << 1 << 1 << 0 << -1 << false;
    }

    void decidesWhatIsOffered() {
        QFETCH(int, internal);
        QFETCH(int, removable);
        QFETCH(int, ejectable);
        QFETCH(int, browsable);
        QFETCH(int, snapshot);
        QFETCH(bool, offered);
        FakePlatform platform;
        auto v = usbDisk(QStringLiteral("/media/x"));
        v.properties.internal = flag(internal);
        v.properties.removable = flag(removable);
        v.properties.ejectable = flag(ejectable);
        v.properties.browsable = flag(browsable);
        v.snapshot = flag(snapshot);
        platform.addVolume(v);
        // A refused volume comes back as an empty optional, not as an error.
        QCOMPARE(makeVolume(platform, v.path).has_value(), offered);
    }

    void namesTheVolume_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the label") << "Sauvegarde"
                                   << "/media/b"
                                   << "Sauvegarde";
        QTest::newRow("then the last component") << QString() << "/media/user/My Disk"
                                                 << "My Disk";
    }

    void namesTheVolume() {
        QFETCH(QString, label);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        FakePlatform platform;
        auto v = usbDisk(path);
        v.properties.label = text(label);
        v.properties.uuid.reset();
        platform.addVolume(v);
        const auto volume = makeVolume(platform, path);
        QVERIFY(volume);
        QCOMPARE(volume->name, expected);
        QCOMPARE(volume->path, path);
        QVERIFY(!volume->volumeUuid);
        QVERIFY(volume->blockingProcesses.isEmpty());
    }

    void scanKeepsTheSystemOrderAndSkipsUnreadableVolumes() {
        FakePlatform platform;
        platform.addVolume(usbDisk(QStringLiteral("/media/zeta"), QStringLiteral("Zeta")));
        auto broken = usbDisk(QStringLiteral("/media/broken disk"));
        broken.readError = QStringLiteral("Permission denied");
        platform.addVolume(broken);
        auto internal = usbDisk(QStringLiteral("/"), QStringLiteral("root"));
        internal.properties.internal = true;
        internal.properties.ejectable = false;
        platform.addVolume(internal);
        platform.addVolume(usbDisk(QStringLiteral("/media/alpha"), QStringLiteral("Alpha")));

        QList<Volume> volumes;
        const QByteArray diagnostics = captureDiagnostics([&] { volumes = scanMountedVolumes(platform); });
        QCOMPARE(volumes.size(), 2);
        QCOMPARE(volumes[0].name, QStringLiteral("Zeta"));
        QCOMPARE(volumes[0].volumeUuid, std::optional<QString>(QStringLiteral("UUID-Zeta")));
        QCOMPARE(volumes[1].name, QStringLiteral("Alpha"));
        QCOMPARE(
            diagnostics,
            QByteArray("Failed to get volume info for file:///media/broken%20disk/: Permission denied\n"));
    }

    void scanOfNothingIsEmpty() {
        FakePlatform platform;
        QVERIFY(scanMountedVolumes(platform).isEmpty());
        platform.addVolume(usbDisk(QStringLiteral("/media/x")));
        // A volume is present this time, yet a failed enumeration gives the same empty list as
        // having none.
        platform.setEnumerationFails(true);
        QVERIFY(scanMountedVolumes(platform).isEmpty());
    }

    // The first two differ in name, UUID and holders but share a path, so they are equal. The
    // third shares name and UUID with the first but not the path, so it is another volume.
    void volumesAreTheSameByPathAlone() {
        Volume a{QStringLiteral("A"), QStringLiteral("/media/x"), QStringLiteral("1111"), {}};
        Volume b{QStringLiteral("B"),
                 QStringLiteral("/media/x"),
                 QStringLiteral("2222"),
                 {{7, "less", "/media/x/f"}}};
        Volume c{QStringLiteral("A"), QStringLiteral("/media/y"), QStringLiteral("1111"), {}};
        QCOMPARE(a, b);
        // Equal values need equal hashes, or a hash container would keep both.
        QCOMPARE(qHash(a), qHash(b));
        QVERIFY(!(a == c));
        QCOMPARE(a.id(), QStringLiteral("/media/x"));
        // Processes are the same by pid alone.
        QCOMPARE((BlockingProcess{5, "a", "/x"}), (BlockingProcess{5, "b", "/y"}));
    }

    // The backup system at work, and nothing else, makes a volume "Backing Up".
    void isBackingUp_data() {
        QTest::addColumn<QList<ProcessRole>>("roles");
        QTest::addColumn<bool>("held");
        using R = ProcessRole;
        QTest::newRow("none") << QList<R>{} << false;
        QTest::newRow("backup among others") << QList<R>{R::ordinary, R::backup} << true;
        QTest::newRow("indexer") << QList<R>{R::indexer} << false;
        QTest::newRow("service of the init system") << QList<R>{R::serviceUnit} << false;
        QTest::newRow("programs") << QList<R>{R::ordinary, R::ordinary} << false;
    }

    void isBackingUp() {
        QFETCH(QList<ProcessRole>, roles);
        QFETCH(bool, held);
        Volume volume{QStringLiteral("V"), QStringLiteral("/media/v"), std::nullopt, {}};
        int pid = 100;
        for (const ProcessRole role : roles) {
            BlockingProcess process{pid++, QStringLiteral("p"), QStringLiteral("/media/v/f")};
            process.role = role;
            volume.blockingProcesses.append(process);
        }
        QCOMPARE(volume.isBackingUp(), held);
        // A backup known to write to it, its processes unknown, holds it all the same.
        volume.unseenBackupProgram = QStringLiteral("Timeshift");
        QVERIFY(volume.isBackingUp());
        QCOMPARE(volume.backupProgramName(), QStringLiteral("Timeshift"));
    }
};

QTEST_GUILESS_MAIN(VolumeScanTest)
#include "VolumeScanTest.moc"
