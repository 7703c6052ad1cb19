/*
 * Checks the coroutine helpers for taking turns, sleeping, cancelling, running work on other
 * threads and handing over a value, and then the conversion between path bytes and text. QCoro
 * tasks start running as soon as they are called, so a test can look at the state reached at the
 * first suspension before it lets the event loop turn. QCoro::waitFor then runs that loop until
 * the task ends. Several tests rest on this gap: they assert that nothing has resumed yet, wait,
 * and assert the result.
 */
#include "support/CancellationToken.h"
#include "support/Completion.h"
#include "support/FairTurns.h"
#include "support/PathCodec.h"
#include "support/Sleep.h"
#include "support/Worker.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

using namespace tovrin;
using namespace std::chrono_literals;

class SupportTest : public QObject {
    Q_OBJECT
private slots:
    // A caller that floods waits behind itself: a place it frees goes to the next caller in
    // turn, and its own line is bounded.
    void placesGoToCallersInTurn() {
        // The third limit is the one that the flood's own line runs into below: after two entries,
        // three asks wait and the sixth is refused.
        FairTurns turns({2, 2, 3, 100});
        QStringList order;
        std::vector<QCoro::Task<>> waiting;
        // The caller is taken by value because the coroutine outlives the temporary string passed
        // to it. The captures live in this closure, which must stay alive until the tasks have
        // finished.
        const auto ask = [&](QString caller) -> QCoro::Task<> {
            if (co_await turns.enter(caller))
                order.append(caller);
            else
                order.append(caller + QStringLiteral(" turned away"));
        };
        for (int i = 0; i < 6; ++i)
            waiting.push_back(ask(QStringLiteral("flood")));
        waiting.push_back(ask(QStringLiteral("user")));
        // Two in, three waiting, one turned away; the user waits behind the flood's first.
        QCOMPARE(order, (QStringList{"flood", "flood", "flood turned away"}));
        // Frees one place and reports who got it. The result is an empty string, which matches no
        // caller, when nobody or more than one entered.
        const auto next = [&](const QString& leaving) {
            turns.leave(leaving);
            // Read after leave(), so this counts on the next caller being resumed from the event
            // loop and not inside leave().
            const qsizetype before = order.size();
            QTest::qWaitFor([&] { return order.size() > before; }, 5000);
            return order.size() == before + 1 ? order.last() : QString();
        };
        // The line is flood, flood, flood, user, but turns alternate between callers: flood, user,
        // flood, flood. After the second step the places are held by one flood and the user, which
        // is why the user can leave last.
        QCOMPARE(next(QStringLiteral("flood")), QStringLiteral("flood"));
        QCOMPARE(next(QStringLiteral("flood")), QStringLiteral("user"));
        QCOMPARE(next(QStringLiteral("flood")), QStringLiteral("flood"));
        QCOMPARE(next(QStringLiteral("user")), QStringLiteral("flood"));
        for (auto& task : waiting)
            QCoro::waitFor(std::move(task));
    }

    void sleepRunsItsCourse() {
        QElapsedTimer clock;
        clock.start();
        QVERIFY(QCoro::waitFor(sleepFor(50ms)));
        // The bound sits 5 ms under the requested 50 ms, so a timer that fires slightly early
        // still passes.
        QVERIFY(clock.elapsed() >= 45);
    }

    void cancellingEndsASleepEarlyAndSaysSo() {
        CancellationToken token;
        // The lambda holds a copy of the token, so the sleep can end only if copies share their
        // state.
        QTimer::singleShot(20ms, [token] { token.cancel(); });
        // The hour is far beyond the test's run time: returning at all shows that the cancel cut
        // the sleep short, and false tells it from a completed one.
        const bool completed = QCoro::waitFor(sleepFor(1h, token));
        QVERIFY(!completed);
        QVERIFY(token.isCancelled());
    }

    void aCancelledTokenSkipsTheSleep() {
        CancellationToken token;
        token.cancel();
        QVERIFY(!QCoro::waitFor(sleepFor(1h, token)));
    }

    void cancellationIsSharedByCopies() {
        CancellationToken token;
        const CancellationToken copy = token;
        int calls = 0;
        QObject context;
        // Registered through the copy and cancelled through the original, twice, to show that the
        // callback runs once and not per cancel().
        copy.onCancelled(&context, [&] { ++calls; });
        token.cancel();
        token.cancel();
        QVERIFY(copy.isCancelled());
        QCOMPARE(calls, 1);
        // Registering after the fact still hears about it, at once.
        copy.onCancelled(&context, [&] { ++calls; });
        QCOMPARE(calls, 2);
    }

