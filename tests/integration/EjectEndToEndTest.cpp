/*
 * Ejects real loop-mounted volumes while shell processes hold files on them, partly through the
 * services called in this program and partly by running the built tovrin binary. Each test mounts
 * a volume under the shared temporary directory, starts its holders inside it, asks for the eject
 * and then looks at the result, the mounts and the holders. Tests with an inProcess column run
 * twice, with TOVRIN_DISKUTIL set or removed before the services are made. After an eject the
 * LoopVolume must be told through markUnmounted(), and the notes are read back once it is attached
 * again.
 */
#include "app/Services.h"
#include "desktop/DesktopLinks.h"
#include "ejection/EjectionService.h"
#include "platform/FileSystems.h"
#include "platform/linux/mounts/MountTable.h"
#include "support/PathCodec.h"
#include "volumes/VolumeScan.h"

#include "LoopVolume.h"
#include "ProcessChecks.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace tovrin;
using namespace tovrin::test;

namespace {

// A shell that holds a volume twice over: by its working directory and by an open descriptor.
// Tests declare it after their LoopVolume, so it is destroyed first and the volume is no longer
// held when its own object goes, even if a failed check returns early.
struct Holder {
    QProcess process;
    // `ignoreTerm`: started with SIGTERM ignored, so that only a kill ends it.
    bool start(const QString& dir, bool ignoreTerm = false) {
        // An ignored signal stays ignored across fork and exec, whereas a handler would be reset.
        // So the test program ignores SIGTERM itself for the moment of the start and the shell
        // inherits that, as do the sleeps it runs.
        struct sigaction ignore {
        }, saved{};
        ignore.sa_handler = SIG_IGN;
        if (ignoreTerm)
            ::sigaction(SIGTERM, &ignore, &saved);
        process.setWorkingDirectory(dir);
        // Descriptor 3 is opened for appending and nothing is written to it, so the notes keep
        // their content for the later comparison. The endless loop keeps the shell itself alive;
        // its short sleeps are children that come and go.
        process.start(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("exec 3>>notes.txt; while :; do sleep 0.1; done")});
        const bool started = process.waitForStarted(5000);
        // The child has been forked by now, so the old handling can come back without changing the
        // child's. The start result is kept in a variable so that this also runs after a failed
        // start; otherwise the test program would stay deaf to SIGTERM.
        if (ignoreTerm)
            ::sigaction(SIGTERM, &saved, nullptr);
        // A started shell may not have opened its file yet, hence the wait. Without a start there
        // is no pid to wait for, and the && skips it.
        return started && waitUntilHolding(pid_t(process.processId()), dir);
    }
    // SIGKILL, because a holder started with `ignoreTerm` would outlive a SIGTERM. The wait reaps
    // the process before the next destructor runs.
    ~Holder() {
        process.kill();
        process.waitForFinished(5000);
    }
};

