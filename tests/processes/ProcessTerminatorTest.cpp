/*
 * Checks how ProcessTerminator ends the processes that hold a volume, and which ones it must leave
 * alone. The first tests run real child processes under LinuxPlatform and real time; the others
 * use FakePlatform, which records the signals sent, with a FakeClock for the waits.
 * terminateGracefully() and forceTerminate() act on one holder and return a TerminationOutcome,
 * while terminate() takes a list and returns the holders that are still there. Small helpers turn
 * survivors and signals into text, so that a row can state what it expects as a string.
 */
#include "processes/ProcessTerminator.h"

#include "FakeClock.h"
#include "FakePlatform.h"
#include "ProcessChecks.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/proc/ProcStat.h"
#include "volumes/Volume.h"

#include <QProcess>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <memory>

using namespace tovrin;
using namespace tovrin::test;
using namespace std::chrono_literals;

namespace tovrin {

// Readable QCOMPARE failures; found by argument-dependent lookup.
char* toString(const TerminationOutcome& outcome) {
    // Indexed by the value of the enum, so the order must follow TerminationOutcome::Kind. A new
    // kind needs its entry at the same place, or the lookup names the wrong one or reads past the
    // end.
    static const char* const kinds[] = {"terminated", "stillRunning", "skipped",
                                        "notRunning", "leftAlone",    "failed"};
    QByteArray text = kinds[int(outcome.kind)];
    if (outcome.error)
        text += *outcome.error == TerminationError::terminationFailed ? "(terminationFailed)"
                                                                      : "(forceTerminationFailed)";
    // Qt Test releases the result with delete[], so it has to be a copy from qstrdup() and not a
    // pointer into `text`, which ends with this function.
    return qstrdup(text.constData());
}

} // namespace tovrin

