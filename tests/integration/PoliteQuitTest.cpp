#include "desktop/DesktopLinks.h"
#include "gui/prompts/AlertEjectionPromptPresenter.h"
#include "platform/linux/LinuxDesktop.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/proc/ProcStat.h"
#include "platform/linux/proc/ProcessFactsReader.h"
#include "platform/linux/proc/ProcessSurroundingsReader.h"
#include "platform/linux/windows/X11Windows.h"
#include "processes/ProcessTerminator.h"

#include "PrivateSessionBus.h"
#include "ProcessChecks.h"
#include "VirtualDisplay.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace tovrin;
using namespace tovrin::test;

namespace {

using Kind = TerminationOutcome::Kind;

LinuxPlatform::Options desktopPlatformOptions() {
    LinuxPlatform::Options options;
    options.watchMounts = false;
    options.desktop = std::make_shared<DesktopModuleLoader>(makeDesktopLinks);
    return options;
}

// The test's second process, Tovrin's side on the display: asks the program to quit through its
// window, waits for its question, then shows the alert that follows a quit that timed out.
int askAfterTheProgramsQuestion(pid_t pid, quint64 startTime) {
    int argc = 1;
    char name[] = "polite_quit_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const LinuxPlatform::Options options = desktopPlatformOptions();
    LinuxPlatform platform(options);
    const std::shared_ptr<RunningApplication> program = platform.application({pid, startTime});
    if (!program || !program->terminate())
        return 3;
    if (!QTest::qWaitFor([&] { return program->isAsking(); }, 30000))
        return 4;
    LinuxDesktop desktop(options.desktop);
    AlertEjectionPromptPresenter presenter(desktop, platform);
    QCoro::Task<ReleaseTimeoutChoice> answer = presenter.askAfterReleaseTimeout(QStringLiteral("Travel"));
    // It first learns where the program's windows are.
    const auto shown = [] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::any_of(windows.cbegin(), windows.cend(), [](const QWidget* w) { return w->isVisible(); });
    };
    if (!QTest::qWaitFor(shown, 30000))
        return 5;
    std::puts("alert shown");
    std::fflush(stdout);
    return app.exec();
}

// The first of the process's shown windows that is, or is not, a question; any with nullopt.
std::optional<QRect> frameOf(X11Windows& windows, pid_t pid, std::optional<bool> question) {
    for (const WindowFrame& frame : windows.windowFrames(pid))
        if (!question || frame.question == *question)
            return frame.rect;
    return std::nullopt;
}

// Waits until `pid` shows a window on the display.
bool waitForWindow(X11Windows& windows, pid_t pid) {
    // Looks every 50 ms for up to 20 seconds, since a program needs time after its start to map a
    // window. Running out of time gives false, which the caller turns into a failure.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000) {
        if (!windows.windowsOf(pid).isEmpty())
            return true;
        QTest::qWait(50);
    }
    return false;
}

// The first process below `root` (children first, down to `depth` generations) whose name is
// `name`, waited for.
pid_t descendantNamed(pid_t root, const QString& name, int depth = 8, int timeoutMs = 20000) {
    // Each pass reads the whole process table afresh, because the wanted process may not have been
    // forked, or may not have its final name, at the pass before. `root` itself is never matched:
    // the search begins with its children, so a depth of 1 means direct children only. The loop
    // tests the time last, so even a timeout of 0 looks once.
    QElapsedTimer timer;
    timer.start();
    do {
        QHash<pid_t, QList<pid_t>> children;
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            // Entries of /proc that are no process, such as "self", convert to 0 and are passed
            // over.
            const pid_t pid = entry.toInt();
            // A process can end between the listing and this read; it then has no stat to read and
            // is left out of the map.
            if (const auto info = pid > 0 ? readProcStat(pid) : std::nullopt)
                children[info->parent].append(pid);
        }
        QList<pid_t> generation = children.value(root);
        for (int level = 0; level < depth && !generation.isEmpty(); ++level) {
            QList<pid_t> next;
            for (const pid_t pid : std::as_const(generation)) {
                if (readProcessName(pid) == name)
                    return pid;
                // The grandchildren are looked at only after the whole current generation, so of
                // two processes with the same name the one nearer to `root` is found first.
                next += children.value(pid);
            }
            generation = next;
        }
        QTest::qWait(50);
    } while (timer.elapsed() < timeoutMs);
    return 0;
}

