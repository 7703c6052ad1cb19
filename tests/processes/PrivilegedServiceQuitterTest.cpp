/*
 * Runs PrivilegedServiceQuitter against a shell script that takes the place of pkexec, and checks
 * both the outcome it reports and the command line it hands over. Tables of rows drive three
 * tests: how the script's exit maps to an outcome, which arguments arrive for a unit or a single
 * process, and which holders start nothing. The script writes a file into the scripts' directory,
 * so that file shows whether it was started. Quits are coroutines, and QCoro::waitFor blocks until
 * the outcome is there.
 */
#include "processes/PrivilegedServiceQuitter.h"
#include "platform/CommandRunner.h"

#include "ProcessChecks.h"
#include "TestScripts.h"
#include "volumes/Volume.h"

#include <QFile>
#include <QTest>

using namespace tovrin;
using namespace tovrin::test;

namespace tovrin {

// Readable QCOMPARE failures; found by argument-dependent lookup.
char* toString(PrivilegedQuitOutcome outcome) {
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when an outcome is added. QTest frees the result with delete[], hence qstrdup.
    switch (outcome) {
    case PrivilegedQuitOutcome::ran:
        return qstrdup("ran");
    case PrivilegedQuitOutcome::cancelled:
        return qstrdup("cancelled");
    case PrivilegedQuitOutcome::failed:
        return qstrdup("failed");
    }
    return qstrdup("?");
}

} // namespace tovrin

namespace {

// Replaces pkexec alone. A test that compares the systemctl or backup tool path has to set those
// itself, as runsTheExactCommand does.
ToolPaths toolsWithPkexec(const QString& pkexec) {
    ToolPaths tools = ToolPaths::defaults();
    tools.pkexec = pkexec;
    return tools;
}

// A stand-in for pkexec that records its argument count and arguments, one a line, then runs `tail`.
QString fakePkexec(TestScripts& scripts, const QString& argsFile, const QString& tail) {
    // The count comes first so that one argument with a newline in it cannot pass for two.
    return scripts.write(
        QStringLiteral("pkexec"),
        QStringLiteral("printf '%s\\n' \"$#\" \"$@\" > '%1'\n%2").arg(argsFile, tail).toUtf8());
}

// A file that cannot be opened reads as empty, so a script that did not run shows up as a mismatch
// with the expected arguments.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// How a row sets up the pkexec path: a script that runs, a path where nothing was written, or an
// empty path.
enum class Pkexec { script, missing, empty };

BlockingProcess service(const QString& unit, ProcessRole role = ProcessRole::serviceUnit) {
    BlockingProcess process{812, QStringLiteral("minidlnad"), QStringLiteral("/media/disk/db"), 4242};
    process.role = role;
    process.unit = unit;
    return process;
}

// Has no unit, so the pid and start time are what identifies it. A start time of 0 means it is
// unknown, and then nothing may be started.
BlockingProcess rootBackup(quint64 startTime = 4242) {
    BlockingProcess process{813, QStringLiteral("borg"), QStringLiteral("/media/disk/repo/lock"), startTime};
    process.role = ProcessRole::backup;
    return process;
}

} // namespace

class PrivilegedServiceQuitterTest : public QObject {
    Q_OBJECT
private slots:
    // QTest calls this after each row, so a child not yet collected is not carried over into the
    // next one.
    void cleanup() { QTRY_VERIFY(zombieChildren().isEmpty()); }

    void outcomeFollowsPkexec_data() {
        QTest::addColumn<Pkexec>("pkexec");
        QTest::addColumn<QString>("tail");
        QTest::addColumn<PrivilegedQuitOutcome>("expected");
        QTest::newRow("success") << Pkexec::script << "exit 0" << PrivilegedQuitOutcome::ran;
        QTest::newRow("prompt dismissed") << Pkexec::script << "exit 126" << PrivilegedQuitOutcome::cancelled;
        QTest::newRow("not authorised or not found")
            << Pkexec::script << "exit 127" << PrivilegedQuitOutcome::failed;
        QTest::newRow("unit not loaded") << Pkexec::script << "exit 5" << PrivilegedQuitOutcome::failed;
        QTest::newRow("stop failed") << Pkexec::script << "exit 1" << PrivilegedQuitOutcome::failed;
        // The status of a signalled process must not be read as an exit code.
        QTest::newRow("killed by a signal")
            << Pkexec::script << "kill -9 $$" << PrivilegedQuitOutcome::failed;
        // The start itself fails here, so the tail has no use and stays empty, as in the next row.
        QTest::newRow("pkexec missing") << Pkexec::missing << QString() << PrivilegedQuitOutcome::failed;
        QTest::newRow("no pkexec on this system")
            << Pkexec::empty << QString() << PrivilegedQuitOutcome::failed;
    }

