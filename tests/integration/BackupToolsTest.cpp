#include "backup/BackupService.h"
#include "backup/BackupSessions.h"
#include "backup/BackupStatusJson.h"
#include "platform/linux/LinuxPlatform.h"
#include "support/PathCodec.h"

#include "LoopVolume.h"
#include "ProgramRun.h"
#include "TestScripts.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tovrin;
using namespace tovrin::test;

namespace {

// The utility is taken from the build tree, so the tests exercise the binary just built and not
// one installed on the system.
const QString kTool = QStringLiteral(TOVRIN_BINARY_DIR "/src/tovrin-backuputil");

ProgramRun backupUtil(const QStringList& arguments) {
    return runProgram(kTool, arguments, {}, 30000);
}

// The session the status lists for the process `pid`, if any.
std::optional<RunningBackup> sessionOf(qint64 pid) {
    // Runs the utility afresh on each call, so two calls in a row can see different states. A
    // status that does not parse is treated like an empty list: nullopt alone does not prove that
    // the utility worked.
    const auto backups = parseBackupStatusJson(backupUtil({"status"}).out);
    for (const auto& session : backups.value_or(QList<RunningBackup>{})) {
        // The pid may belong to whichever process the session lists, so a copier's pid finds the
        // job it runs under, not just the pid of the main program.
        for (const auto& process : session.processes) {
            if (process.pid == pid)
                return session;
        }
    }
    return std::nullopt;
}

// Waits until the status lists `pid` in a backup that writes to `mount` (or, with an empty
// mount, in a backup at all).
bool waitUntilListed(qint64 pid, const QString& mount, int timeoutMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    // The limit is checked between status runs, not during one, so the call can last longer than
    // timeoutMs by the length of the last run.
    while (timer.elapsed() < timeoutMs) {
        const auto session = sessionOf(pid);
        // The mount must equal a listed mount point exactly: a directory below it, such as the
        // repository itself, would not match and the wait would run out.
        if (session && (mount.isEmpty() || session->destinationMounts.contains(mount)))
            return true;
        QTest::qWait(50);
    }
    return false;
}

} // namespace

