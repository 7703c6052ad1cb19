/*
 * Follows a process from raw /proc text to its role. Its name comes from the kernel's short name,
 * the command line and the program file; its unit comes from the cgroup text; roleOf weighs both
 * together with the names of its ancestors. These steps are tested on literal input, and one test
 * starts a real program to read its name live. Another walks the table of backup programs and
 * requires roles, display names, usage text and sessions to agree on it.
 */
#include "platform/ProcessRoles.h"

#include "backup/BackupSessions.h"
#include "backup/BackupTool.h"
#include "platform/BackupPrograms.h"
#include "platform/linux/proc/ProcessFactsReader.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace tovrin;

// Needed for the "role" column: QTest keeps its values in a QVariant.
Q_DECLARE_METATYPE(tovrin::ProcessRole)

namespace {
// A command line as /proc/<pid>/cmdline holds it.
QByteArray commandLine(const QList<QByteArray>& arguments) {
    // A NUL ends each argument, the last one included, so {"perl"} becomes five bytes. Arguments
    // may therefore contain spaces, as "import x" does below.
    QByteArray bytes;
    for (const QByteArray& argument : arguments)
        bytes += argument + '\0';
    return bytes;
}
} // namespace

// There are no fields: a slot builds its own input, so one can be run alone by name.
class ProcessRolesTest : public QObject {
    Q_OBJECT
private slots:
    void roleOfAProcess_data() {
        // An empty unit means that no system service runs the process. Ancestors are given by name
        // only, with no pids.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QStringList>("ancestors");
        QTest::addColumn<ProcessRole>("role");
        using R = ProcessRole;
        QTest::newRow("borg") << "borg"
                              << "" << QStringList{} << R::backup;
        QTest::newRow("Deja Dup") << "deja-dup"
                                  << "" << QStringList{} << R::backup;
        // This is the name after the interpreter has been looked through. nameOfAProcess has the
        // row that turns python3 running backintime.py into it.
        QTest::newRow("Back In Time, by its script") << "backintime"
                                                     << "" << QStringList{} << R::backup;
        // A copier has no role of its own: with only a shell above it, rsync is an ordinary
        // program.
        QTest::newRow("rsync alone copies") << "rsync"
                                            << "" << QStringList{"bash"} << R::ordinary;
        // The backup program need not be the direct parent; here a shell stands in the list as
        // well.
        QTest::newRow("rsync under Timeshift backs up") << "rsync"
                                                        << "" << QStringList{"sh", "timeshift"} << R::backup;
        // A unit alone would make this a serviceUnit. The backup ancestor is considered first, and
        // the next row shows the same for a program that is a backup by its own name.
        QTest::newRow("rsync under rsnapshot in a timer's unit")
            << "rsync"
            << "rsnapshot.service" << QStringList{"rsnapshot"} << R::backup;
        QTest::newRow("a backup run by its system unit is still a backup")
            << "borg"
            << "borgmatic.service" << QStringList{"borgmatic"} << R::backup;
        QTest::newRow("GNOME's indexer") << "tracker-miner-fs-3"
                                         << "" << QStringList{} << R::indexer;
        // The kernel keeps 15 bytes, so "tracker-miner-fs-3" arrives as "tracker-miner-f". Both
        // forms have to be known, since the full name cannot always be recovered.
        QTest::newRow("the kernel's cut of a long name") << "tracker-miner-f"
                                                         << "" << QStringList{} << R::indexer;
        QTest::newRow("KDE's indexer") << "baloo_file_extractor"
                                       << "" << QStringList{} << R::indexer;
        // "updatedb.plocate" has 16 characters, one too many, and loses its last letter.
        QTest::newRow("locate's updater, cut") << "updatedb.plocat"
                                               << "" << QStringList{} << R::indexer;
        // The name is in neither group, so the unit decides.
        QTest::newRow("a media server's unit") << "minidlnad"
                                               << "minidlna.service" << QStringList{} << R::serviceUnit;
        // Known names come before the unit here too: plocate-updatedb.service would otherwise make
        // it a serviceUnit.
        QTest::newRow("an indexer wins over its unit")
            << "updatedb.plocat"
            << "plocate-updatedb.service" << QStringList{} << R::indexer;
        // Names are exact: a resemblance is an ordinary program.
        for (const char* name : {"Borg", "borg2", "borg ", "tracker-miner", "baloo", "backupd", ""})
            QTest::newRow(*name ? name : "(empty)")
                << QString::fromLatin1(name) << "" << QStringList{} << R::ordinary;
    }

    void roleOfAProcess() {
        QFETCH(QString, name);
        QFETCH(QString, unit);
        QFETCH(QStringList, ancestors);
        QFETCH(ProcessRole, role);
        // The fields are filled by position: name, unit, ancestors. A reordering of the struct
        // would change what the rows mean.
        QCOMPARE(roleOf(ProcessFacts{name, unit, ancestors}), role);
    }

