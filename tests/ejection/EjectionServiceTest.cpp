/*
 * Runs the ejection engine against scripted answers and a fake clock, and compares its result and
 * often the exact order of its calls. A Harness joins a FakeSystem, which answers from lists and
 * logs each call, with a clock that records sleeps and takes no real time for them. Small helpers
 * turn processes, refusals and results into short texts, so the data tables can state both input
 * and expectation as strings. Lists must be filled before the engine is run, since an answer is
 * taken at the moment of the call. The last tests leave the fakes and run shell scripts in place
 * of the disk tool, to check its arguments, exit status, messages and progress.
 */
#include "ejection/EjectionService.h"
#include "platform/CommandRunner.h"

#include "FakeClock.h"
#include "TestScripts.h"
#include "support/Completion.h"

#include <QFile>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace tovrin;
using namespace tovrin::test;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Lets a data table hold an EjectionResult in a column. The macro must stand outside any namespace
// and before the first use of the type in addColumn.
Q_DECLARE_METATYPE(tovrin::EjectionResult)

namespace {

// Mount point of the volume under test. Expected log entries are built from it, so they match only
// if the engine passes the path on unchanged.
const QString kPath = QStringLiteral("/media/Backup");
// The backups at work, by name; any other name: they could not be looked up.
const QString kIdle = QStringLiteral("idle");
const QString kRunningHere = QStringLiteral("running here");
const QString kRunningElsewhere = QStringLiteral("running elsewhere");

// An unknown name, such as the empty string in the tables, gives a default status, which stands
// for one that could not be read. That differs from idle, a status that was read and lists no
// backup.
BackupStatus backupStatus(const QString& name) {
    const auto borgTo = [](const QString& mount) {
        return RunningBackup{QStringLiteral("BorgBackup"), {mount}, {{6, 1, QStringLiteral("borg")}}};
    };
    if (name == kIdle)
        return {true, {}};
    if (name == kRunningHere)
        return {true, {borgTo(kPath)}};
    if (name == kRunningElsewhere)
        return {true, {borgTo(QStringLiteral("/media/Other"))}};
    return {};
}

// "12 less, 7 borg" <-> processes; the empty string is no process.
QList<BlockingProcess> processes(const QString& text) {
    // The inverse of describe() for a list, except for the star, which describe() leaves out: "2
    // bash*" goes in and "2 bash" comes out.
    QList<BlockingProcess> list;
    // Without SkipEmptyParts the empty string would split into one empty item and yield a process
    // without a name instead of an empty list.
    for (const QString& item : text.split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
        // "812 bash*": a process Tovrin was started from.
        const qsizetype space = item.indexOf(QLatin1Char(' '));
        // For "812 bash*" the space is at index 3: the three characters before it give pid 812,
        // the rest gives "bash*", and the star is then cut off.
        QString name = item.mid(space + 1);
        const bool startedTovrin = name.endsWith(QLatin1Char('*'));
        if (startedTovrin)
            name.chop(1);
        BlockingProcess process{item.left(space).toInt(), name, kPath};
        process.startedTovrin = startedTovrin;
        // The role comes from the engine's own roleOf() and from the name alone. "6 borg" in a
        // table is therefore a backup service because the real rule says so, not because the test
        // does.
        process.role = roleOf(ProcessFacts{name, {}, {}});
        list.append(process);
    }
    return list;
}

QString describe(const QList<BlockingProcess>& list) {
    QStringList parts;
    for (const auto& p : list)
        parts.append(QStringLiteral("%1 %2").arg(p.pid).arg(p.name));
    return parts.join(QStringLiteral(", "));
}

// The wording differs from EjectionError::description() on purpose of the tables: the prefix tells
// the kind, and the rest is the raw message.
QString describe(const EjectionError& e) {
    switch (e.kind) {
    case EjectionError::Kind::unmountFailed:
        return QStringLiteral("unmount failed: ") + e.message;
    case EjectionError::Kind::volumeNotFound:
        return QStringLiteral("volume not found") +
               (e.message.isEmpty() ? QString() : QStringLiteral(": ") + e.message);
    case EjectionError::Kind::other:
        return QStringLiteral("other: ") + e.message;
    }
    // Reached only with a value outside the enumeration. As the switch has no default label, a
    // compiler can warn when a new kind has no case.
    return QStringLiteral("?");
}

QString describe(const EjectionResult& r) {
    switch (r.kind) {
    case EjectionResult::Kind::success:
        return QStringLiteral("success");
    case EjectionResult::Kind::failedWithBlockingProcesses:
        return QStringLiteral("blocked by ") + describe(r.blockingProcesses);
    case EjectionResult::Kind::failedWithError:
        // A failure that carries no error gets a text of its own, so such a result fails a
        // comparison instead of reading an empty optional.
        return r.error ? describe(*r.error) : QStringLiteral("error without error");
    case EjectionResult::Kind::busyHolderAfterRelease:
        // "(unnamed)" makes an absent name visible, where an empty text could also mean a name
        // that is empty.
        return QStringLiteral("held by ") + r.busyHolderName.value_or(QStringLiteral("(unnamed)"));
    case EjectionResult::Kind::timedOutWaitingForRelease:
        return QStringLiteral("timed out");
    }
    return QStringLiteral("?");
}

// A disk-tool answer: "ok"; "busy", or "busy by <executable>" (something holds the volume);
// "not permitted"; any other text a refusal of another kind, in those words.
EjectionResult answer(const QString& text) {
    if (text == QLatin1String("ok"))
        return EjectionResult::success();
    // A refusal keeps its default kind unless the text is one of the known forms. The tables use
    // that for messages which sound busy but are not.
    EjectRefusal refusal;
    if (text == QLatin1String("busy") || text.startsWith(QLatin1String("busy by "))) {
        refusal.kind = EjectRefusal::Kind::busy;
        // "busy by " has eight characters, so "busy by /bin/x" gives "/bin/x". Plain "busy" is
        // shorter than that, and mid() then gives an empty name.
        refusal.processName = text.mid(8);
    } else if (text == QLatin1String("not permitted")) {
        refusal.kind = EjectRefusal::Kind::notPermitted;
    }
    // The whole text stays the message whatever the kind, which is why the tables expect "unmount
    // failed: busy by /bin/x" where a refusal is passed on as it is.
    return EjectionResult::failed(EjectionError::unmountFailed(text, refusal));
}

// "-" stands for no UUID.
std::optional<QString> uuid(const QString& text) {
    return text == QLatin1String("-") ? std::nullopt : std::optional<QString>(text);
}

// Without arguments the volume knows no holders and no UUID. Holders named in a result must then
// come from the engine's lookups, and there is no identity to compare.
Volume volume(const QString& holders = {}, std::optional<QString> volumeUuid = std::nullopt) {
    return Volume{QStringLiteral("Backup"), kPath, std::move(volumeUuid), processes(holders)};
}

QString interval(milliseconds d) {
    return QString::number(d.count());
}

// Lets the event loop run once, as a real lookup would before it answers.
QCoro::Task<> yieldToEventLoop() {
    Completion<bool> done;
    // A zero timer fires from the event loop, not inside this call. The lambda's copy of done
    // shares its state with the one awaited below.
    QTimer::singleShot(0, [done] { done.complete(true); });
    co_await done;
}

// The world the engine acts on. Each answer list is used one entry per call, and its last entry
// then keeps being the answer. Every call is logged, in the order made.
class FakeSystem {
public:
    // One entry that is an empty list: by default nobody holds the volume.
    QList<QList<BlockingProcess>> regularHolders{{}};
    // An entry has the backup processes that were found and, apart from them, the name of a backup
    // whose processes can't be seen.
    QList<BackupHolders> backupHolders{{}};
    // Shared by the polite request and the forced quit. With both in one run, the first entry
    // answers the request and the second the forced quit.
    QList<QList<BlockingProcess>> survivors{{}};
    // Starts with a success, so a test that appends its own answers must clear the list first, or
    // that success would be the first answer.
    QList<EjectionResult> diskutilResults{EjectionResult::success()};
    QStringList statuses{kIdle};
    QList<bool> exists{true};
    // No UUID means that the current one could not be read, which the engine must not take for
    // another volume.
    QList<std::optional<QString>> uuids{std::nullopt};
    // Not a list: each stop in a test gets this same answer, and an absent error means that the
    // stop worked.
    std::optional<BackupStopError> stopError;