    void workerRunsOffTheCallingThreadAndReturnsItsValue() {
        QThread* caller = QThread::currentThread();
        const auto [value, thread] =
            QCoro::waitFor(runOnWorker([] { return std::pair(42, QThread::currentThread()); }));
        QCOMPARE(value, 42);
        QVERIFY(thread != caller);
    }

    // Work that may block for seconds gets a thread of its own: however many such jobs are stuck,
    // more of them (and the pool's short jobs) still run.
    void stuckWorkOnItsOwnThreadsHoldsNobodyUp() {
        QSemaphore stuck;
        // One job more than the pool has threads. With a maximum of 8 that is 9 jobs, enough to
        // fill the pool if they ran there, and the runOnWorker call below would then never get a
        // thread.
        const int held = QThreadPool::globalInstance()->maxThreadCount() + 1;
        std::vector<QCoro::Task<int>> waiting;
        for (int i = 0; i < held; ++i)
            waiting.push_back(runOnOwnThread([&stuck] {
                stuck.acquire();
                return 1;
            }));
        // A failed check returns early while the jobs still block on the semaphore, which lives on
        // this stack. The guard is declared last and so runs first, freeing the jobs and waiting
        // for their threads. On the normal path its second release merely adds unused permits.
        const auto release = qScopeGuard([&] {
            stuck.release(held);
            QVERIFY(waitForOwnThreads(QDeadlineTimer(QDeadlineTimer::Forever)));
        });
        QCOMPARE(QCoro::waitFor(runOnOwnThread([] { return 2; })), 2);
        QCOMPARE(QCoro::waitFor(runOnWorker([] { return 3; })), 3);
        // Must come before the jobs are awaited, or waitFor would wait for jobs that are still
        // blocked.
        stuck.release(held);
        int total = 0;
        for (auto& job : waiting)
            total += QCoro::waitFor(std::move(job));
        QCOMPARE(total, held);
    }

    // A task handed to a thread of its own has its awaits served by that thread's event loop.
    void taskOnItsOwnThreadRunsInThatThreadsLoop() {
        QThread* caller = QThread::currentThread();
        auto work = []() -> QCoro::Task<std::pair<QThread*, QThread*>> {
            QThread* before = QThread::currentThread();
            // The sleep forces a real suspension, so the thread read afterwards is the one that
            // resumed the coroutine.
            co_await sleepFor(1ms, CancellationToken{});
            co_return std::pair(before, QThread::currentThread());
        };
        const auto [before, after] = QCoro::waitFor(runOnOwnThread(std::move(work)));
        QVERIFY(before != caller);
        QCOMPARE(after, before);
    }

    void completionKeepsTheFirstValue() {
        Completion<int> completion;
        QVERIFY(completion.complete(1));
        QVERIFY(!completion.complete(2));
        // The lambda captures nothing and takes the completion as a parameter, which is kept in
        // the coroutine's frame. It may therefore be a temporary.
        QCOMPARE(
            QCoro::waitFor([](Completion<int> c) -> QCoro::Task<int> { co_return co_await c; }(completion)),
            1);
    }

    void completionResumesFromTheEventLoopNotInsideComplete() {
        Completion<int> completion;
        bool resumed = false;
        // A named lambda: a coroutine must not outlive the closure that holds its captures.
        const auto body = [&resumed](Completion<int> c) -> QCoro::Task<int> {
            const int v = co_await c;
            resumed = true;
            co_return v;
        };
        // Runs up to the co_await and suspends there, so complete() below has a waiter that it
        // could wrongly resume on the spot.
        auto waiter = body(completion);
        completion.complete(7);
        QVERIFY(!resumed);
        QCOMPARE(QCoro::waitFor(std::move(waiter)), 7);
        QVERIFY(resumed);
    }