// Takes the name and start time as they are now, so call it only once the process has done its
// last exec. If the process is already gone, the start time keeps its default.
BlockingProcess holderOf(pid_t pid) {
    BlockingProcess holder{pid, readProcessName(pid), QString()};
    if (const auto info = readProcStat(pid))
        holder.startTime = info->startTime;
    return holder;
}

// The kernel reuses pids, so the same pid with another start time is another process and does not
// count. Neither does one that has ended but still has its entry in /proc.
bool running(const BlockingProcess& holder) {
    const auto info = readProcStat(holder.pid);
    return info && !info->ended && info->startTime == holder.startTime;
}

} // namespace

// On Linux an application is a process with windows: it is asked to quit the way a close button
// asks, so that it can ask to save; a window that stays open makes it a survivor, which only a
// confirmed force quit kills.
class PoliteQuitTest : public QObject {
    Q_OBJECT
private slots:
    // A skip or failure here keeps the test functions from running at all. The order matters: the
    // bus and the display must be up, and their addresses in the environment, before a program is
    // started that inherits them.
    void initTestCase() {
        if (!qEnvironmentVariableIsSet("TOVRIN_ISOLATED"))
            QSKIP("signals processes: runs only in its private namespace");
        const QString why = VirtualDisplay::unavailableReason();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        QVERIFY(m_dir.isValid());
        m_bus = std::make_unique<PrivateSessionBus>(m_dir.path());
        QVERIFY2(m_bus->isValid(), qPrintable(m_bus->error()));
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().toUtf8());
        m_display = std::make_unique<VirtualDisplay>();
        QVERIFY2(m_display->isValid(), qPrintable(m_display->error()));
        qputenv("DISPLAY", m_display->name().toUtf8());
        // connect() is given no display name, so DISPLAY has to be set by now.
        m_windows = X11Windows::connect();
        QVERIFY(m_windows);
    }

    void cleanup() {
        // Qt Test calls this after each test function, failed ones too, so no leftover process is
        // seen by the next test. A test may also call it early: the list is emptied below, and the
        // second call then finds nothing to do.
        for (QProcess* process : std::as_const(m_started)) {
            process->kill();
            process->waitForFinished();
            delete process;
        }
        m_started.clear();
    }

    void cleanupTestCase() {
        // The window manager is not in m_started, because starting it for each test would be slow
        // and needless; it is stopped once, here.
        if (m_manager.state() != QProcess::NotRunning) {
            m_manager.kill();
            m_manager.waitForFinished();
        }
    }

    void politeQuit_data() {
        QTest::addColumn<bool>("windowManager");
        // Without a window manager the window's own close protocol is used.
        QTest::newRow("bare X server") << false;
        QTest::newRow("window manager") << true;
    }

    // A program that closes when asked quits, and was not signalled.
    void politeQuit() {
        QFETCH(bool, windowManager);
        startWindowManager(windowManager);
        QProcess program;
        startProgram(program, {});
        LinuxPlatform platform(platformOptions());
        ProcessTerminator terminator(platform);

        // waitFor runs the event loop until the coroutine is done, so the QProcess objects go on
        // receiving output and exit notices meanwhile.
        const auto outcome = QCoro::waitFor(terminator.terminateGracefully(holder(program)));
        QCOMPARE(outcome, TerminationOutcome::make(Kind::terminated));
        QTRY_COMPARE(program.state(), QProcess::NotRunning);
        // Qt reports a process killed by a signal as CrashExit. NormalExit therefore shows that
        // the program left by itself, where the forced and the windowless cases below expect
        // CrashExit.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        // The whole output is compared, so a second request to close, which would add a line,
        // fails the test as well.
        QCOMPARE(program.readAllStandardOutput(), QByteArray("asked to close: closing\n"));
    }

    // A program that refuses (unsaved work) survives the quit and is reported; it is killed only
    // when a force quit is asked for.
    void refusingProgramIsASurvivorUntilForced() {
        startWindowManager(true);
        QProcess program;
        startProgram(program, {QStringLiteral("--unsaved")});
        LinuxPlatform platform(platformOptions());
        ProcessTerminator terminator(platform, ProcessTerminator::Timing{std::chrono::milliseconds(1500),
                                                                         std::chrono::milliseconds(2000),
                                                                         std::chrono::milliseconds(50)});
        const BlockingProcess editor = holder(program);

        const QList<BlockingProcess> survivors = QCoro::waitFor(terminator.terminate({editor}, false));
        QCOMPARE(survivors.size(), 1);
        QCOMPARE(survivors.first().pid, editor.pid);
        QCOMPARE(program.state(), QProcess::Running);
        QCOMPARE(program.readAllStandardOutput(), QByteArray("asked to close: refused\n"));

        // Its question is open: asking again would answer it. It is brought forward instead.
        QTRY_VERIFY(m_windows->showsQuestion(editor.pid).value_or(false));
        const QList<BlockingProcess> again = QCoro::waitFor(terminator.terminate({editor}, false));
        QCOMPARE(again.size(), 1);
        QCOMPARE(again.first().leftAlone, LeftAlone::asking);
        QTest::qWait(300); // fixed: nothing is to arrive, and only a while can show that
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
        QVERIFY(m_windows->showsQuestion(editor.pid).value_or(false));

        QVERIFY(QCoro::waitFor(terminator.terminate({editor}, true)).isEmpty());
        QTRY_COMPARE(program.state(), QProcess::NotRunning);
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    }

    // A program asked to quit answers "Save changes?" in the middle of the screen, where an alert
    // opens by itself: Tovrin's alert that follows opens beside the program's windows instead.
    void theAlertAfterwardsLeavesTheQuestionInSight() {
        startWindowManager(true);
        QProcess program;
        startProgram(program, {QStringLiteral("--unsaved")});
        const auto programPid = pid_t(program.processId());
        // Its window in the middle of the screen, so that its question is there too.
        QProcess move;
        move.start(QStringLiteral("xdotool"),
                   {QStringLiteral("search"), QStringLiteral("--pid"), QString::number(programPid),
                    QStringLiteral("windowmove"), QStringLiteral("540"), QStringLiteral("350")});
        QVERIFY(move.waitForFinished(30000));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const std::optional<QRect> window = frameOf(*m_windows, programPid, false);
                return window && window->left() >= 500;
            },
            30000));

        QProcess alerting;
        alerting.setProcessEnvironment(program.processEnvironment());
        alerting.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--ask-beside"), QString::number(programPid),
                        QString::number(holder(program).startTime)});
        QVERIFY(alerting.waitForStarted());
        const auto stop = qScopeGuard([&] {
            alerting.kill();
            alerting.waitForFinished();
        });
        QVERIFY(QTest::qWaitFor(
            [&] {
                return alerting.readAllStandardOutput().contains("alert shown") ||
                       alerting.state() == QProcess::NotRunning;
            },
            30000));
        QCOMPARE(alerting.state(), QProcess::Running);
        const auto alertPid = pid_t(alerting.processId());
        QVERIFY(
            QTest::qWaitFor([&] { return frameOf(*m_windows, alertPid, std::nullopt).has_value(); }, 30000));

        const QRect question = *frameOf(*m_windows, programPid, true);
        const QRect window = *frameOf(*m_windows, programPid, false);
        const QRect alert = *frameOf(*m_windows, alertPid, std::nullopt);
        const QRect screen(0, 0, 1280, 800);
        // Where an alert opens by itself, it would have covered the question.
        QVERIFY(question.contains(screen.center()));
        const auto describe = [](const QRect& r) {
            return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
        };
        const QString where = QStringLiteral("alert %1, question %2, window %3")
                                  .arg(describe(alert), describe(question), describe(window));
        QVERIFY2(!alert.intersects(question), qPrintable(where));
        QVERIFY2(!alert.intersects(window), qPrintable(where));
        QVERIFY2(screen.contains(alert), qPrintable(where));
        qInfo("%s", qPrintable(where));

        QDir().mkpath(QStringLiteral(TOVRIN_BINARY_DIR "/screenshots"));
        QProcess picture;
        picture.start(QStringLiteral("import"),
                      {QStringLiteral("-window"), QStringLiteral("root"),
                       QStringLiteral(TOVRIN_BINARY_DIR "/screenshots/alert-beside-question.png")});
        if (picture.waitForStarted())
            picture.waitForFinished(30000);
    }

    // A process without windows is no application: it gets SIGTERM, as before.
    void windowlessProcessGetsSigterm() {
        QProcess sleeper;
        sleeper.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
        QVERIFY(sleeper.waitForStarted());
        LinuxPlatform platform(platformOptions());
        BlockingProcess process{std::int32_t(sleeper.processId()), QStringLiteral("sleep"), QString()};
        // The start time is filled in before identity() is taken, so that the lookup below is for
        // this very process and not just for its pid.
        process.startTime = platform.processInfo(process.pid)->startTime;
        // No application object means no windows were found for the process, which is what sends
        // the quit down the signal path.
        QVERIFY(!platform.application(process.identity()));
        ProcessTerminator terminator(platform);
        QCOMPARE(QCoro::waitFor(terminator.terminateGracefully(process)),
                 TerminationOutcome::make(Kind::terminated));
        QTRY_COMPARE(sleeper.state(), QProcess::NotRunning);
        // sleep does not catch SIGTERM and dies of it, which Qt reports as CrashExit.
        QCOMPARE(sleeper.exitStatus(), QProcess::CrashExit);
    }

    // What a quit does is decided by the processes around each holder, read from the kernel: a
    // program someone types into in a terminal, a parent of windows, a container's first process, a
    // FUSE daemon are left alone and named; a client of a display whatever its socket's name is
    // asked, never signalled.

    // vim in xterm has unsaved text that a signal would lose: it is named with its terminal, and
    // the windowless holder beside it is quit. Forcing it is the user's word; xterm is not closed
    // under it.
    void anEditorInATerminalIsLeftToTheUser() {
        const QString xterm = QStandardPaths::findExecutable(QStringLiteral("xterm"));
        const QString vim = QStandardPaths::findExecutable(QStringLiteral("vim.tiny"));
        QVERIFY2(!xterm.isEmpty() && !vim.isEmpty(), "xterm and vim-tiny are test packages");
        // xterm runs what follows -e as its own child, so vim's pid is not known to QProcess and
        // is looked up below the terminal. With -n vim keeps no swap file.
        QProcess* terminal = start(xterm, {QStringLiteral("-e"), vim, QStringLiteral("-n"),
                                           m_dir.filePath(QStringLiteral("notes.txt"))});
        const pid_t editorPid = descendantNamed(pid_t(terminal->processId()), QStringLiteral("vim.tiny"));
        QVERIFY(editorPid > 0);
        QProcess* sleeper = start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
        const BlockingProcess editor = holderOf(editorPid);
        const BlockingProcess windowless = holderOf(pid_t(sleeper->processId()));

        LinuxPlatform platform(platformOptions());
        ProcessTerminator terminator(platform);
        // The editor is left alone, yet the windowless process is still quit. Compare
        // whatWouldTakeOthersWithItIsNeverEnded, where one holder that must stay keeps the others
        // running too.
        const QList<BlockingProcess> survivors =
            QCoro::waitFor(terminator.terminate({windowless, editor}, false));
        QCOMPARE(survivors.size(), 1);
        QCOMPARE(survivors.first().pid, editor.pid);
        QCOMPARE(survivors.first().leftAlone, LeftAlone::inTerminal);
        QCOMPARE(survivors.first().leftWith, QStringList{QStringLiteral("xterm")});
        QCOMPARE(leftAloneText(survivors.first()),
                 QStringLiteral("it runs in xterm: save your work in it and quit it there"));
        QVERIFY(running(editor));
        QTRY_VERIFY(!running(windowless));

        // "Show" brings forward the terminal's window, where the user saves and quits it.
        startWindowManager(true);
        // A second window takes the focus first. Otherwise the terminal could be the active window
        // already, and the check after bringForward would prove nothing.
        QProcess other;
        startProgram(other, {});
        const pid_t terminalPid = pid_t(terminal->processId());
        QTRY_VERIFY(activeWindowPid() == pid_t(other.processId()));
        QVERIFY(QCoro::waitFor(terminator.bringForward(survivors.first())));
        QTRY_COMPARE(activeWindowPid(), terminalPid);

        // xterm closes at once when asked: the terminal is never closed under its program, even forced.
        const BlockingProcess window = holderOf(pid_t(terminal->processId()));
        // This has to come before the editor is forced: xterm is protected because of the program
        // running in it, and once vim is gone there is none.
        const QList<BlockingProcess> kept = QCoro::waitFor(terminator.terminate({window}, true));
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().leftAlone, LeftAlone::runsTerminalPrograms);
        QCOMPARE(kept.first().leftWith, QStringList{QStringLiteral("vim.tiny")});
        QVERIFY(running(window));
        QVERIFY(running(editor));

        QVERIFY(QCoro::waitFor(terminator.terminate({editor}, true)).isEmpty());
        QTRY_VERIFY(!running(editor));
    }

    // Ending the parent of a program with windows, or a container's first process, takes others
    // with it: never, not even forced; and then nothing else is quit either.
    void whatWouldTakeOthersWithItIsNeverEnded() {
        // The two arguments after the script become $0 and $1, so the shell starts
        // windowed_program with the notes file in the background. Then exec turns the shell itself
        // into sleep under the same pid, which leaves a windowless parent with a windowed child.
        QProcess* parent = start(QStringLiteral("/bin/sh"),
                                 {QStringLiteral("-c"), QStringLiteral("\"$0\" \"$1\" & exec sleep 600"),
                                  QStringLiteral(TOVRIN_BINARY_DIR "/tests/windowed_program"),
                                  m_dir.filePath(QStringLiteral("notes.txt"))},
                                 {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")}});
        const pid_t windowedPid =
            descendantNamed(pid_t(parent->processId()), QStringLiteral("windowed_program"));
        QVERIFY(windowedPid > 0);
        // Until the exec the process is still named after the shell, and holderOf below would
        // record that name.
        QVERIFY(waitUntilNamed(pid_t(parent->processId()), QStringLiteral("sleep")));
        // unshare stays outside the new pid namespace and its forked child becomes the first
        // process inside. That child starts sleep 600 and then turns into sleep 601, so the first
        // process has one child of its own.
        QProcess* container =
            start(QStringLiteral("/usr/bin/unshare"),
                  {QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("/bin/sh"),
                   QStringLiteral("-c"), QStringLiteral("sleep 600 & exec sleep 601")});
        // The depth of 1 matters: before the shell has done its exec, a deeper search could pass
        // over it and return the inner sleep 600 instead of the namespace's first process.
        const pid_t initPid = descendantNamed(pid_t(container->processId()), QStringLiteral("sleep"), 1);
        QVERIFY(initPid > 0);
        // The inner process must exist before the quit is planned, since it is the one the kernel
        // would kill along with the first process.
        QVERIFY(descendantNamed(initPid, QStringLiteral("sleep"), 1) > 0);
        QProcess* sleeper = start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});

        const BlockingProcess starter = holderOf(pid_t(parent->processId()));
        const BlockingProcess init = holderOf(initPid);
        const BlockingProcess windowless = holderOf(pid_t(sleeper->processId()));
        // Never passed to terminate: it is only watched, as the program that must not suffer from
        // the quit of its parent.
        const BlockingProcess windowed = holderOf(windowedPid);
        LinuxPlatform platform(platformOptions());
        // Its window shows once it connected.
        QTRY_VERIFY_WITH_TIMEOUT(
            !readProcessSurroundings({starter.identity()}).value(0).windowedDescendants.isEmpty(), 20000);
        ProcessTerminator terminator(platform);
        // Both rounds use the same processes, which works only because the first round has to
        // leave every one of them running.
        for (const bool force : {false, true}) {
            const QList<BlockingProcess> survivors =
                QCoro::waitFor(terminator.terminate({windowless, starter, init}, force));
            // The order of the answer is not that of the question: windowless, starter, init went
            // in, and the two that must stay come first, followed by the one spared because of
            // them.
            QCOMPARE(survivors.size(), 3);
            QCOMPARE(survivors.at(0).leftAlone, LeftAlone::startsWindowedPrograms);
            QCOMPARE(survivors.at(0).leftWith, QStringList{QStringLiteral("windowed_program")});
            QCOMPARE(survivors.at(1).leftAlone, LeftAlone::namespaceInit);
            QCOMPARE(survivors.at(1).leftWith, QStringList{QStringLiteral("1")});
            // On its own this sleep would get SIGTERM. Here its end would not free the volume
            // while the other two stay, so it is spared with that as the reason, even when forced.
            QCOMPARE(survivors.at(2).leftAlone, LeftAlone::wouldNotFree);
            for (const BlockingProcess& process : {starter, init, windowless, windowed})
                QVERIFY2(running(process), qPrintable(process.name));
        }
    }

    // A FUSE daemon serving from the volume: its mount's users would lose their files. It is named
    // with its mount and who uses it.
    void aFuseDaemonIsNamedWithItsMount() {
        const QString bindfs = QStandardPaths::findExecutable(QStringLiteral("bindfs"));
        QVERIFY2(!bindfs.isEmpty(), "bindfs is a test package");
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("source")));
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("view")));
        const QString view = m_dir.filePath(QStringLiteral("view"));
        // With -f bindfs stays in the foreground, so the pid QProcess knows is that of the daemon
        // itself.
        QProcess* daemon =
            start(bindfs, {QStringLiteral("-f"), m_dir.filePath(QStringLiteral("source")), view});
        const BlockingProcess server = holderOf(pid_t(daemon->processId()));
        // The mount has to be up before the next process enters the folder; earlier it would end
        // up in the plain directory underneath and not count as a user of the mount.
        QTRY_VERIFY_WITH_TIMEOUT(readProcessSurroundings({server.identity()}).value(0).servesFiles, 10000);
        // $0 is the mount point. The process uses the mount through its working directory alone,
        // with no file open on it, and exec gives it the name sleep that is expected below.
        start(QStringLiteral("/bin/sh"),
              {QStringLiteral("-c"), QStringLiteral("cd \"$0\" && exec sleep 600"), view});
        QTRY_VERIFY_WITH_TIMEOUT(
            !readProcessSurroundings({server.identity()}).value(0).servedMountUsers.isEmpty(), 10000);
        LinuxPlatform platform(platformOptions());
        ProcessTerminator terminator(platform);
        const QList<BlockingProcess> survivors = QCoro::waitFor(terminator.terminate({server}, true));
        QCOMPARE(survivors.size(), 1);
        QCOMPARE(survivors.first().leftAlone, LeftAlone::servesFiles);
        QCOMPARE(survivors.first().leftWith, (QStringList{view, QStringLiteral("sleep")}));
        QCOMPARE(leftAloneText(survivors.first()),
                 QStringLiteral(
                     "it serves files from the drive at %1, in use by sleep: quit those, then unmount it")
                     .arg(view));
        QVERIFY(running(server));
        // The mount's user and the daemon are stopped first, because a working directory inside
        // the mount would make umount fail as busy. Killing the daemon does not remove the mount,
        // so it is unmounted before the temporary directory is deleted.
        cleanup();
        QProcess::execute(QStringLiteral("/bin/umount"), {view});
    }

    // Being a display's client is being connected to the socket it listens on, whatever its name
    // (a compositor started with a socket name of its own): asked, never signalled. Where the
    // program answers on the session bus as an application, its window can be brought forward.
    void aClientOfAnyDisplaySocketIsNeverSignalled() {
        const QString socket = m_dir.filePath(QStringLiteral("my-compositor"));
        // Stands for a compositor: it speaks no display protocol, just listens and keeps each
        // accepted connection in a list, so that none is closed.
        start(QStringLiteral("/usr/bin/python3"),
              {QStringLiteral("-c"),
               QStringLiteral("import socket,sys\ns=socket.socket(socket.AF_UNIX)\ns.bind(sys.argv[1])\n"
                              "s.listen()\nc=[]\nwhile True: c.append(s.accept())"),
               socket});
        // A client started before the socket exists would fail to connect and exit.
        QTRY_VERIFY(QFile::exists(socket));
        // The empty DISPLAY makes start() remove the variable, so nothing ties this client to the
        // X server. It sends nothing either: the open connection alone has to make it an
        // application.
        QProcess* client =
            start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral("-c"),
                   QStringLiteral("import socket,os,time\ns=socket.socket(socket.AF_UNIX)\n"
                                  "s.connect(os.environ['WAYLAND_DISPLAY'])\ntime.sleep(600)")},
                  {{QStringLiteral("WAYLAND_DISPLAY"), socket}, {QStringLiteral("DISPLAY"), QString()}});
        const BlockingProcess program = holderOf(pid_t(client->processId()));
        LinuxPlatform platform(platformOptions());
        QTRY_VERIFY(platform.application(program.identity()) != nullptr);
        ProcessTerminator terminator(platform);
        QCOMPARE(QCoro::waitFor(terminator.terminateGracefully(program)),
                 TerminationOutcome::leftAloneFor(LeftAlone::windowsOutOfReach));
        QVERIFY(running(program));

        // This client also owns a bus name and offers Activate at the object path that matches the
        // name, with dots turned into slashes. It prints "ready" only once the object is exported,
        // so a call after that finds it.
        QProcess* application = start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import dbus,dbus.service,dbus.mainloop.glib,os,socket\n"
                            "from gi.repository import GLib\n"
                            "dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)\n"
                            "s=socket.socket(socket.AF_UNIX)\ns.connect(os.environ['WAYLAND_DISPLAY'])\n"
                            "bus=dbus.SessionBus()\nname=dbus.service.BusName('org.example.Notes',bus)\n"
                            "class App(dbus.service.Object):\n"
                            "    @dbus.service.method('org.freedesktop.Application',in_signature='a{sv}')\n"
                            "    def Activate(self,data): print('activated',flush=True)\n"
                            "app=App(bus,'/org/example/Notes')\nprint('ready',flush=True)\n"
                            "GLib.MainLoop().run()")},
            {{QStringLiteral("WAYLAND_DISPLAY"), socket}, {QStringLiteral("DISPLAY"), QString()}});
        // Each read takes only what has arrived since the last one, so the pieces are collected
        // here and searched as a whole.
        QByteArray said;
        QTRY_VERIFY2((said += application->readAllStandardOutput()).contains("ready"),
                     application->readAllStandardError().constData());
        BlockingProcess shown = holderOf(pid_t(application->processId()));
        const TerminationOutcome outcome = QCoro::waitFor(terminator.terminateGracefully(shown));
        QCOMPARE(outcome, TerminationOutcome::leftAloneFor(LeftAlone::windowsOutOfReach, {}, true));
        // terminateGracefully returns just an outcome, whereas survivors from terminate carry
        // their reason with them. It is copied by hand so that bringForward gets a holder in the
        // same form.
        shown.leftAlone = outcome.left;
        QVERIFY(QCoro::waitFor(terminator.bringForward(shown)));
        QTRY_VERIFY((said += application->readAllStandardOutput()).contains("activated"));
        QVERIFY(running(shown));
    }

