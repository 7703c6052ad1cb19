/*
 * Exercises the parsing of pids and status JSON, the choice of which processes hold a volume, and
 * the outside commands a backup service runs to read, stop and find backups. The parsing and
 * holder tests call static or free functions with values built in memory. The command tests write
 * small shell scripts that stand in for the real tools, pass their paths in a ToolPaths, and block
 * on the returned coroutine with QCoro::waitFor. Some scripts also log their arguments, so the
 * exact request is checked along with the result.
 */
#include "backup/BackupService.h"

#include "backup/BackupStatusJson.h"
#include "platform/BackupPrograms.h"
#include "platform/CommandRunner.h"
#include "processes/HolderReport.h"
#include "processes/ProcessDetector.h"

#include "FakePlatform.h"
#include "ProcessDescriptions.h"
#include "TestScripts.h"

#include <QFile>
#include <QTest>

using namespace tovrin;
using namespace tovrin::test;

namespace {

// Turns the value into a word so that expected results can be written as plain strings and a
// failed QCOMPARE prints something readable.
QString describe(BackupActivity activity) {
    switch (activity) {
    case BackupActivity::idle:
        return QStringLiteral("idle");
    case BackupActivity::active:
        return QStringLiteral("active");
    case BackupActivity::indeterminate:
        return QStringLiteral("indeterminate");
    }
    // Reached only by a value outside the three enumerators. No test expects this text, so such a
    // value fails the comparison.
    return QStringLiteral("?");
}

// An empty optional means the stop succeeded. Any kind other than stopFailed is reported as
// launchFailed.
QString describe(const std::optional<BackupStopError>& error) {
    if (!error)
        return QStringLiteral("stopped");
    return error->kind == BackupStopError::Kind::stopFailed ? QStringLiteral("stopFailed")
                                                            : QStringLiteral("launchFailed");
}

// Starts from the defaults and overrides two paths. Leaving out pgrep sets it to an empty path, so
// a test that does not supply one cannot run the system's pgrep by accident. The other paths,
// pkexec among them, keep their defaults until a test replaces them.
ToolPaths tools(const QString& backupTool, const QString& pgrep = QString()) {
    ToolPaths paths = ToolPaths::defaults();
    paths.backupTool = backupTool;
    paths.pgrep = pgrep;
    return paths;
}

// The fallback text differs from an empty file, so a script that never ran can be told from one
// that ran and wrote nothing.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(not written)");
}

