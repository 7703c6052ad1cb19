#include "desktop/DesktopLinks.h"
#include "platform/linux/LinuxPlatform.h"
#include "processes/ProcessTerminator.h"
#include "support/PathCodec.h"

#include "HeadlessSway.h"
#include "LoopVolume.h"
#include "ProgramRun.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <csignal>

#include <sys/stat.h>

using namespace tovrin;
using namespace tovrin::test;

namespace {

using Kind = TerminationOutcome::Kind;

LinuxPlatform::Options platformOptions() {
    LinuxPlatform::Options options;
    options.watchMounts = false;
    // A new loader for each call, so no platform shares desktop links with one built while
    // SWAYSOCK had another value.
    options.desktop = std::make_shared<DesktopModuleLoader>(makeDesktopLinks);
    return options;
}

// An editor of the sway session (a native Wayland window, run as the session's user) holding
// `file` open; with `unsaved` it refuses to close, as one asking "Save changes?" does.
struct Editor {
    QProcess process;
    // True only once the window can be asked to close; false when setpriv does not start within 10
    // seconds or no such window is seen within 20.
    bool start(const HeadlessSway& sway, const QString& file, bool unsaved) {
        process.setProcessEnvironment(sway.clientEnvironment());
        QStringList arguments{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                              QStringLiteral("--clear-groups"),
                              QStringLiteral(TOVRIN_BINARY_DIR "/tests/windowed_program"), file};
        if (unsaved)
            arguments.append(QStringLiteral("--unsaved"));
        process.start(QStringLiteral("setpriv"), arguments);
        // This covers the start of setpriv only. A program that fails after it shows up below, as
        // a window that never comes.
        if (!process.waitForStarted(10000))
            return false;
        // Shown once sway lists its window.
        ::setenv("SWAYSOCK", qPrintable(sway.ipcSocket()), 1);
        LinuxPlatform platform(platformOptions());
        const bool shown = QTest::qWaitFor(
            [&] {
                // Looked up afresh on each try. The start time goes with the PID because a PID
                // alone can be reused by another process.
                const auto info = platform.processInfo(pid());
                const auto application = info ? platform.application({pid(), info->startTime}) : nullptr;
                return application && application->canBeAsked();
            },
            20000);
        ::unsetenv("SWAYSOCK");
        // SWAYSOCK is cleared by now on success and on timeout alike, so the caller begins without
        // a way to the compositor.
        return shown;
    }
    // setpriv replaces itself with the program and keeps its PID, so this is the editor's own and
    // not a wrapper's.
    pid_t pid() const { return pid_t(process.processId()); }
    BlockingProcess holder() const {
        BlockingProcess p{std::int32_t(pid()), QStringLiteral("windowed_program"), QString()};
        // Read from the live process, so holder() may be called only while the editor runs.
        p.startTime = LinuxPlatform(platformOptions()).processInfo(pid())->startTime;
        return p;
    }
    // Killed rather than asked, since an editor started with `unsaved` would refuse and outlive
    // its test.
    ~Editor() {
        process.kill();
        process.waitForFinished(5000);
    }
};

// A file nobody, the session's user, may write.
QString sharedFile(const QString& dir, const QString& name) {
    // Modes are set with chmod after creation, so the umask has no say in them. The folder is
    // opened as well as the file; an empty string means that the file could not be created.
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.close();
    ::chmod(QFile::encodeName(dir).constData(), 0777);
    ::chmod(QFile::encodeName(path).constData(), 0666);
    return path;
}

} // namespace