namespace {

using Kind = TerminationOutcome::Kind;

// Short because the tests with real children spend this time for real: a child that ignores
// SIGTERM is reported as still running only once the wait is over.
const ProcessTerminator::Timing kFast{500ms, 500ms, 20ms};

// Keeps the order of the list, so comparing the text also checks the order: 300 followed by 200
// gives "300,200". An empty list gives an empty string, which is equal to QString().
QString pids(const QList<BlockingProcess>& processes) {
    QStringList parts;
    for (const auto& p : processes)
        parts.append(QString::number(p.pid));
    return parts.join(QLatin1Char(','));
}

// Signal 0 delivers nothing and only tells whether the pid could be signalled. A refusal for lack
// of permission still proves that the process is there, so ESRCH alone means gone. A child that
// has ended but has not been reaped also counts as existing.
bool exists(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// obeysTerm dies of SIGTERM's default action, ignoresTerm can be ended only by SIGKILL, and
// alreadyGone has exited and been reaped before the test gets to use it.
enum class Holder { obeysTerm, ignoresTerm, alreadyGone };

// A real child holding on: `sleep` in place of the shell. SIGTERM is ignored in this process
// while the child is forked so that the child starts with it ignored: no window before a trap.
struct RealProcess {
    explicit RealProcess(Holder kind) {
        process.setProgram(QStringLiteral("/bin/sh"));
        // With exec, sleep takes the place of the shell under the same pid. Without it a signal to
        // that pid could end the shell and leave sleep running.
        process.setArguments({QStringLiteral("-c"), kind == Holder::alreadyGone
                                                        ? QStringLiteral("exit 0")
                                                        : QStringLiteral("exec sleep 60")});
        // An ignored signal stays ignored across fork and exec, while a handler function would be
        // reset to the default. That is why SIG_IGN reaches sleep.
        struct sigaction ignore {
        }, saved{};
        ignore.sa_handler = SIG_IGN;
        if (kind == Holder::ignoresTerm)
            ::sigaction(SIGTERM, &ignore, &saved);
        process.start();
        // The child has its own copy of the setting by now, so this program goes back to its
        // former reaction to SIGTERM at once.
        if (kind == Holder::ignoresTerm)
            ::sigaction(SIGTERM, &saved, nullptr);
        if (!process.waitForStarted())
            qFatal("cannot start a holder process");
        pid = pid_t(process.processId()); // QProcess forgets it once the child has ended
        // Read before an alreadyGone child is reaped, because its entry in /proc vanishes then. If
        // it cannot be read, the value stays 1 and not 0, as 0 stands for a start time that was
        // never read.
        if (const auto info = readProcStat(pid))
            lastStartTime = info->startTime;
        // Waiting also reaps the child, so its pid no longer exists when the constructor returns.
        if (kind == Holder::alreadyGone && !process.waitForFinished())
            qFatal("holder did not finish");
    }
    // Ends children the test left running, such as those that ignore SIGTERM and were not forced.
    // kill() sends SIGKILL, which cannot be ignored, and waiting leaves no zombie for the next
    // row's check to find.
    ~RealProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    // Pairs the pid with the start time. Together they identify the process: the same pid with
    // another start time is a different one.
    BlockingProcess blocking() const {
        BlockingProcess held{pid, QStringLiteral("sleep"), QStringLiteral("/media/disk/file")};
        if (const auto info = readProcStat(pid))
            held.startTime = info->startTime;
        else
            held.startTime = lastStartTime; // already gone: as it was seen
        return held;
    }

    QProcess process;
    pid_t pid = 0;
    quint64 lastStartTime = 1;
};

// An application whose answer to a quit request, and whether it then leaves, is set by the test.
class FakeApplication : public RunningApplication {
public:
    // Says when the process vanishes from the platform. It is independent of the answer the
    // application gives, so one that refuses may still leave, and one that accepts may stay.
    enum class Leaves { never, onTerminate, onForce };

    FakeApplication(FakePlatform& platform, pid_t pid, bool accepts, Leaves leaves)
        : m_platform(platform), m_pid(pid), m_accepts(accepts), m_leaves(leaves) {}

    pid_t pid() const override { return m_pid; }
    // The process is removed before the answer is returned, so with onTerminate the caller finds
    // the pid gone on its first look.
    bool terminate() override {
        ++terminateCalls;
        if (m_leaves == Leaves::onTerminate)
            m_platform.removeProcess(m_pid);
        return m_accepts;
    }
    // Gives no answer, so whether it worked can only be seen from the process being there or not.
    void forceTerminate() override {
        ++forceCalls;
        if (m_leaves == Leaves::onForce)
            m_platform.removeProcess(m_pid);
    }

    // The counters tell a request made through this interface from a signal, and show that it was
    // made once and not repeated.
    int terminateCalls = 0;
    int forceCalls = 0;

private:
    FakePlatform& m_platform;
    pid_t m_pid;
    bool m_accepts;
    Leaves m_leaves;
};

// Makes the pid known both as a process and as an application. The pointer is shared with the
// platform, so the test can read the counters afterwards. With `permitted` false the process
// behaves as another user's.
std::shared_ptr<FakeApplication> addApplication(FakePlatform& platform, pid_t pid, bool accepts,
                                                FakeApplication::Leaves leaves, bool permitted = true) {
    platform.addProcess(pid, permitted);
    auto app = std::make_shared<FakeApplication>(platform, pid, accepts, leaves);
    platform.setApplication(pid, app);
    return app;
}

// Fake processes leave soon after SIGTERM, once the signal has been answered as delivered.
void leaveOnSigterm(FakePlatform& platform) {
    // The platform is the context of the timer, so a removal still pending when the test ends is
    // dropped along with it. SIGKILL needs nothing here, since the fake platform removes the
    // process for that itself.
    platform.onSignal = [&platform](pid_t pid, int signal) {
        if (signal == SIGTERM)
            QTimer::singleShot(0, &platform, [&platform, pid] { platform.removeProcess(pid); });
    };
}

// Signal 0 only asks whether a process is there, so those entries are left out. An empty result
// means that no process was really signalled, though it may have been looked at.
QList<int> signalsOtherThanProbes(const FakePlatform& platform) {
    QList<int> sent;
    for (const auto& entry : platform.sentSignals()) {
        if (entry.second != 0)
            sent.append(entry.second);
    }
    return sent;
}

} // namespace

// These macros have to stand at global scope, which is why the unnamed namespace is closed before
// them and opened again after. They let the types be used as columns of test data.
Q_DECLARE_METATYPE(tovrin::ProcessRole)
Q_DECLARE_METATYPE(tovrin::ProcessSurroundings)

namespace {

// "301:namespaceInit,300:wouldNotFree": each survivor with why it was left alone.
QString leftAlone(const QList<BlockingProcess>& survivors) {
    // Indexed by the value of the enum and so bound to its order. "no" is for a survivor that was
    // not left alone: it was tried and is still there.
    static const char* const reasons[] = {"no",
                                          "windowsOutOfReach",
                                          "inTerminal",
                                          "asking",
                                          "desktopSession",
                                          "startsWindowedPrograms",
                                          "runsTerminalPrograms",
                                          "namespaceInit",
                                          "servesFiles",
                                          "wouldNotFree"};
    QStringList parts;
    for (const auto& p : survivors)
        parts.append(QStringLiteral("%1:%2").arg(p.pid).arg(QLatin1String(reasons[int(p.leftAlone)])));
    return parts.join(QLatin1Char(','));
}

// Names each signalled pid once and passes over probes. The sorting makes the text independent of
// the order in which signals went out; it compares text, which is also number order for the
// three-digit pids used here.
QString signalledPids(const FakePlatform& platform) {
    QStringList pids;
    for (const auto& [pid, signal] : platform.sentSignals())
        if (signal != 0 && !pids.contains(QString::number(pid)))
            pids.append(QString::number(pid));
    pids.sort();
    return pids.join(QLatin1Char(','));
}

} // namespace

// A slot ending in _data supplies the rows for the slot of the same name, which Qt Test runs once
// per row. The tests build their platform and terminator as locals, so no signal or process
// carries over to the next row.
class ProcessTerminatorTest : public QObject {
    Q_OBJECT
private slots:
    // Real processes, real signals.

