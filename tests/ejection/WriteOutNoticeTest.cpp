/*
 * Runs a volume eject against fakes and checks the exact order of notices, questions and refreshes
 * it produces while cached data is written out. A rig plays the engine: it advances a fake clock,
 * reports the megabytes left and then returns a chosen answer to the real controller. The
 * controller's notices pass through the real notification manager to a recording board, while its
 * questions go to a presenter that declines. Both write to one string list, so a test compares a
 * single log that covers order across the two. The controller must be driven on the event loop
 * until it settles before that log is read.
 */
#include "ejection/VolumeEjectionController.h"
#include "system/NotificationManager.h"

#include "support/Completion.h"

#include "EventLoopWaits.h"
#include "FakeClock.h"

#include <QCoroTask>
#include <QTest>

#include <memory>

using namespace tovrin;
using namespace std::chrono_literals;
using tovrin::test::FakeClock;
using tovrin::test::settle;

namespace {

// The name and the mount path both reach the expected texts: the write-out notice's identifier
// ends in the path, the backup wait's in the name.
Volume disk() {
    return {QStringLiteral("Disk"), QStringLiteral("/media/disk"), QStringLiteral("U1"), {}};
}

// Every call the notification server would see, in order, in one log with the questions asked.
class RecordingBoard final : public NoticeBoard {
public:
    // The log is held by reference, so its owner must outlive the board. Rig ensures this by
    // declaring the log first.
    explicit RecordingBoard(QStringList& log) : m_log(log) {}
    void post(const Notice& notice) override { m_log.append(QStringLiteral("post ") + text(notice)); }
    void postReplacing(const QString& identifier, const Notice& notice) override {
        // The two-argument form of arg fills both places in one pass, so a percent sign and digit
        // inside an identifier or title is not substituted again.
        m_log.append(QStringLiteral("in place of %1: %2").arg(identifier, text(notice)));
    }
    void withdraw(const QString& identifier) override {
        m_log.append(QStringLiteral("withdraw ") + identifier);
    }

private:
    // Flattens a notice to one comparable line, such as "ongoing Ejecting Disk|Writing cached
    // data… 20 MB left"; the prefix is what tells a progress notice from an end notice.
    static QString text(const Notice& notice) {
        return (notice.ongoing ? QStringLiteral("ongoing ") : QString()) + notice.title + QLatin1Char('|') +
               notice.body;
    }
    QStringList& m_log;
};

// Declines everything, and says what it was asked.
class DecliningPresenter final : public EjectionPromptPresenting {
public:
    explicit DecliningPresenter(QStringList& log) : m_log(log) {}
    QCoro::Task<bool> confirmEjectDespiteSystemService(QString, std::optional<QString>) override {
        return no(QStringLiteral("system service"));
    }
    QCoro::Task<ReleaseTimeoutChoice> askAfterReleaseTimeout(QString) override {
        m_log.append(QStringLiteral("ask release timeout"));
        co_return ReleaseTimeoutChoice::cancel;
    }
    QCoro::Task<bool> confirmForceEject(QString, std::optional<QString>) override {
        return no(QStringLiteral("force eject"));
    }
    QCoro::Task<bool> confirmQuitService(QString, std::optional<QString>) override {
        return no(QStringLiteral("quit service"));
    }
    QCoro::Task<> showShutDownAdvice(QString) override { return shown(QStringLiteral("shut down advice")); }
    QCoro::Task<> showEjectFailed(QString, QString) override { return shown(QStringLiteral("eject failed")); }
    QCoro::Task<> showStillBlocked(QString, QStringList) override {
        return shown(QStringLiteral("still blocked"));
    }
    QCoro::Task<bool> confirmForceQuit(QString, QStringList) override {
        return no(QStringLiteral("force quit"));
    }
    QCoro::Task<bool> confirmEndApps(QString, QStringList) override { return no(QStringLiteral("end apps")); }
    // Logs through the shared helper like the others, but needs its own coroutine body because
    // declining here means returning no index instead of false.
    QCoro::Task<std::optional<qsizetype>> offerHoldRelease(QString, QString,
                                                           QList<HoldReleaseChoice>) override {
        co_await shown(QStringLiteral("hold release"));
        co_return std::nullopt;
    }

private:
    // QCoro tasks start running when called, so the question is logged at the moment it is asked,
    // even before the caller awaits the answer. The text is taken by value to live in the
    // coroutine frame.
    QCoro::Task<bool> no(QString what) {
        m_log.append(QStringLiteral("ask ") + what);
        co_return false;
    }
    QCoro::Task<> shown(QString what) {
        m_log.append(QStringLiteral("ask ") + what);
        co_return;
    }
    QStringList& m_log;
};

// "after:MB" steps, the milliseconds since the step before and the megabytes left then.
using Reports = QList<QPair<int, int>>;

// Turns a row's word into an engine result. Any word other than "ok", "blocked" or "busy" becomes
// a write error. The two refusals share text and process name and differ only in kind, so a
// different outcome between them comes from the kind alone.
EjectionResult answer(const QString& kind) {
    if (kind == QLatin1String("ok"))
        return EjectionResult::success();
    if (kind == QLatin1String("blocked"))
        return EjectionResult::blocked(
            {BlockingProcess{4242, QStringLiteral("vim"), QStringLiteral("/media/disk/a")}});
    EjectRefusal refusal;
    refusal.kind = kind == QLatin1String("busy") ? EjectRefusal::Kind::busy : EjectRefusal::Kind::writeError;
    refusal.processName = QStringLiteral("vim");
    return EjectionResult::failed(EjectionError::unmountFailed(QStringLiteral("it did not go"), refusal));
}

// The flow on fakes, its notices through the real manager: the engine's call reports its write-out
// as the test says, each report once the fake time has moved on, then gives its answer.
struct Rig {
    Rig(Reports reportsIn, QString answerIn)
        : reports(std::move(reportsIn)), answerKind(std::move(answerIn)) {
        EjectionControllerEnvironment env;
        // Both entry points share one engine, so rows for eject and forceEject differ only in the
        // controller's own path. The lambda captures this, which is sound because Rig cannot be
        // copied or moved with its QObject member.
        const auto engine = [this](Volume) { return writeOut(); };
        env.eject = engine;
        env.forceEject = engine;
        env.waitForBackupAndEject = [this](Volume, CancellationToken token) {
            return waitThenWriteOut(token);
        };
        env.findService = [](Volume, QString) -> QCoro::Task<std::optional<BlockingProcess>> {
            co_return std::nullopt;
        };
        env.refresh = [this](Volume) -> QCoro::Task<> {
            log.append(QStringLiteral("refresh"));
            co_return;
        };
        env.notifyThrough(*notifications);
        env.presenter = std::make_shared<DecliningPresenter>(log);
        controller = std::make_shared<VolumeEjectionController>(std::move(env));
    }
    // Lets pending work run while the members are still alive, since the coroutines and callbacks
    // refer to them.
    ~Rig() { settle(); }

