/*
 * Checks the volume scan, the holder lookups, the volume monitor and the built tovrin program
 * against real mounts, real processes and the live /proc. A test that mounts something builds a
 * LoopVolume in or below one shared temporary directory, starts children that hold paths on it,
 * and compares what the code reports with what the test set up. Some tests call the classes in
 * process and wait for coroutines or signals; others run the program and read its JSON, error text
 * and exit code. Cleanup rests on the reverse order in which locals are destroyed: holders and
 * scope guards are declared after the volume they use, so they let go of it first.
 */
#include "backup/BackupService.h"
#include "platform/CommandRunner.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/proc/ProcHolderScan.h"
#include "platform/linux/proc/ProcStat.h"
#include "processes/ProcessDetector.h"
#include "support/PathCodec.h"
#include "volumes/VolumeMonitor.h"
#include "volumes/VolumeScan.h"

#include "LoopVolume.h"
#include "ProcessChecks.h"
#include "ProgramRun.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tovrin;
using namespace tovrin::test;
using namespace std::chrono_literals;

namespace {

// The start time tells apart two processes that had the same pid one after the other. When the
// stat entry cannot be read it becomes 0 instead of an error, so take the identity while the
// process, or at least its zombie, still exists.
ProcessIdentity identityOf(pid_t pid) {
    const auto info = readProcStat(pid);
    return {pid, info ? info->startTime : 0};
}

// For tests that ask the platform once and need no mount signals. The two tests about
// notifications build a LinuxPlatform with its default options instead.
LinuxPlatform::Options quietPlatform() {
    LinuxPlatform::Options options;
    options.watchMounts = false;
    return options;
}

// A process that holds `path`: as its working directory, or by an open file.
struct Holder {
    QProcess process;
    // QProcess gives 0 before the start and after the end, so this names the holder just while it
    // runs.
    pid_t pid() const { return pid_t(process.processId()); }
    // kill() returns at once, so the wait is what makes sure the child is gone and its hold
    // released. Without it the volume, destroyed next, could still be in use.
    ~Holder() {
        process.kill();
        process.waitForFinished(5000);
    }
};

// Starts the script under /bin/sh and returns true once the process is named "sleep". Since exec
// keeps the pid, holder.pid() is then the sleeper itself, and redirections made earlier in the
// script are already in place. The default directory "/" keeps the holder's working directory off
// the volume, so a test of an open file tests nothing else.
bool startHolder(Holder& holder, const QString& script, const QString& workingDir = QStringLiteral("/")) {
    // Has to come before start(), which is when QProcess hands the directory to the child.
    holder.process.setWorkingDirectory(workingDir);
    holder.process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    if (!holder.process.waitForStarted(5000))
        return false;
    // Every holder script ends in "exec sleep": ready once the shell has become the sleeper.
    return waitUntilNamed(pid_t(holder.process.processId()), QStringLiteral("sleep"));
}

// Keeps the order of the scan and drops the machine's other volumes. The added slash stops a
// sibling with a longer name from matching: for "/tmp/x1" it takes "/tmp/x1/plain" but not
// "/tmp/x12/plain".
QList<Volume> volumesUnder(const QList<Volume>& volumes, const QString& dir) {
    QList<Volume> mine;
    for (const auto& v : volumes) {
        if (v.path.startsWith(dir + QLatin1Char('/')))
            mine.append(v);
    }
    return mine;
}

// The state letter of /proc/<pid>/stat: 'D' while it waits in the kernel for a device.
char processState(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A process that has gone gives 0, which equals no state letter, so a caller that polls for
    // 'D' just tries again.
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The name stands in parentheses and may itself hold spaces and ')', so the search runs from
    // the end. In "42 (a) b) D 1" the last ')' is at index 8 and the state letter at index 10.
    const qsizetype close = line.lastIndexOf(')');
    // A line that is cut off before the letter gives 0 as well, instead of a read past its end.
    return close > 0 && close + 2 < line.size() ? line.at(close + 2) : 0;
}

} // namespace