    void quitsRealProcesses_data() {
        QTest::addColumn<Holder>("holder");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("survives");
        QTest::newRow("exits on SIGTERM") << Holder::obeysTerm << false << false;
        QTest::newRow("exits on SIGTERM, force allowed") << Holder::obeysTerm << true << false;
        QTest::newRow("ignores SIGTERM") << Holder::ignoresTerm << false << true;
        QTest::newRow("ignores SIGTERM, forced") << Holder::ignoresTerm << true << false;
        // A holder that left before the call is no survivor, with or without force: what counts is
        // that it no longer holds anything.
        QTest::newRow("already gone") << Holder::alreadyGone << false << false;
        QTest::newRow("already gone, force allowed") << Holder::alreadyGone << true << false;
    }

    void quitsRealProcesses() {
        QFETCH(Holder, holder);
        QFETCH(bool, force);
        QFETCH(bool, survives);
        LinuxPlatform platform(LinuxPlatform::Options{.watchMounts = false});
        // No clock is passed, so the waits run in real time, as real children need.
        ProcessTerminator terminator(platform, kFast);
        RealProcess real(holder);

        // waitFor() runs the event loop until the coroutine has finished. The terminator and the
        // child's QProcess both depend on that loop.
        const auto survivors = QCoro::waitFor(terminator.terminate({real.blocking()}, force));

        QCOMPARE(pids(survivors), survives ? QString::number(real.pid) : QString());
        if (survives) {
            QCOMPARE(real.process.state(), QProcess::Running);
            QVERIFY(exists(real.pid));
        } else {
            QTRY_COMPARE(real.process.state(), QProcess::NotRunning);
            QVERIFY(!exists(real.pid));
            // CrashExit is how QProcess reports an end by signal, so this shows that sleep did not
            // simply run out. The child that was already gone ended by itself with "exit 0" and is
            // left out.
            if (holder != Holder::alreadyGone)
                QCOMPARE(real.process.exitStatus(), QProcess::CrashExit);
        }
        // Holds for each kind of child: neither the terminator nor the test may leave an ended
        // child unreaped. It is polled because reaping can take another turn of the loop.
        QTRY_VERIFY(zombieChildren().isEmpty());
    }

    void singleStepsOnRealProcesses() {
        LinuxPlatform platform(LinuxPlatform::Options{.watchMounts = false});
        ProcessTerminator terminator(platform, kFast);
        RealProcess stubborn(Holder::ignoresTerm);
        RealProcess gone(Holder::alreadyGone);
        const QString name = QStringLiteral("sleep");

        // The same child is asked and then forced. The single calls name what happened, where
        // terminate() would only say whether the child survived.
        QCOMPARE(QCoro::waitFor(terminator.terminateGracefully(stubborn.blocking())),
                 TerminationOutcome::make(Kind::stillRunning));
        QCOMPARE(QCoro::waitFor(terminator.forceTerminate(stubborn.blocking())),
                 TerminationOutcome::make(Kind::terminated));
        // Ended is not yet reaped: the test's QProcess collects it on its next turn of the loop.
        QTRY_COMPARE(stubborn.process.state(), QProcess::NotRunning);
        QVERIFY(!exists(stubborn.pid));
        QCOMPARE(QCoro::waitFor(terminator.terminateGracefully(gone.blocking())),
                 TerminationOutcome::make(Kind::notRunning));
        QTRY_VERIFY(zombieChildren().isEmpty());
    }

    void quitsSeveralRealProcessesAtOnce() {
        LinuxPlatform platform(LinuxPlatform::Options{.watchMounts = false});
        ProcessTerminator terminator(platform, kFast);
        RealProcess obedient(Holder::obeysTerm);
        RealProcess stubborn(Holder::ignoresTerm);
        RealProcess gone(Holder::alreadyGone);

        // One call with three different fates: one child leaves on SIGTERM, one outlasts the wait,
        // one was gone before. Only the stubborn one may come back, and it must not keep the
        // obedient one from being ended.
        const auto survivors = QCoro::waitFor(
            terminator.terminate({obedient.blocking(), stubborn.blocking(), gone.blocking()}, false));

        QCOMPARE(pids(survivors), QString::number(stubborn.pid));
        QTRY_COMPARE(obedient.process.state(), QProcess::NotRunning);
        QCOMPARE(stubborn.process.state(), QProcess::Running);
        QTRY_VERIFY(zombieChildren().isEmpty());
    }

    // A pid that now belongs to another process: the holder has quit, and the newcomer is not touched.
    void neverSignalsAProcessThatTookOverThePid() {
        LinuxPlatform platform(LinuxPlatform::Options{.watchMounts = false});
        ProcessTerminator terminator(platform, kFast);
        RealProcess newcomer(Holder::ignoresTerm);
        BlockingProcess seen = newcomer.blocking();
        seen.startTime -= 1; // the holder that had this pid before

        // Force is allowed and SIGKILL cannot be ignored, so a child that still runs afterwards
        // was never sent one. The list is empty because the holder that was meant, the one with
        // the earlier start time, is gone.
        QVERIFY(QCoro::waitFor(terminator.terminate({seen}, true)).isEmpty());
        QCOMPARE(QCoro::waitFor(terminator.forceTerminate(seen)), TerminationOutcome::make(Kind::notRunning));
        QCOMPARE(newcomer.process.state(), QProcess::Running);
        QVERIFY(exists(newcomer.pid));
    }