    // Already done when awaited: still resumed from the event loop, never at once (a constructor
    // that starts such a coroutine finishes before the coroutine goes on).
    void finishedWorkResumesFromTheEventLoop() {
        bool completionResumed = false;
        const auto onCompletion = [&completionResumed](Completion<int> c) -> QCoro::Task<> {
            co_await c;
            completionResumed = true;
        };
        Completion<int> done;
        done.complete(1);
        auto first = onCompletion(done);
        QVERIFY(!completionResumed);

        bool workerResumed = false;
        const auto onWorker = [&workerResumed]() -> QCoro::Task<> {
            co_await runOnWorker([] { return 1; });
            workerResumed = true;
        };
        auto second = onWorker();
        // Blocks this thread without turning its event loop: the job is finished, yet its
        // coroutine cannot have been resumed.
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(!workerResumed);

        bool ownThreadResumed = false;
        const auto onOwnThread = [&ownThreadResumed]() -> QCoro::Task<> {
            co_await runOnOwnThread([] { return 1; });
            ownThreadResumed = true;
        };
        auto third = onOwnThread();
        // The same wait for the separate threads: their work is over before the flag is read.
        QVERIFY(waitForOwnThreads(QDeadlineTimer(QDeadlineTimer::Forever)));
        QVERIFY(!ownThreadResumed);

        QCoro::waitFor(std::move(first));
        QCoro::waitFor(std::move(second));
        QCoro::waitFor(std::move(third));
        QVERIFY(completionResumed && workerResumed && ownThreadResumed);
    }

    void terminalTextShowsControlCharacters() {
        // The bytes c2 9b are UTF-8 for the control character U+009B and come out as \x9b, while
        // the lone e9 is not valid UTF-8 and becomes U+FFFD.
        QCOMPARE(terminalText(decodePath("a\x1b]0;t\x07\nb\tc\xc2\x9b\xe9")),
                 QStringLiteral("a\\x1b]0;t\\x07\\nb\\tc\\x9b\uFFFD"));
        // A right-to-left override would show "report\u202Efdp.exe" as "reportexe.pdf".
        QCOMPARE(terminalText(QStringLiteral("report\u202Efdp.exe \u2066x\u2069\u200F\x7f")),
                 QStringLiteral("report\\u202efdp.exe \\u2066x\\u2069\\u200f\\x7f"));
    }

    void pathBytesSurviveTheRoundTrip_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expectedText"); // empty: not checked
        QTest::newRow("ascii") << QByteArray("/media/usb") << QStringLiteral("/media/usb");
        QTest::newRow("spaces and quotes")
            << QByteArray("/media/My \"Disk\" 'x'") << QStringLiteral("/media/My \"Disk\" 'x'");
        QTest::newRow("tab newline backslash")
            << QByteArray("/media/a\tb\nc\\d") << QStringLiteral("/media/a\tb\nc\\d");
        QTest::newRow("utf-8") << QByteArray("/media/Sauvegarde été 📀")
                               << QStringLiteral("/media/Sauvegarde été 📀");
        // In UTF-8 e9 announces two more bytes, and none follow.
        QTest::newRow("latin-1 byte") << QByteArray("/media/caf\xe9") << QString();
        QTest::newRow("lone continuation") << QByteArray("/x\x80y") << QString();
        QTest::newRow("truncated sequence at end") << QByteArray("/x\xe2\x82") << QString();
        // c0 af would decode to 2f, a slash, in more bytes than needed. The literal is split
        // because b is a hex digit and would otherwise join the \xaf escape.
        QTest::newRow("overlong slash") << QByteArray("/a\xc0\xaf"
                                                      "b")
                                        << QString();
        // ed b2 80 would decode to U+DC80, half of a surrogate pair, which UTF-8 does not allow.
        QTest::newRow("encoded surrogate") << QByteArray("/a\xed\xb2\x80") << QString();
        QTest::newRow("above U+10FFFF") << QByteArray("/a\xf4\x90\x80\x80") << QString();
        QTest::newRow("all bytes") << [] {
            QByteArray all;
            // Starts at 1 because a path cannot contain a zero byte.
            for (int i = 1; i < 256; ++i)
                all.append(char(i));
            return all;
        }() << QString();
    }

    void pathBytesSurviveTheRoundTrip() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expectedText);
        const QString text = decodePath(bytes);
        QCOMPARE(encodePath(text), bytes);
        if (!expectedText.isEmpty())
            QCOMPARE(text, expectedText);
        // What is shown is well-formed text: it survives UTF-8 unchanged.
        const QString shown = displayPath(text);
        // A lone surrogate left in the text cannot be encoded as UTF-8, so it would come back
        // changed and fail here.
        QCOMPARE(QString::fromUtf8(shown.toUtf8()), shown);
    }

    void invalidBytesAreShownAsReplacementCharacters() {
        QCOMPARE(displayPath(decodePath("caf\xe9")), QStringLiteral("caf\uFFFD"));
    }
};

QTEST_GUILESS_MAIN(SupportTest)
#include "SupportTest.moc"