    // Tovrin's own flush, left waiting on a stalled drive, by its program; the name alone is
    // anyone's to take.
    void tovrinsOwnFlushIsNamedForWhatItIs() {
        // The fifth field is the program behind the process. With the same name, any of these
        // three gives cacheFlush, while python3 below stays ordinary.
        for (const char* program : {"tovrin", "tovrin-tray", "tovrin-diskutil"})
            QCOMPARE(roleOf(ProcessFacts{
                         QStringLiteral("tovrin-flush"), {}, {}, {}, QString::fromLatin1(program)}),
                     ProcessRole::cacheFlush);
        QCOMPARE(roleOf(ProcessFacts{QStringLiteral("tovrin-flush"), {}, {}, {}, QStringLiteral("python3")}),
                 ProcessRole::ordinary);
    }

    // The roles, the sessions the backup tool finds and its usage text all read one table: a name
    // is a backup program, or a copier that counts only under one, in each of them alike.
    void everyBackupProgramIsClassifiedAlikeEverywhere() {
        const QString usage = backuputil::backupToolUsage();
        // Pids beyond any pid_max: nothing of them is read from /proc.
        constexpr pid_t kParent = 2'000'000'000;
        // The loop covers whatever the table holds, so a new entry is tested without a change
        // here.
        for (const BackupProgram& program : backupPrograms()) {
            const QString& name = program.processName;
            // Looks the entry up again by its process name. Two entries with one process name but
            // different display names would fail here, as the lookup can return only one of them.
            QCOMPARE(backupProgram(name)->displayName, program.displayName);
            const bool copier = program.kind == BackupProgramKind::copier;
            // The same name is judged twice, under a shell and under borg. Only a copier changes
            // its role between the two.
            const ProcessRole alone = roleOf(ProcessFacts{name, {}, {QStringLiteral("bash")}});
            const ProcessRole underBorg = roleOf(ProcessFacts{name, {}, {QStringLiteral("borg")}});
            QCOMPARE(alone, copier ? ProcessRole::ordinary : ProcessRole::backup);
            QCOMPARE(underBorg, ProcessRole::backup);
            // A copier has no display name to offer as a backup program, so the result is empty.
            QCOMPARE(backupProgramName(name), copier ? QString() : program.displayName);
            if (!copier)
                QVERIFY2(usage.contains(program.displayName), qPrintable(program.displayName));

            // The pid is 2,000,000,001, which still fits a 32-bit pid_t. The process hangs
            // directly below pid 1, so no backup program stands above it.
            const QList<ProcessEntry> lone{{kParent + 1, 1, 1, name}};
            const QList<ProcessEntry> under{{kParent, 1, 1, QStringLiteral("borg")},
                                            {kParent + 1, kParent, 1, name}};
            QCOMPARE(backuputil::findBackupSessions({}, lone).size(), copier ? 0 : 1);
            // Below borg there is one session and not two, even when the child is itself a backup
            // program: it joins its parent's session.
            const auto sessions = backuputil::findBackupSessions({}, under);
            QCOMPARE(sessions.size(), 1);
            // Checked before members[1] is read. Borg is the first member and the child the
            // second, whose kind must be the one in the table.
            QCOMPARE(sessions[0].members.size(), 2);
            QCOMPARE(sessions[0].members[1].program.kind, program.kind);
        }
        // What the two lists of old disagreed on.
        QCOMPARE(roleOf(ProcessFacts{QStringLiteral("backintime-qt"), {}, {}}), ProcessRole::backup);
        // Both are also used for much else, so they count as a backup only below a backup program.
        QCOMPARE(backupProgram(QStringLiteral("ssh"))->kind, BackupProgramKind::copier);
        QCOMPARE(backupProgram(QStringLiteral("rclone"))->kind, BackupProgramKind::copier);
    }

    void serviceUnitOfACgroup_data() {
        QTest::addColumn<QByteArray>("cgroup");
        QTest::addColumn<QString>("unit");
        QTest::newRow("cgroup2 system unit")
            << QByteArray("0::/system.slice/minidlna.service\n") << "minidlna.service";
        // The service may keep processes in groups of its own, so the unit is not necessarily the
        // last part of the path.
        QTest::newRow("nested below the unit")
            << QByteArray("0::/system.slice/docker.service/sub\n") << "docker.service";
        // The slice in between is passed over, and the template's instance after the @ stays in
        // the name.
        QTest::newRow("templated, escaped") << QByteArray("0::/system.slice/system-postgresql.slice/"
                                                          "postgresql@15-main.service\n")
                                            << "postgresql@15-main.service";
        // With several hierarchies only the name=systemd line carries the unit. The other two hold
        // just "/" and must not end the search with an empty answer.
        QTest::newRow("hybrid: the systemd hierarchy")
            << QByteArray("12:cpu,cpuacct:/\n1:name=systemd:/system.slice/smbd.service\n0::/\n")
            << "smbd.service";
        QTest::newRow("a login session")
            << QByteArray("0::/user.slice/user-1000.slice/session-2.scope\n") << "";
        // Two parts of this path end in .service, yet neither is a system unit, because the path
        // lies in user.slice and not in system.slice.
        QTest::newRow("a user's own service")
            << QByteArray(
                   "0::/user.slice/user-1000.slice/user@1000.service/app.slice/tracker-miner-fs-3.service\n")
            << "";
        QTest::newRow("the init process") << QByteArray("0::/init.scope\n") << "";
        QTest::newRow("no systemd") << QByteArray("0::/\n") << "";
        QTest::newRow("a scope is no service") << QByteArray("0::/system.slice/docker-1234.scope\n") << "";
        // A program that is given this name as an argument would take it for an option, so it is
        // refused although its place and ending are right.
        QTest::newRow("a name that reads as an option") << QByteArray("0::/system.slice/-x.service\n") << "";
        QTest::newRow("empty") << QByteArray() << "";
    }

