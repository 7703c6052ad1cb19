/*
 * Runs EjectAllController against a scripted world and compares the ordered log of its calls with
 * the expected one. A Fixture builds the World from short texts and gives the controller its
 * callbacks. Calls that refresh, eject or ask go through World::call, which logs an entry, applies
 * the changes scripted for that entry and can then hold the call open. The walk rows cover the
 * route chosen for each volume and what happens when disks change midway; oneVolumeAtATime holds a
 * run open to show that nothing else moves. Log entries double as keys for events and suspension,
 * so their wording must match exactly.
 */
#include "ejection/EjectAllController.h"

#include "support/Completion.h"

#include "EventLoopWaits.h"
#include "FakePlatform.h"

#include <QHash>
#include <QSet>
#include <QTest>

#include <memory>

using namespace tovrin;
using tovrin::test::settle;

namespace {

// Only the path is in lower case: volume B sits at /media/b, so the log has refresh(/media/b) but
// eject(B).
QString pathOf(const QString& name) {
    return QStringLiteral("/media/") + name.toLower();
}

// The pids count up from 200: "less, restic" gives less 200 and restic 201. An empty text gives no
// holders, as empty parts are skipped.
QList<BlockingProcess> processes(const QString& names) {
    QList<BlockingProcess> list;
    for (const QString& name : names.split(QStringLiteral(", "), Qt::SkipEmptyParts))
        list.append(
            test::FakePlatform::holder(std::int32_t(200 + list.size()), name, QStringLiteral("/file")));
    return list;
}

// "A" or "A: less, borg": a volume named A at /media/a with UUID U-A and those holders.
Volume volume(const QString& description) {
    // Without a ": " the second section is empty, so plain "A" is an idle volume.
    const QString name = description.section(QStringLiteral(": "), 0, 0);
    return {name, pathOf(name), QStringLiteral("U-") + name,
            processes(description.section(QStringLiteral(": "), 1))};
}

// The mounted volumes, the per-volume flows and the user, as eject-all sees them. Calls are logged
// in order. Events ("<log entry>: <change> <volume>", or "start: ...") change the world right when
// that call is made, as if it happened while the call ran.
class World : public EjectAllPromptPresenting {
public:
    World(const QStringList& volumes, const QStringList& answers, const QStringList& events)
        : m_answers(answers) {
        for (const QString& description : volumes)
            mount(volume(description));
        // Split at the first ": " only, so a change may hold one itself: "start: mount A: less" is
        // the change "mount A: less" at the entry "start".
        for (const QString& event : events)
            m_events.append(
                {event.section(QStringLiteral(": "), 0, 0), event.section(QStringLiteral(": "), 1)});
        // Comes after the volumes are mounted and the events stored, so that a "start" event finds
        // the volume it changes.
        happened(QStringLiteral("start"));
    }

    // The callbacks capture a bare `this`, so the World has to outlive their use; Fixture sees to
    // that by the order of its members.
    EjectAllEnvironment environment(std::shared_ptr<World> self) {
        EjectAllEnvironment env;
        env.volumes = [this] { return m_volumes; };
        env.volumeStillPresent = [this](QString path, std::optional<QString> uuid) {
            return stillPresent(path, uuid);
        };
        env.isAlreadyHandling = [this](const Volume& v) { return m_handling.contains(v.path); };
        env.refresh = [this](QString path) { return call(QStringLiteral("refresh(%1)").arg(path)); };
        env.eject = [this](Volume v) { return call(QStringLiteral("eject(%1)").arg(v.name)); };
        env.quitHoldersAndEject = [this](Volume v) {
            return call(QStringLiteral("quitHoldersAndEject(%1)").arg(v.name));
        };
        env.stopBackupAndEject = [this](Volume v) {
            return call(QStringLiteral("stopBackupAndEject(%1)").arg(v.name));
        };
        env.presenter = std::move(self);
        return env;
    }

    QCoro::Task<bool> confirmStopBackup(QString volumeName, QString) override {
        return ask(QStringLiteral("confirmStopBackup(%1)").arg(volumeName));
    }

    // The first call logged as this entry stays suspended until released.
    QString suspendAt;
    // False before any call was held and again after its release.
    bool isSuspended() const { return m_held && !m_held->isDone(); }
    bool release() { return m_held && m_held->complete(true); }