// Qt Test calls initTestCase first, then the test slots in order of declaration, then
// cleanupTestCase. A slot ending in _data fills the table for the slot of the same name, which
// then runs once per row.
class BackupToolsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        REQUIRE_REAL_VOLUMES();
        // A skip in initTestCase skips the whole class. That matters here because stopbackup
        // without a destination addresses every backup it finds, which outside a private namespace
        // could include the user's own.
        if (!qEnvironmentVariableIsSet("TOVRIN_ISOLATED"))
            QSKIP("signals processes: runs only in its private namespace");
        QVERIFY(m_dir.isValid());
        // The space in the mount path is useful: it makes the tests cover paths that need quoting
        // in shell lines and escaping wherever mounts are listed.
        m_target = std::make_unique<LoopVolume>(
            m_dir.path(), QFile::encodeName(m_dir.path()) + "/Backup Disk", QStringLiteral("Backup"), 128);
        QVERIFY2(m_target->isValid(), qPrintable(m_target->error()));
        m_source = std::make_unique<LoopVolume>(m_dir.path(), QFile::encodeName(m_dir.path()) + "/Photos",
                                                QStringLiteral("Photos"));
        QVERIFY2(m_source->isValid(), qPrintable(m_source->error()));
        m_disk = decodePath(m_target->mountPath());
        m_photos = decodePath(m_source->mountPath());
        // The Kopia row has a shell open a file in this directory for appending. That creates the
        // file but not its parent, so the directory has to exist beforehand.
        QVERIFY(QDir().mkpath(m_disk + QStringLiteral("/kopia")));
    }

    // Also runs after a skipped or failed setup, when one or both pointers may still be null;
    // reset() accepts that.
    void cleanupTestCase() {
        m_source.reset();
        m_target.reset();
    }

    // Processes named and started like each backup program: the status names the program and the
    // drive it writes to, never the drive it reads from.
    void statusNamesEachBackupAndWhereItWrites_data() {
        // The values streamed into a row must follow the order of these columns, and QFETCH finds
        // them by name. Entries in environment have the form NAME=value.
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("child"); // a copier it runs, as a shell line
        QTest::addColumn<QString>("tool");
        QTest::addColumn<bool>("writesToDisk");
        // Placeholders stand for the mount paths in the rows; the test function replaces them
        // before it starts anything.
        const QString disk = QStringLiteral("%DISK%");
        const QString photos = QStringLiteral("%PHOTOS%");
        QTest::newRow("borg, repository::archive")
            << "borg" << QStringList{"create", disk + "/repo::monday", photos} << QStringList{} << QString()
            << "BorgBackup" << true;
        // The arguments hold no repository path here, just "::monday", so the drive can be found
        // only through the process environment.
        QTest::newRow("borg, repository from BORG_REPO")
            << "borg" << QStringList{"create", "--stats", "::monday", photos}
            << QStringList{"BORG_REPO=" + disk + "/repo"} << QString() << "BorgBackup" << true;
        QTest::newRow("borg, remote repository")
            << "borg" << QStringList{"create", "ssh://nas/./repo::monday", photos} << QStringList{}
            << QString() << "BorgBackup" << false;
        QTest::newRow("restic, -r") << "restic" << QStringList{"-r", disk + "/restic", "backup", photos}
                                    << QStringList{} << QString() << "restic" << true;
        QTest::newRow("restic, RESTIC_REPOSITORY local:")
            << "restic" << QStringList{"backup", photos}
            << QStringList{"RESTIC_REPOSITORY=local:" + disk + "/restic"} << QString() << "restic" << true;
        QTest::newRow("kopia, a repository file open for writing")
            << "kopia" << QStringList{"snapshot", "create", photos}
            << QStringList{"HOLD=" + disk + "/kopia/p0001"} << QString() << "Kopia" << true;
        QTest::newRow("Deja Dup running duplicity")
            << "deja-dup" << QStringList{"--backup"} << QStringList{}
            << "duplicity full " + shellQuoted(photos) + " " + shellQuoted("file://" + disk + "/deja")
            << "Déjà Dup" << true;
        // The main program's arguments say nothing about the drive; it appears in the arguments of
        // the rsync it runs. The row passes when the copier's destination is credited to
        // Timeshift.
        QTest::newRow("Timeshift running rsync") << "timeshift" << QStringList{"--create"} << QStringList{}
                                                 << "rsync -aii " + shellQuoted(photos + "/") + " " +
                                                        shellQuoted(disk + "/timeshift/snapshots/new/")
                                                 << "Timeshift" << true;
        QTest::newRow("rsnapshot writing its snapshot")
            << "rsnapshot" << QStringList{"daily"} << QStringList{"HOLD=" + disk + "/.sync.tmp"} << QString()
            << "rsnapshot" << true;
        // The drive is the source here and the repository lies elsewhere, so the backup must be
        // listed without the drive among its destinations.
        QTest::newRow("a backup reading the drive only")
            << "borg" << QStringList{"create", "/tmp/elsewhere::a", disk} << QStringList{} << QString()
            << "BorgBackup" << false;
    }

    void statusNamesEachBackupAndWhereItWrites() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(QString, child);
        QFETCH(QString, tool);
        QFETCH(bool, writesToDisk);
        // The rows applied shellQuoted to the text around the placeholders, so the bare paths go
        // in here; quoting them again would put literal quotes into the copier's arguments.
        for (QString* text : {&child}) {
            text->replace(QLatin1String("%DISK%"), m_disk);
            text->replace(QLatin1String("%PHOTOS%"), m_photos);
        }
        for (QStringList* list : {&arguments, &environment}) {
            list->replaceInStrings(QStringLiteral("%DISK%"), m_disk);
            list->replaceInStrings(QStringLiteral("%PHOTOS%"), m_photos);
        }
        TestScripts scripts;
        const auto started = startFake(scripts, program, arguments, environment, child);
        QVERIFY(started->waitForStarted());
        // For a row that does not write to the drive, an empty mount makes the wait accept the
        // backup as soon as it is listed at all. The comparison further down then shows that the
        // drive is absent.
        const QString expectedMount = writesToDisk ? m_disk : QString();
        QVERIFY2(waitUntilListed(started->processId(), expectedMount),
                 backupUtil({"status"}).out.constData());
        const auto session = sessionOf(started->processId());
        QCOMPARE(session->program, tool);
        QCOMPARE(session->destinationMounts.contains(m_disk), writesToDisk);
        QVERIFY(!session->destinationMounts.contains(m_photos));
        // Two means the program and its copier. Rows with a child name the drive only in the
        // copier's arguments, so by the time the drive was listed the copier had been found as
        // well.
        if (!child.isEmpty())
            QCOMPARE(session->processes.size(), 2);
        stopFake(*started);
    }

    // A copier on its own is nobody's backup.
    void aCopierAloneIsNoBackup() {
        TestScripts scripts;
        const auto copier =
            startFake(scripts, QStringLiteral("rsync"), {"-a", m_photos + "/", m_disk + "/copy/"}, {}, {});
        QVERIFY(copier->waitForStarted());
        const auto marker =
            startFake(scripts, QStringLiteral("borg"), {"create", m_disk + "/r::a", m_photos}, {}, {});
        QVERIFY(marker->waitForStarted());
        // Once the later backup is listed, the earlier copier would have been too.
        QVERIFY(waitUntilListed(marker->processId(), m_disk));
        // The marker's listing just before also shows that the status works, which this check
        // needs: sessionOf returns nothing for an unreadable status too.
        QVERIFY(!sessionOf(copier->processId()));
        stopFake(*marker);
        stopFake(*copier);
    }

    // One look through the processes answers for every volume at once, backups included, the same
    // as the status command does on its own.
    void oneLookFindsHoldersAndBackupsOfEveryVolume() {
        TestScripts scripts;
        const auto backup = startFake(scripts, QStringLiteral("restic"),
                                      {"-r", m_disk + "/restic", "backup", m_photos}, {}, {});
        QVERIFY(backup->waitForStarted());
        QProcess reader;
        // A working directory on the volume is enough to keep it busy, so sleep becomes a holder
        // of the source volume without opening a file there.
        reader.setWorkingDirectory(m_photos);
        reader.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
        QVERIFY(reader.waitForStarted());
        QVERIFY(waitUntilListed(backup->processId(), m_disk));

        LinuxPlatform::Options options;
        options.watchMounts = false;
        options.backups = std::make_shared<backuputil::BackupSessionReader>();
        LinuxPlatform platform(options);
        // This path is never created. It checks that one volume that cannot be examined is marked
        // as failed while the answers for the other two stay usable.
        const QString missing = m_dir.path() + QStringLiteral("/not mounted");
        const ProcessSurvey survey = platform.surveyProcesses({m_disk, m_photos, missing}, true);
        QCOMPARE(survey.holders.size(), 3);
        const auto pidsOf = [](const HolderScan& scan) {
            QSet<qint64> pids;
            for (const auto& holder : scan.holders)
                pids.insert(holder.pid);
            return pids;
        };
        // Results come back in the order of the paths asked for: 0 is the backup drive, 1 the
        // source and 2 the missing path.
        QVERIFY(!pidsOf(survey.holders[0]).contains(reader.processId()));
        QVERIFY(pidsOf(survey.holders[1]).contains(reader.processId()));
        QVERIFY(!survey.holders[0].failed && !survey.holders[1].failed && survey.holders[2].failed);
        QVERIFY(survey.backupsRead);
        QCOMPARE(survey.backups.size(), 1);
        QCOMPARE(survey.backups[0].program, QStringLiteral("restic"));
        // Without a reader the backups are unknown, not none.
        options.backups.reset();
        QVERIFY(!LinuxPlatform(options).surveyProcesses({m_disk}, true).backupsRead);
        QVERIFY(survey.backups[0].destinationMounts.contains(m_disk));
        QCOMPARE(survey.backups[0].processes.first().pid, pid_t(backup->processId()));
        // Compares whole sessions, so a field that is lost or changed on its way through the JSON
        // shows up here. The backup must still be running at this point, as the status is read
        // anew.
        QCOMPARE(survey.backups, parseBackupStatusJson(backupUtil({"status"}).out).value());
        reader.kill();
        reader.waitForFinished();
        stopFake(*backup);
    }

    // Each backup is asked to stop the way it stops on Ctrl-C; its front end is left alone, and
    // a copier under a job is the job's to stop.
    void stopAsksEachBackupTheWayItStops_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("child");
        QTest::addColumn<QStringList>("stopArguments");
        QTest::addColumn<QStringList>("expectedSignals");
        QTest::addColumn<int>("exitCode");
        // Nearly every row starts a backup to the backup drive, and this is the usual request:
        // stop what writes there.
        const QStringList toDisk{"--destination", "%DISK%"};
        QTest::newRow("borg: SIGINT") << "borg" << QString() << toDisk << QStringList{"INT borg"} << 0;
        QTest::newRow("restic: SIGINT") << "restic" << QString() << toDisk << QStringList{"INT restic"} << 0;
        QTest::newRow("Timeshift: its rsync gets SIGTERM, Timeshift nothing")
            << "timeshift"
            << "rsync -a /x/ %DISK%/snap/" << toDisk << QStringList{"TERM rsync"} << 0;
        QTest::newRow("rsnapshot: SIGTERM, its rsync is its own")
            << "rsnapshot"
            << "rsync -a /x/ %DISK%/daily.0/" << toDisk << QStringList{"TERM rsnapshot"} << 0;
        QTest::newRow("every backup when no drive is named")
            << "borg" << QString() << QStringList{} << QStringList{"INT borg"} << 0;
        // Exit code 0 with no signal: finding nothing to stop on a valid drive counts as success.
        // The next row differs, as a destination that is not a mount point gives 1.
        QTest::newRow("a backup to another drive is left running")
            << "borg" << QString() << QStringList{"--destination", "%PHOTOS%"} << QStringList{} << 0;
        QTest::newRow("a path that is no mount point")
            << "borg" << QString() << QStringList{"--destination", "%DISK%/repo"} << QStringList{} << 1;
    }

    void stopAsksEachBackupTheWayItStops() {
        QFETCH(QString, program);
        QFETCH(QString, child);
        QFETCH(QStringList, stopArguments);
        QFETCH(QStringList, expectedSignals);
        QFETCH(int, exitCode);
        // The child lines in this table contain the bare placeholder, so the path is quoted as it
        // goes in. The stop arguments reach the utility without a shell and take the path
        // unquoted.
        child.replace(QLatin1String("%DISK%"), shellQuoted(m_disk));
        stopArguments.replaceInStrings(QStringLiteral("%DISK%"), m_disk);
        stopArguments.replaceInStrings(QStringLiteral("%PHOTOS%"), m_photos);
        TestScripts scripts;
        const auto backup =
            startFake(scripts, program, {"create", m_disk + "/repo::a", "-r", m_disk + "/repo"}, {}, child);
        QVERIFY(backup->waitForStarted());
        QVERIFY(waitUntilListed(backup->processId(), m_disk));
        // The copier starts in the background after its parent and may be listed later. Without
        // this wait the stop could run before the rsync exists, and the Timeshift row would have
        // nothing to signal.
        if (!child.isEmpty())
            QTRY_COMPARE(sessionOf(backup->processId())->processes.size(), 2);

        const ProgramRun run = backupUtil(QStringList{"stopbackup"} + stopArguments);
        QVERIFY2(run.exitCode == exitCode, run.err.constData());
        // The script's trap writes its line some time after stopbackup returns, so the log is
        // polled. Where no signal is expected, the backup must still be running, since its traps
        // would have ended it.
        if (!expectedSignals.isEmpty())
            QTRY_COMPARE(signalLog(scripts), expectedSignals);
        else
            QVERIFY(backup->state() == QProcess::Running);
        // An empty log matches at once, even if a wrong signal is still on its way, so those rows
        // wait 300 ms before the final comparison.
        QTest::qWait(expectedSignals.isEmpty() ? 300 : 0); // nothing late arrives either
        QCOMPARE(signalLog(scripts), expectedSignals);
        stopFake(*backup);
    }

    // Root's tool stops only a process that is part of a backup, and only the one that was seen.
    void stopByPidTakesOnlyABackupProcess() {
        TestScripts scripts;
        const auto backup =
            startFake(scripts, QStringLiteral("borg"), {"create", m_disk + "/repo::a"}, {}, {});
        const auto bystander = startFake(scripts, QStringLiteral("editor"), {m_disk + "/notes.txt"}, {}, {});
        QVERIFY(backup->waitForStarted() && bystander->waitForStarted());
        QVERIFY(waitUntilListed(backup->processId(), m_disk));
        const QString pid = QString::number(backup->processId());
        const QString bystanderPid = QString::number(bystander->processId());
        const QString startTime =
            QString::number(sessionOf(backup->processId())->processes.first().startTime);

        // The refusals come before the accepted request because that one ends the backup. Exit
        // code 3 means the pid is not the backup process described, 2 that the start time is
        // missing from the command.
        QCOMPARE(backupUtil({"stopbackup", "--pid", bystanderPid, "--start-time", startTime}).exitCode, 3);
        QCOMPARE(backupUtil({"stopbackup", "--pid", pid, "--start-time", "1"}).exitCode, 3);
        QCOMPARE(backupUtil({"stopbackup", "--pid", pid}).exitCode, 2);
        QVERIFY(signalLog(scripts).isEmpty());
        QCOMPARE(backupUtil({"stopbackup", "--pid", pid, "--start-time", startTime}).exitCode, 0);
        QTRY_COMPARE(signalLog(scripts), QStringList{"INT borg"});
        QCOMPARE(bystander->state(), QProcess::Running);
        stopFake(*bystander);
        stopFake(*backup);
    }

    // The real programs: a backup that is stopped lets go of its repository, which checks clean.
    void realBorgStopsCleanly() {
        const QString borg = QStandardPaths::findExecutable(QStringLiteral("borg"));
        if (borg.isEmpty())
            QSKIP("borgbackup is not installed");
        const QString repository = m_disk + QStringLiteral("/borg repo");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("BORG_PASSPHRASE"), QString());
        environment.insert(QStringLiteral("BORG_UNKNOWN_UNENCRYPTED_REPO_ACCESS_IS_OK"),
                           QStringLiteral("yes"));
        // Keeps borg's own configuration and cache in the temporary directory, away from those of
        // the user who runs the tests.
        environment.insert(QStringLiteral("BORG_BASE_DIR"), m_dir.path() + QStringLiteral("/borg-home"));
        QVERIFY(!run(borg, {"init", "--encryption=none", repository}, environment).isNull());
        // A backup that runs for a while: it reads a pipe that a feeder fills slowly for 15 s. On
        // Ctrl-C borg either ends at once or finishes the file it reads and writes a checkpoint.
        const QString fifo = m_dir.path() + QStringLiteral("/borg-input");
        QVERIFY(!runSetupCommand(QStringLiteral("mkfifo"), {fifo}).isNull());
        QProcess backup;
        backup.setProcessEnvironment(environment);
        // With --read-special borg reads the data coming through the pipe; otherwise it would
        // store the pipe as a special file and finish at once.
        backup.start(borg, {"create", "--read-special", "--chunker-params", "buzhash,10,16,12,4095",
                            repository + "::monday", fifo});
        QVERIFY(backup.waitForStarted());
        QProcess feeder;
        feeder.start(QStringLiteral("/bin/sh"),
                     {"-c", "for i in $(seq 150); do head -c 65536 /dev/urandom; sleep 0.1; done > " +
                                shellQuoted(fifo)});
        QVERIFY(feeder.waitForStarted());
        QVERIFY(waitUntilListed(backup.processId(), m_disk));
        // Being listed shows only that the process runs. Waiting for the lock file makes sure the
        // stop reaches borg while it holds the repository, so its absence afterwards means
        // something.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(repository + QStringLiteral("/lock.roster")), 20000);

        const ProgramRun stop = backupUtil({"stopbackup", "--destination", m_disk});
        QVERIFY2(stop.exitCode == 0, stop.err.constData());
        QTRY_COMPARE_WITH_TIMEOUT(backup.state(), QProcess::NotRunning, 60000);
        // The feeder is ended only after borg. Ending it earlier would close the pipe, and borg
        // could then finish because its input ended and not because of the stop.
        feeder.kill();
        feeder.waitForFinished();
        QVERIFY(!QFile::exists(repository + QStringLiteral("/lock.roster")));
        QVERIFY2(!run(borg, {"check", repository}, environment).isNull(), "borg check failed after the stop");
    }

    void realResticStopsAndReleasesItsLock() {
        const QString restic = QStandardPaths::findExecutable(QStringLiteral("restic"));
        if (restic.isEmpty())
            QSKIP("restic is not installed");
        const QString repository = m_disk + QStringLiteral("/restic repo");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("RESTIC_PASSWORD"), QStringLiteral("test"));
        environment.insert(QStringLiteral("RESTIC_CACHE_DIR"),
                           m_dir.path() + QStringLiteral("/restic-cache"));
        QVERIFY(!run(restic, {"-r", repository, "init"}, environment).isNull());
        QProcess backup;
        backup.setProcessEnvironment(environment);
        // The input comes from this process and its write channel stays open, so restic keeps
        // waiting for more data and does not finish by itself.
        backup.start(restic, {"-r", repository, "backup", "--stdin", "--stdin-filename", "notes.txt"});
        QVERIFY(backup.waitForStarted());
        // More than a pipe holds: once it is all taken, restic has locked the repository and is
        // reading (a stop within restic's own locking would leave a stale lock, its known race).
        backup.write(QByteArray(1024 * 1024, 'y'));
        // Zero means Qt has handed over the whole 1,048,576 bytes. With the usual Linux pipe size
        // of 65,536 bytes, restic must have read at least 983,040 of them by then.
        QTRY_COMPARE_WITH_TIMEOUT(backup.bytesToWrite(), qint64(0), 20000);
        // Proves that a lock existed before the stop; without it, the empty directory checked
        // later could also mean that restic had never locked the repository.
        QVERIFY(!QDir(repository + QStringLiteral("/locks")).isEmpty());
        QVERIFY(waitUntilListed(backup.processId(), m_disk));

        const ProgramRun stop = backupUtil({"stopbackup", "--destination", m_disk});
        QVERIFY2(stop.exitCode == 0, stop.err.constData());
        QTRY_COMPARE_WITH_TIMEOUT(backup.state(), QProcess::NotRunning, 60000);
        QVERIFY2(QDir(repository + QStringLiteral("/locks")).isEmpty(),
                 backup.readAllStandardError().constData());
        QVERIFY2(!run(restic, {"-r", repository, "check"}, environment).isNull(),
                 "restic check failed after the stop");
    }

    void usageErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no command") << QStringList{};
        QTest::newRow("unknown command") << QStringList{"startbackup"};
        QTest::newRow("status with an argument") << QStringList{"status", "x"};
        QTest::newRow("option without a value") << QStringList{"stopbackup", "--destination"};
        QTest::newRow("relative destination") << QStringList{"stopbackup", "--destination", "media/disk"};
        QTest::newRow("pid that is no number")
            << QStringList{"stopbackup", "--pid", "1x", "--start-time", "5"};
        QTest::newRow("unknown option") << QStringList{"stopbackup", "--all"};
    }

    void usageErrors() {
        QFETCH(QStringList, arguments);
        const ProgramRun run = backupUtil(arguments);
        // Code 2 is kept for a wrong command line, apart from 1 for a failed run and 3 for a
        // refused pid. Standard output stays empty so that a reader of the status cannot mistake
        // an error text for an answer.
        QCOMPARE(run.exitCode, 2);
        QVERIFY(run.out.isEmpty());
        QVERIFY(!run.err.isEmpty());
    }

    // A status that could not be written is no status: a reader would take the cut answer for
    // "no backup at work".
    void aStatusThatCannotBeWrittenFails() {
        // The argument after the sh -c script becomes $0, so the tool's path needs no quoting.
        // Because of exec the exit code is the tool's own, and /dev/full refuses each write as if
        // the disk were full. Standard error is not redirected and can still be checked.
        const ProgramRun run =
            runProgram(QStringLiteral("/bin/sh"),
                       {QStringLiteral("-c"), QStringLiteral("exec \"$0\" status >/dev/full"), kTool});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("tovrin-backuputil: cannot write the output"), run.err.constData());
    }