    void serviceUnitOfACgroup() {
        QFETCH(QByteArray, cgroup);
        QFETCH(QString, unit);
        QCOMPARE(serviceUnitFromCgroup(cgroup), unit);
    }

    void nameOfAProcess_data() {
        // "command" is the kernel's short name, "commandLine" the NUL-separated arguments and
        // "executable" the path of the program file, empty where it cannot be read.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("commandLine");
        QTest::addColumn<QByteArray>("executable");
        QTest::addColumn<QString>("name");
        QTest::newRow("a program") << "borg" << commandLine({"/usr/bin/borg", "create"}) << QByteArray()
                                   << "borg";
        // For an interpreter the script gives the name: the option -Es is skipped, then folder and
        // .py are dropped from the path. The program file python3.11 is ignored.
        QTest::newRow("a Python script")
            << "python3"
            << commandLine(
                   {"/usr/bin/python3", "-Es", "/usr/share/backintime/common/backintime.py", "backup-job"})
            << QByteArray("/usr/bin/python3.11") << "backintime";
        // After -c comes code and not a script, so the interpreter's name stays.
        QTest::newRow("code on the command line")
            << "python3" << commandLine({"python3", "-c", "import x"}) << QByteArray() << "python3";
        QTest::newRow("an interpreter alone") << "perl" << commandLine({"perl"}) << QByteArray() << "perl";
        QTest::newRow("a shell script")
            << "sh" << commandLine({"/bin/sh", "/usr/bin/backup.sh"}) << QByteArray() << "backup";
        // The kernel keeps 15 bytes of a name.
        QTest::newRow("cut, the program file")
            << "gnome-text-edit" << commandLine({"gnome-text-editor", "--gapplication-service"})
            << QByteArray("/usr/bin/gnome-text-editor") << "gnome-text-editor";
        // The 15 characters of "at-spi-bus-laun" may be a cut name. The program file completes it
        // once folder and " (deleted)" are removed.
        QTest::newRow("cut, the program file replaced since")
            << "at-spi-bus-laun" << QByteArray() << QByteArray("/usr/libexec/at-spi-bus-launcher (deleted)")
            << "at-spi-bus-launcher";
        // With no program file to read, argv[0] completes the name, as it begins with the same 15
        // characters.
        QTest::newRow("cut, another user's (argv[0] only)")
            << "dbus-run-sessio" << commandLine({"dbus-run-session", "--", "sh"}) << QByteArray()
            << "dbus-run-session";
        // A longer name is accepted only if it starts with the short one. Neither candidate does,
        // so the 15 characters are kept as they are.
        QTest::newRow("cut, names that do not start with it")
            << "kworker-like-na" << commandLine({"/usr/bin/other-program"})
            << QByteArray("/usr/bin/something") << "kworker-like-na";
        // Three characters cannot have been cut, so "vim" stands even though the program file is
        // called vim.basic.
        QTest::newRow("whole, not looked further")
            << "vim" << commandLine({"/usr/bin/vim.basic"}) << QByteArray("/usr/bin/vim.basic") << "vim";
        QTest::newRow("cut, nothing readable")
            << "abcdefghijklmno" << QByteArray() << QByteArray() << "abcdefghijklmno";
    }

    void nameOfAProcess() {
        QFETCH(QString, command);
        QFETCH(QByteArray, commandLine);
        QFETCH(QByteArray, executable);
        QFETCH(QString, name);
        QCOMPARE(processNameFrom(command, commandLine, executable), name);
    }

    void aRunningProgramIsNamedWhole() {
        QTemporaryDir dir;
        // 23 characters, of which the kernel keeps "holder-with-a-l". Getting the whole name back
        // shows that the other sources in /proc were used.
        const QString program = dir.filePath(QStringLiteral("holder-with-a-long-name"));
        // A copy and not a link, so that the process's program file carries the long name itself.
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), program));
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
        QProcess process;
        process.start(program, {QStringLiteral("60")});
        // Before the start there is no process id, and the name must be read after the child has
        // become the new program.
        QVERIFY(process.waitForStarted());
        QCOMPARE(readProcessName(pid_t(process.processId())), QStringLiteral("holder-with-a-long-name"));
        // Ends the 60-second sleep early and collects the child while its folder still exists. If
        // the comparison above fails, the test returns first and QProcess's destructor kills the
        // child.
        process.kill();
        process.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(ProcessRolesTest)
#include "ProcessRolesTest.moc"
