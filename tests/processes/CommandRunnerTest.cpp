/*
 * Runs real child processes, mostly /bin/sh scripts, through CommandRunner and checks the exit
 * status, captured output, timeouts and launch failures it reports. A run is a coroutine, and
 * QCoro::waitFor spins an event loop until it finishes, so output callbacks and timers fire while
 * the test function waits. Simple cases go through runShell; those that need a callback, another
 * program or several runs at once call the runner directly. Around every test and data row, init
 * and cleanup compare the number of open descriptors and look for zombies, so each test also
 * checks for leaks.
 */
#include "platform/CommandRunner.h"

#include "ProcessChecks.h"
#include "TestScripts.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace tovrin;
using namespace tovrin::test;
using namespace std::chrono_literals;

namespace {

const QString kShell = QStringLiteral("/bin/sh");

// The runner is a temporary, but it lives until the end of the full expression and so until
// waitFor has returned.
ProcessRunResult runShell(const QString& script, std::chrono::milliseconds timeout = 10s,
                          OutputCapture capture = OutputCapture::both, const QStringList& extra = {}) {
    // With -c, the argument after the script becomes $0. The "sh" fills that place, so the first
    // entry of `extra` arrives as $1.
    QStringList arguments{QStringLiteral("-c"), script, QStringLiteral("sh")};
    arguments += extra;
    return QCoro::waitFor(CommandRunner().run(kShell, arguments, timeout, capture));
}

} // namespace

class CommandRunnerTest : public QObject {
    Q_OBJECT
private slots:
    // Taken anew before each test function and each data row, so a leak is pinned on the row that
    // caused it.
    void init() { m_descriptorsBefore = openDescriptorCount(); }

    void cleanup() {
        // Every run reaps its child and closes what it opened.
        QTRY_VERIFY(zombieChildren().isEmpty());
        // The QTRY macros keep polling and processing events for a while, which gives late closing
        // time to happen. The count must match exactly.
        QTRY_COMPARE(openDescriptorCount(), m_descriptorsBefore);
    }

    void silentSuccess() {
        const auto result = runShell(QStringLiteral("exit 0"));
        // QCOMPARE wants the same type on both sides, hence the explicit optional.
        QCOMPARE(result.terminationStatus, std::optional<int>(0));
        QVERIFY(!result.terminatedBySignal);
        QVERIFY(result.standardOutput.isEmpty());
        QVERIFY(result.standardError.isEmpty());
        QVERIFY(!result.launchError);
    }

    // A non-zero exit is an ordinary result: the status is handed over and the output written
    // before it is kept.
    void exitStatusIsReportedNotJudged() {
        const auto result = runShell(QStringLiteral("echo partial; exit 3"));
        QCOMPARE(result.terminationStatus, std::optional<int>(3));
        QCOMPARE(result.standardOutput, QByteArray("partial\n"));
    }

    // The script writes to both streams in every row, so an empty expectation means the text was
    // dropped, not that there was none.
    void captureChoosesTheStreams_data() {
        QTest::addColumn<OutputCapture>("capture");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("standardOutput")
            << OutputCapture::standardOutput << QByteArray("to out\n") << QByteArray();
        QTest::newRow("standardError")
            << OutputCapture::standardError << QByteArray() << QByteArray("to err\n");
        QTest::newRow("both") << OutputCapture::both << QByteArray("to out\n") << QByteArray("to err\n");
        QTest::newRow("none") << OutputCapture::none << QByteArray() << QByteArray();
    }

    void captureChoosesTheStreams() {
        QFETCH(OutputCapture, capture);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        const auto result = runShell(QStringLiteral("echo 'to out'; echo 'to err' >&2"), 10s, capture);
        QCOMPARE(result.terminationStatus, std::optional<int>(0));
        QCOMPARE(result.standardOutput, out);
        QCOMPARE(result.standardError, err);
    }

    void uncapturedStreamsGoToTheNullDevice() {
        // Never inherited: a tool writing to an uncaptured stream must not reach our terminal or pipes.
        const auto result =
            runShell(QStringLiteral("readlink /proc/$$/fd/2"), 10s, OutputCapture::standardOutput);
        // $$ is the pid of the shell even inside readlink's arguments, so this is the descriptor
        // the shell was started with.
        QCOMPARE(result.standardOutput.trimmed(), QByteArray("/dev/null"));
        // Here standard output is the uncaptured stream, so the answer has to leave through
        // standard error. The command substitution redirects the output of its subshell, while
        // /proc/$$ still shows the outer shell's descriptor.
        const auto reverse = runShell(QStringLiteral("x=$(readlink /proc/$$/fd/1); echo \"$x\" >&2"), 10s,
                                      OutputCapture::standardError);
        QCOMPARE(reverse.standardError.trimmed(), QByteArray("/dev/null"));
    }

