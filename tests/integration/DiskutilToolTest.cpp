/*
 * Runs the built tovrin-diskutil as a separate process against real loop volumes and judges it
 * from outside: by its exit code, its one line of error text, its standard output and what is
 * still mounted afterwards. Exit code 0 goes with an eject, 1 with a refusal and 2 with a
 * malformed request. To show that data was kept, a digest taken before the eject is compared with
 * one taken after the volume is attached again.
 */
#include "ejection/EjectionService.h"
#include "platform/linux/mounts/MountTable.h"
#include "support/PathCodec.h"

#include "LoopVolume.h"
#include "ProcessChecks.h"
#include "ProgramRun.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace tovrin;
using namespace tovrin::test;

namespace {

ProgramRun runTool(const QStringList& arguments) {
    return runProgram(QStringLiteral(TOVRIN_BINARY_DIR "/src/tovrin-diskutil"), arguments);
}

// Writes a few files of random data (left in the page cache: the eject must flush them) and
// returns a digest of the whole tree.
QByteArray writeData(const QString& dir) {
    auto* random = QRandomGenerator::global();
    for (int i = 0; i < 4; ++i) {
        QFile file(QStringLiteral("%1/data %2.bin").arg(dir).arg(i));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        // Random content matters: a block that never reached the drive often reads back as zeros,
        // and in a file of zeros that loss would not show.
        QByteArray chunk(1024 * 1024, '\0');
        random->fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
        file.write(chunk);
    }
    return QByteArray();
}

// Covers the names and contents of the .bin files directly in dir. The names are full paths, so
// two digests match only when the volume is mounted at the same place both times. An empty result
// means a file could not be opened; a directory without such files still gives a digest.
QByteArray digestOf(const QString& dir) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QStringList files;
    QDirIterator it(dir, {QStringLiteral("*.bin")}, QDir::Files);
    while (it.hasNext())
        files.append(it.next());
    // QDirIterator promises no order, and the digest depends on it.
    files.sort();
    for (const auto& name : files) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        hash.addData(name.toUtf8());
        hash.addData(file.readAll());
    }
    return hash.result().toHex();
}

// A shell script that keeps a volume busy. Declare it after the volume, so that its process is
// killed before the volume is destroyed.
struct Holder {
    QProcess process;
    bool start(const QString& script, const QString& holds) {
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        // A process that has just started may not have opened or entered anything yet; without the
        // second wait the eject could run before the volume is busy.
        return process.waitForStarted(5000) && waitUntilHolding(pid_t(process.processId()), holds);
    }
    ~Holder() {
        process.kill();
        process.waitForFinished(5000);
    }
};

} // namespace

class DiskutilToolTest : public QObject {
    Q_OBJECT
private slots:
    void idleVolumeIsEjectedAndItsDataKept() {
        REQUIRE_REAL_VOLUMES();
        LoopVolume volume(m_dir.path(), QFile::encodeName(m_dir.path()) + "/idle volume",
                          QStringLiteral("Idle"), 32);
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = QFile::decodeName(volume.mountPath());
        writeData(path);
        const QByteArray before = digestOf(path);
        QVERIFY(!before.isEmpty());

        const ProgramRun run = runTool({QStringLiteral("eject"), path});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY(run.err.isEmpty());
        QVERIFY(!isMountedAt(decodePath(volume.mountPath())));
        QVERIFY(!volume.isAttached());
        volume.markUnmounted();

        // Attaching again makes the comparison read what reached the drive, not what was still in
        // the page cache.
        QVERIFY2(volume.reattach(), qPrintable(volume.error()));
        QCOMPARE(digestOf(path), before);
    }