    QStringList log;
    // Answers nobody asked for and events whose entry was never logged. The walk test wants none
    // left, so a row with a mistyped event key fails instead of passing without its change.
    QStringList leftovers() const {
        QStringList left = m_answers;
        for (const auto& [when, change] : m_events)
            left.append(when + QStringLiteral(": ") + change);
        return left;
    }

private:
    // Keeps two records, the list the controller reads and the disk mounted at each path, because
    // "delist" has to make them disagree.
    void mount(const Volume& v) {
        m_volumes.append(v);
        m_mounted.insert(v.path, v.volumeUuid);
    }
    // Applies the events waiting for this entry in the order they were given, each one once.
    // Taking an event out moves the next one to index i, so i advances only past events that do
    // not match.
    void happened(const QString& entry) {
        for (qsizetype i = 0; i < m_events.size();) {
            if (m_events[i].first != entry) {
                ++i;
                continue;
            }
            const QString change = m_events.takeAt(i).second;
            // "replace A" splits into the verb "replace" and the name "A", which leads to
            // /media/a.
            const QString verb = change.section(QLatin1Char(' '), 0, 0);
            const QString name = change.section(QLatin1Char(' '), 1);
            const QString path = pathOf(name);
            const auto listed = [&](const Volume& v) { return v.path == path; };
            if (verb == QLatin1String("unmount")) {
                m_mounted.remove(path);
                m_volumes.removeIf(listed);
            } else if (verb == QLatin1String("replace")) {
                // Another disk at the same path.
                m_volumes.removeIf(listed);
                // A becomes A2 with UUID U-A2, still at /media/a, and the insert overwrites the
                // old UUID. If the controller wrongly went on with the new disk, the log would
                // show a call for A2.
                mount({name + QLatin1Char('2'), path, QStringLiteral("U-") + name + QLatin1Char('2'), {}});
            } else if (verb == QLatin1String("delist")) {
                // m_mounted keeps the path, so stillPresent goes on answering true for a volume
                // that the list no longer has.
                m_volumes.removeIf(listed);
            } else if (verb == QLatin1String("busy")) {
                for (Volume& v : m_volumes) {
                    if (listed(v))
                        v.blockingProcesses = processes(QStringLiteral("less"));
                }
            } else if (verb == QLatin1String("handle")) {
                m_handling.insert(path);
            } else if (verb == QLatin1String("mount")) {
                mount(volume(name));
            } else {
                // Stops the whole run, so that a mistyped verb in a table cannot pass as a change
                // without effect.
                qFatal("unknown change '%s'", qPrintable(change));
            }
        }
    }
    QCoro::Task<bool> stillPresent(QString path, std::optional<QString> uuid) {
        const auto it = m_mounted.constFind(path);
        // A UUID missing on either side counts as a match, leaving the path alone to decide. After
        // "replace B", asking for /media/b with U-B meets U-B2 and gives false.
        co_return it != m_mounted.constEnd() && (!uuid || !*it || **it == *uuid);
    }
    // Logs first, then applies the changes, then suspends, so a held call already shows in the log
    // and its events have happened. The entry is taken by value because it must outlive the
    // suspension.
    QCoro::Task<> call(QString entry) {
        log.append(entry);
        happened(entry);
        if (entry == suspendAt) {
            // Cleared so that a later call with the same entry runs through.
            suspendAt.clear();
            m_held = Completion<bool>();
            // The copy lives in the coroutine's own frame, so the await does not hang on a member
            // that another held call would replace.
            const Completion<bool> resumed = *m_held;
            co_await resumed;
        }
    }
    // Gives true for "stop" and false for "skip". A question without a scripted answer counts as a
    // skip, but its extra log entry makes the comparison with the expected log fail.
    QCoro::Task<bool> ask(QString entry) {
        co_await call(entry);
        if (m_answers.isEmpty()) {
            log.append(QStringLiteral("unanswered: ") + entry);
            co_return false;
        }
        // Taken only after the call has resumed, so a held question has not used up its answer
        // yet.
        const QString answer = m_answers.takeFirst();
        if (answer != QLatin1String("stop") && answer != QLatin1String("skip"))
            qFatal("unknown answer '%s'", qPrintable(answer));
        co_return answer == QLatin1String("stop");
    }

    QList<Volume> m_volumes;
    QHash<QString, std::optional<QString>> m_mounted; // path -> UUID of the disk mounted there
    QSet<QString> m_handling;
    QStringList m_answers;
    QList<QPair<QString, QString>> m_events;
    // Empty until a call is held; it stays set after the release, which is why isSuspended also
    // asks whether it is done.
    std::optional<Completion<bool>> m_held;
};

struct Fixture {
    Fixture(const QStringList& volumes, const QStringList& answers = {}, const QStringList& events = {})
        : world(std::make_shared<World>(volumes, answers, events)), controller(world->environment(world)) {}
    // A row that failed half-way may have left a resumption queued: let it run while the fakes live.
    ~Fixture() { settle(); }