    void outputOfAnExitedChildIsComplete() {
        // 4 MiB, far beyond a pipe's buffer, written by a child that exits right after.
        const auto result =
            runShell(QStringLiteral("head -c 4194304 /dev/zero | tr '\\0' x; printf end >&2"));
        QCOMPARE(result.terminationStatus, std::optional<int>(0));
        // Size and count together catch both lost bytes and wrong ones: a stray byte would keep
        // the size at 4194304 but lower the count.
        QCOMPARE(result.standardOutput.size(), 4194304);
        QCOMPARE(result.standardOutput.count('x'), 4194304);
        QCOMPARE(result.standardError, QByteArray("end"));
    }

    void argumentsPassVerbatim() {
        // No shell between us and the tool: quotes, semicolons, newlines and non-UTF-8 bytes arrive as given.
        const QString odd = QString::fromUtf8("a b'\";$(id)\n") + QChar(char16_t(0xDCE9));
        const auto result =
            runShell(QStringLiteral("printf %s \"$1\""), 10s, OutputCapture::standardOutput, {odd});
        // The lone surrogate 0xDCE9 in the argument comes out as the single byte 0xE9, which is
        // 0xDCE9 minus 0xDC00. "$(id)" is still plain text, so nothing expanded it on the way.
        QCOMPARE(result.standardOutput, QByteArray("a b'\";$(id)\n\xe9"));
    }

    void aRunnerKnowsItsChildrenUntilTheyAreReaped() {
        const CommandRunner runner;
        // A second runner that starts nothing, to show that children are tracked per runner and
        // not for the whole process.
        const CommandRunner other;
        QTemporaryDir dir;
        const QString looked = dir.filePath(QStringLiteral("looked"));
        pid_t child = 0;
        // Both flags start with the value that fails the test, so a callback that is not called
        // cannot pass unnoticed.
        bool ownWhileRunning = false;
        bool otherClaimedIt = true;
        OutputWatch watch;
        // Capturing locals by reference works because waitFor keeps this function on the stack
        // until the run is over.
        watch.onStandardOutput = [&](const QByteArray& chunk) {
            child = pid_t(chunk.trimmed().toInt());
            ownWhileRunning = runner.isOwnChild(child);
            otherClaimedIt = other.isOwnChild(child);
            // Creating the file lets the shell leave its loop, so this comes after both lookups;
            // earlier, the child could be gone before it was looked up.
            QFile(looked).open(QIODevice::WriteOnly);
        };
        // The child ends only once its pid has been looked at.
        const QStringList arguments{QStringLiteral("-c"),
                                    QStringLiteral("echo $$; while [ ! -e \"$1\" ]; do sleep 0.01; done"),
                                    QStringLiteral("sh"), looked};
        const auto result = QCoro::waitFor(
            runner.run(kShell, arguments, 10s, OutputCapture::standardOutput, std::move(watch)));
        QCOMPARE(result.terminationStatus, std::optional<int>(0));
        QVERIFY(child > 0);
        QVERIFY(ownWhileRunning);
        QVERIFY(!otherClaimedIt);
        // Once a child is reaped the system may give its pid to an unrelated process, so the
        // runner must stop claiming it.
        QVERIFY(!runner.isOwnChild(child));
    }