    void neverSignalsProcessesItDependsOn_data() {
        QTest::addColumn<pid_t>("pid");
        QTest::addColumn<int>("change");
        QTest::addColumn<TerminationOutcome>("outcome");
        QTest::addColumn<bool>("survives");
        // The enum is local to the function and travels through the data as an int. The test
        // declares it again, so both lists must keep the same names in the same order.
        enum { none, kernel, self, ancestor, marked, unknownStart, otherStart };
        const auto skipped = TerminationOutcome::make(Kind::skipped);
        QTest::newRow("pid 1") << pid_t(1) << int(none) << skipped << true;
        QTest::newRow("a kernel thread") << pid_t(2) << int(kernel) << skipped << true;
        QTest::newRow("this program") << pid_t(10) << int(self) << skipped << true;
        QTest::newRow("the shell that started it") << pid_t(9) << int(ancestor) << skipped << true;
        QTest::newRow("marked as having started it") << pid_t(300) << int(marked) << skipped << true;
        // Without a start time there is no telling whether the pid still belongs to the holder
        // that was seen. That is a failure and not a skip, and the holder remains among the
        // survivors.
        QTest::newRow("start time never read")
            << pid_t(300) << int(unknownStart)
            << TerminationOutcome::failure(TerminationError::terminationFailed) << true;
        // One tick of difference in the start time is enough: the holder counts as gone, so this
        // is the one row without a survivor.
        QTest::newRow("pid taken by another process")
            << pid_t(300) << int(otherStart) << TerminationOutcome::make(Kind::notRunning) << false;
    }

    void neverSignalsProcessesItDependsOn() {
        QFETCH(pid_t, pid);
        QFETCH(int, change);
        QFETCH(TerminationOutcome, outcome);
        QFETCH(bool, survives);
        enum { none, kernel, self, ancestor, marked, unknownStart, otherStart };
        FakePlatform platform; // its own pid is 10, started from 9
        for (const pid_t p : {pid_t(1), pid_t(2), pid_t(9), pid_t(10), pid_t(300)})
            platform.addProcess(p);
        // Makes 9 the parent of this program's own pid 10, so that 9 can be recognised as an
        // ancestor by following the parents up from 10.
        ProcessInfo ours = *platform.processInfo(10);
        ours.parent = 9;
        platform.setProcessInfo(10, ours);
        ProcessInfo info = *platform.processInfo(pid);
        info.kernelThread = change == kernel;
        platform.setProcessInfo(pid, info);
        BlockingProcess process = FakePlatform::holder(pid, QStringLiteral("bash"));
        // Pid 300 is not among the ancestors in the fake process table, so in the "marked" row
        // this flag alone has to protect it.
        process.startedTovrin = change == marked;
        if (change == unknownStart)
            process.startTime = 0;
        if (change == otherStart)
            process.startTime += 1;
        FakeClock clock; // the fake processes answer at once: virtual time suffices
        ProcessTerminator terminator(platform, kFast, clock);

        QCOMPARE(QCoro::waitFor(terminator.terminateGracefully(process)), outcome);
        // Asked again with force for the skipped ones, as force must not lift this protection.
        if (outcome.kind == Kind::skipped)
            QCOMPARE(QCoro::waitFor(terminator.forceTerminate(process)), outcome);
        QCOMPARE(pids(QCoro::waitFor(terminator.terminate({process}, true))),
                 survives ? QString::number(pid) : QString());
        // Stricter than signalsOtherThanProbes(): not even signal 0 may have been sent to these
        // processes.
        QVERIFY(platform.sentSignals().isEmpty());
    }

    // The system's own processes are never signalled, whatever their name.

    void neverTouchesProtectedProcesses_data() {
        QTest::addColumn<ProcessRole>("role");
        QTest::newRow("backup") << ProcessRole::backup;
        QTest::newRow("indexer") << ProcessRole::indexer;
        QTest::newRow("service unit") << ProcessRole::serviceUnit;
    }

    void neverTouchesProtectedProcesses() {
        QFETCH(ProcessRole, role);
        FakePlatform platform;
        // Even when the desktop knows it as an application.
        const auto app = addApplication(platform, 300, true, FakeApplication::Leaves::onTerminate);
        FakeClock clock; // the fake processes answer at once: virtual time suffices
        ProcessTerminator terminator(platform, kFast, clock);
        // In other tests a holder of this name is quit without objection, so here the role alone
        // keeps it alive.
        BlockingProcess process = FakePlatform::holder(300, QStringLiteral("less"));
        process.role = role;

        // Both modes return the holder as a survivor, so the caller learns that the volume is
        // still held.
        for (bool force : {false, true})
            QCOMPARE(pids(QCoro::waitFor(terminator.terminate({process}, force))), QStringLiteral("300"));
        QCOMPARE(QCoro::waitFor(terminator.terminateGracefully(process)),
                 TerminationOutcome::make(Kind::skipped));
        QCOMPARE(QCoro::waitFor(terminator.forceTerminate(process)), TerminationOutcome::make(Kind::skipped));
        QVERIFY(platform.sentSignals().isEmpty());
        // Being known as an application opens a second way to end the process besides signals, and
        // that one must stay unused too.
        QCOMPARE(app->terminateCalls, 0);
        QCOMPARE(app->forceCalls, 0);
    }