    QStringList log;

    // Matches the start of an entry: "diskutil" counts plain and forced runs alike, while
    // "diskutil " followed by the path leaves out the forced ones, which have "force " in between.
    int count(const QString& prefix) const {
        return int(
            std::count_if(log.cbegin(), log.cend(), [&](const QString& e) { return e.startsWith(prefix); }));
    }

    // The lambdas capture this and read the lists when they are called. Tests may therefore change
    // the answers after the service is built, even during a run, but the object must stay where it
    // is.
    EjectionServiceDependencies dependencies() {
        EjectionServiceDependencies deps;
        // next() is evaluated before reply() starts, so the answer is fixed at the time of the
        // call. A list changed while the reply is pending affects later calls only.
        deps.findBlockingProcesses = [this](QString path) {
            return reply(QStringLiteral("regular ") + path, next(regularHolders));
        };
        deps.findBackupHolders = [this](QString path) {
            return reply(QStringLiteral("backup ") + path, next(backupHolders));
        };
        // The suffix shows the force flag. An expected entry "terminate 1 less" therefore also
        // proves that the request was not a forced one.
        deps.terminateBlockingProcesses = [this](QList<BlockingProcess> list, bool force) {
            return reply(QStringLiteral("terminate ") + describe(list) +
                             (force ? QStringLiteral(" forced") : QString()),
                         next(survivors));
        };
        deps.forceQuitBlockingProcesses = [this](QList<BlockingProcess> list) {
            return reply(QStringLiteral("force quit ") + describe(list), next(survivors));
        };
        deps.stopBackup = [this](QString) { return reply(QStringLiteral("stop"), stopError); };
        deps.backupStatus = [this] { return reply(QStringLiteral("status"), backupStatus(next(statuses))); };
        // The progress callback and the future are ignored here. Progress is tested further down
        // with a script that prints it.
        deps.diskutilEject = [this](QString path, bool force, std::function<void(const CacheProgress&)>,
                                    std::shared_future<void>) {
            return reply(QStringLiteral("diskutil ") + (force ? QStringLiteral("force ") : QString()) + path,
                         next(diskutilResults));
        };
        deps.volumeExists = [this](Volume v) {
            return reply(QStringLiteral("exists ") + v.path, next(exists));
        };
        deps.currentVolumeUuid = [this](QString path) {
            return reply(QStringLiteral("uuid ") + path, next(uuids));
        };
        return deps;
    }

private:
    // Takes entries off the front while more than one is left, so {busy, ok} answers busy, ok, ok
    // and so on. An emptied list gives a default value, which is false for a bool.
    template <typename T> static T next(QList<T>& answers) {
        return answers.size() > 1 ? answers.takeFirst() : answers.value(0);
    }

    // The parameters are values, not references: the coroutine suspends before it returns the
    // answer, and the caller's temporaries are gone by then.
    template <typename T> QCoro::Task<T> reply(QString entry, T value) {
        // An engine that keeps calling (say, stopping the backup again and again) fails at once
        // instead of running into the test's time limit.
        if (log.size() > 10000)
            qFatal("runaway engine: over 10000 calls, the last one %s", qPrintable(entry));
        // Logged before the suspension below, so the log has the order in which calls were made,
        // not the order in which they were answered.
        log.append(entry);
        // Suspending here makes the engine resume from the event loop, as it would after a real
        // lookup, instead of running straight through.
        co_await yieldToEventLoop();
        co_return value;
    }
};

// Members are initialised in the order they are declared. The service is built from fake and
// clock, so it must stay last, and it is also destroyed first.
struct Harness {
    FakeSystem fake;
    FakeClock clock;
    EjectionService service{fake.dependencies(), clock};

    // Sleeps in the log too, to see where they fall between calls.
    void logSleeps() {
        // Takes the clock's single onSleep hook. A test that sets its own hook can't have the
        // sleeps in the log as well.
        clock.onSleep = [this](milliseconds d) { fake.log.append(QStringLiteral("sleep ") + interval(d)); };
    }
    // "24 x 5000, 116 x 30000": runs of equal sleeps, in milliseconds.
    QString sleeps() const {
        QStringList runs;
        const auto& all = clock.sleeps();
        // The loop has no step of its own: i jumps to the end of each run. An element equals
        // itself, so j moves on by at least one and the loop ends. Three sleeps of 500 ms give "3
        // x 500", and no sleep gives an empty string.
        for (qsizetype i = 0; i < all.size();) {
            qsizetype j = i;
            while (j < all.size() && all[j] == all[i])
                ++j;
            runs.append(QStringLiteral("%1 x %2").arg(j - i).arg(all[i].count()));
            i = j;
        }
        return runs.join(QStringLiteral(", "));
    }
};

} // namespace