    void busyVolumeIsRefusedNamingTheHolder() {
        REQUIRE_REAL_VOLUMES();
        LoopVolume volume(m_dir.path(), QFile::encodeName(m_dir.path()) + "/busy volume",
                          QStringLiteral("Busy"));
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = QFile::decodeName(volume.mountPath());
        Holder holder;
        // The shell opens the file as descriptor 3 and is then replaced by sleep, which keeps both
        // the descriptor and the pid. Until that has happened the refusal would name the shell,
        // hence the wait for the new name.
        QVERIFY(holder.start(QStringLiteral("exec 3>'%1/open.txt'; exec sleep 60").arg(path), path));
        QVERIFY(waitUntilNamed(pid_t(holder.process.processId()), QStringLiteral("sleep")));

        const ProgramRun run = runTool({QStringLiteral("eject"), path});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err.count('\n'), 1);
        QCOMPARE(QString::fromUtf8(run.err).trimmed(),
                 QStringLiteral("Unmount of \"%1\" failed: dissented by PID %2 (/usr/bin/sleep)")
                     .arg(path)
                     .arg(holder.process.processId()));
        QVERIFY(isMountedAt(decodePath(volume.mountPath())));
        // A refused eject must leave the volume usable, not just mounted: one left read-only would
        // fail this write.
        QFile probe(path + QStringLiteral("/still-writable"));
        QVERIFY(probe.open(QIODevice::WriteOnly));
        QCOMPARE(probe.write("yes"), 3);
    }

    void forceQuitsTheHoldersThenUnmounts() {
        REQUIRE_REAL_VOLUMES();
        LoopVolume volume(m_dir.path(), QFile::encodeName(m_dir.path()) + "/forced", QStringLiteral("Forced"),
                          32);
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = QFile::decodeName(volume.mountPath());
        writeData(path);
        const QByteArray before = digestOf(path);
        Holder stubborn; // ignores SIGTERM: only the kill after it ends it
        // An ignored signal stays ignored in child processes, so the short sleeps ignore TERM too.
        // The cd is what holds the volume.
        QVERIFY(stubborn.start(QStringLiteral("trap '' TERM; cd '%1'; while :; do sleep 0.1; done").arg(path),
                               path));

        const ProgramRun run = runTool({QStringLiteral("eject"), QStringLiteral("force"), path});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        // The tool's output is read with the parser from EjectionService, so a change of format on
        // one side only would fail here.
        const QList<BlockingProcess> ended = EjectionService::diskToolEnded(run.out);
        // The shell, and whichever of its short sleeps was there: each is named.
        QVERIFY2(std::any_of(ended.cbegin(), ended.cend(),
                             [&](const BlockingProcess& p) { return p.pid == stubborn.process.processId(); }),
                 run.out.constData());
        QVERIFY(stubborn.process.waitForFinished(5000));
        QVERIFY(!isMountedAt(decodePath(volume.mountPath())));
        volume.markUnmounted();
        QVERIFY2(volume.reattach(), qPrintable(volume.error()));
        QCOMPARE(digestOf(path), before);
    }

    // The drive's store fills up under the cached data: the kernel loses pages it could not write.
    // That is never "ejected"; the volume stays mounted and the refusal says what happened.
    void aWriteErrorFailsTheEjectAndKeepsTheVolume() {
        REQUIRE_REAL_VOLUMES();
        LoopVolume store(m_dir.path(), QFile::encodeName(m_dir.path()) + "/store", QStringLiteral("Store"),
                         24);
        QVERIFY2(store.isValid(), qPrintable(store.error()));
        // The backing store lies on the small volume while the mount point stays in m_dir. The
        // size asked for, 128, is larger than the store's 24, so the volume accepts more data than
        // its store can hold. Declared later, it is destroyed before the store it lives on.
        LoopVolume volume(QFile::decodeName(store.mountPath()), QFile::encodeName(m_dir.path()) + "/full",
                          QStringLiteral("Full"), 128);
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = QFile::decodeName(volume.mountPath());
        QFile data(path + QStringLiteral("/large.bin"));
        QVERIFY(data.open(QIODevice::WriteOnly));
        QByteArray chunk(1024 * 1024, '\0');
        for (int i = 0; i < 64; ++i) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
            QCOMPARE(data.write(chunk), chunk.size());
        }
        data.close(); // in the page cache: the store is full only once it is written out

        const ProgramRun run = runTool({QStringLiteral("eject"), path});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("could not be written to the drive: data may be lost"),
                 run.err.constData());
        const std::optional<EjectRefusal> refusal = EjectionService::diskToolRefusal(run.out);
        QVERIFY2(refusal && refusal->kind == EjectRefusal::Kind::writeError, run.out.constData());
        QVERIFY(isMountedAt(path));
        QVERIFY(volume.isAttached());
    }

    // The exit code tells the refusals apart: 1 when the request was well formed but could not be
    // carried out, 2 when the arguments themselves were wrong.
    void badRequestsTouchNothing_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        const QString unmounted = m_dir.path() + QStringLiteral("/not mounted");
        QTest::newRow("not mounted") << QStringList{"eject", unmounted} << 1 << "nothing is mounted there";
        QTest::newRow("relative path") << QStringList{"eject", "control"} << 2 << "is not absolute";
        QTest::newRow("no arguments") << QStringList{} << 2 << "missing command";
        QTest::newRow("unknown command") << QStringList{"unmount", "/"} << 2 << "unknown command";
        QTest::newRow("two paths") << QStringList{"eject", "/a", "/b"} << 2 << "expected one mount path";
        // With nothing after it, force is itself taken for the path and fails as a relative one.
        QTest::newRow("force without a path") << QStringList{"eject", "force"} << 2 << "is not absolute";
        QTest::newRow("option-like word")
            << QStringList{"eject", "--force", "/x"} << 2 << "expected one mount path";
    }

    void badRequestsTouchNothing() {
        REQUIRE_REAL_VOLUMES();
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        LoopVolume control(m_dir.path(), QFile::encodeName(m_dir.path()) + "/control",
                           QStringLiteral("Control"));
        QVERIFY2(control.isValid(), qPrintable(control.error()));
        // The directory exists, so the first row is refused because nothing is mounted on it and
        // not because the path is missing.
        QDir().mkpath(m_dir.path() + QStringLiteral("/not mounted"));
        const ProgramRun run = runTool(arguments);
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(run.err.count('\n'), 1);
        QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
        QVERIFY(isMountedAt(decodePath(control.mountPath())));
    }

    void oddPathsStayOnOneLine() {
        REQUIRE_REAL_VOLUMES();
        // Holds a newline, double quotes and the byte 0xE9, which is not valid UTF-8 at the end of
        // a name.
        const QByteArray odd = QFile::encodeName(m_dir.path()) + "/odd\nname \"q\" \xe9";
        LoopVolume volume(m_dir.path(), odd, QStringLiteral("Odd"));
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        // Through the shell with every byte spelled in octal: QProcess would re-encode the path.
        QString spelled = QStringLiteral("\"$(printf '");
        // Three octal digits per byte: the newline, 10, becomes \012 and 0xE9, 233, becomes \351.
        // The uchar cast keeps bytes above 127 from turning negative where char is signed.
        for (const char c : odd)
            spelled += QStringLiteral("\\%1").arg(uint(uchar(c)), 3, 8, QLatin1Char('0'));
        spelled += QStringLiteral("')\"");
        QProcess busy;
        busy.start(QStringLiteral("/bin/sh"),
                   {QStringLiteral("-c"), QStringLiteral("cd %1 && exec sleep 60").arg(spelled)});
        QVERIFY(busy.waitForStarted());
        // sleep runs only if the cd succeeded, so its name also shows that the volume is now held.
        QVERIFY(waitUntilNamed(pid_t(busy.processId()), QStringLiteral("sleep")));
        QProcess tool;
        tool.start(QStringLiteral("/bin/sh"),
                   {QStringLiteral("-c"),
                    QStringLiteral(TOVRIN_BINARY_DIR "/src/tovrin-diskutil eject %1").arg(spelled)});
        QVERIFY(tool.waitForFinished(60000));
        const QByteArray err = tool.readAllStandardError();
        busy.kill();
        busy.waitForFinished();
        QCOMPARE(tool.exitCode(), 1);
        // The path itself holds a newline, so a count of one shows that it was printed in escaped
        // form, as a backslash and an n.
        QCOMPARE(err.count('\n'), 1);
        QVERIFY2(err.contains("dissented by PID"), err.constData());
        QVERIFY(err.contains("odd\\nname"));
        QVERIFY(isMountedAt(decodePath(odd)));
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(DiskutilToolTest)
#include "DiskutilToolTest.moc"