    void outcomeFollowsPkexec() {
        QFETCH(Pkexec, pkexec);
        QFETCH(QString, tail);
        QFETCH(PrivilegedQuitOutcome, expected);
        TestScripts scripts;
        const QString argsFile = scripts.dir() + QStringLiteral("/args");
        QString path;
        switch (pkexec) {
        case Pkexec::script:
            path = fakePkexec(scripts, argsFile, tail);
            break;
        case Pkexec::missing:
            path = scripts.dir() + QStringLiteral("/no-such-pkexec");
            break;
        case Pkexec::empty:
            break;
        }
        PrivilegedServiceQuitter quitter(m_runner, toolsWithPkexec(path));

        QCOMPARE(QCoro::waitFor(quitter.quit(service(QStringLiteral("minidlna.service")))), expected);
        // Tells a command that was not started from one that ran and failed: both give the same
        // failed outcome.
        QCOMPARE(QFile::exists(argsFile), pkexec == Pkexec::script);
    }

    // pkexec gets exactly one unit or one process (pid and start time), never a name to match.
    void runsTheExactCommand_data() {
        QTest::addColumn<BlockingProcess>("process");
        QTest::addColumn<QByteArray>("arguments");
        QTest::newRow("service unit") << service(QStringLiteral("minidlna.service"))
                                      << QByteArray("3\n/usr/bin/systemctl\nstop\nminidlna.service\n");
        QTest::newRow("templated unit with escapes")
            << service(QStringLiteral("postgresql@15-main.service"))
            << QByteArray("3\n/usr/bin/systemctl\nstop\npostgresql@15-main.service\n");
        QTest::newRow("backup in a unit: the unit")
            << service(QStringLiteral("borgmatic.service"), ProcessRole::backup)
            << QByteArray("3\n/usr/bin/systemctl\nstop\nborgmatic.service\n");
        // Tool, subcommand and two pairs of option and value make 6. The start time beside the pid
        // still names the right process when the number is reused.
        QTest::newRow("backup without a unit: that process")
            << rootBackup()
            << QByteArray("6\n/opt/tovrin/tovrin-backuputil\nstopbackup\n--pid\n813\n--start-time\n4242\n");
    }

    void runsTheExactCommand() {
        QFETCH(BlockingProcess, process);
        QFETCH(QByteArray, arguments);
        TestScripts scripts;
        const QString argsFile = scripts.dir() + QStringLiteral("/args");
        ToolPaths tools = toolsWithPkexec(fakePkexec(scripts, argsFile, QStringLiteral("exit 0")));
        // Fixed paths, because the expected bytes contain them. Neither program runs: the script
        // just records its arguments and exits 0.
        tools.systemctl = QStringLiteral("/usr/bin/systemctl");
        tools.backupTool = QStringLiteral("/opt/tovrin/tovrin-backuputil");
        PrivilegedServiceQuitter quitter(m_runner, tools);

        QCOMPARE(QCoro::waitFor(quitter.quit(process)), PrivilegedQuitOutcome::ran);
        QCOMPARE(readAll(argsFile), arguments);
    }

    void startsNothingForOthers_data() {
        QTest::addColumn<BlockingProcess>("process");
        QTest::addColumn<QString>("systemctl");
        const QString systemctl = QStringLiteral("/usr/bin/systemctl");
        BlockingProcess ordinary{5, QStringLiteral("less"), QStringLiteral("/media/disk/a")};
        QTest::newRow("ordinary process") << ordinary << systemctl;
        BlockingProcess indexer = ordinary;
        indexer.role = ProcessRole::indexer;
        QTest::newRow("an indexer") << indexer << systemctl;
        QTest::newRow("backup of unknown start time") << rootBackup(0) << systemctl;
        // The unit is valid in this row, so the relative tool path alone has to stop the quit.
        QTest::newRow("systemctl not absolute") << service(QStringLiteral("minidlna.service")) << "systemctl";
        // A unit name is one word of the service manager's: nothing that reads as an option, a
        // pattern, a path or a second argument.
        for (const char* unit : {"-9.service", "--now.service", "minidlna", "minidlna.socket", "*.service",
                                 "mini dlna.service", "minidlna.service;touch x", "minidlna.service\n",
                                 "../minidlna.service", "a/b.service", "minidlna.service "})
            QTest::newRow(unit) << service(QString::fromUtf8(unit)) << systemctl;
    }

    void startsNothingForOthers() {
        QFETCH(BlockingProcess, process);
        QFETCH(QString, systemctl);
        TestScripts scripts;
        const QString marker = scripts.dir() + QStringLiteral("/ran");
        ToolPaths tools = toolsWithPkexec(
            scripts.write(QStringLiteral("pkexec"), QStringLiteral("touch '%1'").arg(marker).toUtf8()));
        tools.systemctl = systemctl;
        PrivilegedServiceQuitter quitter(m_runner, tools);

        QCOMPARE(QCoro::waitFor(quitter.quit(process)), PrivilegedQuitOutcome::failed);
        // A quitter that started pkexec and then reported failed would pass the check above and be
        // caught by the marker.
        QVERIFY(!QFile::exists(marker));
    }

private:
    const CommandRunner m_runner;
};

// waitFor and the QTRY checks need an event loop but no display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(PrivilegedServiceQuitterTest)
#include "PrivilegedServiceQuitterTest.moc"