// Coroutines are run with QCoro::waitFor(), which spins the event loop until the result is there,
// so the checks after it can be plain synchronous ones.
class EjectionServiceTest : public QObject {
    Q_OBJECT
private slots:
    void describesErrors_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("description");
        // The kind goes through the table as an int and is cast back in the test, so the
        // enumeration needs no registration as a metatype.
        const int unmount = int(EjectionError::Kind::unmountFailed);
        QTest::newRow("refusal") << unmount << "Resource busy"
                                 << "Failed to unmount: Resource busy";
        // With nothing to insert, the colon and the space after it still stay.
        QTest::newRow("refusal without text") << unmount << ""
                                              << "Failed to unmount: ";
        // The message is inserted once, never read as a format of its own.
        QTest::newRow("refusal quoting a placeholder") << unmount << "50%1 %2"
                                                       << "Failed to unmount: 50%1 %2";
        QTest::newRow("not found") << int(EjectionError::Kind::volumeNotFound) << ""
                                   << "Volume not found";
        QTest::newRow("other is its message") << int(EjectionError::Kind::other) << "No such file"
                                              << "No such file";
    }

    void describesErrors() {
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(QString, description);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // argument.
        QCOMPARE((EjectionError{EjectionError::Kind(kind), message}.description()), description);
    }

    void mapsBusyHolder_data() {
        QTest::addColumn<EjectionResult>("result");
        QTest::addColumn<QString>("expected");
        // The refusal carries the full path of the executable, while the result names just its
        // last part, "less".
        QTest::newRow("a holder's refusal, named")
            << answer(QStringLiteral("busy by /usr/bin/less")) << "held by less";
        QTest::newRow("a holder's refusal, unnamed") << answer(QStringLiteral("busy")) << "held by (unnamed)";
        // The words of a refusal of another kind never make it a busy holder.
        const QString words = QStringLiteral("\"/srv/busy\" dissented by PID 1 (x) in use");
        QTest::newRow("another kind in a holder's words") << answer(words) << "unmount failed: " + words;
        // The same words without a refusal attached. A message that speaks of a PID and of being
        // in use must not be enough to name a holder.
        QTest::newRow("no kind at all")
            << EjectionResult::failed(EjectionError::unmountFailed(words)) << "unmount failed: " + words;
        // The same words once more under another kind of error, which must come back as it went
        // in.
        QTest::newRow("other error") << EjectionResult::failed(EjectionError::other(words))
                                     << "other: " + words;
        QTest::newRow("volume not found")
            << EjectionResult::failed(EjectionError::volumeNotFound()) << "volume not found";
        // Results that are no refusal at all pass through unchanged, among them the ones that
        // already name blockers.
        QTest::newRow("success") << EjectionResult::success() << "success";
        QTest::newRow("blocked") << EjectionResult::blocked(processes(QStringLiteral("9 less")))
                                 << "blocked by 9 less";
        QTest::newRow("timed out") << EjectionResult::timedOut() << "timed out";
    }

    void mapsBusyHolder() {
        QFETCH(EjectionResult, result);
        QFETCH(QString, expected);
        QCOMPARE(describe(EjectionService::mapBusyHolder(result)), expected);
    }

    void mergesHoldersFirstOccurrenceFirst_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("merged");
        QTest::newRow("both empty") << ""
                                    << ""
                                    << "";
        QTest::newRow("second only") << ""
                                     << "3 borg"
                                     << "3 borg";
        QTest::newRow("first list first") << "2 cat, 1 less"
                                          << "4 borg, 3 tracker-miner-fs-3"
                                          << "2 cat, 1 less, 4 borg, 3 tracker-miner-fs-3";
        // Pid 2 is in both lists. The entry from the first one wins, so it stays "cat" and keeps
        // its place, and only pid 3 is added.
        QTest::newRow("same pid keeps the first entry's name") << "1 less, 2 cat"
                                                               << "2 borg, 3 tracker-miner-fs-3"
                                                               << "1 less, 2 cat, 3 tracker-miner-fs-3";
        // Pid 1 comes three times, twice of them in the first list. Repeats are dropped inside a
        // list too, not just between the two, and the name plays no part.
        QTest::newRow("repeats within one list") << "1 less, 1 again"
                                                 << "1 third"
                                                 << "1 less";
    }

    void mergesHoldersFirstOccurrenceFirst() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, merged);
        QCOMPARE(describe(EjectionService::mergedBlockingProcesses(processes(a), processes(b))), merged);
    }

    // Each row fixes one path through eject(): what is looked up, in which order, and whether the
    // disk tool runs once, twice or not at all. A second "ok" after a refusal is a trap in rows
    // where no retry is allowed: a wrong retry would turn the expected failure into a success.
    void ejectFollowsItsBranches_data() {
        QTest::addColumn<bool>("quit");
        QTest::addColumn<bool>("forceQuit");
        QTest::addColumn<QString>("regular");
        QTest::addColumn<QString>("backup");
        QTest::addColumn<QStringList>("diskutil");
        QTest::addColumn<QString>("survivors");
        QTest::addColumn<QStringList>("calls"); // after the backup lookup
        QTest::addColumn<QString>("expected");
        const QString d = QStringLiteral("diskutil ") + kPath;
        const QString e = QStringLiteral("exists ") + kPath; // after a failure: is it gone anyway?
        const QString r = QStringLiteral("regular ") + kPath;
        const QString busyRefusal = QStringLiteral("busy by /bin/x");

        // No log entry for ordinary holders is expected: they are looked up only after a refusal
        // or when a backup holder was found.
        QTest::newRow("free: the disk tool's success, no holder lookup")
            << false << false << ""
            << "" << QStringList{"ok"} << "" << QStringList{d} << "success";
        // Outside a backup release a busy holder is reported as the tool said it.
        QTest::newRow("free: the disk tool's refusal as is")
            << false << false << ""
            << "" << QStringList{busyRefusal} << "" << QStringList{d, e, r}
            << "unmount failed: " + busyRefusal;
        // After the refusal the volume is still there, so the ordinary holders are looked up. As
        // there are some, they replace the tool's own words in the result.
        QTest::newRow("held, not quitting: the refusal names the holders")
            << false << false << "1 less, 2 cat"
            << "" << QStringList{"busy"} << "" << QStringList{d, e, r} << "blocked by 1 less, 2 cat";
        // The list has a holder, but the tool succeeds, so nobody asks for it. The disk tool
        // decides, not a lookup made ahead.
        QTest::newRow("held, not quitting, let go before the unmount")
            << false << false << "1 less"
            << "" << QStringList{"ok"} << "" << QStringList{d} << "success";
        // A backup holder alone keeps the disk tool from running. The ordinary holders are still
        // looked up for the answer, and pid 2, found by both lookups, is named once.
        QTest::newRow("held by a backup, not quitting: all holders, disk tool untouched")
            << false << false << "1 less, 2 cat"
            << "2 cat, 3 borg" << QStringList{"ok"} << "" << QStringList{r}
            << "blocked by 1 less, 2 cat, 3 borg";
        // forceQuit is set here without quit and changes nothing: nobody is ended unless quit is
        // set.
        QTest::newRow("held by backup holders only, not quitting")
            << false << true << ""
            << "3 deja-dup" << QStringList{"ok"} << "" << QStringList{r} << "blocked by 3 deja-dup";
        QTest::newRow("quitting, free, tool succeeds")
            << true << false << ""
            << "" << QStringList{"ok"} << "" << QStringList{d} << "success";
        // Even with both flags set, the tool is tried before anyone is asked to quit, so a success
        // costs no program its life.
        QTest::newRow("quitting, held, tool succeeds first: nothing quit")
            << true << true << "1 less"
            << "" << QStringList{"ok"} << "" << QStringList{d} << "success";
        // With nobody to quit there is no reason to try again: the tool's refusal is the result
        // and the second answer is never used.
        QTest::newRow("quitting, busy but no holder found: the refusal")
            << true << false << ""
            << "" << QStringList{"busy", "ok"} << "" << QStringList{d, e, r} << "unmount failed: busy";
        // Only a busy refusal leads to a holder lookup. Here the engine just checks that the
        // volume is still there and then passes the refusal on.
        QTest::newRow("quitting, refused for another reason: nothing looked up or quit")
            << true << false << "1 less"
            << "" << QStringList{"not permitted", "ok"} << "" << QStringList{d, e}
            << "unmount failed: not permitted";
        // Refusals that quitting cannot help, whatever words their paths hold.
        for (const char* words : {"\"/media/Backup\" is also mounted at \"/srv/busy\"",
                                  "\"/media/Backup\" has \"/media/Backup/in use\" mounted inside it",
                                  "\"/media/x dissented by PID 1 (x)\" is also mounted at \"/y\"",
                                  "\"/media/a\" failed: busy\" has \"/m\" mounted inside it"}) {
            // addRow() formats the row's name, so each text gets a row of its own. The texts hold
            // phrases such as "busy", "in use" and "dissented by PID", yet answer() gives them no
            // busy kind, so no lookup of holders may follow.
            QTest::addRow("quitting, refused in a holder's words: %s", words)
                << true << true << "1 less"
                << "" << QStringList{QString::fromUtf8(words), "ok"} << "" << QStringList{d, e}
                << "unmount failed: " + QString::fromUtf8(words);
        }
        // One holder that Tovrin was started from spares them all: less is not asked to quit
        // either, since the volume would stay busy anyway.
        QTest::newRow("quitting, held by the shell that started Tovrin: nothing quit")
            << true << true << "1 less, 2 bash*"
            << "" << QStringList{"busy", "ok"} << "" << QStringList{d, e, r} << "blocked by 1 less, 2 bash";
        // less quits and cat stays. The result names just the one that is left, and neither the
        // pause nor a second run follows.
        QTest::newRow("quitting, survivors: blocked by them, no second run")
            << true << false << "1 less, 2 cat"
            << "" << QStringList{"busy", "ok"} << "2 cat" << QStringList{d, e, r, "terminate 1 less, 2 cat"}
            << "blocked by 2 cat";
        // Asked first, then what stays is ended, and still there.
        QTest::newRow("force quitting, survivors")
            << true << true << "1 less"
            << "" << QStringList{"busy", "ok"} << "1 less"
            << QStringList{d, e, r, "terminate 1 less", "force quit 1 less"} << "blocked by 1 less";
        // The backup lookup found a holder, so the ordinary ones are looked up before the first
        // run and not again after the refusal. cat is no backup service by its role, so it is
        // asked to quit with the others instead of a backup being stopped.
        QTest::newRow("quitting with a backup holder: all quit, a pause, then the second run's success")
            << true << false << "1 less"
            << "2 cat" << QStringList{"busy", "ok"} << ""
            << QStringList{r, d, e, "terminate 1 less, 2 cat", "sleep 500", d} << "success";
        // The retry happens once. Its refusal is checked against the volume and returned in the
        // tool's words, without another lookup or another round of quitting.
        QTest::newRow("quitting, all quit: the second run's failure")
            << true << true << "1 less"
            << "" << QStringList{"busy", busyRefusal} << ""
            << QStringList{d, e, r, "terminate 1 less", "sleep 500", d, e}
            << "unmount failed: " + busyRefusal;
        // Service names match exactly; anything else is an ordinary program.
        QTest::newRow("a name like a service's is an ordinary program")
            << true << false << "1 Borg, 2 borg2"
            << "" << QStringList{"busy", "ok"} << ""
            << QStringList{d, e, r, "terminate 1 Borg, 2 borg2", "sleep 500", d} << "success";
    }

    void ejectFollowsItsBranches() {
        QFETCH(bool, quit);
        QFETCH(bool, forceQuit);
        QFETCH(QString, regular);
        QFETCH(QString, backup);
        QFETCH(QStringList, diskutil);
        QFETCH(QString, survivors);
        QFETCH(QStringList, calls);
        QFETCH(QString, expected);
        Harness h;
        // Must be set before the engine runs, as the rows expect "sleep 500" between the quit and
        // the second run.
        h.logSleeps();
        h.fake.regularHolders = {processes(regular)};
        // The second field stays empty: no row here has a backup whose processes can't be seen.
        // That case has a test of its own.
        h.fake.backupHolders = {BackupHolders{processes(backup), {}}};
        // The same after a forced quit of them.
        h.fake.survivors = {processes(survivors), processes(survivors)};
        // Removes the default success, which would otherwise answer the first run and shift the
        // row's answers by one.
        h.fake.diskutilResults.clear();
        for (const QString& text : diskutil)
            h.fake.diskutilResults.append(answer(text));

        const EjectionResult result = QCoro::waitFor(h.service.eject(volume(), quit, forceQuit));

        QCOMPARE(describe(result), expected);
        // The backup lookup comes first in each branch, so it is added here and not repeated in
        // the rows. Comparing the whole log also catches calls that should not have been made.
        QCOMPARE(h.fake.log, QStringList({"backup " + kPath}) + calls);
    }

    // The answer to the force question ends exactly the holders it named: one that came since is
    // not touched, and a volume that went meanwhile is not acted on.
    void forceQuitEndsOnlyTheHoldersShown_data() {
        QTest::addColumn<QList<bool>>("exists");
        QTest::addColumn<QString>("survivors");
        QTest::addColumn<QStringList>("diskutil");
        QTest::addColumn<QString>("holdersNow");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("expected");
        const QString d = QStringLiteral("diskutil ") + kPath;
        const QString e = QStringLiteral("exists ") + kPath;
        const QString r = QStringLiteral("regular ") + kPath;
        // The polite request is missing on this path: these holders have already been shown to the
        // user, who chose force.
        const QString f = QStringLiteral("force quit 1 less, 2 vim");
        // The volume is checked first, then the shown holders are ended, then the tool runs. No
        // backup lookup belongs to this path.
        QTest::newRow("ended, then ejected")
            << QList<bool>{true} << "" << QStringList{"ok"} << "" << QStringList{e, f, d} << "success";
        // featherpad turns up only in the lookup after the busy refusal. It is reported so that
        // the user can be asked again, and no second forced quit follows.
        QTest::newRow("a holder came since: named, not ended")
            << QList<bool>{true} << "" << QStringList{"busy"} << "3 featherpad" << QStringList{e, f, d, e, r}
            << "blocked by 3 featherpad";
        // vim survives the forced quit, so the disk tool isn't tried, although it would have
        // answered with a success.
        QTest::newRow("one shown survives: no eject") << QList<bool>{true} << "2 vim" << QStringList{"ok"}
                                                      << "" << QStringList{e, f} << "blocked by 2 vim";
        // Another volume could be mounted at the path by now, so the check comes before anyone is
        // ended.
        QTest::newRow("the volume went meanwhile: nothing ended")
            << QList<bool>{false} << "" << QStringList{"ok"} << "" << QStringList{e} << "volume not found";
    }

    void forceQuitEndsOnlyTheHoldersShown() {
        QFETCH(QList<bool>, exists);
        QFETCH(QString, survivors);
        QFETCH(QStringList, diskutil);
        QFETCH(QString, holdersNow);
        QFETCH(QStringList, calls);
        QFETCH(QString, expected);
        Harness h;
        h.fake.exists = exists;
        h.fake.survivors = {processes(survivors)};
        h.fake.regularHolders = {processes(holdersNow)};
        h.fake.diskutilResults.clear();
        for (const QString& text : diskutil)
            h.fake.diskutilResults.append(answer(text));
        // The holders to end are passed in by the caller. The fake's own list is only what a later
        // lookup finds.
        const EjectionResult result =
            QCoro::waitFor(h.service.forceQuitAndEject(volume(), processes(QStringLiteral("1 less, 2 vim"))));
        QCOMPARE(describe(result), expected);
        QCOMPARE(h.fake.log, calls);
    }

    // Two ejects of one volume at once: the loser's refusal ("nothing is mounted there") is not a
    // failure when the file system is gone.
    void aRefusalAfterWhichTheVolumeIsGoneIsASuccess() {
        Harness h;
        h.fake.diskutilResults = {answer(QStringLiteral("nothing is mounted there"))};
        // The existence check after the refusal finds the volume gone, and that outweighs what the
        // tool said.
        h.fake.exists = {false};
        QCOMPARE(describe(QCoro::waitFor(h.service.eject(volume(), false, false))),
                 QStringLiteral("success"));
    }

    // Stopping the backup is tried once and then waited on for 30 s; a volume that stays
    // busy shows how long the wait lasted.
    void ejectHandsBackupServicesToTheBackupStop_data() {
        QTest::addColumn<QString>("regular");
        QTest::addColumn<QString>("backup");
        QTest::addColumn<int>("unmounts"); // a backup the status names is never unmounted under
        // The backup lookup finds nothing here, so the tool runs once and is refused. Only the
        // lookup after that finds borg, and the engine turns to stopping the backup.
        QTest::newRow("borg among regular holders") << "1 less, 2 borg"
                                                    << "" << 1;
        // restic is known from the first lookup, so the backup is stopped before the disk tool is
        // ever tried.
        QTest::newRow("restic among backup holders") << "1 less"
                                                     << "5 restic" << 0;
        QTest::newRow("a backup program alone") << ""
                                                << "6 deja-dup" << 0;
    }

    void ejectHandsBackupServicesToTheBackupStop() {
        QFETCH(QString, regular);
        QFETCH(QString, backup);
        QFETCH(int, unmounts);
        Harness h;
        h.fake.regularHolders = {processes(regular)};
        h.fake.backupHolders = {BackupHolders{processes(backup), {}}};
        // The status goes on naming a backup on this volume, so the release never comes and the
        // wait uses up its whole time.
        h.fake.statuses = {kRunningHere};
        h.fake.diskutilResults = {answer(QStringLiteral("busy"))};

        const EjectionResult result = QCoro::waitFor(h.service.eject(volume(), true, false));

        QCOMPARE(describe(result), QStringLiteral("timed out"));
        QCOMPARE(h.fake.count(QStringLiteral("stop")), 1);
        QCOMPARE(h.fake.count(QStringLiteral("diskutil")), unmounts);
        // less holds the volume in two of the rows but is not asked to quit: while the backup has
        // not let go, closing other programs would gain nothing.
        QCOMPARE(h.fake.count(QStringLiteral("terminate")), 0);
        // 60 pauses of 500 ms make the 30 s.
        QCOMPARE(h.sleeps(), QStringLiteral("60 x 500"));
    }

    // A backup writes to the volume but none of its processes can be seen (another user's, with no
    // holder service): the volume is never unmounted from under it. Asked plainly, the eject is
    // refused as busy; asked to quit the holders, it stops that backup first.
    void anUnseenBackupIsNeverUnmountedUnder() {
        for (const bool quit : {false, true}) {
            Harness h;
            // No process in the first field, just a program's name in the second: the engine knows
            // that a backup is there but has nobody to quit.
            h.fake.backupHolders = {BackupHolders{{}, QStringLiteral("borg")}};
            h.fake.statuses = {kRunningHere};

            const EjectionResult result = QCoro::waitFor(h.service.eject(volume(), quit, false));

            QCOMPARE(h.fake.count(QStringLiteral("diskutil")), 0);
            QCOMPARE(h.fake.count(QStringLiteral("stop")), quit ? 1 : 0);
            if (quit) {
                // The stop is tried, but the status keeps naming the backup, so the wait for the
                // release runs out.
                QCOMPARE(describe(result), QStringLiteral("timed out"));
            } else {
                // QCOMPARE leaves the test on a mismatch, so the kind is compared before the error
                // is read below.
                QCOMPARE(result.kind, EjectionResult::Kind::failedWithError);
                QVERIFY(result.error->message.contains(QStringLiteral("borg")));
                QCOMPARE(result.error->refusal->kind, EjectRefusal::Kind::busy);
            }
        }
    }

    // A look for backups made ahead stands for the eject's own: what it found decides as that would,
    // and nothing looks again. One that found a backup keeps the disk tool from ever running.
    void aBackupLookMadeAheadStandsForTheEjectsOwn() {
        for (const bool found : {false, true}) {
            Harness h;
            h.fake.backupHolders = {BackupHolders{}}; // the eject's own look would find nothing
            const BackupHolders ahead = found ? BackupHolders{{}, QStringLiteral("borg")} : BackupHolders{};

            const EjectionResult result = QCoro::waitFor(h.service.eject(volume(), false, false, ahead));

            // The prefix "backup" matches the log entries of the lookup for backup holders. None
            // may be there, as the result made ahead was passed in.
            QCOMPARE(h.fake.count(QStringLiteral("backup")), 0);
            QCOMPARE(h.fake.count(QStringLiteral("diskutil")), found ? 0 : 1);
            // The fake disk tool succeeds by default, so the eject fails only when the backup
            // found ahead kept the tool from running.
            QCOMPARE(result.isSuccess(), !found);
        }
    }

    void ejectAfterTheBackupStopKeepsForceQuit_data() {
        QTest::addColumn<bool>("forceQuit");
        QTest::addColumn<QStringList>("quit");
        // less does not quit when asked: only a forced quit ends it.
        QTest::newRow("gentle") << false << QStringList{"terminate 5 less"};
        // The polite request comes first here too. Only what survives it is force quit, and then
        // the pause and the last run follow.
        QTest::newRow("forced") << true
                                << QStringList{"terminate 5 less", "force quit 5 less", "sleep 500",
                                               "diskutil " + kPath};
    }

    void ejectAfterTheBackupStopKeepsForceQuit() {
        QFETCH(bool, forceQuit);
        QFETCH(QStringList, quit);
        Harness h;
        h.logSleeps();
        // borg first; then only an ordinary program, which the second eject quits.
        h.fake.regularHolders = {processes(QStringLiteral("2 borg")), processes(QStringLiteral("5 less"))};
        // Two answers: less survives the polite request, and nothing survives the forced quit. The
        // gentle row uses just the first.
        h.fake.survivors = {processes(QStringLiteral("5 less")), {}};
        // The first refusal leads to borg, the second to less. The success is reached only when
        // less has been ended by force.
        h.fake.diskutilResults = {answer(QStringLiteral("busy")), answer(QStringLiteral("busy")),
                                  EjectionResult::success()};

        const EjectionResult result = QCoro::waitFor(h.service.eject(volume(), true, forceQuit));

        QCOMPARE(describe(result),
                 forceQuit ? QStringLiteral("success") : QStringLiteral("blocked by 5 less"));
        const QString d = QStringLiteral("diskutil ") + kPath;
        const QString e = QStringLiteral("exists ") + kPath;
        const QString regular = QStringLiteral("regular ") + kPath;
        const QString backup = QStringLiteral("backup ") + kPath;
        // The part "stop", ordinary holders, "status" is the stop and one check for the release.
        // After it a complete eject starts again with its own backup lookup, and it must still
        // know whether force was asked for.
        QCOMPARE(
            h.fake.log,
            (QStringList{backup, d, e, regular, "stop", regular, "status", backup, d, e, regular} + quit));
    }

    // Released means: no backup or migration service among the ordinary holders, and the
    // status not saying a backup is active on this volume.
    void stopBackupWaitsForRelease_data() {
        QTest::addColumn<QString>("regular");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("released");
        QTest::newRow("nothing holds it, no backup") << "" << kIdle << true;
        // less still holds the volume, yet the release counts as done: an ordinary program is the
        // business of the eject that follows, not of the wait for the backup.
        QTest::newRow("an ordinary program still holds it") << "5 less" << kIdle << true;
        QTest::newRow("borg holds it") << "5 less, 6 borg" << kIdle << false;
        QTest::newRow("restic holds it") << "6 restic" << kIdle << false;
        QTest::newRow("deja-dup holds it") << "6 deja-dup" << kIdle << false;
        QTest::newRow("backup running to it") << "" << kRunningHere << false;
        QTest::newRow("backup running to another drive") << "" << kRunningElsewhere << true;
        // A status that can't be read does not hold up the release when no backup service is among
        // the holders. Otherwise a broken status lookup would make each stop run into its timeout.
        QTest::newRow("status unreadable") << ""
                                           << "" << true;
    }

    void stopBackupWaitsForRelease() {
        QFETCH(QString, regular);
        QFETCH(QString, status);
        QFETCH(bool, released);
        Harness h;
        h.fake.regularHolders = {processes(regular)};
        h.fake.statuses = {status};
        // A failed stop may still let the volume go: it does not end the wait.
        h.fake.stopError = BackupStopError{};

        // The limit of 2 s allows four pauses of 500 ms, which the rows without a release use up
        // in full.
        const EjectionResult result = QCoro::waitFor(h.service.stopBackupAndEject(volume(), false, 2s));

        // The stop is the first call of all: this path does not look for holders before it.
        QCOMPARE(h.fake.log.value(0), QStringLiteral("stop"));
        QCOMPARE(h.fake.count(QStringLiteral("stop")), 1);
        QCOMPARE(describe(result), released ? QStringLiteral("success") : QStringLiteral("timed out"));
        QCOMPARE(h.fake.count(QStringLiteral("diskutil")), released ? 1 : 0);
        // A release seen at the first check costs no pause at all.
        QCOMPARE(h.sleeps(), released ? QString() : QStringLiteral("4 x 500"));
    }

    void stopBackupEndsOnDeadlineOrCancel_data() {
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("cancelFirst");
        QTest::addColumn<int>("cancelAtSleep"); // 0: never
        QTest::addColumn<bool>("released");
        QTest::addColumn<QString>("sleeps");
        QTest::addColumn<QString>("expected");
        // With a limit of 0 ms the deadline has passed at once. The token is cancelled and the
        // volume is free as well, so the result shows that the deadline is checked before both.
        QTest::newRow("deadline before cancellation") << 0 << true << 0 << true << ""
                                                      << "timed out";
        // The volume is already free, but the cancellation is checked first, so the disk tool must
        // not run.
        QTest::newRow("cancelled before the release check") << 30000 << true << 0 << true << ""
                                                            << "unmount failed: Cancelled";
        // Cancelled in the third pause and noticed right after it: a fourth pause would show as "4
        // x 500".
        QTest::newRow("cancelled during a pause") << 30000 << false << 3 << false << "3 x 500"
                                                  << "unmount failed: Cancelled";
        // 1500 ms hold three pauses of 500 ms. The check after the third one falls on the deadline
        // and ends the wait.
        QTest::newRow("never released") << 1500 << false << 0 << false << "3 x 500"
                                        << "timed out";
    }

    void stopBackupEndsOnDeadlineOrCancel() {
        QFETCH(int, timeoutMs);
        QFETCH(bool, cancelFirst);
        QFETCH(int, cancelAtSleep);
        QFETCH(bool, released);
        QFETCH(QString, sleeps);
        QFETCH(QString, expected);
        Harness h;
        h.fake.statuses = {released ? kIdle : kRunningHere};
        CancellationToken token;
        if (cancelFirst)
            token.cancel();
        // The clock has already recorded the current sleep when this runs, so the count is at
        // least 1 and a cancelAtSleep of 0 never matches.
        h.clock.onSleep = [&](milliseconds) {
            if (h.clock.sleeps().size() == cancelAtSleep)
                token.cancel();
        };

        const EjectionResult result =
            QCoro::waitFor(h.service.stopBackupAndEject(volume(), false, milliseconds(timeoutMs), token));

        QCOMPARE(describe(result), expected);
        // One stop in each row, even with the deadline passed or the token cancelled from the
        // start: those are looked at only while waiting for the release.
        QCOMPARE(h.fake.count(QStringLiteral("stop")), 1);
        QCOMPARE(h.sleeps(), sleeps);
        QCOMPARE(h.fake.count(QStringLiteral("diskutil")), 0);
    }

    // After a backup let go, a refusal naming a busy holder becomes its own outcome.
    void afterReleaseABusyHolderIsNamed_data() {
        QTest::addColumn<bool>("waitForBackup");
        QTest::addColumn<QString>("diskutil");
        QTest::addColumn<QString>("expected");
        const QString busyRefusal = QStringLiteral("busy by /usr/bin/less");
        QTest::newRow("stop: busy holder") << false << busyRefusal << "held by less";
        QTest::newRow("stop: unnamed busy holder") << false << "busy"
                                                   << "held by (unnamed)";
        // A refusal of another kind keeps the tool's words: only a busy one is turned into a named
        // holder.
        QTest::newRow("stop: another refusal") << false << "not permitted"
                                               << "unmount failed: not permitted";
        QTest::newRow("wait: busy holder") << true << busyRefusal << "held by less";
        QTest::newRow("wait: another refusal in a holder's words")
            << true << "\"/srv/dissented by PID 9 (less)\" is also mounted"
            << "unmount failed: \"/srv/dissented by PID 9 (less)\" is also mounted";
    }

    void afterReleaseABusyHolderIsNamed() {
        QFETCH(bool, waitForBackup);
        QFETCH(QString, diskutil);
        QFETCH(QString, expected);
        Harness h;
        h.fake.diskutilResults = {answer(diskutil)};
        // Only the chosen side of the conditional is evaluated, so each row starts one of the two
        // operations and not both.
        const EjectionResult result =
            QCoro::waitFor(waitForBackup ? h.service.waitForBackupAndEject(volume(), 1h)
                                         : h.service.stopBackupAndEject(volume(), false, 30s));
        QCOMPARE(describe(result), expected);
        // The lookup finds no ordinary holder, so there is nobody to ask to quit and no second
        // run. The first refusal is what gets turned into the holder's name.
        QCOMPARE(h.fake.count(QStringLiteral("diskutil")), 1);
    }

    void waitPollsEvery5sForTwoMinutesThenEvery30sUntilTheDeadline() {
        Harness h;
        // The last entry of a list is repeated for good, so the backup never finishes and only the
        // deadline can end the wait.
        h.fake.statuses = {kRunningHere};

        const EjectionResult result = QCoro::waitFor(h.service.waitForBackupAndEject(volume(), 3600s));

        QCOMPARE(describe(result),
                 QStringLiteral("unmount failed: Backup did not finish within the timeout period"));
        // 24 polls of 5 s reach 120 s, then 116 of 30 s reach 3600 s.
        QCOMPARE(h.sleeps(), QStringLiteral("24 x 5000, 116 x 30000"));
        // 24 x 5 s + 116 x 30 s = 120 s + 3480 s = 3600 s: the wait ends on the deadline and does
        // not sleep past it.
        QCOMPARE(h.clock.elapsed(), milliseconds(3600s));
        // Waiting leaves the backup alone.
        QCOMPARE(h.fake.count(QStringLiteral("stop")), 0);
        QCOMPARE(h.fake.count(QStringLiteral("diskutil")), 0);
    }

    void waitChecksInOrder_data() {
        QTest::addColumn<int>("timeoutS");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("volumeUuid");  // "-": none
        QTest::addColumn<QString>("currentUuid"); // "-": unreadable
        QTest::addColumn<QString>("expected");
        const QString timedOut =
            QStringLiteral("unmount failed: Backup did not finish within the timeout period");
        const QString cancelled = QStringLiteral("unmount failed: Wait cancelled by user");
        // All the reasons to give up hold at once here: no time left, cancelled, volume gone, UUID
        // changed. The text of the result tells which was checked first, and each later row takes
        // away the reason that won before.
        QTest::newRow("deadline first") << 0 << true << false << "A"
                                        << "B" << timedOut;
        QTest::newRow("then cancellation") << 3600 << true << false << "A"
                                           << "B" << cancelled;
        // The UUIDs agree, so the result can only come from the missing volume.
        QTest::newRow("then a vanished volume") << 3600 << false << false << "A"
                                                << "A"
                                                << "volume not found";
        // Something is mounted at the path, but with UUID B instead of A. Ejecting it would hit a
        // volume that the user never chose.
        QTest::newRow("then a replaced volume") << 3600 << false << true << "A"
                                                << "B"
                                                << "volume not found";
        QTest::newRow("same volume, released") << 3600 << false << true << "A"
                                               << "A"
                                               << "success";
        // Failing to read the UUID proves nothing about the volume, so the wait goes on and the
        // eject takes place.
        QTest::newRow("unreadable current UUID is no other volume") << 3600 << false << true << "A"
                                                                    << "-"
                                                                    << "success";
        // The volume had no UUID when the wait began, so there is nothing to hold B against and
        // the path alone decides.
        QTest::newRow("volume without UUID") << 3600 << false << true << "-"
                                             << "B"
                                             << "success";
    }

    void waitChecksInOrder() {
        QFETCH(int, timeoutS);
        QFETCH(bool, cancelled);
        QFETCH(bool, exists);
        QFETCH(QString, volumeUuid);
        QFETCH(QString, currentUuid);
        QFETCH(QString, expected);
        Harness h;
        h.fake.exists = {exists};
        h.fake.uuids = {uuid(currentUuid)};
        CancellationToken token;
        if (cancelled)
            token.cancel();

        const EjectionResult result = QCoro::waitFor(h.service.waitForBackupAndEject(
            volume({}, uuid(volumeUuid)), std::chrono::seconds(timeoutS), token));

        QCOMPARE(describe(result), expected);
        // No row sleeps: the fake status is idle, so the first round ends either with one of the
        // checks or with the eject.
        QCOMPARE(h.sleeps(), QString());
        QCOMPARE(h.fake.count(QStringLiteral("diskutil")), expected == QLatin1String("success") ? 1 : 0);
    }

    // Something changes while the wait pauses for the third time.
    void waitNoticesChangesWhilePausing_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("expected");
        QTest::newRow("cancelled") << "cancel"
                                   << "unmount failed: Wait cancelled by user";
        QTest::newRow("volume removed") << "remove"
                                        << "volume not found";
        QTest::newRow("other volume mounted in its place") << "replace"
                                                           << "volume not found";
        QTest::newRow("backup finished") << "finish"
                                         << "success";
        // A backup that now writes to another drive counts as finished here: only one on this
        // volume's path holds up the eject.
        QTest::newRow("backup moved on to another drive") << "elsewhere"
                                                          << "success";
    }

    void waitNoticesChangesWhilePausing() {
        QFETCH(QString, change);
        QFETCH(QString, expected);
        Harness h;
        h.fake.statuses = {kRunningHere};
        // The same UUID as the volume that is passed in, so that nothing looks replaced until the
        // hook changes it.
        h.fake.uuids = {QStringLiteral("A")};
        CancellationToken token;
        h.clock.onSleep = [&](milliseconds) {
            // Changes something in the third pause only. Each change puts a one-entry list in
            // place, so the new answer holds from the next call on.
            if (h.clock.sleeps().size() != 3)
                return;
            if (change == QLatin1String("cancel"))
                token.cancel();
            else if (change == QLatin1String("remove"))
                h.fake.exists = {false};
            else if (change == QLatin1String("replace"))
                h.fake.uuids = {QStringLiteral("B")};
            else if (change == QLatin1String("finish"))
                h.fake.statuses = {kIdle};
            else
                h.fake.statuses = {kRunningElsewhere};
        };

        const EjectionResult result =
            QCoro::waitFor(h.service.waitForBackupAndEject(volume({}, QStringLiteral("A")), 3600s, token));

        QCOMPARE(describe(result), expected);
        // Each change is noticed in the first round after the pause, before a fourth one could
        // start.
        QCOMPARE(h.sleeps(), QStringLiteral("3 x 5000"));
        QCOMPARE(h.fake.count(QStringLiteral("diskutil")), expected == QLatin1String("success") ? 1 : 0);
    }

    // The eject after the wait quits ordinary holders, never by force.
    void waitEjectsQuittingGently() {
        Harness h;
        h.fake.regularHolders = {processes(QStringLiteral("5 less"))};
        // The success would answer a second run. The count of disk tool runs below shows that none
        // took place while less stayed.
        h.fake.diskutilResults = {answer(QStringLiteral("busy")), EjectionResult::success()};
        // less does not quit when asked: it stays.
        h.fake.survivors = {processes(QStringLiteral("5 less"))};

        const EjectionResult result = QCoro::waitFor(h.service.waitForBackupAndEject(volume(), 3600s));

        QCOMPARE(describe(result), QStringLiteral("blocked by 5 less"));
        // One polite request and no forced quit: nobody is there to confirm the loss of unsaved
        // work when the wait ends.
        QCOMPARE(h.fake.count(QStringLiteral("terminate 5 less")), 1);
        QCOMPARE(h.fake.count(QStringLiteral("force quit")), 0);
        QCOMPARE(h.fake.count(QStringLiteral("diskutil ") + kPath), 1);
    }

    void confirmsUnmounted_data() {
        QTest::addColumn<QList<bool>>("exists");
        QTest::addColumn<QString>("volumeUuid");  // "-": none
        QTest::addColumn<QString>("currentUuid"); // "-": unreadable
        QTest::addColumn<int>("sleeps");
        QTest::addColumn<QString>("expected");
        const QString stillMounted =
            QStringLiteral("unmount failed: The drive reported as ejected but is still mounted.");
        // The check comes before the first pause, so a volume that is already gone costs no
        // waiting.
        QTest::newRow("gone at once") << QList<bool>{false} << "A"
                                      << "A" << 0 << "success";
        // Three polls find the volume, each followed by a pause, and the fourth finds it gone:
        // four polls but three sleeps.
        QTest::newRow("gone after three polls") << QList<bool>{true, true, true, false} << "A"
                                                << "A" << 3 << "success";
        // The path is still mounted, but under UUID B. The volume that was ejected is gone, so
        // this is a success and not a failed eject.
        QTest::newRow("other volume in its place") << QList<bool>{true} << "A"
                                                   << "B" << 0 << "success";
        // Polls at 0, 0.2 … 2 s: the last one falls on the deadline.
        QTest::newRow("same volume stays") << QList<bool>{true} << "A"
                                           << "A" << 10 << stillMounted;
        // An unreadable UUID does not show that the volume was replaced, so the engine goes on
        // polling instead of reporting a success it can't prove.
        QTest::newRow("unreadable UUID is the same volume") << QList<bool>{true} << "A"
                                                            << "-" << 10 << stillMounted;
        // Without a UUID of its own the volume can't be told from a successor, so anything mounted
        // at the path counts as still the same.
        QTest::newRow("no UUID to compare") << QList<bool>{true} << "-"
                                            << "B" << 10 << stillMounted;
    }

    void confirmsUnmounted() {
        QFETCH(QList<bool>, exists);
        QFETCH(QString, volumeUuid);
        QFETCH(QString, currentUuid);
        QFETCH(int, sleeps);
        QFETCH(QString, expected);
        Harness h;
        h.fake.exists = exists;
        h.fake.uuids = {uuid(currentUuid)};

        const EjectionResult result =
            QCoro::waitFor(h.service.confirmUnmounted(volume({}, uuid(volumeUuid)), 200ms, 2s));

        QCOMPARE(describe(result), expected);
        // Without a pause sleeps() gives an empty string, not "0 x 200", hence the two cases.
        QCOMPARE(h.sleeps(), sleeps ? QStringLiteral("%1 x 200").arg(sleeps) : QString());
    }

    void forceEjectTrustsTheVolumeOverTheTool_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<bool>("gone");
        QTest::addColumn<QString>("expected");
        QTest::newRow("tool succeeds, volume gone") << "ok" << true << "success";
        QTest::newRow("tool succeeds, volume stays")
            << "ok" << false << "unmount failed: The drive reported as ejected but is still mounted.";
        // The tool reports a failure, but the volume is gone, which is what the caller wanted.
        QTest::newRow("tool fails, volume gone anyway") << "busy" << true << "success";
        // When both go wrong, the tool's own reason is reported, as it says more than the general
        // text about a drive that is still mounted.
        QTest::newRow("tool fails, volume stays") << "busy" << false << "unmount failed: busy";
    }

    void forceEjectTrustsTheVolumeOverTheTool() {
        QFETCH(QString, tool);
        QFETCH(bool, gone);
        QFETCH(QString, expected);
        Harness h;
        h.fake.diskutilResults = {answer(tool)};
        h.fake.exists = {!gone};
        // With an idle status and no backup holder, no stop comes between the status lookup and
        // the forced run, as the log check below expects.
        h.fake.statuses = {kIdle};

        const EjectionResult result = QCoro::waitFor(h.service.forceEject(volume()));

        QCOMPARE(describe(result), expected);
        QCOMPARE(h.fake.log.mid(0, 3), (QStringList{"status", "diskutil force " + kPath, "exists " + kPath}));
        // The volume gets the full 2 s to go away, in steps of 200 ms, even when the tool has
        // already reported a failure.
        QCOMPARE(h.sleeps(), gone ? QString() : QStringLiteral("10 x 200"));
    }

    void prepareForForceEjectStopsTheBackupWhenInDoubt_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("holders");
        QTest::addColumn<bool>("stops");
        // An unreadable status counts as a backup that may be running, since a forced unmount in
        // the middle of one could damage it. The wait for a release decides the other way round.
        QTest::newRow("backups not known") << ""
                                           << "" << true;
        QTest::newRow("running on this volume") << kRunningHere << "" << true;
        // A backup known to write to another drive has nothing to lose here, so it is left
        // running.
        QTest::newRow("running elsewhere") << kRunningElsewhere << "" << false;
        QTest::newRow("idle") << kIdle << "" << false;
        QTest::newRow("idle, held by an ordinary program") << kIdle << "5 less" << false;
        QTest::newRow("idle, held by borg") << kIdle << "5 less, 6 borg" << true;
        // The status clears this volume, but a backup service is among its holders. One sign is
        // enough to stop.
        QTest::newRow("running elsewhere, held by deja-dup") << kRunningElsewhere << "7 deja-dup" << true;
    }

    void prepareForForceEjectStopsTheBackupWhenInDoubt() {
        QFETCH(QString, status);
        QFETCH(QString, holders);
        QFETCH(bool, stops);
        Harness h;
        h.fake.statuses = {status};
        // The holders come with the volume that is passed in: the expected log has no holder
        // lookup, only the status and perhaps the stop.
        QCoro::waitFor(h.service.prepareForForceEject(volume(holders)));
        QCOMPARE(h.fake.log, stops ? QStringList({"status", "stop"}) : QStringList({"status"}));
    }

    void runsTheDiskToolWithItsArguments_data() {
        QTest::addColumn<bool>("force");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("arguments");
        QTest::newRow("plain") << false << "/media/x" << QByteArray("eject\n/media/x\n");
        QTest::newRow("forced") << true << "/media/x" << QByteArray("eject\nforce\n/media/x\n");
        // The two spaces in a row would shrink to one if the path ever went through a shell's word
        // splitting.
        QTest::newRow("spaces stay in one argument")
            << false << "/media/My  Disk" << QByteArray("eject\n/media/My  Disk\n");
        QTest::newRow("forced, with spaces")
            << true << "/media/My  Disk" << QByteArray("eject\nforce\n/media/My  Disk\n");
    }

    void runsTheDiskToolWithItsArguments() {
        QFETCH(bool, force);
        QFETCH(QString, path);
        QFETCH(QByteArray, arguments);
        TestScripts scripts;
        const QString argsFile = scripts.dir() + QStringLiteral("/args");
        // The script writes its arguments to a file, one per line, so the test can see where each
        // begins and ends. arg() replaces %1 alone: the %s has no digit and stays for the script's
        // printf.
        const QString tool =
            scripts.write(QStringLiteral("diskutil"),
                          QStringLiteral("printf '%s\\n' \"$@\" > '%1'").arg(argsFile).toUtf8());

        const EjectionResult result =
            QCoro::waitFor(EjectionService::runDiskutilEject(m_runner, tool, path, force));

        QCOMPARE(describe(result), QStringLiteral("success"));
        QFile file(argsFile);
        // The file exists only if the script really ran, so this also guards against a success
        // that was reported without it.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), arguments);
    }

    void readsTheDiskToolsOutcome_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exit 0") << QByteArray("exit 0") << "success";
        // With exit status 0, text on standard error is no failure.
        QTest::newRow("exit 0 despite warnings") << QByteArray("echo warning >&2; exit 0") << "success";
        // The message is shortened to what follows "failed: ", so the operation and the path are
        // not repeated to the user.
        QTest::newRow("exit 1 with a message")
            << QByteArray("printf 'Unmount of \"/media/x\" failed: dissented by PID 4242 (/usr/bin/less)' "
                          ">&2; exit 1")
            << "unmount failed: dissented by PID 4242 (/usr/bin/less)";
        // Standard output carries progress and structured lines, so only standard error may give
        // the message.
        QTest::newRow("standard output is not the message")
            << QByteArray("printf 'progress'; printf 'busy' >&2; exit 1") << "unmount failed: busy";
        // Octal 303 251 are the two UTF-8 bytes of an accented e. The expected literal is split
        // after \xa9 because the c that follows is a hex digit and would be read as part of the
        // escape.
        QTest::newRow("UTF-8 message") << QByteArray("printf '\\303\\251chec' >&2; exit 2")
                                       << QString::fromUtf8("unmount failed: \xc3\xa9"
                                                            "chec");
        // Never an empty reason.
        QTest::newRow("exit 1 silently")
            << QByteArray("exit 1") << "unmount failed: the disk tool failed with exit status 1";
        // The line breaks at the end are cut off, so the message fits into a sentence.
        QTest::newRow("trailing blank lines")
            << QByteArray("printf 'busy\\n\\n' >&2; exit 1") << "unmount failed: busy";
        // Octal 351 is an accented e in Latin-1 but not valid UTF-8. The whole message is dropped,
        // not just the bad byte.
        QTest::newRow("message not UTF-8")
            << QByteArray("printf 'caf\\351' >&2; exit 1") << "unmount failed: Unknown error";
        // Octal 303 opens a character of two bytes and the second never comes, so the text is as
        // invalid as in the row before.
        QTest::newRow("message cut inside a character")
            << QByteArray("printf 'caf\\303' >&2; exit 1") << "unmount failed: Unknown error";
        // $$ is the script's own process, and KILL can't be caught. What was written before it is
        // kept, with the signal added, as there is no exit status to report.
        QTest::newRow("killed by a signal")
            << QByteArray("printf 'partial' >&2; kill -KILL $$")
            << "unmount failed: partial (the disk tool was ended by signal 9)";
    }

    // The refusal's kind comes from the tool's structured line only, never from its words.
    void readsTheDiskToolsRefusal_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<int>("pid"); // 0: none
        QTest::addColumn<QString>("process");
        // The structured line follows an ordinary one on standard output, so lines that are no
        // JSON must be skipped. The start time comes as a string and is compared as the number 77
        // below.
        QTest::newRow("busy, with its holder")
            << QByteArray(
                   "echo 'Writing cached data...'; echo 'Unmount failed: dissented by PID 42 (/bin/x)' >&2;"
                   " echo '{\"refusal\":\"busy\",\"pid\":42,\"startTime\":\"77\",\"process\":\"/bin/x\"}';"
                   " exit 1")
            << true << 42 << "/bin/x";
        QTest::newRow("mounted elsewhere in a holder's words")
            << QByteArray("echo 'Unmount failed: dissented by PID 42 (busy) in use' >&2;"
                          " echo '{\"refusal\":\"mounted-elsewhere\"}'; exit 1")
            << false << 0 << "";
        // The text names a PID and says busy, but without a structured line it stays a refusal of
        // no known kind.
        QTest::newRow("words alone") << QByteArray("echo 'dissented by PID 42 (x): busy' >&2; exit 1")
                                     << false << 0 << "";
        // The object is never closed. Reading half of it as busy would lead to programs being quit
        // on the strength of broken output.
        QTest::newRow("malformed line")
            << QByteArray("echo '{\"refusal\":\"busy\",'; exit 1") << false << 0 << "";
        QTest::newRow("unknown kind")
            << QByteArray("echo '{\"refusal\":\"bizzy\"}'; exit 1") << false << 0 << "";
        // The refusal is still busy, but pid 0 names no process that could hold the volume, so the
        // holder is left out.
        QTest::newRow("pid zero is no process")
            << QByteArray("echo '{\"refusal\":\"busy\",\"pid\":0,\"startTime\":\"1\"}'; exit 1") << true << 0
            << "";
        // The tool did not live to finish its answer, so the line it had printed does not count.
        QTest::newRow("ended by a signal after saying busy")
            << QByteArray("echo '{\"refusal\":\"busy\"}'; kill -KILL $$") << false << 0 << "";
    }

    void readsTheDiskToolsRefusal() {
        QFETCH(QByteArray, body);
        QFETCH(bool, busy);
        QFETCH(int, pid);
        QFETCH(QString, process);
        TestScripts scripts;
        const QString tool = scripts.write(QStringLiteral("diskutil"), body);
        const EjectionResult result = QCoro::waitFor(
            EjectionService::runDiskutilEject(m_runner, tool, QStringLiteral("/media/x"), false));
        // Comes first because the lines below read the error, which only this kind of result is
        // sure to carry.
        QCOMPARE(result.kind, EjectionResult::Kind::failedWithError);
        QCOMPARE(result.error->isBusy(), busy);
        const auto& refusal = result.error->refusal;
        // A missing refusal and a refusal without a process both give 0, which stands for "none"
        // in the table.
        QCOMPARE(refusal && refusal->process ? refusal->process->pid : 0, pid);
        QCOMPARE(refusal ? refusal->processName : QString(), process);
        if (pid != 0)
            QCOMPARE(refusal->process->startTime, quint64(77));
    }

    void readsTheDiskToolsOutcome() {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        TestScripts scripts;
        const QString tool = scripts.write(QStringLiteral("diskutil"), body);
        const EjectionResult result = QCoro::waitFor(
            EjectionService::runDiskutilEject(m_runner, tool, QStringLiteral("/media/x"), false));
        // The prefix that describe() adds checks the kind of the error along with its message.
        QCOMPARE(describe(result), expected);
    }

    // The figures come from the tool's structured lines, never from its words.
    void theDiskToolsProgressIsPassedOn() {
        TestScripts scripts;
        // The first structured line is exact and has no rate, the second is an estimate with one.
        // The plain text before them must not be taken for a figure.
        const QString tool = scripts.write(
            QStringLiteral("diskutil"),
            "echo 'Writing cached data...'; echo '{\"writing\":{\"left\":4000000,\"exact\":true}}';"
            " echo '{\"writing\":{\"left\":1000,\"exact\":false,\"rate\":8000000}}'; exit 0");
        QList<CacheProgress> reports;
        const EjectionResult result = QCoro::waitFor(
            EjectionService::runDiskutilEject(m_runner, tool, QStringLiteral("/media/x"), false,
                                              [&reports](const CacheProgress& p) { reports.append(p); }));
        QVERIFY(result.isSuccess());
        // How many reports arrive depends on how the output is read, so their number is left open.
        // last() must not be called on an empty list, so this check comes before it.
        QVERIFY(!reports.isEmpty());
        // However the pipe cut the output, the last figures arrive.
        QCOMPARE(reports.last(), (CacheProgress{1000, false, 8000000}));
    }

    void aMissingDiskToolIsAnOtherError() {
        TestScripts scripts;
        // Nothing exists at this path, so the tool can't even be started. That is not a refusal to
        // unmount and must not be reported as one.
        const EjectionResult result = QCoro::waitFor(EjectionService::runDiskutilEject(
            m_runner, scripts.dir() + QStringLiteral("/missing"), QStringLiteral("/media/x"), true));
        QCOMPARE(result.kind, EjectionResult::Kind::failedWithError);
        QVERIFY(result.error);
        QCOMPARE(result.error->kind, EjectionError::Kind::other);
        // The wording is left open, but the user must be given some reason.
        QVERIFY(!result.error->message.isEmpty());
    }

private:
    // Shared by the tests that run scripts. It is const, so no test can change it for the next
    // one.
    const CommandRunner m_runner;
};

QTEST_GUILESS_MAIN(EjectionServiceTest)
#include "EjectionServiceTest.moc"