// A path that is set but cannot be launched. Tests pair it with an empty path, because both cases
// must end in the same result.
const QString missingTool = QStringLiteral("/nonexistent/tovrin-test-tool");

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first, then the test once for each row. A column name in QFETCH must match the one given to
// addColumn, type included.
class BackupServiceTest : public QObject {
    Q_OBJECT
private slots:
    // The rows fix both what is accepted and the order: pids come out in the order they were
    // printed, not sorted, as 42 before 7 shows.
    void parsePids_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QList<std::int32_t>>("expected");
        QTest::newRow("empty") << "" << QList<std::int32_t>{};
        QTest::newRow("one per line") << "310\n311\n" << QList<std::int32_t>{310, 311};
        QTest::newRow("no final newline") << "310\n311" << QList<std::int32_t>{310, 311};
        QTest::newRow("blank lines") << "\n\n42\n\n\n7\n" << QList<std::int32_t>{42, 7};
        QTest::newRow("surrounding spaces") << "  42 \t\n\t7\n" << QList<std::int32_t>{42, 7};
        QTest::newRow("carriage returns") << "42\r\n7\r\n" << QList<std::int32_t>{42, 7};
        QTest::newRow("unicode line separators")
            << "42\u20287\u20299\u008511" << QList<std::int32_t>{42, 7, 9, 11};
        // A line counts only when the whole of it is a decimal number. 12abc must not yield 12,
        // 1.5 must not yield 1, and "4 2" must yield neither 4 nor 2.
        QTest::newRow("non-numeric lines") << "abc\n42\n12abc\n1.5\n0x1f\n4 2\n7\n"
                                           << QList<std::int32_t>{42, 7};
        QTest::newRow("plus sign") << "+42\n" << QList<std::int32_t>{42};
        // This is the top of the std::int32_t range. The next row starts one above it, which must
        // be dropped rather than wrapped, while the valid 5 after it is still read.
        QTest::newRow("largest pid") << "2147483647\n" << QList<std::int32_t>{2147483647};
        QTest::newRow("out of range") << "2147483648\n99999999999\n5\n" << QList<std::int32_t>{5};
        // Zero and negative ids name process groups when signalled.
        QTest::newRow("zero and negatives dropped") << "0\n-1\n-42\n3\n" << QList<std::int32_t>{3};
        // One below the smallest 32-bit value. Cut to 32 bits it would become 2147483647, a
        // valid-looking pid, so the range has to be checked before narrowing.
        QTest::newRow("negative out of range") << "-2147483649\n" << QList<std::int32_t>{};
    }

    void parsePids() {
        QFETCH(QString, output);
        QFETCH(QList<std::int32_t>, expected);
        QCOMPARE(BackupService::parsePids(output, HolderReport::maxExamined), expected);
    }

    // A tool that floods pids costs no more than what is ever looked up, and the first ones are kept.
    void aFloodOfCandidatesIsBounded() {
        QString flood;
        for (int pid = 2; pid < 100000; ++pid)
            flood += QString::number(pid) + QLatin1Char('\n');
        const QList<std::int32_t> ids = BackupService::parsePids(flood, HolderReport::maxExamined);
        QCOMPARE(ids.size(), HolderReport::maxExamined);
        QCOMPARE(ids.first(), 2);
        // The flood starts at 2, so keeping the first n ids gives 2 to n + 1. With a limit of 3,
        // for example, that would be 2, 3, 4.
        QCOMPARE(ids.last(), HolderReport::maxExamined + 1);

        // Every program name gets a full list of ids, yet the total below must still be
        // maxExamined, with the first program's processes leading.
        RunningProcessMap running;
        for (const QString& name : backupProgramProcessNames())
            running[name] = ids;
        const BackupHolders found =
            BackupService::backupHolders(QStringLiteral("/media/u/Backup"), BackupStatus{}, running);
        QCOMPARE(found.processes.size(), HolderReport::maxExamined);
        QCOMPARE(found.processes.first().name, backupProgramProcessNames().first());
    }

    // What the backup tool prints reaches the service as it was: odd names and paths included.
    void statusJsonRoundTrips() {
        // The text holds what JSON must escape or carry unchanged: quotes, a newline, a tab, a
        // control character, non-ASCII letters and a right-to-left override. The first start time
        // is the largest 64-bit unsigned value, which a double cannot hold exactly, so it would
        // come back changed if it passed through one. The second backup has no destinations.
        const QList<RunningBackup> backups{
            {QStringLiteral("Déjà Dup"),
             {QStringLiteral("/media/u/Disk \"A\"\n\t\u0001"), QStringLiteral("/mnt/\u202eevil")},
             {{4242, 18446744073709551615ULL, QStringLiteral("duplicity")},
              {4243, 7, QStringLiteral("rsync")}}},
            {QStringLiteral("BorgBackup"), {}, {{99, 1, QStringLiteral("borg")}}},
        };
        QCOMPARE(parseBackupStatusJson(backupStatusJson(backups)), std::optional(backups));
        // No backups running is still a valid answer: an empty list, not an empty optional.
        QCOMPARE(parseBackupStatusJson(backupStatusJson({})), std::optional(QList<RunningBackup>{}));
    }

    void malformedStatusJson_data() {
        // Two kinds of damage are told apart. Text without a readable list of backups gives no
        // status at all, while a bad entry inside a readable list costs only that entry's data.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("backups"); // -1: not a status at all
        QTest::addColumn<QList<pid_t>>("pids");
        QTest::newRow("empty") << QByteArray() << -1 << QList<pid_t>{};
        QTest::newRow("old text form")
            << QByteArray("Backup session status:\n{ Running = 1; }") << -1 << QList<pid_t>{};
        QTest::newRow("an array") << QByteArray("[]") << -1 << QList<pid_t>{};
        QTest::newRow("no list") << QByteArray("{\"running\": true}") << -1 << QList<pid_t>{};
        QTest::newRow("list of another type") << QByteArray("{\"backups\": 3}") << -1 << QList<pid_t>{};
        QTest::newRow("cut off") << QByteArray("{\"backups\": [{\"program\": \"borg\"") << -1
                                 << QList<pid_t>{};
        // Pids that would name process groups, or no process at all, are left out.
        QTest::newRow("bad pids")
            << QByteArray("{\"backups\": [{\"processes\": [{\"pid\": 0}, {\"pid\": -5}, {\"pid\": 1.5},"
                          " {\"pid\": \"12\"}, {\"pid\": 1e12}, {}, {\"pid\": 12}]}]}")
            << 1 << QList<pid_t>{12};
        // All three entries still count as backups, though none of them yields a pid. Something is
        // running even if its details cannot be read.
        QTest::newRow("entries of other types")
            << QByteArray("{\"backups\": [7, null, {\"processes\": 3}]}") << 3 << QList<pid_t>{};
    }

    void malformedStatusJson() {
        QFETCH(QByteArray, text);
        QFETCH(int, backups);
        QFETCH(QList<pid_t>, pids);
        const auto parsed = parseBackupStatusJson(text);
        QCOMPARE(parsed.has_value(), backups >= 0);
        if (!parsed)
            return;
        QCOMPARE(parsed->size(), backups);
        // Pids of all backups are gathered into one list, so a row states what survives in total
        // and not which backup it came from.
        QList<pid_t> found;
        for (const RunningBackup& backup : *parsed) {
            for (const auto& process : backup.processes)
                found.append(process.pid);
        }
        QCOMPARE(found, pids);
    }

    // Which processes hold a volume for the backups, and what is said when that is not known.
    void backupHolders_data() {
        QTest::addColumn<bool>("known");
        QTest::addColumn<QStringList>("destinations");
        // Expected holders are written as "pid name" pairs joined by commas, in the order they are
        // returned.
        QTest::addColumn<QString>("holders");
        const QString volume = QStringLiteral("/media/u/Backup");
        QTest::newRow("no backup") << true << QStringList{} << "";
        QTest::newRow("writes to it") << true << QStringList{volume} << "41 borg, 42 rsync";
        QTest::newRow("written with a trailing slash")
            << true << QStringList{volume + QStringLiteral("//")} << "41 borg, 42 rsync";
        // A destination mounted below the volume counts as use of the volume itself.
        QTest::newRow("a mount inside it")
            << true << QStringList{volume + QStringLiteral("/inner")} << "41 borg, 42 rsync";
        QTest::newRow("another volume") << true << QStringList{QStringLiteral("/media/u/Other")} << "";
        // Paths have to be compared by whole components: /media/u/Backup2 begins with the text
        // /media/u/Backup but does not lie inside it.
        QTest::newRow("a name that only starts the same")
            << true << QStringList{QStringLiteral("/media/u/Backup2")} << "";
        // Nothing known of the backups: every running backup program may be the holder.
        QTest::newRow("status not known") << false << QStringList{} << "7 borg, 8 borg, 9 kopia";
    }

    void backupHolders() {
        QFETCH(bool, known);
        QFETCH(QStringList, destinations);
        QFETCH(QString, holders);
        const QString volume = QStringLiteral("/media/u/Backup");
        BackupStatus status{known, {}};
        // An empty destination list stands for no running backup at all, so no entry is added. A
        // backup with pids 41 and 42 exists only in the rows that name a destination.
        if (!destinations.isEmpty())
            status.backups.append({QStringLiteral("BorgBackup"),
                                   destinations,
                                   {{41, 100, QStringLiteral("borg")}, {42, 101, QStringLiteral("rsync")}}});
        // This map is filled for every row but may be used only when the status is not known. In
        // the known rows, pids 7, 8 and 9 must not show up, even where the result is empty.
        RunningProcessMap running;
        running[QStringLiteral("borg")] = {7, 8};
        running[QStringLiteral("kopia")] = {9};
        running[QStringLiteral("rsync")] = {10}; // a copier alone is nobody's backup
        const BackupHolders found = BackupService::backupHolders(volume, status, running);
        QStringList named;
        for (const BlockingProcess& process : found.processes) {
            named.append(QStringLiteral("%1 %2").arg(process.pid).arg(process.name));
            QCOMPARE(process.role, ProcessRole::backup);
            // The start time reported with the backup has to reach the holder unchanged, next to
            // its pid.
            if (process.pid == 41)
                QCOMPARE(process.startTime, quint64(100));
        }
        QCOMPARE(named.join(QStringLiteral(", ")), holders);
        QVERIFY(found.unseenProgram.isEmpty());
        // With an unknown status, isBackupActive says false although possible holders are listed.
        // Only backupActivityAt tells that case apart, as indeterminate, so a false here does not
        // prove that nothing is being written.
        QCOMPARE(BackupService::isBackupActive(volume, status), known && !holders.isEmpty());
        QCOMPARE(describe(BackupService::backupActivityAt(status, volume)), !known ? "indeterminate"
                                                                            : holders.isEmpty() ? "idle"
                                                                                                : "active");
    }

    // Pids found by a program's name alone are holders only when they are a backup program; those of
    // a known backup keep the copiers it runs.
    void identifiedHoldersAreBackupPrograms() {
        FakePlatform platform;
        for (const pid_t pid : {7, 8, 9, 41, 42})
            platform.addProcess(pid);
        // Pid 7 really is borg, while 8 is listed under borg below but turns out to be bash. Pid 9
        // exists without any facts.
        platform.facts[7] = {QStringLiteral("borg"), {}, {}};
        platform.facts[8] = {QStringLiteral("bash"), {}, {}};
        platform.facts[41] = {QStringLiteral("borg"), {}, {}};
        platform.facts[42] = {QStringLiteral("rsync"), {}, {QStringLiteral("borg")}};
        const CommandRunner runner;
        const ProcessDetector detector(platform, runner, ToolPaths::defaults());
        const QString volume = QStringLiteral("/media/u/Backup");
        RunningProcessMap running;
        // More wrong answers than a menu lists come first: they must not crowd out the real one.
        for (pid_t pid = 100; pid < 100 + HolderReport::maxListed + 6; ++pid) {
            platform.addProcess(pid);
            platform.facts[pid] = {QStringLiteral("bash"), {}, {}};
            // These ids go in ahead of 7, 8 and 9, and the order matters: cutting the list to
            // maxListed before checking names would leave only bash processes and lose the real
            // holder.
            running[QStringLiteral("borg")].append(pid);
        }
        running[QStringLiteral("borg")] << 7 << 8 << 9; // 9: its name cannot be read, so not disproved

        QCOMPARE(
            pids(BackupService::identifiedBackupHolders(detector, volume, BackupStatus{}, running).processes),
            (QList<std::int32_t>{7, 9}));
        // The same running map is passed again, but a known status takes its place: only the
        // backup's own two processes are expected, and rsync stays although it is a copier.
        const BackupStatus known{true,
                                 {{QStringLiteral("BorgBackup"),
                                   {volume},
                                   {{41, 1, QStringLiteral("borg")}, {42, 2, QStringLiteral("rsync")}}}}};
        QCOMPARE(pids(BackupService::identifiedBackupHolders(detector, volume, known, running).processes),
                 (QList<std::int32_t>{41, 42}));
    }

    // A backup known to write to the volume whose processes are not known: a flag, never a made-up pid.
    void aBackupWithoutProcessesIsAFlag() {
        // The destination matches and the process list is empty, so the program's name is all
        // there is to report. It goes into unseenProgram.
        const BackupStatus status{true,
                                  {{QStringLiteral("Timeshift"), {QStringLiteral("/media/u/Backup")}, {}}}};
        const BackupHolders found =
            BackupService::backupHolders(QStringLiteral("/media/u/Backup"), status, {});
        QVERIFY(found.processes.isEmpty());
        QCOMPARE(found.unseenProgram, QStringLiteral("Timeshift"));
    }

    // The tool's answer, when the backups are not read in this process.
    void statusFromTheTool_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("backups"); // -1: not known
        // The JSON is printed only if the sole argument is "status". Any other request makes the
        // test command fail with no output, which would read as not known.
        QTest::newRow("asks for status")
            << QByteArray("[ \"$*\" = status ] && printf '{\"backups\": []}'") << 0;
        // The start time is sent as a string while the pid is a number.
        QTest::newRow("one backup")
            << QByteArray("printf '{\"backups\":[{\"program\":\"restic\",\"destinationMounts\":[\"/m\"],"
                          "\"processes\":[{\"pid\":5,\"startTime\":\"9\",\"name\":\"restic\"}]}]}'")
            << 1;
        // The output is valid here, so this row shows that a failing exit code alone makes the
        // answer unusable.
        QTest::newRow("fails") << QByteArray("printf '{\"backups\": []}'; exit 1") << -1;
        QTest::newRow("killed") << QByteArray("kill -KILL $$") << -1;
        QTest::newRow("prints something else") << QByteArray("echo 'Running = 0'") << -1;
        QTest::newRow("prints nothing") << QByteArray("exit 0") << -1;
    }

    void statusFromTheTool() {
        QFETCH(QByteArray, script);
        QFETCH(int, backups);
        TestScripts scripts;
        const BackupService service(m_runner,
                                    tools(scripts.write(QStringLiteral("tovrin-backuputil"), script)));
        // waitFor runs an event loop until the coroutine finishes, so the child process can
        // complete while the test appears to block.
        const BackupStatus status = QCoro::waitFor(service.status());
        QCOMPARE(status.known, backups >= 0);
        // For the -1 rows qMax gives 0: a status that is not known must also carry no backups.
        QCOMPARE(status.backups.size(), qMax(backups, 0));
    }

    // Having no path and having a path that does not exist both lead to "not known", not to "no
    // backups".
    void statusIsNotKnownWithoutTheTool() {
        for (const QString& path : {QString(), missingTool}) {
            const BackupService service(m_runner, tools(path));
            QVERIFY(!QCoro::waitFor(service.status()).known);
        }
    }

    void stopBackup_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("exit 0") << QByteArray("exit 0") << "stopped";
        QTest::newRow("exit 1") << QByteArray("echo 'not running' >&2; exit 1") << "stopFailed";
        QTest::newRow("killed by a signal") << QByteArray("kill -KILL $$") << "stopFailed";
    }

    void stopBackup() {
        QFETCH(QByteArray, script);
        QFETCH(QString, outcome);
        TestScripts scripts;
        const QString argsFile = scripts.dir() + QStringLiteral("/args");
        // The added first line writes the arguments, one per line, before the row's own script
        // runs. The record therefore exists even when that script exits with an error or kills
        // itself, and the exit status is still the row's.
        const QString tool =
            scripts.write(QStringLiteral("tovrin-backuputil"),
                          QStringLiteral("printf '%s\\n' \"$@\" > '%1'\n").arg(argsFile).toUtf8() + script);
        const BackupService service(m_runner, tools(tool));
        const auto error = QCoro::waitFor(service.stopBackup());
        QCOMPARE(describe(error), outcome);
        if (error)
            QCOMPARE(error->description(), QStringLiteral("Failed to stop Time Machine backup"));
        // Without a volume, the request is the single word and no destination.
        QCOMPARE(readFile(argsFile), QByteArray("stopbackup\n"));
    }

    // For one volume: only its backups are asked; one that runs as another user is asked again
    // with administrator rights, the same request through pkexec.
    void stopBackupForAVolume_data() {
        QTest::addColumn<QByteArray>("tool");
        QTest::addColumn<QByteArray>("pkexec");
        QTest::addColumn<QString>("outcome");
        // Both fake programs append to one log, so it shows which were run, in what order and with
        // which arguments. %TOOL% stands for the script's path, which is not known until the test
        // has written it.
        QTest::addColumn<QByteArray>("log");
        // The space in the path is deliberate. Arguments are logged one per line, so the path
        // stays on one line only if it was passed as a single argument.
        const QByteArray request = "stopbackup\n--destination\n/media/Backup Disk\n";
        // The fake pkexec would succeed here, but it must not appear in the log: a stop that
        // worked is not repeated.
        QTest::newRow("own backup") << QByteArray("exit 0") << QByteArray("exit 0") << "stopped"
                                    << "tool\n" + request;
        // Exit code 4 from the tool is what leads to the second attempt. The log then holds the
        // plain request, followed by pkexec with the tool's path and the same three arguments. The
        // final outcome is that of pkexec.
        QTest::newRow("root's backup, authorised")
            << QByteArray("exit 4") << QByteArray("exit 0") << "stopped"
            << "tool\n" + request + "pkexec\n%TOOL%\n" + request;
        QTest::newRow("root's backup, prompt dismissed")
            << QByteArray("exit 4") << QByteArray("exit 126") << "stopFailed"
            << "tool\n" + request + "pkexec\n%TOOL%\n" + request;
        // Exit code 1 ends the matter. Were pkexec tried, it would exit 0 and the outcome would
        // wrongly be "stopped".
        QTest::newRow("other failures are not retried")
            << QByteArray("exit 1") << QByteArray("exit 0") << "stopFailed"
            << "tool\n" + request;
    }

    void stopBackupForAVolume() {
        QFETCH(QByteArray, tool);
        QFETCH(QByteArray, pkexec);
        QFETCH(QString, outcome);
        QFETCH(QByteArray, log);
        TestScripts scripts;
        const QString logFile = scripts.dir() + QStringLiteral("/log");
        // The script appends with >> because the other one writes to the same file. A plain >
        // would erase the first entry.
        ToolPaths paths = tools(scripts.write(
            QStringLiteral("tovrin-backuputil"),
            QStringLiteral("printf '%s\\n' tool \"$@\" >> '%1'\n").arg(logFile).toUtf8() + tool));
        // The default pkexec path must be replaced, since tools() leaves it as it was and the test
        // could otherwise start the real program.
        paths.pkexec = scripts.write(
            QStringLiteral("pkexec"),
            QStringLiteral("printf '%s\\n' pkexec \"$@\" >> '%1'\n").arg(logFile).toUtf8() + pkexec);
        const BackupService service(m_runner, paths);
        QCOMPARE(describe(QCoro::waitFor(service.stopBackup(QStringLiteral("/media/Backup Disk")))), outcome);
        log.replace("%TOOL%", paths.backupTool.toUtf8());
        QCOMPARE(readFile(logFile), log);
    }

    void stopBackupWithoutTheToolIsALaunchFailure() {
        for (const QString& path : {QString(), missingTool}) {
            const BackupService service(m_runner, tools(path));
            const auto error = QCoro::waitFor(service.stopBackup());
            QCOMPARE(describe(error), QStringLiteral("launchFailed"));
            // Reading through the optional is fine at this point: an empty one would be described
            // as "stopped", and the failed QCOMPARE above would already have left the function.
            QVERIFY(!error->description().isEmpty());
            // The message for a tool that could not be started must differ from the one for a tool
            // that ran and failed.
            QCOMPARE_NE(error->description(), QStringLiteral("Failed to stop Time Machine backup"));
        }
    }

    void pidsAsksPgrepForTheExactName() {
        TestScripts scripts;
        const QString argsFile = scripts.dir() + QStringLiteral("/args");
        // The script's output has a leading space and a 0, so the result also shows that the
        // printed ids are filtered: 310 and 311 remain and 0 is dropped.
        const QString pgrep =
            scripts.write(QStringLiteral("pgrep"),
                          QStringLiteral("printf '%s\\n' \"$@\" > '%1'; printf '310\\n 311\\n0\\n'")
                              .arg(argsFile)
                              .toUtf8());
        const BackupService service(m_runner, tools(QString(), pgrep));
        QCOMPARE(QCoro::waitFor(service.pids(QStringLiteral("borgmatic"))), (QList<std::int32_t>{310, 311}));
        QCOMPARE(readFile(argsFile), QByteArray("-x\nborgmatic\n"));
    }

    void pidsIsEmptyWhenNothingMatchesOrNoTool() {
        TestScripts scripts;
        // pgrep exits 1 when no process matches.
        const QString pgrep = scripts.write(QStringLiteral("pgrep"), "exit 1");
        // A search without a match, a program that cannot be launched and an unset path all give
        // an empty list, so a caller cannot tell them apart by the result.
        for (const QString& path : {pgrep, missingTool, QString()}) {
            const BackupService service(m_runner, tools(QString(), path));
            QCOMPARE(QCoro::waitFor(service.pids(QStringLiteral("borg"))), QList<std::int32_t>{});
        }
    }

    void runningBackupProgramsCoversEveryProgram() {
        TestScripts scripts;
        // Unless it is called with -x and exactly one name, the script exits before printing any
        // pid, so borg and kopia could not get the ids expected below.
        const QString pgrep =
            scripts.write(QStringLiteral("pgrep"), "[ \"$1\" = -x ] && [ $# -eq 2 ] || exit 2\n"
                                                   "case \"$2\" in\n"
                                                   "  borg) printf '310\\n311\\n' ;;\n"
                                                   "  kopia) echo 500 ;;\n"
                                                   "  *) exit 1 ;;\n"
                                                   "esac");
        const BackupService service(m_runner, tools(QString(), pgrep));
        RunningProcessMap expected;
        // Every program that is not a copier needs an entry, even if nothing of it is running. The
        // expected map is built from the program table, so a program added there is covered
        // without changing this test.
        for (const BackupProgram& program : backupPrograms()) {
            if (program.kind != BackupProgramKind::copier)
                expected.insert(program.processName, {});
        }
        expected[QStringLiteral("borg")] = {310, 311};
        expected[QStringLiteral("kopia")] = {500};
        // Comparing whole maps also catches extra keys, such as a copier that should not have been
        // looked up.
        QCOMPARE(QCoro::waitFor(service.runningBackupPrograms()), expected);
    }

private:
    // One runner serves the whole test object, and each test builds its own service on top of it.
    const CommandRunner m_runner;
};

// The guiless main creates a QCoreApplication, which gives waitFor its event loop without needing
// a display. The moc include after it is required because a class with Q_OBJECT is defined in a
// source file.
QTEST_GUILESS_MAIN(BackupServiceTest)
#include "BackupServiceTest.moc"