private:
    static LinuxPlatform::Options platformOptions() { return desktopPlatformOptions(); }

    QProcess* start(const QString& program, const QStringList& arguments,
                    const QList<QPair<QString, QString>>& environment = {}) {
        // The list m_started owns the process: the pointer is good until cleanup and must not be
        // deleted by the test. A program that fails to start gives a warning and is returned all
        // the same.
        auto* process = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : environment) {
            // An empty value removes the variable rather than setting it to nothing: {"DISPLAY",
            // ""} starts the program with no DISPLAY at all.
            if (value.isEmpty())
                env.remove(name);
            else
                env.insert(name, value);
        }
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(m_dir.path());
        process->start(program, arguments);
        // Added before the wait, so cleanup deletes the object even if the program never starts.
        m_started.append(process);
        if (!process->waitForStarted())
            qWarning("%s did not start", qPrintable(program));
        return process;
    }

    void startWindowManager(bool wanted) {
        // Brings the display to the wanted state from whatever the test before left, and does
        // nothing if it is there already.
        if (!wanted) {
            if (m_manager.state() != QProcess::NotRunning) {
                m_manager.kill();
                m_manager.waitForFinished();
            }
            // The display can go on naming a manager for a moment after its process is gone, so
            // the end of the process is not enough to go by.
            QTRY_VERIFY(!m_windows->windowManagerCloses());
            return;
        }
        if (m_manager.state() != QProcess::NotRunning)
            return;
        const QString xfwm4 = QStandardPaths::findExecutable(QStringLiteral("xfwm4"));
        if (xfwm4.isEmpty())
            QSKIP("xfwm4 is not installed");
        m_manager.start(xfwm4, {QStringLiteral("--compositor=off"), QStringLiteral("--sm-client-disable")});
        QVERIFY(m_manager.waitForStarted());
        // A started process is not yet a managing one. Going on too early would send the close
        // request by the window's own protocol and test the wrong path.
        QTRY_VERIFY_WITH_TIMEOUT(m_windows->windowManagerCloses(), 20000);
    }

    void startProgram(QProcess& program, const QStringList& options) {
        // The caller owns `program`, which is not in m_started: as a local variable it is killed
        // by its destructor if the test leaves early. The window must be up on return, because a
        // close request needs a window to go to.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(TOVRIN_BINARY_DIR "/tests/windowed_program"),
                      QStringList{m_dir.path() + QStringLiteral("/notes.txt")} + options);
        QVERIFY(program.waitForStarted());
        QVERIFY(waitForWindow(*m_windows, pid_t(program.processId())));
    }

    // The program whose window has the focus, as the window manager says.
    static pid_t activeWindowPid() {
        // If there is no active window or xdotool fails, the output is empty and the result 0,
        // which is no program's pid, so a caller that polls simply tries again.
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"),
                      {QStringLiteral("getactivewindow"), QStringLiteral("getwindowpid")});
        xdotool.waitForFinished(5000);
        return pid_t(xdotool.readAllStandardOutput().trimmed().toInt());
    }

    static BlockingProcess holder(const QProcess& program) {
        // The name is fixed, so this is for windowed_program only. The process must still be
        // running, as its start time is read without a check.
        BlockingProcess process{std::int32_t(program.processId()), QStringLiteral("windowed_program"),
                                QString()};
        process.startTime = LinuxPlatform(platformOptions()).processInfo(process.pid)->startTime;
        return process;
    }

    // Members are destroyed in reverse order, so the X11 connection goes before the display it
    // talks to, and the directory goes last, after the bus that was set up in it.
    QTemporaryDir m_dir;
    std::unique_ptr<PrivateSessionBus> m_bus;
    std::unique_ptr<VirtualDisplay> m_display;
    std::unique_ptr<X11Windows> m_windows;
    QProcess m_manager;
    QList<QProcess*> m_started;
};

int main(int argc, char* argv[]) {
    if (argc == 4 && std::strcmp(argv[1], "--ask-beside") == 0)
        return askAfterTheProgramsQuestion(pid_t(std::atoi(argv[2])), std::strtoull(argv[3], nullptr, 10));
    QCoreApplication app(argc, argv);
    PoliteQuitTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "PoliteQuitTest.moc"