    // A quit is planned over every holder before anything is sent: a holder whose end would take
    // others with it is left and named, and then no other is quit either, force or not; one that
    // someone types into in a terminal is left unless forced, and the others go.
    void aQuitIsPlannedOverEveryHolder_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<ProcessSurroundings>("around");
        QTest::addColumn<bool>("force");
        QTest::addColumn<QString>("signalled");
        QTest::addColumn<QString>("left");
        // Starts from default surroundings and lets `set` change a few fields, so each case below
        // states only what is special about it.
        const auto with = [](auto set) {
            ProcessSurroundings around;
            set(around);
            return around;
        };
        const ProcessSurroundings container = with([](auto& a) { a.namespaceMembers = 3; });
        const ProcessSurroundings fuse = with([](auto& a) {
            a.servesFiles = true;
            a.servedMount = QStringLiteral("/home/u/view");
        });
        // Used under two names with different results: for dbus-run-session the name decides and
        // the reason is desktopSession, while for the unknown "startme" the windows it started
        // give startsWindowedPrograms.
        const ProcessSurroundings parent =
            with([](auto& a) { a.windowedDescendants = {QStringLiteral("mousepad")}; });
        const ProcessSurroundings compositor = with([](auto& a) { a.displayServer = true; });
        const ProcessSurroundings terminal = with([](auto& a) {
            a.inTerminal = true;
            a.terminal = QStringLiteral("xterm");
        });
        // The rows in this loop expect the same with and without force: nothing is signalled and
        // both holders stay.
        for (const bool force : {false, true}) {
            const char* const mode = force ? " (force)" : "";
            // The result names 301 first although 300 is first in the list: the holder with a
            // reason of its own comes before the one that is left only because quitting it would
            // not free the volume.
            QTest::addRow("container init%s", mode) << "unshare" << container << force << ""
                                                    << "301:namespaceInit,300:wouldNotFree";
            QTest::addRow("FUSE daemon%s", mode) << "bindfs" << fuse << force << ""
                                                 << "301:servesFiles,300:wouldNotFree";
            QTest::addRow("parent of windows%s", mode) << "dbus-run-session" << parent << force << ""
                                                       << "301:desktopSession,300:wouldNotFree";
            QTest::addRow("starter of windows%s", mode) << "startme" << parent << force << ""
                                                        << "301:startsWindowedPrograms,300:wouldNotFree";
            // Nothing is set in the surroundings, so the name alone must give it away.
            QTest::addRow("session bus%s", mode) << "dbus-daemon" << ProcessSurroundings{} << force << ""
                                                 << "301:desktopSession,300:wouldNotFree";
            // The reverse of the row above: the name means nothing, and displayServer alone leads
            // to the same reason.
            QTest::addRow("compositor by its socket%s", mode) << "mycompositor" << compositor << force << ""
                                                              << "301:desktopSession,300:wouldNotFree";
        }
        // Unlike the reasons in the loop, this one does not hold the others back: 300 is still
        // signalled while 301 stays.
        QTest::newRow("editor in a terminal") << "vim" << terminal << false << "300"
                                              << "301:inTerminal";
        QTest::newRow("editor in a terminal (force)") << "vim" << terminal << true << "300,301"
                                                      << "";
        QTest::newRow("nothing around") << "less" << ProcessSurroundings{} << false << "300,301"
                                        << "";
    }

    void aQuitIsPlannedOverEveryHolder() {
        QFETCH(QString, name);
        QFETCH(ProcessSurroundings, around);
        QFETCH(bool, force);
        FakePlatform platform;
        // Takes whichever signal comes as the end of the process, so the polite and the forced
        // rows can share it. The timer lets the call that sent the signal return before the
        // process vanishes.
        platform.onSignal = [&platform](pid_t pid, int) {
            QTimer::singleShot(0, &platform, [&platform, pid] { platform.removeProcess(pid); });
        };
        FakeClock clock;
        ProcessTerminator terminator(platform, kFast, clock);
        platform.addProcess(300);
        platform.addProcess(301);
        // Only 301 gets the surroundings of the row. 300 is a plain holder and shows whether the
        // reason found for 301 keeps the other from being quit.
        platform.surroundings.insert(301, around);
        const QList<BlockingProcess> holders{FakePlatform::holder(300, QStringLiteral("less")),
                                             FakePlatform::holder(301, name)};
        const QList<BlockingProcess> survivors = QCoro::waitFor(terminator.terminate(holders, force));
        // QTEST compares with the column of that name in the current row, so these two need no
        // QFETCH.
        QTEST(signalledPids(platform), "signalled");
        QTEST(leftAlone(survivors), "left");
    }

