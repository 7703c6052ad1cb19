#include "desktop/DesktopLinks.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/X11Windows.h"
#include "processes/ProcessTerminator.h"

#include "PrivateSessionBus.h"
#include "VirtualDisplay.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tovrin;
using namespace tovrin::test;

namespace {

using Kind = TerminationOutcome::Kind;

// Waits until `pid` shows a window on the display.
bool waitForWindow(X11Windows& windows, pid_t pid) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000) {
        if (!windows.windowsOf(pid).isEmpty())
            return true;
        QTest::qWait(50);
    }
    return false;
}

} // namespace

// On Linux an application is a process with windows: it is asked to quit the way a close button
// asks, so that it can ask to save; a window that stays open makes it a survivor, which only a
// confirmed force quit kills.
class PoliteQuitTest : public QObject {
    Q_OBJECT
private slots:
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
        m_windows = X11Windows::connect();
        QVERIFY(m_windows);
    }

    void cleanupTestCase() {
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

        const auto outcome = QCoro::waitFor(terminator.terminateGracefully(holder(program)));
        QCOMPARE(outcome, TerminationOutcome::make(Kind::terminated));
        QTRY_COMPARE(program.state(), QProcess::NotRunning);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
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
        QTest::qWait(300);
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
        QVERIFY(m_windows->showsQuestion(editor.pid).value_or(false));

        QVERIFY(QCoro::waitFor(terminator.terminate({editor}, true)).isEmpty());
        QTRY_COMPARE(program.state(), QProcess::NotRunning);
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    }

    // A process without windows is no application: it gets SIGTERM, as before.
    void windowlessProcessGetsSigterm() {
        QProcess sleeper;
        sleeper.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
        QVERIFY(sleeper.waitForStarted());
        LinuxPlatform platform(platformOptions());
        BlockingProcess process{std::int32_t(sleeper.processId()), QStringLiteral("sleep"), QString()};
        process.startTime = platform.processInfo(process.pid)->startTime;
        QVERIFY(!platform.application(process.identity()));
        ProcessTerminator terminator(platform);
        QCOMPARE(QCoro::waitFor(terminator.terminateGracefully(process)),
                 TerminationOutcome::make(Kind::terminated));
        QTRY_COMPARE(sleeper.state(), QProcess::NotRunning);
        QCOMPARE(sleeper.exitStatus(), QProcess::CrashExit);
    }

private:
    static LinuxPlatform::Options platformOptions() {
        LinuxPlatform::Options options;
        options.watchMounts = false;
        options.desktop = std::make_shared<DesktopModuleLoader>(makeDesktopLinks);
        return options;
    }

    void startWindowManager(bool wanted) {
        if (!wanted) {
            if (m_manager.state() != QProcess::NotRunning) {
                m_manager.kill();
                m_manager.waitForFinished();
            }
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
        QTRY_VERIFY_WITH_TIMEOUT(m_windows->windowManagerCloses(), 20000);
    }

    void startProgram(QProcess& program, const QStringList& options) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(TOVRIN_BINARY_DIR "/tests/windowed_program"),
                      QStringList{m_dir.path() + QStringLiteral("/notes.txt")} + options);
        QVERIFY(program.waitForStarted());
        QVERIFY(waitForWindow(*m_windows, pid_t(program.processId())));
    }

    static BlockingProcess holder(const QProcess& program) {
        BlockingProcess process{std::int32_t(program.processId()), QStringLiteral("windowed_program"),
                                QString()};
        process.startTime = LinuxPlatform(platformOptions()).processInfo(process.pid)->startTime;
        return process;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<PrivateSessionBus> m_bus;
    std::unique_ptr<VirtualDisplay> m_display;
    std::unique_ptr<X11Windows> m_windows;
    QProcess m_manager;
};

QTEST_GUILESS_MAIN(PoliteQuitTest)
#include "PoliteQuitTest.moc"