    void launchFailuresReturnAtOnce_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing") << QStringLiteral("/nonexistent/tool");
        QTest::newRow("directory") << QStringLiteral("/tmp");
        QTest::newRow("not executable") << QStringLiteral("/etc/hostname");
        // A search through PATH would find this one, so the row requires a plain name to be
        // refused.
        QTest::newRow("relative") << QStringLiteral("sh");
        QTest::newRow("empty") << QString();
    }

    void launchFailuresReturnAtOnce() {
        QFETCH(QString, path);
        // An hour of timeout: the test's own limit catches a run that waits for it.
        const auto result =
            QCoro::waitFor(CommandRunner().run(path, {QStringLiteral("x")}, 1h, OutputCapture::both));
        QVERIFY(result.launchError);
        QVERIFY(!result.launchError->isEmpty());
        // No status at all, which tells a tool that did not start from one that ran and failed.
        QVERIFY(!result.terminationStatus);
        QVERIFY(result.standardOutput.isEmpty());
        QVERIFY(result.standardError.isEmpty());
    }

    void execFailureAfterForkIsALaunchError() {
        // Passes the pre-checks (a regular, executable file) but the kernel cannot run it.
        TestScripts scripts;
        const QString bogus = scripts.write(QStringLiteral("bogus"), "");
        QFile file(bogus);
        // Rewriting the file in place keeps its permissions while replacing its contents.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("#!/nonexistent/interpreter\n");
        // The line is buffered until the file is closed, so the run must come after this.
        file.close();
        const auto result = QCoro::waitFor(CommandRunner().run(bogus, {}, 1h, OutputCapture::both));
        QVERIFY(result.launchError);
        QVERIFY(!result.terminationStatus);
    }

    void timeoutSendsSigterm() {
        // exec puts sleep in the place of the shell, so the signal hits the sleep itself and no
        // grandchild is left holding the pipes.
        const auto result = runShell(QStringLiteral("echo started; exec sleep 60"), 1s);
        QVERIFY(result.terminatedBySignal);
        // When terminatedBySignal is set, the status holds the signal number instead of an exit
        // code.
        QCOMPARE(result.terminationStatus, std::optional<int>(SIGTERM));
        QCOMPARE(result.standardOutput, QByteArray("started\n"));
    }

    // A tool that reports progress is given the limit from its last report, not from its start;
    // one that stops reporting is stopped all the same.
    void progressRestartsTheLimit_data() {
        QTest::addColumn<bool>("restarts");
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("timedOut");
        // Six steps of 0.2 s take about 1.2 s, longer than the 700 ms limit, while each gap stays
        // well below it. The script therefore finishes if every step restarts the limit and is
        // stopped if the limit is fixed.
        const QString steady =
            QStringLiteral("for i in 1 2 3 4 5 6; do echo step; sleep 0.2; done; echo done >&2");
        QTest::newRow("steady progress, restarting") << true << steady << false;
        QTest::newRow("steady progress, fixed limit") << false << steady << true;
        QTest::newRow("progress that stops") << true << QStringLiteral("echo step; exec sleep 60") << true;
    }

    void progressRestartsTheLimit() {
        QFETCH(bool, restarts);
        QFETCH(QString, script);
        QFETCH(bool, timedOut);
        QByteArray seen;
        OutputWatch watch;
        watch.outputRestartsTimeout = restarts;
        watch.onStandardOutput = [&seen](const QByteArray& chunk) { seen += chunk; };
        // Standard output is watched but left out of the capture, so `seen` and the result can be
        // told apart.
        const auto result = QCoro::waitFor(CommandRunner().run(
            kShell, {QStringLiteral("-c"), script}, 700ms, OutputCapture::standardError, std::move(watch)));
        QCOMPARE(result.timedOut, timedOut);
        // How many steps arrive before a timeout depends on the load, so the first one is enough.
        QVERIFY(seen.startsWith("step\n"));
        // Watched, not captured: only the captured stream is kept.
        QVERIFY(result.standardOutput.isEmpty());
        // A script that is stopped need not reach its last echo, so standard error is compared for
        // the finished row alone.
        if (!timedOut)
            QCOMPARE(result.standardError, QByteArray("done\n"));
    }

    void sigtermIgnoredMeansSigkillTwoSecondsLater() {
        // Ignored from birth (ignored signals survive exec), so no early SIGTERM can beat a trap.
        struct sigaction ignore {
        }, saved{};
        // The disposition belongs to the whole test process, so it is put back right after the
        // run, before a failing check can return from the function.
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGTERM, &ignore, &saved);
        // Many short sleeps instead of a long one: a sleep that outlived its shell would hold the
        // output pipe for 0.05 s at most.
        const auto result = runShell(QStringLiteral("echo trapped; while :; do sleep 0.05; done"), 1s,
                                     OutputCapture::standardOutput);
        ::sigaction(SIGTERM, &saved, nullptr);
        QVERIFY(result.terminatedBySignal);
        // SIGKILL cannot be ignored, so this status shows that the runner went beyond the first
        // signal.
        QCOMPARE(result.terminationStatus, std::optional<int>(SIGKILL));
        QCOMPARE(result.standardOutput, QByteArray("trapped\n"));
    }

    void grandchildHoldingThePipeIsAbandonedAfterTheGrace() {
        TestScripts scripts;
        const QString pidFile = scripts.dir() + QStringLiteral("/grandchild.pid");
        // The shell exits at once; its background child keeps standard output open for a minute.
        const auto result =
            runShell(QStringLiteral("echo early; sh -c 'echo $$ > \"$1\"; exec sleep 60' sh \"$1\" &"), 200ms,
                     OutputCapture::standardOutput, {pidFile});
        // The pipe does not reach its end while the grandchild lives, yet what was read up to then
        // is returned.
        QCOMPARE(result.standardOutput, QByteArray("early\n"));
        QCOMPARE(result.terminationStatus, std::optional<int>(0));
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The inner shell writes its own pid and then becomes sleep through exec, so the number is
        // that of the process holding the pipe.
        const pid_t grandchild = file.readAll().trimmed().toInt();
        // Must come before the kill: an unreadable number becomes 0, and kill with pid 0 signals
        // the whole process group, this test included.
        QVERIFY(grandchild > 0);
        ::kill(grandchild, SIGKILL);
    }

    void childrenGetOnlyTheStandardStreamsAndALowFileLimit() {
        // A descriptor opened without close-on-exec somewhere in the process must not leak into tools.
        const int leaky = ::open("/dev/null", O_RDONLY);
        QVERIFY(leaky >= 0);
        rlimit limit{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &limit) == 0);
        // Copied before the soft limit is raised, so that the later tests run under the original
        // one.
        const rlimit saved = limit;
        limit.rlim_cur = limit.rlim_max; // a high limit in the parent must not reach the child
        ::setrlimit(RLIMIT_NOFILE, &limit);
        // $1 is the number of the descriptor opened above. The shell looks for it in its own /proc
        // entry and then prints its soft limit on open files.
        const auto result =
            runShell(QStringLiteral("if [ -e /proc/$$/fd/$1 ]; then echo leaked; else echo clean; fi; "
                                    "ulimit -n"),
                     10s, OutputCapture::standardOutput, {QString::number(leaky)});
        ::setrlimit(RLIMIT_NOFILE, &saved);
        ::close(leaky);
        const auto lines = result.standardOutput.split('\n');
        QVERIFY2(lines.size() >= 2, result.standardOutput.constData());
        QCOMPARE(lines[0], QByteArray("clean"));
        // Text that is not a number converts to 0, which would satisfy the upper bound below.
        QVERIFY(lines[1].toInt() > 0);
        QVERIFY(lines[1].toULong() <= CommandRunner::childOpenFilesLimit);
    }

    void manyConcurrentRunsEachDeliverOnce() {
        // Remainders 7 and 13 of 50 occur six times each in 300, which makes 6 launch failures, 6
        // timeouts and 288 ordinary runs.
        constexpr int kRuns = 300;
        // A QCoro task starts running when it is created, so the runs overlap while this loop is
        // still adding more. Each temporary runner is gone once its task is stored, so a run has
        // to carry on without it.
        std::vector<QCoro::Task<ProcessRunResult>> tasks;
        tasks.reserve(kRuns);
        for (int i = 0; i < kRuns; ++i) {
            // Mixed shapes: quick exits, output on both streams, a few timeouts and launch failures.
            if (i % 50 == 7) {
                tasks.push_back(
                    CommandRunner().run(QStringLiteral("/nonexistent"), {}, 10s, OutputCapture::both));
            } else if (i % 50 == 13) {
                QStringList args{QStringLiteral("-c"), QStringLiteral("exec sleep 30")};
                tasks.push_back(CommandRunner().run(kShell, args, 100ms, OutputCapture::both));
            } else {
                // The index is the argument, so every run has output of its own: run 2 prints "2"
                // and "e2". Output delivered to the wrong run would show.
                QStringList args{QStringLiteral("-c"), QStringLiteral("echo $1; echo e$1 >&2"),
                                 QStringLiteral("sh"), QString::number(i)};
                // A generous limit, as hundreds of processes compete for the machine.
                tasks.push_back(CommandRunner().run(kShell, args, 20s, OutputCapture::both));
            }
        }
        // Waits in starting order, whatever order the runs end in; a task that finished earlier
        // keeps its result. Tasks can be moved but not copied.
        for (int i = 0; i < kRuns; ++i) {
            const auto result = QCoro::waitFor(std::move(tasks[size_t(i)]));
            if (i % 50 == 7) {
                QVERIFY(result.launchError);
            } else if (i % 50 == 13) {
                QCOMPARE(result.terminationStatus, std::optional<int>(SIGTERM));
            } else {
                QCOMPARE(result.terminationStatus, std::optional<int>(0));
                QCOMPARE(result.standardOutput, QByteArray::number(i) + '\n');
                QCOMPARE(result.standardError, 'e' + QByteArray::number(i) + '\n');
            }
        }
        // Once the last result is in, no child may remain, the timed-out sleeps included.
        QVERIFY(childProcesses().isEmpty());
    }

private:
    // Set by init and compared in cleanup.
    int m_descriptorsBefore = 0;
};

QTEST_GUILESS_MAIN(CommandRunnerTest)
#include "CommandRunnerTest.moc"