    // A row's quit or force on one holder follows the same plan.
    void aRowFollowsThePlan() {
        FakePlatform platform;
        FakeClock clock;
        ProcessTerminator terminator(platform, kFast, clock);
        platform.addProcess(301);
        ProcessSurroundings container;
        container.namespaceMembers = 2;
        platform.surroundings.insert(301, container);
        const BlockingProcess init = FakePlatform::holder(301, QStringLiteral("sh"));
        // The outcome carries a detail besides the reason: a namespaceMembers of 2 has to come
        // back as the text "2". Force, tried next, gives the very same answer.
        QCOMPARE(QCoro::waitFor(terminator.terminateGracefully(init)),
                 TerminationOutcome::leftAloneFor(LeftAlone::namespaceInit, {QStringLiteral("2")}));
        QCOMPARE(QCoro::waitFor(terminator.forceTerminate(init)),
                 TerminationOutcome::leftAloneFor(LeftAlone::namespaceInit, {QStringLiteral("2")}));
        QVERIFY(platform.sentSignals().isEmpty());

        // Replaces the container entry for 301, so from here on the terminal is the only reason to
        // leave it.
        ProcessSurroundings typedInto;
        typedInto.inTerminal = true;
        platform.surroundings.insert(301, typedInto);
        QCOMPARE(QCoro::waitFor(terminator.terminateGracefully(init)),
                 TerminationOutcome::leftAloneFor(LeftAlone::inTerminal));
        QVERIFY(platform.sentSignals().isEmpty());
        // Set only now, because up to this point no signal may be sent. Without it the process
        // would have nothing here that tells it to leave.
        platform.onSignal = [&platform](pid_t pid, int) {
            QTimer::singleShot(0, &platform, [&platform, pid] { platform.removeProcess(pid); });
        };
        QCOMPARE(QCoro::waitFor(terminator.forceTerminate(init)), TerminationOutcome::make(Kind::terminated));
        // Exactly one real signal is expected: a forced quit goes straight to SIGKILL, with no
        // SIGTERM before it.
        QCOMPARE(signalsOtherThanProbes(platform), QList<int>{SIGKILL});
    }

    // Another user's holder needs the administrator: when the answer is no, the user's own
    // programs are not quit for an eject that would fail anyway.
    void anotherUsersHolderGoesFirst() {
        for (const bool consents : {false, true}) {
            FakePlatform platform;
            // Probes are let through without effect; otherwise merely looking at a process would
            // end it.
            platform.onSignal = [&platform](pid_t pid, int signal) {
                if (signal != 0)
                    QTimer::singleShot(0, &platform, [&platform, pid] { platform.removeProcess(pid); });
            };
            platform.administratorConsents = consents;
            FakeClock clock;
            ProcessTerminator terminator(platform, kFast, clock);
            platform.addProcess(300);
            // Not permitted, so this program's own signal is denied and only the administrator's
            // consent can end the process.
            platform.addProcess(301, false);
            BlockingProcess bobs = FakePlatform::holder(301, QStringLiteral("less"));
            bobs.otherUser = QStringLiteral("bob");
            // Bob's process is listed second. That 300 stays untouched when consent is refused
            // shows that the attempts do not simply follow the list.
            const QList<BlockingProcess> holders{FakePlatform::holder(300, QStringLiteral("less")), bobs};
            const QList<BlockingProcess> survivors = QCoro::waitFor(terminator.terminate(holders, false));
            // Bob's was tried (the kernel said no, then the administrator); the user's own only after.
            QCOMPARE(signalledPids(platform), consents ? QStringLiteral("300,301") : QStringLiteral("301"));
            // On refusal 301 is marked "no", since it was tried and not left alone, while 300 gets
            // wouldNotFree: ending it would not have released the volume.
            QCOMPARE(leftAlone(survivors), consents ? QString() : QStringLiteral("301:no,300:wouldNotFree"));
        }
    }

    // With no holders there is nothing to plan or wait for, so not even a probe goes out, in
    // either mode.
    void emptyListSignalsNothing() {
        FakePlatform platform;
        FakeClock clock; // the fake processes answer at once: virtual time suffices
        ProcessTerminator terminator(platform, kFast, clock);
        for (bool force : {false, true})
            QVERIFY(QCoro::waitFor(terminator.terminate({}, force)).isEmpty());
        QVERIFY(platform.sentSignals().isEmpty());
    }

    // How the system's answer to a signal maps to an outcome.

    void signalAnswers_data() {
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("permitted");
        QTest::addColumn<bool>("leavesOnSigterm");
        QTest::addColumn<TerminationOutcome>("graceful");
        // The second call in the test is a forced terminate() on what the first has left behind,
        // so this is the state after both.
        QTest::addColumn<bool>("survivesForce");
        // Another user's process: the holder service signals it when the administrator consents.
        QTest::addColumn<bool>("administratorConsents");
        QTest::newRow("delivered, leaves")
            << true << true << true << TerminationOutcome::make(Kind::terminated) << false << false;
        // SIGTERM is delivered but has no effect here, hence stillRunning. The forced call that
        // follows ends the process with SIGKILL, so it does not survive.
        QTest::newRow("delivered, stays")
            << true << true << false << TerminationOutcome::make(Kind::stillRunning) << false << false;
        QTest::newRow("permission denied, the administrator refuses")
            << true << false << false << TerminationOutcome::failure(TerminationError::terminationFailed)
            << true << false;
        QTest::newRow("permission denied, the administrator consents")
            << true << false << true << TerminationOutcome::make(Kind::terminated) << false << true;
        // Consent would be given here, yet it must not be asked for, because there is no process
        // to signal.
        QTest::newRow("no such process")
            << false << false << false << TerminationOutcome::make(Kind::notRunning) << false << true;
    }