private:
    // A process that looks like `program` (its command name and arguments), holds $HOLD open for
    // writing when set, runs `child` beside it, logs the signals it gets and ends on them, and
    // otherwise waits for its standard input.
    std::unique_ptr<QProcess> startFake(TestScripts& scripts, const QString& program,
                                        const QStringList& arguments, const QStringList& environment,
                                        const QString& child) {
        const QByteArray traps = "trap 'echo \"INT ${0##*/}\" >> \"$SIGLOG\"; exit 0' INT\n"
                                 "trap 'echo \"TERM ${0##*/}\" >> \"$SIGLOG\"; exit 0' TERM\n";
        QByteArray body = traps + "[ -n \"$HOLD\" ] && exec 3>>\"$HOLD\"\n";
        if (!child.isEmpty()) {
            // The first word of the line is the copier's name: "rsync -a /x/ ..." gives "rsync". A
            // script of that name is written next to the main one, which starts it through its own
            // directory.
            const QString copier = child.section(QLatin1Char(' '), 0, 0);
            scripts.write(copier, traps + "read -r line\n");
            // A background job's input would be /dev/null: hand it this one's.
            body += "exec 4<&0\n\"${0%/*}\"/" + child.toUtf8() + " <&4 &\n";
        }
        // read is built into the shell, so waiting starts no further process that could upset the
        // process counts. It returns when the input is closed, which lets the script end without a
        // signal.
        body += "read -r line\n";
        const QString path = scripts.write(program, body);
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SIGLOG"), scripts.dir() + QStringLiteral("/signals"));
        // Only the first "=" separates name and value, so a value may contain more of them.
        for (const QString& entry : environment)
            env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(QStringLiteral("/"));
        process->start(path, arguments);
        return process;
    }

    static void stopFake(QProcess& process) {
        process.kill();
        process.waitForFinished();
        // Its copier ends when its input closes.
        process.closeWriteChannel();
    }

    static QStringList signalLog(TestScripts& scripts) {
        QFile file(scripts.dir() + QStringLiteral("/signals"));
        // The file first appears when a trap writes to it, so a missing log means that no signal
        // was received.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The main program and its copier append to the same file in no fixed order; sorting makes
        // the comparison independent of it.
        lines.sort();
        return lines;
    }

    // Returns a null array when the program does not finish within two minutes, crashes or exits
    // with a code other than 0, and logs its error output. Callers test for success with isNull(),
    // not isEmpty().
    static QByteArray run(const QString& program, const QStringList& arguments,
                          const QProcessEnvironment& environment) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            qWarning("%s %s: %s", qPrintable(program), qPrintable(arguments.join(QLatin1Char(' '))),
                     process.readAllStandardError().constData());
            return {};
        }
        const QByteArray out = process.readAllStandardOutput();
        // A successful program may print nothing, as init or check can, and Qt may then return a
        // null array. Turning it into an empty but non-null one keeps success distinct from
        // failure.
        return out.isNull() ? QByteArray("") : out;
    }

    // Declared before the volumes so that it is destroyed after them: their mount points lie
    // inside this directory.
    QTemporaryDir m_dir;
    std::unique_ptr<LoopVolume> m_target;
    std::unique_ptr<LoopVolume> m_source;
    QString m_disk;
    QString m_photos;
};

// The guiless main creates a QCoreApplication, which provides the event handling QProcess and the
// waits use without needing a display. The moc output is included below because the Q_OBJECT class
// is defined in a source file.
QTEST_GUILESS_MAIN(BackupToolsTest)
#include "BackupToolsTest.moc"