QByteArray writeNotes(const QString& dir) {
    QFile file(dir + QStringLiteral("/notes.txt"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return {};
    // 30 bytes repeated 1000 times, 30,000 in all. Closing the file hands them to the kernel
    // without a sync, so some may still wait in memory when the eject begins.
    const QByteArray text = QByteArray("written just before the eject\n").repeated(1000);
    file.write(text);
    return text;
}

QByteArray readNotes(const QString& dir) {
    QFile file(dir + QStringLiteral("/notes.txt"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class EjectEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // With root's rights the disk tool's work is done in the program; both ways must agree.
    void holdersAreReportedThenQuitAndTheVolumeEjected_data() { bothWays(); }
    void holdersAreReportedThenQuitAndTheVolumeEjected() {
        REQUIRE_REAL_VOLUMES();
        // Comes before Services is made, so that the choice is in place whenever the engine looks
        // for its tool.
        useDiskTool();
        LoopVolume loop(m_dir.path(), QFile::encodeName(m_dir.path()) + "/busy", QStringLiteral("Busy"));
        QVERIFY2(loop.isValid(), qPrintable(loop.error()));
        const QString path = decodePath(loop.mountPath());
        const QByteArray notes = writeNotes(path);
        Holder holder;
        QVERIFY(holder.start(path));
        Services services({.makeDesktopModule = makeDesktopLinks});
        const auto volume = makeVolume(services.fileSystems(), path);
        QVERIFY(volume);

        // With both flags false the eject must fail and report the holder. The second call differs
        // just in its first flag and must succeed, although the same holder is there.
        const EjectionResult refused = QCoro::waitFor(services.ejection().eject(*volume, false, false));
        QCOMPARE(refused.kind, EjectionResult::Kind::failedWithBlockingProcesses);
        // Just the pid is filled in. The list is searched, not compared whole, because one of the
        // shell's passing sleeps may be reported as well.
        QVERIFY(refused.blockingProcesses.contains(
            BlockingProcess{std::int32_t(holder.process.processId()), {}, {}}));
        QVERIFY(isMountedAt(path));

        const EjectionResult ejected = QCoro::waitFor(services.ejection().eject(*volume, true, false));
        QVERIFY2(ejected.isSuccess(),
                 ejected.error ? qPrintable(ejected.error->description()) : "not success");
        QVERIFY(!isMountedAt(path));
        // Asked before markUnmounted(), while the answer still tells what the eject did: the loop
        // device must be gone too, not just the mount.
        QVERIFY(!loop.isAttached());
        loop.markUnmounted();
        QVERIFY(loop.reattach());
        // Read from the volume mounted anew at the same path, so a match shows that the notes had
        // reached it before it was detached.
        QCOMPARE(readNotes(path), notes);
    }

    void forceEjectEndsAHolderThatIgnoresSigterm_data() { bothWays(); }
    void forceEjectEndsAHolderThatIgnoresSigterm() {
        REQUIRE_REAL_VOLUMES();
        useDiskTool();
        LoopVolume loop(m_dir.path(), QFile::encodeName(m_dir.path()) + "/stubborn",
                        QStringLiteral("Stubborn"));
        QVERIFY2(loop.isValid(), qPrintable(loop.error()));
        const QString path = decodePath(loop.mountPath());
        const QByteArray notes = writeNotes(path);
        Holder holder;
        QVERIFY(holder.start(path, true));
        Services services({.makeDesktopModule = makeDesktopLinks});
        const auto volume = makeVolume(services.fileSystems(), path);
        QVERIFY(volume);

        // The holder ignores SIGTERM, so this can succeed only if something stronger ends it.
        const EjectionResult result = QCoro::waitFor(services.ejection().forceEject(*volume));
        QVERIFY2(result.isSuccess(), result.error ? qPrintable(result.error->description()) : "not success");
        // QProcess learns of its child's end through the event loop, so the state may still read
        // Running here; the macro handles events and retries.
        QTRY_COMPARE(holder.process.state(), QProcess::NotRunning);
        QVERIFY(!isMountedAt(path));
        loop.markUnmounted();
        QVERIFY(loop.reattach());
        QCOMPARE(readNotes(path), notes);
    }

    // Four runs on one volume, each building on what the last left: blocked (1), wrong usage (2),
    // quit with one holder refusing (1), forced (0). The mount is checked after each one. The
    // space in the mount name shows that such a path gets through.
    void commandLineRunsTheSameCalls() {
        REQUIRE_REAL_VOLUMES();
        LoopVolume loop(m_dir.path(), QFile::encodeName(m_dir.path()) + "/cli volume", QStringLiteral("Cli"));
        QVERIFY2(loop.isValid(), qPrintable(loop.error()));
        const QString path = decodePath(loop.mountPath());
        Holder holder;
        QVERIFY(holder.start(path));
        const QString tovrin = QStringLiteral(TOVRIN_BINARY_DIR "/src/tovrin");
        // Returns exit code, output and error output, in that order. The variable is taken out of
        // the child's own copy of the environment, so a value set outside this test does not
        // matter.
        auto run = [&](const QStringList& arguments) {
            QProcess process;
            // As root, the eject is done in the program itself.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.remove(QStringLiteral("TOVRIN_DISKUTIL"));
            process.setProcessEnvironment(environment);
            process.start(tovrin, arguments);
            process.waitForFinished(60000);
            return std::tuple(process.exitCode(), process.readAllStandardOutput(),
                              process.readAllStandardError());
        };

        const auto [blockedCode, blockedOut, blockedErr] = run({QStringLiteral("eject"), path});
        QCOMPARE(blockedCode, 1);
        QVERIFY(blockedErr.contains("in use by"));
        QVERIFY(blockedErr.contains(QByteArray::number(holder.process.processId())));
        QVERIFY(isMountedAt(path));

        const auto [usageCode, usageOut, usageErr] =
            run({QStringLiteral("eject"), QStringLiteral("--what"), path});
        QCOMPARE(usageCode, 2);
        QVERIFY(usageErr.contains("Usage"));
        QVERIFY(isMountedAt(path));

        // One that ignores SIGTERM joins: quitting leaves it, and the eject fails naming it.
        Holder stubborn;
        QVERIFY(stubborn.start(path, true));
        const QByteArray stubbornPid = QByteArray::number(stubborn.process.processId());
        const auto [quitCode, quitOut, quitErr] =
            run({QStringLiteral("eject"), QStringLiteral("--quit-holders"), path});
        QCOMPARE(quitCode, 1);
        QVERIFY2(quitErr.contains(stubbornPid + "  sh  "), quitErr.constData());
        QVERIFY(isMountedAt(path));
        // A failed eject does not spare the holders that obeyed: the first shell is gone, though
        // the volume is still mounted.
        QTRY_COMPARE(holder.process.state(), QProcess::NotRunning);

        // Forcing it is said apart from a quit: its unsaved work is gone.
        const auto [code, out, err] = run({QStringLiteral("eject"), QStringLiteral("--force-quit"), path});
        QVERIFY2(code == 0, err.constData());
        // (Its shell's passing children may be quit on the way.)
        QVERIFY2(out.startsWith("Cli was safely ejected.\n"), out.constData());
        const QByteArray forced = "\nEnded by force (unsaved work in them is lost):\n";
        // The search starts at the heading, so a pid listed further up, among those that quit,
        // would not count.
        QVERIFY2(out.contains(forced) && out.mid(out.indexOf(forced)).contains(stubbornPid + "  sh  "),
                 out.constData());
        QVERIFY(!isMountedAt(path));
        loop.markUnmounted();
    }

    // More holders than one look lists: each way of ending them goes on until none is left.
    void aFloodOfHoldersIsEndedInRounds_data() {
        QTest::addColumn<QString>("option");
        QTest::newRow("--force") << QStringLiteral("--force");
        QTest::newRow("--quit-holders") << QStringLiteral("--quit-holders");
    }
    void aFloodOfHoldersIsEndedInRounds() {
        REQUIRE_REAL_VOLUMES();
        QFETCH(QString, option);
        LoopVolume loop(m_dir.path(), QFile::encodeName(m_dir.path()) + "/flooded",
                        QStringLiteral("Flooded"));
        QVERIFY2(loop.isValid(), qPrintable(loop.error()));
        const QString path = decodePath(loop.mountPath());
        const QString ready = m_dir.filePath(QStringLiteral("flood-ready"));
        // Both rows use the same file name, and a file left by the first would end the second
        // row's wait before its flood is up.
        QFile::remove(ready);
        QProcess flood;
        flood.setWorkingDirectory(path);
        // The sleeps inherit the working directory, which makes 301 holders with the shell. The
        // ready file is written after the loop, when all have been launched, and `wait` keeps the
        // shell there. Their 600 seconds outlast the 300 allowed for the eject, so none ends by
        // itself.
        flood.start(QStringLiteral("/bin/bash"),
                    {QStringLiteral("-c"),
                     QStringLiteral("for i in $(seq 300); do sleep 600 & done; : > '%1'; wait").arg(ready)});
        QVERIFY(flood.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready), 30000);

        QProcess tovrin;
        tovrin.start(QStringLiteral(TOVRIN_BINARY_DIR "/src/tovrin"),
                     {QStringLiteral("eject"), option, path});
        QVERIFY(tovrin.waitForFinished(300000));
        QVERIFY2(tovrin.exitCode() == 0, tovrin.readAllStandardError().constData());
        // Every one of them is named as quit on the way: 300 sleeps and their shell.
        const QByteArray out = tovrin.readAllStandardOutput();
        QVERIFY2(out.startsWith("Flooded was safely ejected.\nQuit on the way:\n"), out.constData());
        // Spaces on both sides match the name column of a process line; the shell is listed under
        // another name and does not add to the 300.
        QCOMPARE(out.count("  sleep  "), 300);
        QVERIFY(flood.waitForFinished(10000));
        QVERIFY(!isMountedAt(path));
        loop.markUnmounted();
    }

private:
    // Called from the `_data` slots. The column name must match the one useDiskTool() fetches, and
    // a test that calls that without these rows has nothing to fetch.
    static void bothWays() {
        QTest::addColumn<bool>("inProcess");
        QTest::newRow("disk tool") << false;
        QTest::newRow("in process") << true;
    }
    // Changes this program's own environment, which outlasts the test; each row therefore sets or
    // removes the variable afresh.
    static void useDiskTool() {
        QFETCH(bool, inProcess);
        // The engine finds its disk tool beside the application; the tests run elsewhere.
        if (inProcess)
            qunsetenv("TOVRIN_DISKUTIL");
        else
            qputenv("TOVRIN_DISKUTIL", TOVRIN_BINARY_DIR "/src/tovrin-diskutil");
    }

    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(EjectEndToEndTest)
#include "EjectEndToEndTest.moc"
