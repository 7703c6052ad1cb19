#include "platform/linux/windows/KWinWindows.h"

#include "EventLoopWaits.h"
#include "FakeClock.h"
#include "FakePlatform.h"
#include "PrivateSessionBus.h"
#include "Require.h"
#include "platform/linux/windows/WindowedApplication.h"
#include "processes/ProcessTerminator.h"
#include "support/Worker.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace tovrin;
using namespace tovrin::test;
using namespace std::chrono_literals;

namespace tovrin {

// QCOMPARE finds this by the argument's namespace and prints it on failure. QTest frees the text
// with delete[], so it has to come from qstrdup.
char* toString(const TerminationOutcome& outcome) {
    const QByteArray text =
        "kind " + QByteArray::number(int(outcome.kind)) + (outcome.error ? ", failed" : "");
    return qstrdup(text.constData());
}

} // namespace tovrin

namespace {

const QString kService = QStringLiteral("org.kde.KWin");
const QString kScripting = QStringLiteral("org.kde.kwin.Scripting");
const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");
// KWin's answers together take this long, each within the time KWinWindows gives a call.
constexpr int kLoadSeconds = 2;
constexpr int kRunSeconds = 2;
constexpr int kUnloadSeconds = 1;
// 2, 2 and 1 seconds make 5000 ms: about how long this thread would stand still if it waited for
// all three answers itself.
constexpr int kAnswerDelayMs = (kLoadSeconds + kRunSeconds + kUnloadSeconds) * 1000;

// The longest wait between two ticks of a timer on this thread while it runs.
class TickGaps : public QObject {
public:
    TickGaps() {
        m_timer.setInterval(20);
        // The timer can only tick while the event loop runs, so a blocked thread shows up as one
        // long gap. restart returns the time since the last tick and starts the next count in one
        // step.
        connect(&m_timer, &QTimer::timeout, this,
                [this] { m_longest = std::max(m_longest, m_sinceTick.restart()); });
        m_sinceTick.start();
        m_timer.start();
    }
    // The time since the last tick counts as well, or a standstill with no tick after it yet would
    // be missed.
    qint64 longestMs() const { return std::max(m_longest, m_sinceTick.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
};

} // namespace

// KWin's scripting interface played by a stand-in on a bus of the test's own, which takes its time
// to answer, as a busy compositor does.
class KWinWindowsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<PrivateSessionBus> m_bus;

    QByteArray kwin(const QString& object, const QString& method, const QStringList& arguments = {}) {
        return m_bus->call(kService, object, method, arguments);
    }
    // loadScript answers `id` when the script names `pid`, -1 otherwise; each call takes its time.
    void startKWin(int id, pid_t pid) {
        // The service has to be on the bus first, since the methods and the script object below
        // are added by calling it.
        QVERIFY2(m_bus->startMock(kService, {kService, QStringLiteral("/Scripting"), kScripting}),
                 qPrintable(m_bus->error()));
        // The script's file is opened only after the sleep, so it must still be on disk two
        // seconds after the call. With pid 300 and id 7 the answer is 7 if the text holds "var pid
        // = 300;", and -1 otherwise.
        const QString load = QStringLiteral("import time\n"
                                            "time.sleep(%1)\n"
                                            "named = 'var pid = %2;' in open(args[0]).read()\n"
                                            "ret = %3 if named else -1")
                                 .arg(kLoadSeconds)
                                 .arg(pid)
                                 .arg(id);
        QVERIFY(
            !kwin(QStringLiteral("/Scripting"), kMock + QStringLiteral(".AddMethod"),
                  {kScripting, QStringLiteral("loadScript"), QStringLiteral("ss"), QStringLiteral("i"), load})
                 .isNull());
        QVERIFY(!kwin(QStringLiteral("/Scripting"), kMock + QStringLiteral(".AddMethod"),
                      {kScripting, QStringLiteral("unloadScript"), QStringLiteral("s"), QStringLiteral("b"),
                       QStringLiteral("import time\ntime.sleep(%1)\nret = True").arg(kUnloadSeconds)})
                     .isNull());
        QVERIFY(!kwin(QStringLiteral("/Scripting"), kMock + QStringLiteral(".AddMethod"),
                      {kScripting, QStringLiteral("leave"), QString(), QString(),
                       QStringLiteral("import os\nos._exit(0)")})
                     .isNull());
        // The object's path carries the id that loadScript answers, so that run is found where the
        // caller looks for it. The empty properties need their type spelled out, as an empty
        // dictionary doesn't show one.
        QVERIFY(!kwin(QStringLiteral("/Scripting"), kMock + QStringLiteral(".AddObject"),
                      {QStringLiteral("/Scripting/Script%1").arg(id), QStringLiteral("org.kde.kwin.Script"),
                       QStringLiteral("@a{sv} {}"),
                       QStringLiteral("[('run', '', '', 'import time; time.sleep(%1)')]").arg(kRunSeconds)})
                     .isNull());
    }

private slots:
    void init() {
        REQUIRE(PrivateBus::unavailableReason());
        m_bus = std::make_unique<PrivateSessionBus>(m_dir.path());
        QVERIFY2(m_bus->isValid(), qPrintable(m_bus->error()));
    }
    void cleanup() {
        QVERIFY(drain());
        m_bus.reset();
    }