    // Never suspends: the reports are delivered back to back and only the fake clock moves between
    // them. The list is read at each call, so a test can change it between ejects.
    QCoro::Task<EjectionResult> writeOut() {
        for (const auto& [after, megabytes] : reports) {
            clock.advance(std::chrono::milliseconds(after));
            // Megabytes are decimal, so 30 is sent as 30,000,000 bytes. The cast comes before the
            // multiplication, which keeps large values from overflowing int.
            controller->writingCachedData({quint64(megabytes) * 1000 * 1000, true, std::nullopt});
        }
        co_return answer(answerKind);
    }
    // The wait's own eject writes out, then is held until the wait is cancelled.
    QCoro::Task<EjectionResult> waitThenWriteOut(CancellationToken token) {
        // The answer is worked out before the hold but returned only after cancellation, so the
        // controller receives even a success when the wait has already been called off.
        const EjectionResult written = co_await writeOut();
        Completion<bool> cancelled;
        token.onCancelled(&context, [cancelled] { cancelled.complete(true); });
        co_await cancelled;
        co_return written;
    }

    Reports reports;
    QString answerKind;
    // Declaration order matters from here on: the log and clock are used by the notification
    // manager, which the controller uses in turn. Destruction runs in reverse, so each goes after
    // its users.
    QStringList log;
    FakeClock clock;
    std::unique_ptr<NotificationManager> notifications =
        std::make_unique<NotificationManager>(std::make_unique<RecordingBoard>(log), clock);
    QObject context;
    std::shared_ptr<VolumeEjectionController> controller;
};

// Progress is expected as a replacement under a fixed identifier, the first showing included, so
// updates do not pile up as separate notices.
const QString kOngoing = QStringLiteral("in place of write-out-/media/disk: ongoing Ejecting Disk|");
QString ongoing(int megabytes) {
    return kOngoing + QStringLiteral("Writing cached data… %1 MB left").arg(megabytes);
}
const QString kEjected = QStringLiteral("Volume Ejected|Disk was safely ejected");
const QString kWithdrawn = QStringLiteral("withdraw write-out-/media/disk");

} // namespace

class WriteOutNoticeTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs the test of the same name once for each row here, with a new Rig each time.
    void aLongWriteOutHasOneNoticeThatEndsWithTheEject_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<Reports>("reports");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("expected");
        const Reports quick{{0, 5}, {300, 0}};
        const Reports slow{{0, 30}, {1000, 20}, {1000, 10}, {300, 0}};
        // The last report comes at 300 ms, before a progress notice is shown, so the end notice is
        // posted by itself with nothing to replace.
        QTest::newRow("quick: only the end notice")
            << "eject" << quick << "ok" << QStringList{QStringLiteral("post ") + kEjected};
        // Nothing shows at 0 ms; 20 MB shows at 1000 and 10 MB at 2000. The report of 0 MB at 2300
        // comes only 300 ms after that update and leaves no entry.
        QTest::newRow("slow: shown from a moment in, updated, then the end notice in its place")
            << "eject" << slow << "ok"
            << QStringList{ongoing(20), ongoing(10),
                           QStringLiteral("in place of write-out-/media/disk: ") + kEjected};
        // Every 300 ms: shown at 600, updated at 1500 (the first report 800 after), not again by 2100.
        QTest::newRow("reports faster than once a second")
            << "eject"
            << Reports{{0, 40}, {300, 38}, {300, 36}, {300, 34}, {300, 32}, {300, 30}, {300, 28}, {300, 26}}
            << "ok"
            << QStringList{ongoing(36), ongoing(30),
                           QStringLiteral("in place of write-out-/media/disk: ") + kEjected};
        // The expected body is taken from the same error the engine returns, so the row does not
        // depend on how the description is worded.
        QTest::newRow("a failure's notice in its place")
            << "forceEject" << slow << "write error"
            << QStringList{ongoing(20), ongoing(10),
                           QStringLiteral("in place of write-out-/media/disk: Could Not Eject Disk|") +
                               ::answer(QStringLiteral("write error")).error->description()};
        QTest::newRow("a refusal: gone before the question")
            << "eject" << slow << "busy"
            << QStringList{ongoing(20), ongoing(10), kWithdrawn, QStringLiteral("ask force eject")};
        QTest::newRow("holders found: gone before the look at them")
            << "eject" << slow << "blocked" << QStringList{ongoing(20), ongoing(10), kWithdrawn, "refresh"};
        QTest::newRow("a refusal after a quick one: nothing to take away")
            << "eject" << quick << "busy" << QStringList{QStringLiteral("ask force eject")};
        // The engine's answer is a success, yet no "Volume Ejected" notice is expected: cancelling
        // withdraws the progress and ends the flow silently.
        QTest::newRow("the wait cancelled meanwhile")
            << "wait" << slow << "ok"
            << QStringList{
                   QStringLiteral("in place of tm-wait-Disk: Waiting for Backup|Tovrin will eject Disk when "
                                  "the Time Machine backup finishes."),
                   ongoing(20), ongoing(10), kWithdrawn};
    }

    void aLongWriteOutHasOneNoticeThatEndsWithTheEject() {
        QFETCH(QString, entry);
        QFETCH(Reports, reports);
        QFETCH(QString, answer);
        QFETCH(QStringList, expected);
        Rig rig(reports, answer);
        if (entry == QLatin1String("wait")) {
            rig.controller->startWaitingForBackup(disk());
            // The engine must have made its reports and reached its hold before the cancel; the
            // check below confirms that progress is still set at that point.
            settle();
            QCOMPARE(rig.controller->cacheProgress().has_value(), true);
            rig.controller->cancelWaiting();
        } else {
            QCoro::waitFor(entry == QLatin1String("eject") ? rig.controller->eject(disk())
                                                           : rig.controller->forceEject(disk(), false));
        }
        settle();
        QCOMPARE(rig.log, expected);
        // The menu row's note went with it.
        QVERIFY(!rig.controller->cacheProgress());
        QVERIFY(!rig.controller->isEjecting());
    }

    // A report that comes after its eject ended (or before any) belongs to no flow.
    void nothingIsReportedOutsideAFlow() {
        // The two reports are 2 s apart, longer than the 1 s after which the slow rows show a
        // notice, so the empty log cannot be put down to the delay.
        Rig rig({}, QStringLiteral("ok"));
        rig.controller->writingCachedData({1000, true, std::nullopt});
        rig.clock.advance(2s);
        rig.controller->writingCachedData({1000, true, std::nullopt});
        QVERIFY(!rig.controller->cacheProgress());
        QCOMPARE(rig.log, QStringList());
    }

    // The next eject of the same volume starts afresh: no delay carried over, nothing left to take away.
    void eachEjectHasItsOwnWriteOut() {
        // One Rig serves both ejects, so the controller and clock carry over. The second eject's
        // last report is 1300 ms after the very first one but 300 ms into its own write-out. A
        // start time left from the first would show progress, and a leftover notice would turn the
        // final post into a replacement.
        Rig rig({{0, 30}, {1000, 20}}, QStringLiteral("busy"));
        QCoro::waitFor(rig.controller->eject(disk()));
        rig.reports = {{0, 5}, {300, 0}};
        rig.answerKind = QStringLiteral("ok");
        QCoro::waitFor(rig.controller->eject(disk()));
        QCOMPARE(rig.log, (QStringList{ongoing(20), kWithdrawn, QStringLiteral("ask force eject"),
                                       QStringLiteral("post ") + kEjected}));
    }
};

// The guiless main gives the tests a core application, whose event loop is what the waits need,
// without a display.
QTEST_GUILESS_MAIN(WriteOutNoticeTest)
#include "WriteOutNoticeTest.moc"