// Qt Test runs all the tests on one object, so they share m_dir and m_runner. A new test should
// take a mount point name that no other test uses.
class RealVolumesTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the tests and runs none of them if it fails, so the tests can
    // build paths from m_dir without checking it again.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // "zz first" is mounted before "aa second", so a list sorted by path would come out the other
    // way round and fail. The labels go the same way as the mounts and could not show that
    // difference.
    void offersLoopVolumesInMountOrder() {
        REQUIRE_REAL_VOLUMES();
        const QByteArray base = QFile::encodeName(m_dir.path());
        // Mount paths with a space, a newline and a byte that is not UTF-8; labels with spaces and accents.
        LoopVolume first(m_dir.path(), base + "/zz first\nvol\xe9", QStringLiteral("Backup Disk"));
        LoopVolume second(m_dir.path(), base + "/aa second", QStringLiteral("Sauvegarde été"));
        QVERIFY2(first.isValid(), qPrintable(first.error()));
        QVERIFY2(second.isValid(), qPrintable(second.error()));

        LinuxPlatform platform(quietPlatform());
        // The whole list is kept as well as the part under m_dir, because the check on "/" below
        // has to look at every volume.
        const QList<Volume> all = scanMountedVolumes(platform);
        const QList<Volume> mine = volumesUnder(all, m_dir.path());
        QCOMPARE(mine.size(), 2);
        // Compared as bytes, not as QString: the lone byte 0xe9 is not valid UTF-8, and a path
        // that had lost it on the way through QString would not encode back to the mount path.
        QCOMPARE(encodePath(mine[0].path), first.mountPath());
        QCOMPARE(mine[0].name, QStringLiteral("Backup Disk"));
        QCOMPARE(mine[0].volumeUuid, std::optional<QString>(first.uuid()));
        QCOMPARE(encodePath(mine[1].path), second.mountPath());
        QCOMPARE(mine[1].name, QStringLiteral("Sauvegarde été"));
        QCOMPARE(mine[1].volumeUuid, std::optional<QString>(second.uuid()));
        for (const auto& v : all)
            QVERIFY2(v.path != QLatin1String("/"), "the root file system is internal");

        // The paths handed back by the scan go into the platform again, which shows that they
        // still lead to the real mount, odd bytes included.
        QCOMPARE(platform.volumeUuid(mine[0].path), std::optional<QString>(first.uuid()));
        QVERIFY(platform.fileExists(mine[1].path));
        QVERIFY(second.unmount());
        // The directory is still there, the volume is not.
        QVERIFY(QFileInfo::exists(QFile::decodeName(second.mountPath())));
        QVERIFY(!platform.fileExists(mine[1].path));
        // The result must be empty, not the identifier of the file system that the leftover
        // directory lies on.
        QVERIFY(!platform.volumeUuid(mine[1].path));
    }

    // A volume without a label still needs a name, and a bind mount of one of its folders must not
    // count as a second volume.
    void unlabelledVolumesAndSubtreeBindsAreHandled() {
        REQUIRE_REAL_VOLUMES();
        const QByteArray base = QFile::encodeName(m_dir.path());
        LoopVolume volume(m_dir.path(), base + "/plain");
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        // Made after the mount, so "sub" is a folder on the volume and can be the source of the
        // bind below.
        QVERIFY(QDir().mkpath(m_dir.path() + QStringLiteral("/plain/sub")));
        // The target also lies under m_dir, so volumesUnder would keep the bind if the scan
        // offered it, and the size below would be 2 instead of 1.
        const QByteArray bind = base + "/bound";
        ::mkdir(bind.constData(), 0755);
        QCOMPARE(::mount((base + "/plain/sub").constData(), bind.constData(), nullptr, MS_BIND, nullptr), 0);

        LinuxPlatform platform(quietPlatform());
        // The bind is taken away straight after the scan and before the checks. A failed check
        // returns from the test at once, and a bind left behind would keep the file system in use.
        const QList<Volume> mine = volumesUnder(scanMountedVolumes(platform), m_dir.path());
        ::umount2(bind.constData(), 0);
        QCOMPARE(mine.size(), 1);
        QCOMPARE(mine[0].name, QStringLiteral("plain")); // no label: the mount directory's name
        // Asks for a definite "no": an empty optional, meaning that the answer is not known, fails
        // here too.
        QCOMPARE(platform.isSnapshotMount(QFile::decodeName(base + "/plain")), std::optional<bool>(false));
    }

    // Holders of every kind, found the same by lsof and by the look through /proc.
    void bothLookupsFindEveryKindOfHolder() {
        REQUIRE_REAL_VOLUMES();
        LoopVolume volume(m_dir.path(), QFile::encodeName(m_dir.path()) + "/held volume",
                          QStringLiteral("Held"));
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = QFile::decodeName(volume.mountPath());
        // The files get content because a mapping of length 0 means "the whole file" to Python,
        // which refuses to map an empty one.
        for (const char* name : {"notes.txt", "gone.txt", "mapped.bin", "threaded.txt"}) {
            QFile file(path + QLatin1Char('/') + QLatin1String(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'x'));
        }
        // A copy of sleep on the volume makes a process whose own program file is the hold, with
        // no open file or working directory there.
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), path + QStringLiteral("/napper")));
        QVERIFY(QFile::setPermissions(path + QStringLiteral("/napper"),
                                      QFileDevice::ExeOwner | QFileDevice::ReadOwner));

        // Declared after the volume, so they are ended before it is unmounted, also when a check
        // fails or the test skips halfway.
        Holder inside, reader, deleted, program;
        QVERIFY(startHolder(inside, QStringLiteral("exec sleep 60"), path));
        // Descriptor 3, opened by the shell, stays open across exec and so belongs to the sleeper.
        // Its working directory is "/", which leaves the open file as its one hold.
        QVERIFY(startHolder(reader, QStringLiteral("exec 3<'%1/notes.txt'; exec sleep 60").arg(path)));
        // The file is opened first and removed afterwards, so the process holds a file that no
        // longer has a name in the folder.
        QVERIFY(startHolder(
            deleted, QStringLiteral("exec 3<'%1/gone.txt'; rm '%1/gone.txt'; exec sleep 60").arg(path)));
        program.process.start(path + QStringLiteral("/napper"), {QStringLiteral("60")});
        QVERIFY(program.process.waitForStarted(5000));
        // Python for what a shell cannot do: a mapping whose file is closed, a file a thread opened.
        const QString python = QStringLiteral("/usr/bin/python3");
        if (!QFile::exists(python))
            QSKIP("python3 is not installed");
        Holder mapped, threaded;
        const QString mapping = QStringLiteral("import mmap,sys,time\n"
                                               "f=open(sys.argv[1]+'/mapped.bin','rb')\n"
                                               "m=mmap.mmap(f.fileno(),0,prot=mmap.PROT_READ)\n"
                                               "f.close()\nprint('ready',flush=True)\ntime.sleep(60)");
        // The list keeps a reference to the file object; without it Python would close the file as
        // the thread ends. The join before "ready" makes sure that the file is open by the time
        // the test goes on.
        const QString thread =
            QStringLiteral("import sys,threading,time\nkept=[]\n"
                           "t=threading.Thread(target=lambda: kept.append(open(sys.argv[1]+"
                           "'/threaded.txt')))\nt.start()\nt.join()\n"
                           "print('ready',flush=True)\ntime.sleep(60)");
        const QStringList mappedArguments{QStringLiteral("-c"), mapping, path};
        const QStringList threadArguments{QStringLiteral("-c"), thread, path};
        mapped.process.start(python, mappedArguments);
        threaded.process.start(python, threadArguments);
        // Both scripts print "ready" once their file is held, so the output is the signal to go
        // on. They flush it because output to a pipe is buffered and would otherwise not arrive
        // until the sleep is over.
        QVERIFY(mapped.process.waitForReadyRead(10000));
        QVERIFY(threaded.process.waitForReadyRead(10000));
        // This program is started without startHolder, so the wait for its name is done here.
        QVERIFY(waitUntilNamed(pid_t(program.process.processId()), QStringLiteral("napper")));
        const QSet<pid_t> expected{inside.pid(),
                                   reader.pid(),
                                   deleted.pid(),
                                   pid_t(program.process.processId()),
                                   pid_t(mapped.process.processId()),
                                   pid_t(threaded.process.processId())};

        LinuxPlatform platform(quietPlatform());
        // Both lookups run against the same living processes and must meet the same expectations,
        // so a difference between them shows as a failure of one round.
        for (const auto lookup : {ToolPaths::HolderLookup::lsof, ToolPaths::HolderLookup::proc}) {
            ToolPaths tools = ToolPaths::defaults();
            tools.holderLookup = lookup;
            ProcessDetector detector(platform, m_runner, tools);
            // waitFor runs the event loop until the coroutine has finished, which lets a test
            // function that is no coroutine use its result.
            const HolderReport report = QCoro::waitFor(detector.detectHolders(path));
            // Checked first, so a lookup that was cut short fails as incomplete and not as a
            // puzzling missing pid.
            QVERIFY(report.complete);
            QHash<pid_t, BlockingProcess> byPid;
            for (const auto& h : report.processes)
                byPid.insert(h.pid, h);
            const QList<pid_t> pids = byPid.keys();
            // Equality works both ways: a holder that was overlooked fails, and so does a process
            // that holds nothing. The test itself must not appear, and its own files on the volume
            // are closed by now.
            QCOMPARE(QSet<pid_t>(pids.cbegin(), pids.cend()), expected);
            QCOMPARE(byPid.value(inside.pid()).name, QStringLiteral("sleep"));
            // A working directory is reported as the folder itself, here the mount path, while the
            // reader below is reported with the file it has open.
            QCOMPARE(byPid.value(inside.pid()).filePath, path);
            QCOMPARE(byPid.value(reader.pid()).filePath, path + QStringLiteral("/notes.txt"));
            // Just the start is compared, because Linux adds " (deleted)" to the path of an open
            // file that has been removed.
            QVERIFY(byPid.value(deleted.pid()).filePath.startsWith(path + QStringLiteral("/gone.txt")));
            QCOMPARE(byPid.value(pid_t(program.process.processId())).name, QStringLiteral("napper"));
        }
    }

    // A table long enough to be shared out over threads: every process once, every holder found,
    // wherever in the table it stands.
    void aLongProcessTableIsReadWhole() {
        REQUIRE_REAL_VOLUMES();
        LoopVolume volume(m_dir.path(), QFile::encodeName(m_dir.path()) + "/crowded",
                          QStringLiteral("Crowded"));
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = QFile::decodeName(volume.mountPath());
        // Starts three processes inside the volume with 400 plain sleepers after the first and
        // another 400 after the second, so the holders are spread over the start, middle and end
        // of the crowd. That makes 803 children and the shell that waits for them.
        const QString crowd =
            QStringLiteral("(cd \"$1\" && exec sleep 60) & "
                           "for i in $(seq 400); do sleep 60 & done; (cd \"$1\" && exec sleep 60) & "
                           "for i in $(seq 400); do sleep 60 & done; (cd \"$1\" && exec sleep 60) & "
                           "echo ready; wait");
        QProcess crowdRun;
        // setsid gives the shell a process group of its own, numbered by its pid, which the
        // sleepers inherit. The argument "sh" becomes $0 and the path becomes $1, so the path
        // needs no quoting inside the script.
        crowdRun.start(QStringLiteral("setsid"),
                       {QStringLiteral("/bin/sh"), QStringLiteral("-c"), crowd, QStringLiteral("sh"), path});
        QVERIFY(crowdRun.waitForStarted(5000));
        // The negated pid addresses the whole group, so one signal ends the shell and all its
        // sleepers. Killing just the shell would leave three of them holding the volume, which is
        // destroyed after this guard.
        const auto endCrowd = qScopeGuard([&crowdRun] {
            ::kill(-pid_t(crowdRun.processId()), SIGKILL);
            crowdRun.waitForFinished(5000);
        });
        // "ready" says that all children have been forked, not that the three have reached their
        // cd yet. The retry below covers that gap.
        QVERIFY(crowdRun.waitForReadyRead(30000));

        // What /proc shows, read plainly: the processes, and those whose working directory is there.
        QSet<pid_t> everyone;
        QSet<pid_t> inside;
        // Reads /proc again until all three holders are in their folder, for at most 10 seconds.
        // This plain reading is what the scan is measured against.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Each attempt starts empty, or pids from an earlier reading that have since ended
                // would stay in the set.
                everyone.clear();
                inside.clear();
                for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
                    // Entries such as "self" and "sys" are no numbers; toInt reports that through
                    // the flag, and they are passed over.
                    bool number = false;
                    const pid_t pid = pid_t(entry.toInt(&number));
                    if (!number)
                        continue;
                    everyone.insert(pid);
                    if (QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget() == path)
                        inside.insert(pid);
                }
                return inside.size() == 3;
            }(),
            10000);
        // The 803 sleepers alone pass this mark, so it confirms that the table is really a long
        // one before the scan is judged.
        QVERIFY(everyone.size() > 800);

        // The scan takes and returns device numbers, not paths, so the volume's number is read
        // from its mount point.
        struct stat mounted {};
        QCOMPARE(::stat(encodePath(path).constData(), &mounted), 0);
        const ProcHolderScan scan = ProcHolderScan::run({mounted.st_dev}, true);
        QSet<pid_t> listed;
        for (const ProcessEntry& process : scan.processes)
            listed.insert(process.pid);
        // A set drops repeats, so the two sizes agree just when no pid came twice. With 804
        // entries for 803 processes they would differ by one.
        QCOMPARE(qsizetype(listed.size()), scan.processes.size()); // none twice
        // Checked in one direction: a process that started after the plain reading may be in the
        // scan, but none from that reading may be absent from it.
        QCOMPARE(everyone - listed, QSet<pid_t>{});
        QSet<pid_t> found;
        for (const ScannedHolder& holder : scan.holders.value(mounted.st_dev))
            found.insert(holder.pid);
        QCOMPARE(found, inside);
        // The set above would hide a holder reported twice, so the entries themselves are counted
        // too.
        QCOMPARE(scan.holders.value(mounted.st_dev).size(), 3);
        QCOMPARE(scan.unreadable, 0);
    }

    // Checks "running" where a bare signal test misleads: a process that may not be signalled is
    // running, a zombie is not, and pids with a special meaning to kill() must not be passed on.
    void processRunningAcrossUsersAndAfterReaping() {
        if (::geteuid() != 0)
            QSKIP("needs root to start a process as another user");
        LinuxPlatform platform(quietPlatform());
        ProcessDetector detector(platform, m_runner, ToolPaths::defaults());

        Holder nobody;
        // setpriv replaces itself with sleep, so the pid stays the same and startHolder can wait
        // for the usual name.
        QVERIFY(startHolder(
            nobody, QStringLiteral("exec setpriv --reuid=nobody --regid=nogroup --clear-groups sleep 60")));
        QVERIFY(detector.isProcessRunning(identityOf(nobody.pid())));

        // Without privilege the signal is refused (EPERM), and the process still counts as running.
        Holder rootOwned;
        QVERIFY(startHolder(rootOwned, QStringLiteral("exec sleep 60")));
        // Real and effective ids both drop (the saved one stays 0 so that we can come back).
        const ProcessIdentity rootIdentity = identityOf(rootOwned.pid());
        QCOMPARE(::setresuid(65534, 65534, 0), 0);
        // Signal 0 is not delivered; it just tests whether the process exists and may be
        // signalled. Both answers are stored and compared after the ids are back, because a failed
        // check returns at once and would leave the later tests running without root.
        const SignalResult refused = platform.sendSignal(rootIdentity, 0);
        const bool running = detector.isProcessRunning(rootIdentity);
        // Allowed because the saved id was kept at 0. Everything after this point has full rights
        // again.
        QCOMPARE(::setresuid(0, 0, 0), 0);
        QCOMPARE(refused, SignalResult::permissionDenied);
        QVERIFY(running);

        // The child leaves through _exit, so it runs no exit handlers and flushes no buffers
        // copied from the test. The parent does not wait for it yet, which leaves a zombie to look
        // at.
        const pid_t child = ::fork();
        if (child == 0)
            _exit(0);
        // Ended but not yet collected: it still answers signals, yet holds nothing.
        QTRY_VERIFY(QFile(QStringLiteral("/proc/%1/stat").arg(child)).open(QIODevice::ReadOnly) &&
                    zombieChildren().contains(child));
        // Taken before the child is collected, while its stat entry can still be read; afterwards
        // the start time would come out as 0.
        const ProcessIdentity zombie = identityOf(child);
        QVERIFY(!detector.isProcessRunning(zombie));
        // Collecting the child frees its pid. The same identity is then asked about again, and now
        // the signal must find no process either.
        QCOMPARE(::waitpid(child, nullptr, 0), child);
        QVERIFY(!detector.isProcessRunning(zombie));
        QCOMPARE(platform.sendSignal(zombie, 0), SignalResult::noSuchProcess);
        // Never a process group, whatever the caller passes.
        QVERIFY(!detector.isProcessRunning({0, 0}));
        QVERIFY(!detector.isProcessRunning({-1, 0}));
        // To kill(), -1 means every process the caller may signal, and as root that is nearly the
        // whole machine. The answer has to be "refused", which is not the same as finding no such
        // process.
        QCOMPARE(platform.sendSignal({-1, 1}, SIGCONT), SignalResult::refused);
    }

    // The spies are connected before the volume is mounted, so its signal cannot slip by.
    void mountAndUnmountAreNotified() {
        REQUIRE_REAL_VOLUMES();
        LinuxPlatform platform; // watching
        QSignalSpy mounted(&platform, &FileSystems::volumeMounted);
        QSignalSpy unmounted(&platform, &FileSystems::volumeUnmounted);
        // The kernel's mount table writes the space as an octal escape and the byte 0x01 as it is.
        // The signal has to carry the real path, equal to the decoded mount path.
        const QByteArray mountPath = QFile::encodeName(m_dir.path()) + "/watched \x01 vol";
        LoopVolume volume(m_dir.path(), mountPath, QStringLiteral("Watched"));
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        // QTRY_VERIFY runs the event loop while it waits, which lets the notice arrive. "At least
        // one" leaves room for other mounts on the machine; the next line looks for this one.
        QTRY_VERIFY(mounted.count() >= 1);
        QVERIFY(mounted.contains(QVariantList{decodePath(mountPath)}));
        QVERIFY(volume.unmount());
        QTRY_VERIFY(unmounted.contains(QVariantList{decodePath(mountPath)}));
    }

    // Follows one volume through the monitor: it appears by itself, becomes busy on a refresh and
    // disappears by itself.
    void monitorFollowsRealMounts() {
        REQUIRE_REAL_VOLUMES();
        LinuxPlatform platform; // watching
        ProcessDetector detector(platform, m_runner, ToolPaths::defaults());
        BackupService backups(m_runner, ToolPaths::defaults());
        VolumeMonitor monitor(platform,
                              VolumeMonitorDependencies::live(platform, platform, detector, backups));
        // The first load is finished before the volume is mounted, so the volume can get into the
        // list just through a later change.
        QCoro::waitFor(monitor.waitUntilLoaded());
        // Looks the path up afresh at each call, since the list changes while the event loop runs.
        // Null means that the volume is not listed, and the waits below rely on that.
        auto listed = [&](const QString& path) -> const Volume* {
            for (const auto& v : monitor.volumes()) {
                if (v.path == path)
                    return &v;
            }
            return nullptr;
        };

        LoopVolume volume(m_dir.path(), QFile::encodeName(m_dir.path()) + "/monitored",
                          QStringLiteral("Monitored"));
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = QFile::decodeName(volume.mountPath());
        QTRY_VERIFY(listed(path));
        QCOMPARE(listed(path)->name, QStringLiteral("Monitored"));
        QCOMPARE(listed(path)->volumeUuid, std::optional<QString>(volume.uuid()));

        {
            // The inner block ends the holder before the unmount below, which a process with its
            // working directory there would make fail as busy.
            Holder holder;
            QVERIFY(startHolder(holder, QStringLiteral("exec sleep 60"), path));
            // Starting a process changes no mount and so sends no mount signal; the refresh is
            // what makes the monitor look for holders now.
            QCoro::waitFor(monitor.refreshVolume(path));
            QCOMPARE(listed(path)->blockingProcesses.size(), 1);
            QCOMPARE(listed(path)->blockingProcesses[0].pid, std::int32_t(holder.pid()));
            QVERIFY(monitor.hasBusy());
        }
        QVERIFY(volume.unmount());
        QTRY_VERIFY(!listed(path));
    }

    // The quotation marks in the mount path have to survive the JSON: they must be escaped by the
    // program and come back unchanged from the parser.
    void listCommandReportsVolumesAndHolders() {
        REQUIRE_REAL_VOLUMES();
        LoopVolume volume(m_dir.path(), QFile::encodeName(m_dir.path()) + "/listed \"quoted\" vol",
                          QStringLiteral("Listed"));
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = QFile::decodeName(volume.mountPath());
        Holder holder;
        QVERIFY(startHolder(holder, QStringLiteral("exec sleep 60"), path));

        // The directory comes from the build as a macro and is joined to the literal by the
        // compiler, so the test runs the program that was built alongside it.
        const QString tovrin = QStringLiteral(TOVRIN_BINARY_DIR "/src/tovrin");
        QProcess list;
        list.start(tovrin, {QStringLiteral("list"), QStringLiteral("--json")});
        QVERIFY(list.waitForFinished(30000));
        QCOMPARE(list.exitCode(), 0);
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(list.readAllStandardOutput(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        // Stays empty if no entry has the path, and the comparison of the name then fails.
        QJsonObject entry;
        for (const auto& item : doc.array()) {
            if (item.toObject().value(QStringLiteral("path")).toString() == path)
                entry = item.toObject();
        }
        QCOMPARE(entry.value(QStringLiteral("name")).toString(), QStringLiteral("Listed"));
        QCOMPARE(entry.value(QStringLiteral("uuid")).toString(), volume.uuid());
        const QJsonArray holders = entry.value(QStringLiteral("blockingProcesses")).toArray();
        QCOMPARE(holders.size(), 1);
        QCOMPARE(holders[0].toObject().value(QStringLiteral("pid")).toInt(), int(holder.pid()));
        QCOMPARE(holders[0].toObject().value(QStringLiteral("filePath")).toString(), path);

        // Without lsof: the volume is still listed, with no holders, and standard error says why.
        QProcess noLsof;
        // Starts from a copy of the test's environment, because the one given to QProcess replaces
        // what the child would inherit. With a single variable in it the program would lose PATH
        // and the rest.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TOVRIN_LSOF"), QStringLiteral("/nonexistent/lsof"));
        noLsof.setProcessEnvironment(env);
        noLsof.start(tovrin, {QStringLiteral("list")});
        QVERIFY(noLsof.waitForFinished(30000));
        // A failed holder lookup does not make the list fail: the exit code stays 0 and the
        // volumes are printed.
        QCOMPARE(noLsof.exitCode(), 0);
        const QString text = QString::fromUtf8(noLsof.readAllStandardOutput());
        QVERIFY(text.contains(QStringLiteral("Listed")));
        // The sleeper is still holding the volume here, so the absence of its name comes from the
        // lookup and not from an idle volume.
        QVERIFY(!text.contains(QStringLiteral("sleep")));
        const QByteArray err = noLsof.readAllStandardError();
        // One line break means one line of explanation, however many volumes were listed.
        QCOMPARE(err.count('\n'), 1);
        QVERIFY(err.contains("/nonexistent/lsof"));
    }

    // Something mounted over a volume at its path hides it from the path, not from Tovrin: it is
    // listed, with what covers it and its holders, and its eject is refused without touching the
    // cover (an unmount at the path would take the cover instead).
    void aCoveredVolumeIsListedWithWhatCoversIt_data() {
        QTest::addColumn<bool>("ownFolder");
        QTest::newRow("a tmpfs over it") << false;
        // This cover belongs to the same file system as the volume under it, so the device alone
        // cannot tell the two apart. With the tmpfs it can.
        QTest::newRow("a folder of its own bound over it") << true;
    }
    void aCoveredVolumeIsListedWithWhatCoversIt() {
        REQUIRE_REAL_VOLUMES();
        QFETCH(bool, ownFolder);
        LoopVolume volume(m_dir.path(), QFile::encodeName(m_dir.path()) + "/covered disk",
                          QStringLiteral("Covered"));
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = decodePath(volume.mountPath());
        // Made before anything covers the path, so it is a folder on the volume and can serve as
        // the source of the bind.
        QVERIFY(QDir().mkpath(path + QStringLiteral("/sub")));
        Holder holder;
        // Started before the cover is mounted, so its working directory is on the volume below.
        // Started later, it would stand on the cover and hold the wrong mount.
        QVERIFY(startHolder(holder, QStringLiteral("exec sleep 60"), path));
        const int covered = ownFolder ? ::mount((volume.mountPath() + "/sub").constData(),
                                                volume.mountPath().constData(), nullptr, MS_BIND, nullptr)
                                      : ::mount("tmpfs", volume.mountPath().constData(), "tmpfs", 0, nullptr);
        QCOMPARE(covered, 0);
        // An unmount at the path takes the topmost mount, which is the cover as long as it is
        // there. It has to go before the volume can be unmounted.
        auto uncover = qScopeGuard([&] { ::umount2(volume.mountPath().constData(), 0); });
        // Leaves a mark that can be seen at this path just through the cover: in the bind case it
        // lands in "/sub", not in the root of the volume.
        QVERIFY(QFile(path + QStringLiteral("/on the cover")).open(QIODevice::WriteOnly));

        const QString tovrin = QStringLiteral(TOVRIN_BINARY_DIR "/src/tovrin");
        const ProgramRun list = runProgram(tovrin, {QStringLiteral("list"), QStringLiteral("--json")});
        QCOMPARE(list.exitCode, 0);
        const QJsonObject entry = listedVolume(list.out, path);
        QCOMPARE(entry.value(QStringLiteral("name")).toString(), QStringLiteral("Covered"));
        // The release command quotes the path because it contains a space. A bind shows the
        // volume's own device and the folder it comes from, a tmpfs its source name and its file
        // system type.
        QJsonObject over{{QStringLiteral("kind"), QStringLiteral("mount-over")},
                         {QStringLiteral("filePath"), path},
                         {QStringLiteral("release"), QStringLiteral("umount '%1'").arg(path)}};
        if (ownFolder) {
            over.insert(QStringLiteral("device"), volume.device());
            over.insert(QStringLiteral("ownFolder"), QStringLiteral("/sub"));
        } else {
            over.insert(QStringLiteral("device"), QStringLiteral("tmpfs"));
            over.insert(QStringLiteral("fileSystem"), QStringLiteral("tmpfs"));
        }
        // The arrays are compared whole, so a second hold, or a field too many or too few, also
        // fails.
        QCOMPARE(entry.value(QStringLiteral("kernelHolds")).toArray(), QJsonArray{over});
        const QJsonArray holders = entry.value(QStringLiteral("blockingProcesses")).toArray();
        QCOMPARE(holders.size(), 1);
        QCOMPARE(holders[0].toObject().value(QStringLiteral("pid")).toInt(), int(holder.pid()));

        // Even with --force, which must not end the holder here either, since that would not clear
        // the way for the unmount.
        const ProgramRun eject =
            runProgram(tovrin, {QStringLiteral("eject"), QStringLiteral("--force"), path});
        QCOMPARE(eject.exitCode, 1);
        QVERIFY2(eject.err.contains("mounted over it; unmount that first"), eject.err.constData());
        // Nothing was ended or unmounted: the holder, the cover and the volume below it all stay.
        QVERIFY(::kill(holder.pid(), 0) == 0);
        // If the eject had taken the cover away, the path would show the root of the volume, where
        // this file does not exist.
        QVERIFY(QFile::exists(path + QStringLiteral("/on the cover")));
        // Dismissed because the next line unmounts the cover itself. Otherwise the guard would
        // unmount a second time at the same path and take the volume.
        uncover.dismiss();
        QCOMPARE(::umount2(volume.mountPath().constData(), 0), 0);
        QVERIFY(isMountedAt(path));
    }

    // btrfs gives each subvolume a device number of its own, which no mount table shows: holders
    // inside subvolumes, nested ones and ones seen from another mount namespace included, are the
    // volume's all the same.
    void holdersInsideBtrfsSubvolumesAreFound() {
        REQUIRE_REAL_VOLUMES();
        // With directories given, findExecutable looks just there and not in PATH, which for an
        // ordinary user often leaves out the sbin directories.
        if (QStandardPaths::findExecutable(QStringLiteral("mkfs.btrfs"), {"/usr/sbin", "/sbin"}).isEmpty())
            QSKIP("btrfs-progs is not installed");
        LoopVolume volume(m_dir.path(), QFile::encodeName(m_dir.path()) + "/subvolumes",
                          QStringLiteral("Pool"), 160, QStringLiteral("btrfs"));
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = decodePath(volume.mountPath());
        const QString nested = path + QStringLiteral("/data/inner");
        // The order matters: "inner" is created inside "data", which has to exist first. The
        // result is tested for null and not for empty, so a command that prints nothing can still
        // count as done.
        for (const QString& subvolume : {path + QStringLiteral("/data"), nested})
            QVERIFY(!runSetupCommand(QStringLiteral("btrfs"),
                                     {QStringLiteral("subvolume"), QStringLiteral("create"), subvolume})
                         .isNull());
        QVERIFY(QFile(nested + QStringLiteral("/notes.txt")).open(QIODevice::WriteOnly));

        // One holder at the top of the volume, one in a subvolume, and two in the nested one: one
        // by an open file, one by its working directory. A lookup that knew just the device number
        // of the top would find the first alone.
        Holder top, inData, reader, elsewhere;
        QVERIFY(startHolder(top, QStringLiteral("exec sleep 60"), path));
        QVERIFY(startHolder(inData, QStringLiteral("exec sleep 60"), path + QStringLiteral("/data")));
        QVERIFY(startHolder(reader, QStringLiteral("exec 3<'%1/notes.txt'; exec sleep 60").arg(nested)));
        // Its working directory reached through a copy of the mounts that this namespace does not have.
        QVERIFY(startHolder(elsewhere, QStringLiteral("exec unshare --mount --propagation private sleep 60"),
                            nested));
        const QSet<int> expected{int(top.pid()), int(inData.pid()), int(reader.pid()), int(elsewhere.pid())};

        const QString tovrin = QStringLiteral(TOVRIN_BINARY_DIR "/src/tovrin");
        const ProgramRun list = runProgram(tovrin, {QStringLiteral("list"), QStringLiteral("--json")});
        QCOMPARE(list.exitCode, 0);
        const QJsonObject entry = listedVolume(list.out, path);
        QSet<int> found;
        for (const auto& holder : entry.value(QStringLiteral("blockingProcesses")).toArray())
            found.insert(holder.toObject().value(QStringLiteral("pid")).toInt());
        // Compared as sets because the order of the holders does not matter here; a stranger in
        // the list fails as much as an absent holder.
        QCOMPARE(found, expected);
    }

    // A drive that stopped taking data (its store frozen, a writer stuck on it) holds up neither
    // the list nor the eject: the list marks it as not responding, the eject says the drive took
    // no data, and the volume stays as it was.
    void aStalledDriveHoldsUpNothing() {
        REQUIRE_REAL_VOLUMES();
        // The second volume keeps its image on this one, so its writes end up in a file of this
        // file system. Freezing the store therefore stops the volume above it, as a drive would
        // that takes no more data.
        LoopVolume store(m_dir.path(), QFile::encodeName(m_dir.path()) + "/store", QStringLiteral("Store"),
                         128);
        QVERIFY2(store.isValid(), qPrintable(store.error()));
        const QString storePath = decodePath(store.mountPath());
        LoopVolume volume(storePath, QFile::encodeName(m_dir.path()) + "/stalled", QStringLiteral("Stalled"),
                          64);
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = decodePath(volume.mountPath());
        const QString tovrin = QStringLiteral(TOVRIN_BINARY_DIR "/src/tovrin");
        // Runs the program anew each time, so the same question can be put before and after the
        // freeze. An empty object means that the volume was not listed.
        const auto listed = [&] {
            const ProgramRun list =
                runProgram(tovrin, {QStringLiteral("list"), QStringLiteral("--json")}, {}, 30000);
            for (const auto& item : QJsonDocument::fromJson(list.out).array()) {
                if (item.toObject().value(QStringLiteral("path")).toString() == path)
                    return item.toObject();
            }
            return QJsonObject{};
        };
        // A read that reached the drive says it answers; nothing else may.
        QCOMPARE(listed().value(QStringLiteral("responding")), QJsonValue(true));
        // Only these file systems: others on the machine may be frozen.
        for (const QString& written : {path, storePath})
            QVERIFY(!runSetupCommand(QStringLiteral("sync"), {QStringLiteral("-f"), written}).isNull());
        Holder writer;
        const QString fsfreeze = QStringLiteral("fsfreeze");
        QVERIFY(!runSetupCommand(fsfreeze, {QStringLiteral("-f"), storePath}).isNull());
        // Thawed before the writer is ended and the volumes go: both wait for it.
        const auto thaw = qScopeGuard([&] { runSetupCommand(fsfreeze, {QStringLiteral("-u"), storePath}); });
        // The directory is on the volume, so the relative name "data" makes dd write there.
        writer.process.setWorkingDirectory(path);
        // conv=fsync makes dd flush its 16 MiB before it ends, and that cannot finish while the
        // store is frozen. Without it the data could stay in memory and dd could exit as if all
        // were well.
        writer.process.start(QStringLiteral("dd"), {QStringLiteral("if=/dev/zero"), QStringLiteral("of=data"),
                                                    QStringLiteral("bs=1M"), QStringLiteral("count=16"),
                                                    QStringLiteral("conv=fsync")});
        QVERIFY(writer.process.waitForStarted());
        // The list is not asked for until the writer is really stuck in the kernel; before that
        // the drive might still seem to answer.
        QTRY_VERIFY_WITH_TIMEOUT(processState(writer.pid()) == 'D', 20000);

        const QJsonObject entry = listed();
        // Tells a volume left out of the list from one that is listed as not responding.
        QVERIFY(!entry.isEmpty());
        QCOMPARE(entry.value(QStringLiteral("responding")), QJsonValue(false));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The limit of 3 set here comes back in the error text below as "3 s", which shows that
        // the eject gave up because of this limit.
        environment.insert(QStringLiteral("TOVRIN_DISKUTIL_STALL_LIMIT"), QStringLiteral("3"));
        const ProgramRun eject = runProgram(tovrin, {QStringLiteral("eject"), path}, environment, 30000);
        QCOMPARE(eject.exitCode, 1);
        QVERIFY2(eject.err.contains("the drive took no data for 3 s"), eject.err.constData());
        QVERIFY(isMountedAt(path));
        // Its flush, left waiting on the drive, is listed for what it is: never offered to be quit.
        const QJsonArray holders = listed().value(QStringLiteral("blockingProcesses")).toArray();
        // Any match will do, since the stuck dd has its working directory on the volume and may
        // stand in the same list.
        QVERIFY(std::any_of(holders.begin(), holders.end(), [](const QJsonValue& holder) {
            return holder[QStringLiteral("name")] == QStringLiteral("tovrin-flush") &&
                   holder[QStringLiteral("role")] == QStringLiteral("flush");
        }));
    }

    // What the kernel keeps open on a volume (a loop device backed by a file on it, a swap file on
    // it) is a holder like any other: listed with how to release it, and named when the eject is
    // refused, where no program's quitting would help.
    void theKernelsOwnHoldsAreHolders() {
        REQUIRE_REAL_VOLUMES();
        // A loop device attached to an image in the folder before the volume was mounted over it:
        // its file is on the file system below, and no hold of the volume's.
        const QString folder = m_dir.path() + QStringLiteral("/kept");
        // The folder and the file in it have to exist before the volume is mounted there, so that
        // the mount hides them.
        QVERIFY(QDir().mkpath(folder));
        QFile below(folder + QStringLiteral("/below.raw"));
        QVERIFY(below.open(QIODevice::WriteOnly) && below.resize(1024 * 1024));
        below.close();
        QString error;
        // losetup -f --show takes a free loop device and prints its name. The line break is
        // trimmed off, because the name is used in commands and comparisons below.
        const QString belowLoop = QString::fromLatin1(
            runSetupCommand(QStringLiteral("losetup"),
                            {QStringLiteral("-f"), QStringLiteral("--show"), below.fileName()}, &error)
                .trimmed());
        QVERIFY2(!belowLoop.isEmpty(), qPrintable(error));
        const auto detachBelow = qScopeGuard([&] {
            runSetupCommand(QStringLiteral("losetup"), {QStringLiteral("-d"), belowLoop});
        });
        // From here on the path of below.raw starts with the mount path of this volume although
        // the file is not on it. Telling holds by the start of their path would count it wrongly.
        LoopVolume volume(m_dir.path(), QFile::encodeName(folder), QStringLiteral("Kept"), 64);
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = decodePath(volume.mountPath());
        const QString image = path + QStringLiteral("/disk image.raw");
        QFile file(image);
        // 4 MiB without content are enough: this image is attached to a loop device but never
        // mounted.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(4 * 1024 * 1024));
        file.close();
        const QString loop = QString::fromLatin1(
            runSetupCommand(QStringLiteral("losetup"),
                            {QStringLiteral("-f"), QStringLiteral("--show"), image}, &error)
                .trimmed());
        QVERIFY2(!loop.isEmpty(), qPrintable(error));
        // Declared after the volume, so the device lets go of the image before the volume is
        // unmounted.
        const auto detach = qScopeGuard([&] {
            runSetupCommand(QStringLiteral("losetup"), {QStringLiteral("-d"), loop});
        });
        // An image on the volume with a file system of its own, mounted elsewhere: detaching its
        // loop device would only mark it, so its mount is what goes first.
        const QByteArray innerPath = QFile::encodeName(m_dir.path()) + "/from the image";
        // Declared after the outer volume and so taken down before it, as it must be with its
        // image lying there.
        LoopVolume inner(path, innerPath, QStringLiteral("Inner"));
        QVERIFY2(inner.isValid(), qPrintable(inner.error()));
        // Swap needs a kernel and file system that allow it; without, the loop device stands alone.
        const QString swap = path + QStringLiteral("/swap file");
        // Each step runs just if the one before it worked, and any failure turns the swap part of
        // the test off. dd writes real zeros because a swap file may not have holes, and the
        // permissions are narrowed to the owner before it is put to use.
        const bool swapping = !runSetupCommand(QStringLiteral("dd"),
                                               {QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + swap,
                                                QStringLiteral("bs=1M"), QStringLiteral("count=8")})
                                   .isNull() &&
                              QFile::setPermissions(swap, QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                              !runSetupCommand(QStringLiteral("mkswap"), {swap}).isNull() &&
                              !runSetupCommand(QStringLiteral("swapon"), {swap}).isNull();
        // Declared last, so the swap is switched off first; an active swap file would keep the
        // volume from being unmounted.
        const auto swapOff = qScopeGuard([&] {
            if (swapping)
                runSetupCommand(QStringLiteral("swapoff"), {swap});
        });

        const QString tovrin = QStringLiteral(TOVRIN_BINARY_DIR "/src/tovrin");
        const ProgramRun list = runProgram(tovrin, {QStringLiteral("list"), QStringLiteral("--json")});
        QCOMPARE(list.exitCode, 0);
        const QJsonArray holds = listedVolume(list.out, path).value(QStringLiteral("kernelHolds")).toArray();
        // The two loop devices differ in how they are released: the bare one is detached, while
        // the one with a mounted file system has its mount ejected and also says where that is.
        QJsonArray expected{QJsonObject{{QStringLiteral("kind"), QStringLiteral("loop")},
                                        {QStringLiteral("device"), loop},
                                        {QStringLiteral("filePath"), image},
                                        {QStringLiteral("release"), QStringLiteral("losetup -d ") + loop}},
                            QJsonObject{{QStringLiteral("kind"), QStringLiteral("loop")},
                                        {QStringLiteral("device"), inner.device()},
                                        {QStringLiteral("filePath"), inner.image()},
                                        {QStringLiteral("mountedAt"), decodePath(innerPath)},
                                        {QStringLiteral("release"),
                                         QStringLiteral("tovrin eject '%1'").arg(decodePath(innerPath))}}};
        if (swapping)
            expected.append(
                QJsonObject{{QStringLiteral("kind"), QStringLiteral("swap")},
                            {QStringLiteral("filePath"), swap},
                            {QStringLiteral("release"), QStringLiteral("swapoff '%1'").arg(swap)}});
        // The loop devices come in the kernel's order.
        QCOMPARE(holds.size(), expected.size());
        for (const auto& hold : expected)
            QVERIFY2(holds.contains(hold), QJsonDocument(holds).toJson().constData());

        const ProgramRun eject = runProgram(tovrin, {QStringLiteral("eject"), path});
        QCOMPARE(eject.exitCode, 1);
        QVERIFY2(eject.err.contains("the system keeps it in use: "), eject.err.constData());
        // Each text is built with numbered places, so one argument can fill a place twice: the
        // device in the first, the mount path in the second.
        for (const QString& named :
             {QStringLiteral("loop device %1 (backed by %2) (release it: losetup -d %1)").arg(loop, image),
              QStringLiteral("loop device %1 (backed by %2), mounted at %3 (release it: tovrin eject '%3')")
                  .arg(inner.device(), inner.image(), decodePath(innerPath))})
            QVERIFY2(eject.err.contains(named.toUtf8()), eject.err.constData());
        // The added space keeps a short device name from matching the start of a longer one, such
        // as "/dev/loop1" in "/dev/loop12".
        QVERIFY2(!eject.err.contains(belowLoop.toUtf8() + " "), eject.err.constData());
        QVERIFY(isMountedAt(path));
    }

    // After a drive is pulled out, its dead mount is taken away, but only when its device is truly
    // gone: a live volume is never touched. (A device cannot be removed from under a mount here, so
    // "gone" is a sysfs without it.)
    void onlyADeadMountIsCleanedUp() {
        REQUIRE_REAL_VOLUMES();
        LoopVolume volume(m_dir.path(), QFile::encodeName(m_dir.path()) + "/pulled",
                          QStringLiteral("Pulled"));
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = decodePath(volume.mountPath());

        // Comes first, while the mount is still there: with the real sysfs the device is found, so
        // the cleanup must leave the volume alone.
        LinuxPlatform live(quietPlatform());
        const RemovalAftermath untouched = live.cleanUpRemovedVolume(path);
        QVERIFY(!untouched.mountRemoved);
        QVERIFY(isMountedAt(path));

        // An empty directory given as the root of sysfs makes every device look gone. The path and
        // the mount are the same as before, so the different outcome comes from this alone.
        const QTemporaryDir emptySys;
        LinuxPlatform::Options withoutDevice = quietPlatform();
        withoutDevice.sysfsRoot = emptySys.path();
        LinuxPlatform dead(withoutDevice);
        const RemovalAftermath cleaned = dead.cleanUpRemovedVolume(path);
        QVERIFY(cleaned.mountRemoved);
        QCOMPARE(cleaned.unwritten, RemovalAftermath::Unwritten::none);
        QVERIFY(!isMountedAt(path));
        // The mount was removed behind the back of the LoopVolume, which has to be told so that it
        // no longer counts itself as mounted.
        volume.markUnmounted();
    }

private:
    // Outlives the volumes, which are locals of the tests, and deletes its folder with the
    // leftover mount directories at the end of the run.
    QTemporaryDir m_dir;
    const CommandRunner m_runner;
};

// Builds the main function around a QCoreApplication, so the tests get the event loop that signals
// and retries need without a display.
QTEST_GUILESS_MAIN(RealVolumesTest)
#include "RealVolumesTest.moc"