    // Declared before the controller, which is built from it and must be destroyed first.
    std::shared_ptr<World> world;
    EjectAllController controller;
};

} // namespace

class EjectAllControllerTest : public QObject {
    Q_OBJECT
private slots:
    // Each row ends with an idle volume B (or C) to show that the walk goes on after a skip.
    void walk_data() {
        QTest::addColumn<QStringList>("volumes");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("expected");
        const QString refreshA = QStringLiteral("refresh(/media/a)");
        const QStringList thenB{"refresh(/media/b)", "eject(B)"};

        QTest::newRow("nothing mounted") << QStringList() << QStringList() << QStringList() << QStringList();
        QTest::newRow("idle") << QStringList{"A", "B"} << QStringList() << QStringList()
                              << QStringList{refreshA, "eject(A)"} + thenB;
        QTest::newRow("held by an app") << QStringList{"A: less", "B"} << QStringList() << QStringList()
                                        << QStringList{refreshA, "quitHoldersAndEject(A)"} + thenB;
        // A holder that is no backup program is quit like any app, without a question.
        QTest::newRow("indexer is not a backup")
            << QStringList{"A: mds", "B"} << QStringList() << QStringList()
            << QStringList{refreshA, "quitHoldersAndEject(A)"} + thenB;
        QTest::newRow("backup, stop")
            << QStringList{"A: borg", "B"} << QStringList{"stop"} << QStringList()
            << QStringList{refreshA, "confirmStopBackup(A)", "stopBackupAndEject(A)"} + thenB;
        QTest::newRow("backup, skip") << QStringList{"A: borg", "B"} << QStringList{"skip"} << QStringList()
                                      << QStringList{refreshA, "confirmStopBackup(A)"} + thenB;
        // One backup program among the holders is enough for the question.
        QTest::newRow("backup helper among apps, stop")
            << QStringList{"A: less, restic", "B"} << QStringList{"stop"} << QStringList()
            << QStringList{refreshA, "confirmStopBackup(A)", "stopBackupAndEject(A)"} + thenB;
        QTest::newRow("backup program, stop")
            << QStringList{"A: deja-dup", "B"} << QStringList{"stop"} << QStringList()
            << QStringList{refreshA, "confirmStopBackup(A)", "stopBackupAndEject(A)"} + thenB;
        // The answer is "stop", yet no stopBackupAndEject follows: the volume has to be checked
        // again after the question.
        QTest::newRow("backup, unmounted while asking")
            << QStringList{"A: borg", "B"} << QStringList{"stop"}
            << QStringList{"confirmStopBackup(A): unmount A"}
            << QStringList{refreshA, "confirmStopBackup(A)"} + thenB;
        // The path is still mounted here; only the UUID, U-A2 instead of U-A, tells that the
        // answer was about another disk.
        QTest::newRow("backup, replaced while asking")
            << QStringList{"A: borg", "B"} << QStringList{"stop"}
            << QStringList{"confirmStopBackup(A): replace A"}
            << QStringList{refreshA, "confirmStopBackup(A)"} + thenB;
        // Busy volumes are re-read first, then left alone without a question.
        QTest::newRow("already handled") << QStringList{"A: borg", "B"} << QStringList()
                                         << QStringList{"start: handle A"} << QStringList{refreshA} + thenB;
        QTest::newRow("handled from its refresh on")
            << QStringList{"A", "B"} << QStringList() << QStringList{"refresh(/media/a): handle A"}
            << QStringList{refreshA} + thenB;
        // B is gone before its turn, so not even its refresh may appear; C shows that the walk
        // goes on.
        QTest::newRow("unmounted before its turn")
            << QStringList{"A", "B", "C"} << QStringList() << QStringList{"eject(A): unmount B"}
            << QStringList{refreshA, "eject(A)", "refresh(/media/c)", "eject(C)"};
        QTest::newRow("replaced before its turn")
            << QStringList{"A", "B", "C"} << QStringList() << QStringList{"eject(A): replace B"}
            << QStringList{refreshA, "eject(A)", "refresh(/media/c)", "eject(C)"};
        QTest::newRow("unmounted during its refresh")
            << QStringList{"A", "B"} << QStringList() << QStringList{"refresh(/media/a): unmount A"}
            << QStringList{refreshA} + thenB;
        QTest::newRow("replaced during its refresh")
            << QStringList{"A", "B"} << QStringList() << QStringList{"refresh(/media/a): replace A"}
            << QStringList{refreshA} + thenB;
        // Being mounted is not enough: after its refresh a volume must also still be on the list
        // to be ejected.
        QTest::newRow("off the list, still mounted")
            << QStringList{"A", "B"} << QStringList() << QStringList{"refresh(/media/a): delist A"}
            << QStringList{refreshA} + thenB;
        // The route follows the holders found by the refresh, not those of the snapshot.
        QTest::newRow("holders found by the refresh")
            << QStringList{"A", "B"} << QStringList() << QStringList{"refresh(/media/a): busy A"}
            << QStringList{refreshA, "quitHoldersAndEject(A)"} + thenB;
        // The volumes are those listed when the request began, so B, mounted during A's eject, is
        // not visited.
        QTest::newRow("mounted during the request")
            << QStringList{"A"} << QStringList() << QStringList{"eject(A): mount B"}
            << QStringList{refreshA, "eject(A)"};
    }
    void walk() {
        QFETCH(QStringList, volumes);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, events);
        QFETCH(QStringList, expected);
        Fixture f(volumes, answers, events);
        QCoro::waitFor(f.controller.ejectAll());
        QCOMPARE(f.world->log, expected);
        QVERIFY(!f.controller.isEjectingAll());
        // An answer or event left over means the run did not take the path that the row describes.
        QCOMPARE(f.world->leftovers(), QStringList());
    }

    // While the first volume's call is open, the second has not started and a new request does nothing.
    void oneVolumeAtATime_data() {
        QTest::addColumn<QStringList>("volumes");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QString>("suspendAt");
        QTest::addColumn<QStringList>("expected");
        const QStringList thenB{"refresh(/media/b)", "eject(B)"};
        QTest::newRow("refresh") << QStringList{"A", "B"} << QStringList() << "refresh(/media/a)"
                                 << QStringList{"refresh(/media/a)", "eject(A)"} + thenB;
        QTest::newRow("eject") << QStringList{"A", "B"} << QStringList() << "eject(A)"
                               << QStringList{"refresh(/media/a)", "eject(A)"} + thenB;
        QTest::newRow("quitHoldersAndEject")
            << QStringList{"A: less", "B"} << QStringList() << "quitHoldersAndEject(A)"
            << QStringList{"refresh(/media/a)", "quitHoldersAndEject(A)"} + thenB;
        QTest::newRow("question") << QStringList{"A: borg", "B"} << QStringList{"skip"}
                                  << "confirmStopBackup(A)"
                                  << QStringList{"refresh(/media/a)", "confirmStopBackup(A)"} + thenB;
        QTest::newRow("stopBackupAndEject")
            << QStringList{"A: borg", "B"} << QStringList{"stop"} << "stopBackupAndEject(A)"
            << QStringList{"refresh(/media/a)", "confirmStopBackup(A)", "stopBackupAndEject(A)"} + thenB;
    }
    void oneVolumeAtATime() {
        QFETCH(QStringList, volumes);
        QFETCH(QStringList, answers);
        QFETCH(QString, suspendAt);
        QFETCH(QStringList, expected);
        Fixture f(volumes, answers);
        f.world->suspendAt = suspendAt;
        // The task is kept, not awaited, so that the test can look at the run while it is held and
        // finish it later.
        auto request = f.controller.ejectAll();
        settle();
        QVERIFY(f.world->isSuspended());
        // The log up to and including the held call: for "eject(A)", at index 1, these are the
        // first two entries.
        const QStringList sofar = expected.mid(0, expected.indexOf(suspendAt) + 1);
        QCOMPARE(f.world->log, sofar);
        QVERIFY(f.controller.isEjectingAll());

        // This second request has to finish by itself while the first is still held; if it waited
        // for the first, the test would hang here.
        QCoro::waitFor(f.controller.ejectAll());
        settle();
        QCOMPARE(f.world->log, sofar);
        QVERIFY(f.controller.isEjectingAll());

        // Released before the wait, as the first request cannot end while its call is held.
        QVERIFY(f.world->release());
        QCoro::waitFor(std::move(request));
        QCOMPARE(f.world->log, expected);
        QVERIFY(!f.controller.isEjectingAll());
    }
};

// No widgets are needed, but settle and waitFor need the event loop of a core application.
QTEST_GUILESS_MAIN(EjectAllControllerTest)
#include "EjectAllControllerTest.moc"