    void signalAnswers() {
        QFETCH(bool, present);
        QFETCH(bool, permitted);
        QFETCH(bool, leavesOnSigterm);
        QFETCH(TerminationOutcome, graceful);
        QFETCH(bool, survivesForce);
        QFETCH(bool, administratorConsents);
        FakePlatform platform;
        platform.administratorConsents = administratorConsents;
        // Without this the pid is unknown to the platform, which is the "no such process" case.
        if (present)
            platform.addProcess(300, permitted);
        if (leavesOnSigterm)
            leaveOnSigterm(platform);
        FakeClock clock; // the fake processes answer at once: virtual time suffices
        ProcessTerminator terminator(platform, kFast, clock);
        const BlockingProcess process = FakePlatform::holder(300, QStringLiteral("less"));

        QCOMPARE(QCoro::waitFor(terminator.terminateGracefully(process)), graceful);
        // The fake drops a process on SIGKILL, as the kernel would.
        const auto survivors = QCoro::waitFor(terminator.terminate({process}, true));
        QCOMPARE(pids(survivors), survivesForce ? QStringLiteral("300") : QString());
        // The administrator is asked only for a process this program may not signal itself.
        QCOMPARE(platform.administratorSignals().isEmpty(), permitted || !present);
    }

    // Applications are asked to quit, not signalled.

    void quitsApplicationsPolitely_data() {
        // The answer the application gives to the request to quit, as against `leaves`, which is
        // what it then does.
        QTest::addColumn<bool>("accepts");
        QTest::addColumn<FakeApplication::Leaves>("leaves");
        QTest::addColumn<bool>("permitted");
        QTest::addColumn<TerminationOutcome>("expected");
        QTest::newRow("accepted, exits") << true << FakeApplication::Leaves::onTerminate << true
                                         << TerminationOutcome::make(Kind::terminated);
        // Being gone outweighs the answer: a refusal followed by an exit still counts as
        // terminated.
        QTest::newRow("refused, exits anyway") << false << FakeApplication::Leaves::onTerminate << true
                                               << TerminationOutcome::make(Kind::terminated);
        QTest::newRow("accepted, stays")
            << true << FakeApplication::Leaves::never << true << TerminationOutcome::make(Kind::stillRunning);
        // The answer matters only when the process stays: after a refusal that is a failure, after
        // an acceptance it is stillRunning.
        QTest::newRow("refused, stays") << false << FakeApplication::Leaves::never << true
                                        << TerminationOutcome::failure(TerminationError::terminationFailed);
        // Another user's process answers the liveness probe with EPERM: it is still there.
        QTest::newRow("accepted, stays, another user's") << true << FakeApplication::Leaves::never << false
                                                         << TerminationOutcome::make(Kind::stillRunning);
    }

    void quitsApplicationsPolitely() {
        QFETCH(bool, accepts);
        QFETCH(FakeApplication::Leaves, leaves);
        QFETCH(bool, permitted);
        QFETCH(TerminationOutcome, expected);
        FakePlatform platform;
        const auto app = addApplication(platform, 300, accepts, leaves, permitted);
        FakeClock clock; // the fake processes answer at once: virtual time suffices
        ProcessTerminator terminator(platform, kFast, clock);

        QCOMPARE(QCoro::waitFor(
                     terminator.terminateGracefully(FakePlatform::holder(300, QStringLiteral("Editor")))),
                 expected);
        QCOMPARE(app->terminateCalls, 1);
        QCOMPARE(app->forceCalls, 0);
        // A SIGTERM on top of the request would go past the application's own way of quitting, so
        // only probes are allowed.
        QVERIFY(signalsOtherThanProbes(platform).isEmpty());
    }

    void waitsForAnApplicationThatLeavesLate() {
        FakePlatform platform;
        const auto app = addApplication(platform, 300, true, FakeApplication::Leaves::never);
        // Gone by the second look: a single check right after the request would miss it.
        int looks = 0;
        // Counts the lookups of processes and removes the process during the third. The
        // application itself is set never to leave, so nothing else ends it.
        platform.onLookup = [&](pid_t pid) {
            if (++looks == 3)
                platform.removeProcess(pid);
        };
        FakeClock clock; // the fake processes answer at once: virtual time suffices
        ProcessTerminator terminator(platform, kFast, clock);
        // Terminated can come out only if the terminator keeps looking until the process is
        // missing, instead of settling for what it saw at first.
        QCOMPARE(QCoro::waitFor(
                     terminator.terminateGracefully(FakePlatform::holder(300, QStringLiteral("Editor")))),
                 TerminationOutcome::make(Kind::terminated));
    }