    // Found where KWin runs, and followed from the bus's announcements once found from a thread
    // of its own, as a quit finds it.
    void followsKWinOnTheBus() {
        QDBusConnection bus = m_bus->connect();
        // With no KWin on the bus yet, connecting gives nothing rather than an object that can't
        // be used.
        QVERIFY(!KWinWindows::connect(bus));
        startKWin(1, 300);
        auto find = [bus] { return std::shared_ptr<KWinWindows>(KWinWindows::connect(bus)); };
        const std::shared_ptr<KWinWindows> windows = QCoro::waitFor(runOnOwnThread(std::move(find)));
        QVERIFY(windows);
        QVERIFY(windows->isUsable());

        kwin(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting.leave"));
        // Word of the lost name comes in as a message, so the change is waited for instead of
        // being checked at once.
        QVERIFY(settle([&] { return !windows->isUsable(); }));
        QVERIFY(!windows->requestClose(300));
    }

    // A quit waits for KWin's answers without holding up this thread, and goes by them.
    void quitWaitsForKWinElsewhere_data() {
        QTest::addColumn<pid_t>("named");
        QTest::addColumn<TerminationOutcome>("expected");
        // Asked, and still there when the wait is over.
        QTest::newRow("runs the script")
            << pid_t(300) << TerminationOutcome::make(TerminationOutcome::Kind::stillRunning);
        QTest::newRow("refuses the script")
            << pid_t(301) << TerminationOutcome::failure(TerminationError::terminationFailed);
    }
    void quitWaitsForKWinElsewhere() {
        QFETCH(pid_t, named);
        QFETCH(TerminationOutcome, expected);
        startKWin(7, named);
        std::shared_ptr<DisplayWindows> windows = KWinWindows::connect(m_bus->connect());
        QVERIFY(windows);
        FakePlatform platform;
        platform.addProcess(300);
        const ProcessIdentity editor{300, FakePlatform::startTimeOf(300)};
        platform.setApplication(300, std::make_shared<WindowedApplication>(platform, editor, windows));
        FakeClock clock;
        const ProcessTerminator terminator(platform, ProcessTerminator::Timing{500ms, 500ms, 20ms}, clock);

        const TickGaps gaps;
        const TerminationOutcome outcome = QCoro::waitFor(
            terminator.terminateGracefully(FakePlatform::holder(300, QStringLiteral("Editor"))));
        QCOMPARE(outcome, expected);
        // Half of 5000 ms leaves a busy machine 2500 ms of grace, yet a thread that waited through
        // all the answers would be well over it.
        QVERIFY2(gaps.longestMs() < kAnswerDelayMs / 2,
                 qPrintable(QStringLiteral("this thread stood still for %1 ms").arg(gaps.longestMs())));
        const QByteArray ran =
            kwin(QStringLiteral("/Scripting/Script7"), kMock + QStringLiteral(".GetCalls"));
        QCOMPARE(ran.contains("'run'"), named == 300);
        // Asked through KWin alone: no signal.
        QVERIFY(platform.sentSignals().isEmpty());
    }
};

QTEST_GUILESS_MAIN(KWinWindowsTest)
#include "KWinWindowsTest.moc"