// On Wayland a program with windows is asked to close through the compositor, as its close button
// would; where nothing can ask it, it is never signalled for a quit: left, named, ended only by force.
class WaylandQuitTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // A skip here, in initTestCase(), skips every test of the class.
        if (!qEnvironmentVariableIsSet("TOVRIN_ISOLATED"))
            QSKIP("signals processes: runs only in its private namespace");
        const QString why = HeadlessSway::unavailableReason();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        // Only the compositor may reach the programs: no X display, no session bus.
        qunsetenv("DISPLAY");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        // A socket inherited from the surrounding session would lead to a compositor other than
        // the one started below.
        qunsetenv("SWAYSOCK");
        m_sway = std::make_unique<HeadlessSway>();
        QVERIFY2(m_sway->isValid(), qPrintable(m_sway->error()));
        QVERIFY(m_dir.isValid());
    }

    void askedThroughTheCompositor_data() {
        QTest::addColumn<bool>("unsaved");
        QTest::newRow("closes when asked") << false;
        QTest::newRow("refuses, as with unsaved work") << true;
    }

    // Asked, never signalled: one that agrees closes on its own; one that refuses stays open and
    // is a survivor, ended only when force is asked for.
    void askedThroughTheCompositor() {
        QFETCH(bool, unsaved);
        Editor editor;
        QVERIFY(editor.start(*m_sway, sharedFile(m_dir.path(), QStringLiteral("notes.txt")), unsaved));
        qputenv("SWAYSOCK", m_sway->ipcSocket().toUtf8());
        LinuxPlatform platform(platformOptions());
        ProcessTerminator terminator(platform, ProcessTerminator::Timing{std::chrono::milliseconds(3000),
                                                                         std::chrono::milliseconds(2000),
                                                                         std::chrono::milliseconds(50)});
        const QList<BlockingProcess> survivors =
            QCoro::waitFor(terminator.terminate({editor.holder()}, false));
        qunsetenv("SWAYSOCK");
        if (!unsaved) {
            QVERIFY(survivors.isEmpty());
            QTRY_COMPARE(editor.process.state(), QProcess::NotRunning);
            QCOMPARE(editor.process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(editor.process.readAllStandardOutput(), QByteArray("asked to close: closing\n"));
            return;
        }
        QCOMPARE(survivors.size(), 1);
        QVERIFY(!survivors.first().windowsOutOfReach());
        QCOMPARE(editor.process.state(), QProcess::Running);
        QCOMPARE(editor.process.readAllStandardOutput(), QByteArray("asked to close: refused\n"));
        // Its question is open: asking again would answer it. It is brought forward instead.
        qputenv("SWAYSOCK", m_sway->ipcSocket().toUtf8());
        const BlockingProcess holder = editor.holder();
        QTRY_VERIFY_WITH_TIMEOUT(platform.application(holder.identity())->isAsking(), 10000);
        const QList<BlockingProcess> again = QCoro::waitFor(terminator.terminate({holder}, false));
        qunsetenv("SWAYSOCK");
        QCOMPARE(again.size(), 1);
        QCOMPARE(again.first().leftAlone, LeftAlone::asking);
        QTest::qWait(300); // fixed: nothing is to arrive, and only a while can show that
        QVERIFY(editor.process.readAllStandardOutput().isEmpty());
        QCOMPARE(editor.process.state(), QProcess::Running);
        QVERIFY(QCoro::waitFor(terminator.terminate({editor.holder()}, true)).isEmpty());
        QTRY_COMPARE(editor.process.state(), QProcess::NotRunning);
        QCOMPARE(editor.process.exitStatus(), QProcess::CrashExit);
    }

    // Without a way to reach the compositor the program is still one that shows windows (it is
    // connected to the display): not asked, not signalled, marked, and ended only by force.
    void neverSignalledWhereNothingCanAsk() {
        Editor editor;
        QVERIFY(editor.start(*m_sway, sharedFile(m_dir.path(), QStringLiteral("plan.txt")), false));
        LinuxPlatform platform(platformOptions());
        ProcessTerminator terminator(platform);
        const BlockingProcess holder = editor.holder();
        QCOMPARE(QCoro::waitFor(terminator.terminateGracefully(holder)),
                 TerminationOutcome::leftAloneFor(LeftAlone::windowsOutOfReach));
        const QList<BlockingProcess> survivors = QCoro::waitFor(terminator.terminate({holder}, false));
        QCOMPARE(survivors.size(), 1);
        QVERIFY(survivors.first().windowsOutOfReach());
        QTest::qWait(200); // fixed: nothing is to arrive, and only a while can show that
        QCOMPARE(editor.process.state(), QProcess::Running);
        QVERIFY(editor.process.readAllStandardOutput().isEmpty());

        QVERIFY(QCoro::waitFor(terminator.terminate({holder}, true)).isEmpty());
        QTRY_COMPARE(editor.process.state(), QProcess::NotRunning);
    }

    // Each row ties the exit code to what both sides print. An empty `editor` value means that the
    // program must have printed nothing, so no request reached it.
    void theCommandLineAsksOrNames_data() {
        QTest::addColumn<bool>("compositor"); // SWAYSOCK given
        QTest::addColumn<bool>("unsaved");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("told");   // in what the command printed
        QTest::addColumn<QByteArray>("editor"); // what the editor was asked
        QTest::newRow("asked, closes") << true << false << 0 << QByteArray("was safely ejected")
                                       << QByteArray("asked to close: closing\n");
        QTest::newRow("asked, refuses")
            << true << true << 1 << QByteArray("it is in use by") << QByteArray("asked to close: refused\n");
        QTest::newRow("no way to ask")
            << false << false << 1 << QByteArray("this desktop gives no way to ask to close") << QByteArray();
    }

    void theCommandLineAsksOrNames() {
        REQUIRE_REAL_VOLUMES();
        QFETCH(bool, compositor);
        QFETCH(bool, unsaved);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, told);
        QFETCH(QByteArray, editor);
        // The X's are replaced by random characters, so each row gets a folder and a mount point
        // of its own.
        const QTemporaryDir dir(m_dir.path() + QStringLiteral("/cli-XXXXXX"));
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755); // for the session's user to reach
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        LoopVolume volume(dir.path(), QFile::encodeName(dir.path()) + "/stick", QStringLiteral("Stick"));
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = decodePath(volume.mountPath());
        // Declared after the volume and therefore destroyed before it: the file is closed by the
        // time the volume is taken down.
        Editor holder;
        QVERIFY(holder.start(*m_sway, sharedFile(path, QStringLiteral("draft.txt")), unsaved));

        // The row without a compositor passes no SWAYSOCK entry, though sway still runs and shows
        // the editor.
        QProcessEnvironment environment = terminalEnvironment(
            compositor ? QStringList{QStringLiteral("SWAYSOCK=") + m_sway->ipcSocket()} : QStringList{});
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        const ProgramRun run =
            runProgram(QStringLiteral(TOVRIN_BINARY_DIR "/src/tovrin"),
                       {QStringLiteral("eject"), QStringLiteral("--quit-holders"), path}, environment);
        QVERIFY2(run.exitCode == exitCode, run.err.constData());
        QVERIFY2((run.out + run.err).contains(told), (run.out + run.err).constData());
        if (exitCode == 0) {
            volume.markUnmounted();
            // Polled because QProcess notices the exit only when the event loop runs, even if the
            // program closed while the command was still at work.
            QTRY_COMPARE(holder.process.state(), QProcess::NotRunning);
            QCOMPARE(holder.process.exitStatus(), QProcess::NormalExit);
        } else {
            // The kernel keeps 15 characters of a command name, and "windowed_program" has 16. The
            // cut form matches whether the message holds the full name or the short one.
            QVERIFY2(run.err.contains("windowed_progra"), run.err.constData());
            QCOMPARE(holder.process.state(), QProcess::Running);
            QVERIFY(isMountedAt(path));
        }
        // What the editor printed while the command ran is read now.
        holder.process.waitForReadyRead(editor.isEmpty() ? 200 : 5000);
        // An exact match also rules out a repeated request: asked twice, a refusing editor would
        // have printed two lines.
        QCOMPARE(holder.process.readAllStandardOutput(), editor);
    }

    // vim in foot, its swap-less text unsaved: a quit leaves it to the user, named with its
    // terminal; foot is never closed under it; only --force-quit ends it, and says so.
    void anEditorInAWaylandTerminalIsLeftToTheUser() {
        REQUIRE_REAL_VOLUMES();
        const QString foot = QStandardPaths::findExecutable(QStringLiteral("foot"));
        const QString vim = QStandardPaths::findExecutable(QStringLiteral("vim.tiny"));
        QVERIFY2(!foot.isEmpty() && !vim.isEmpty(), "foot and vim-tiny are test packages");
        const QTemporaryDir dir(m_dir.path() + QStringLiteral("/foot-XXXXXX"));
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        LoopVolume volume(dir.path(), QFile::encodeName(dir.path()) + "/stick", QStringLiteral("Stick"));
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = decodePath(volume.mountPath());
        QVERIFY(!sharedFile(path, QStringLiteral("notes.txt")).isEmpty());
        QProcess terminal;
        terminal.setProcessEnvironment(m_sway->clientEnvironment());
        // Opened in the user's home; the editor is started in the drive's folder.
        terminal.setWorkingDirectory(m_dir.path());
        // After -c, "sh" becomes $0, the path $1 and vim $2, so spaces in the path need no
        // escaping. exec puts vim in the shell's place and makes it a direct child of foot, where
        // childNamed() looks for it.
        terminal.start(QStringLiteral("setpriv"),
                       {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                        QStringLiteral("--clear-groups"), foot, QStringLiteral("/bin/sh"),
                        QStringLiteral("-c"), QStringLiteral("cd \"$1\" && exec \"$2\" -n notes.txt"),
                        QStringLiteral("sh"), path, vim});
        // Runs before the volume is destroyed, so a check that fails early does not leave the
        // terminal holding the drive.
        const auto stop = qScopeGuard([&] {
            terminal.kill();
            terminal.waitForFinished(5000);
        });
        pid_t editor = 0;
        // The lookup is repeated on each try, because the child is still called "sh" until the
        // shell has reached its exec.
        QTRY_VERIFY_WITH_TIMEOUT(
            (editor = childNamed(pid_t(terminal.processId()), QStringLiteral("vim.tiny"))) > 0, 20000);

        QProcessEnvironment environment =
            terminalEnvironment({QStringLiteral("SWAYSOCK=") + m_sway->ipcSocket()});
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        const auto eject = [&](const QString& how) {
            return runProgram(QStringLiteral(TOVRIN_BINARY_DIR "/src/tovrin"),
                              {QStringLiteral("eject"), how, path}, environment);
        };
        const ProgramRun asked = eject(QStringLiteral("--quit-holders"));
        QCOMPARE(asked.exitCode, 1);
        QVERIFY2(asked.err.contains("it runs in foot: save your work in it and quit it there"),
                 asked.err.constData());
        // Signal 0 delivers nothing; it only asks whether the process still exists.
        QVERIFY(::kill(editor, 0) == 0);
        QCOMPARE(terminal.state(), QProcess::Running);
        QVERIFY(isMountedAt(path));

        // Same volume, same running editor: only the option differs from the refused run, so the
        // success is due to force.
        const ProgramRun forced = eject(QStringLiteral("--force-quit"));
        QVERIFY2(forced.exitCode == 0, forced.err.constData() + forced.out);
        QVERIFY2(forced.out.contains("Ended by force"), forced.out.constData());
        QVERIFY(!isMountedAt(path));
        volume.markUnmounted();
    }

private:
    // The child of `parent` that runs under the command name `name`; 0 when none does.
    static pid_t childNamed(pid_t parent, const QString& name) {
        // Lists the children of the process's main thread only; one started from another thread
        // would not be found.
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(parent));
        if (!children.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& child : children.readAll().split(' ')) {
            // The list ends with a space, so its last piece is empty and becomes 0, which the
            // check below drops. The name in comm ends with a newline, hence trimmed(), and is cut
            // to 15 characters, so a longer `name` never matches.
            QFile command(QStringLiteral("/proc/%1/comm").arg(child.toInt()));
            if (child.toInt() > 0 && command.open(QIODevice::ReadOnly) &&
                command.readAll().trimmed() == name.toUtf8())
                return pid_t(child.toInt());
        }
        return 0;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<HeadlessSway> m_sway;
};

QTEST_GUILESS_MAIN(WaylandQuitTest)
#include "WaylandQuitTest.moc"