    void forcesApplications_data() {
        QTest::addColumn<FakeApplication::Leaves>("leaves");
        QTest::addColumn<TerminationOutcome>("expected");
        QTest::newRow("leaves") << FakeApplication::Leaves::onForce
                                << TerminationOutcome::make(Kind::terminated);
        // Withstanding force is a failure with its own error, while withstanding a polite request
        // after accepting it is only stillRunning.
        QTest::newRow("stays") << FakeApplication::Leaves::never
                               << TerminationOutcome::failure(TerminationError::forceTerminationFailed);
    }

    void forcesApplications() {
        QFETCH(FakeApplication::Leaves, leaves);
        QFETCH(TerminationOutcome, expected);
        FakePlatform platform;
        const auto app = addApplication(platform, 300, true, leaves);
        FakeClock clock; // the fake processes answer at once: virtual time suffices
        ProcessTerminator terminator(platform, kFast, clock);

        QCOMPARE(
            QCoro::waitFor(terminator.forceTerminate(FakePlatform::holder(300, QStringLiteral("Editor")))),
            expected);
        // Force also goes through the application when there is one: a single forceTerminate() and
        // no SIGKILL.
        QCOMPARE(app->forceCalls, 1);
        QVERIFY(signalsOtherThanProbes(platform).isEmpty());
    }

    void applicationSurvivors_data() {
        QTest::addColumn<bool>("accepts");
        QTest::addColumn<FakeApplication::Leaves>("leaves");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("survives");
        // Tells whether the forced step was reached. Survival alone cannot: an application that
        // refused and one that resisted force both survive.
        QTest::addColumn<int>("forceCalls");
        QTest::newRow("accepted, exits")
            << true << FakeApplication::Leaves::onTerminate << false << false << 0;
        // This application would leave if it were forced, and force is allowed, so 0 calls show
        // that its refusal ends the attempt. A refusal may mean that it is asking the user
        // something.
        QTest::newRow("refused, stays: not forced")
            << false << FakeApplication::Leaves::onForce << true << true << 0;
        QTest::newRow("accepted, stays, no force")
            << true << FakeApplication::Leaves::onForce << false << true << 0;
        // The full sequence: it is asked, accepts, is still there after the wait, and only then is
        // it forced out.
        QTest::newRow("accepted, stays, forced out")
            << true << FakeApplication::Leaves::onForce << true << false << 1;
        QTest::newRow("accepted, stays, resists force")
            << true << FakeApplication::Leaves::never << true << true << 1;
    }

    void applicationSurvivors() {
        QFETCH(bool, accepts);
        QFETCH(FakeApplication::Leaves, leaves);
        QFETCH(bool, force);
        QFETCH(bool, survives);
        QFETCH(int, forceCalls);
        FakePlatform platform;
        const auto app = addApplication(platform, 300, accepts, leaves);
        FakeClock clock; // the fake processes answer at once: virtual time suffices
        ProcessTerminator terminator(platform, kFast, clock);

        const auto survivors = QCoro::waitFor(
            terminator.terminate({FakePlatform::holder(300, QStringLiteral("Editor"))}, force));
        QCOMPARE(pids(survivors), survives ? QStringLiteral("300") : QString());
        // The polite request comes first in each row, even where force is allowed, and is not
        // repeated.
        QCOMPARE(app->terminateCalls, 1);
        QCOMPARE(app->forceCalls, forceCalls);
        QVERIFY(signalsOtherThanProbes(platform).isEmpty());
    }

    void survivorsComeBackInTheOrderTheirAttemptsFinished() {
        FakePlatform platform;
        // Listed first, but its polite wait is the longest.
        addApplication(platform, 100, true, FakeApplication::Leaves::never);
        // No onSignal is set, so SIGTERM is recorded but does not remove the process.
        platform.addProcess(200);        // takes SIGTERM and stays: waits the shorter signal wait
        platform.addProcess(300, false); // refused at once
        FakeClock clock;                 // the fake processes answer at once: virtual time suffices
        // The polite wait of 1500 ms is far longer than the signal wait of 100 ms, so the attempts
        // end well apart: 300 at once, 200 after about 100 ms and 100 after about 1500 ms of
        // virtual time.
        ProcessTerminator terminator(platform, {1500ms, 100ms, 10ms}, clock);

        const auto survivors =
            QCoro::waitFor(terminator.terminate({FakePlatform::holder(100, QStringLiteral("Editor")),
                                                 FakePlatform::holder(200, QStringLiteral("less")),
                                                 FakePlatform::holder(300, QStringLiteral("cat"))},
                                                false));
        // The exact reverse of the list passed in. One attempt after the other would have given
        // "100,200,300", so this also shows that the attempts overlap.
        QCOMPARE(pids(survivors), QStringLiteral("300,200,100"));
    }
};

// Creates a QCoreApplication, which gives the coroutines, timers and QProcess their event loop
// without needing a display.
QTEST_GUILESS_MAIN(ProcessTerminatorTest)
#include "ProcessTerminatorTest.moc"
