/*
 * Checks when a registry hands out the same controller for a mount path and when it replaces or
 * drops one. The registry's factory calls back into an Environments object, which counts the
 * controllers made, counts the waits still running and logs what the controllers post. The tests
 * keep replaced controllers alive through shared pointers, so a wait that ends was cancelled and
 * did not just die with its owner. A cancelled wait may finish only when the event loop runs, so
 * the tests call settle() before they read the counters.
 */
#include "ejection/EjectionControllerRegistry.h"

#include "EventLoopWaits.h"
#include "FakePlatform.h"
#include "support/Completion.h"

#include <QTest>

#include <memory>

using namespace tovrin;
using namespace tovrin::test;

namespace {

// "-" stands for no UUID.
Volume volume(const QString& path, const QString& uuid) {
    // The name is what follows the last slash: "/media/a" gives "a", the name seen in the log
    // entries.
    return {path.section(QLatin1Char('/'), -1),
            path,
            uuid == QLatin1String("-") ? std::nullopt : std::optional<QString>(uuid),
            {}};
}

// Environments whose wait for a backup runs until it is cancelled. Whatever the controllers post
// is logged; a cancelled wait must post nothing.
class Environments {
public:
    Environments() = default;
    // A test that failed half-way may have left a cancelled wait queued: let it end while this lives.
    ~Environments() { settle(); }

    // The callbacks capture this, so the object must outlive the environments it makes. Tests
    // declare it before the registry, since locals are destroyed in reverse order.
    EjectionControllerEnvironment make() {
        ++created;
        EjectionControllerEnvironment env;
        // The lambda is no coroutine itself. It passes the token to a member coroutine, whose
        // frame keeps its own copy across the suspension.
        env.waitForBackupAndEject = [this](Volume, CancellationToken token) {
            return waitUntilCancelled(token);
        };
        env.notifyBackupWaitStarted = [this](QString name, QString) {
            log.append(QStringLiteral("waitStarted(%1)").arg(name));
        };
        env.notifyEjectionSuccess = [this](Volume volume) {
            log.append(QStringLiteral("success(%1)").arg(volume.name));
        };
        env.notifyEjectionFailure = [this](Volume volume, QString) {
            log.append(QStringLiteral("failure(%1)").arg(volume.name));
        };
        env.notifySystemProcessBlocking = [this](QString name, QStringList) {
            log.append(QStringLiteral("system(%1)").arg(name));
        };
        return env;
    }

    int created = 0;
    // Goes down only once a wait has resumed after its cancellation, so it tells a wait that ended
    // from one that was merely told to.
    int waitsRunning = 0;
    QStringList log;

private:
    QCoro::Task<EjectionResult> waitUntilCancelled(CancellationToken token) {
        ++waitsRunning;
        // Copies of a Completion share one state: the callback completes its copy and the
        // coroutine awaits this one.
        const Completion<bool> cancelled;
        token.onCancelled(&m_context, [cancelled] { cancelled.complete(true); });
        co_await cancelled;
        --waitsRunning;
        co_return EjectionResult::success(); // posts a notice unless dropped
    }

    // Members are destroyed after the destructor's body, so this context is still there while
    // settle() lets the last waits end.
    QObject m_context;
};

} // namespace

class EjectionControllerRegistryTest : public QObject {
    Q_OBJECT
private slots:
    void oneControllerPerPath() {
        FakePlatform platform;
        Environments envs;
        EjectionControllerRegistry registry(platform, [&] { return envs.make(); });
        const auto a = registry.controller(volume("/media/a", "U1"));
        QCOMPARE(registry.controller(volume("/media/a", "U1")).get(), a.get());
        const auto b = registry.controller(volume("/media/b", "U2"));
        QVERIFY(b != a);
        // Asked again after b was added: a second entry must not push out the first. Four calls
        // have then made two controllers.
        QCOMPARE(registry.controller(volume("/media/a", "U1")).get(), a.get());
        QCOMPARE(envs.created, 2);
    }

    // Calls for one path with these UUIDs in turn; `identity` numbers the controller each call
    // returns. Every new controller starts a wait; only the current one may still be waiting.
    void uuidsDecideReuse_data() {
        QTest::addColumn<QStringList>("uuids");
        QTest::addColumn<QList<int>>("identity");
        QTest::newRow("same") << QStringList{"U1", "U1"} << QList<int>{0, 0};
        QTest::newRow("stored, none given") << QStringList{"U1", "-"} << QList<int>{0, 0};
        QTest::newRow("none stored, given") << QStringList{"-", "U1"} << QList<int>{0, 0};
        QTest::newRow("neither") << QStringList{"-", "-"} << QList<int>{0, 0};
        QTest::newRow("different") << QStringList{"U1", "U2"} << QList<int>{0, 1};
        QTest::newRow("replacement is kept") << QStringList{"U1", "U2", "U2"} << QList<int>{0, 1, 1};
        // The third call must not find the first controller again, although the test still holds
        // it and the UUID is the same.
        QTest::newRow("back and forth") << QStringList{"U1", "U2", "U1"} << QList<int>{0, 1, 2};
        // A reuse does not learn the UUID: the entry still has none to conflict with.
        QTest::newRow("stored UUID stays absent") << QStringList{"-", "U1", "U2"} << QList<int>{0, 0, 0};
        QTest::newRow("stored UUID stays") << QStringList{"U1", "-", "U2"} << QList<int>{0, 0, 1};
    }
    void uuidsDecideReuse() {
        QFETCH(QStringList, uuids);
        QFETCH(QList<int>, identity);
        FakePlatform platform;
        Environments envs;
        EjectionControllerRegistry registry(platform, [&] { return envs.make(); });
        // Holding the replaced controllers keeps their addresses in use, so a new controller can't
        // be mistaken for an old one.
        QList<std::shared_ptr<VolumeEjectionController>> seen;
        QList<int> got;
        for (const QString& uuid : uuids) {
            const Volume v = volume("/media/a", uuid);
            const auto controller = registry.controller(v);
            qsizetype index = -1;
            for (qsizetype i = 0; i < seen.size(); ++i) {
                if (seen[i] == controller)
                    index = i;
            }
            // The wait starts only when a controller is first seen. Starting it on a reuse as well
            // would blur the count of log entries below.
            if (index < 0) {
                index = seen.size();
                seen.append(controller);
                controller->startWaitingForBackup(v);
            }
            got.append(int(index));
        }
        QCOMPARE(got, identity);
        for (qsizetype i = 0; i < seen.size(); ++i)
            QCOMPARE(seen[i]->isWaitingForBackup(), i == seen.size() - 1);
        // The replaced controllers already say they are not waiting, but their coroutines may
        // still have to resume before waitsRunning drops to one.
        settle();
        // Replaced controllers' waits really ended, without a word.
        QCOMPARE(envs.waitsRunning, 1);
        QCOMPARE(envs.created, int(seen.size()));
        QCOMPARE(envs.log, QStringList(seen.size(), QStringLiteral("waitStarted(a)")));
    }

    void unmountDropsTheEntryAndCancelsItsWait() {
        FakePlatform platform;
        Environments envs;
        EjectionControllerRegistry registry(platform, [&] { return envs.make(); });
        const Volume a = volume("/media/a", "U1");
        const Volume b = volume("/media/b", "U2");
        const auto first = registry.controller(a);
        const auto other = registry.controller(b);
        first->startWaitingForBackup(a);
        other->startWaitingForBackup(b);

        // The checks that follow run without the event loop, so the registry must have handled the
        // signal by the time emit returns.
        emit platform.volumeUnmounted(QStringLiteral("/media/a"));
        QVERIFY(!first->isWaitingForBackup());
        QVERIFY(other->isWaitingForBackup());
        settle();
        QCOMPARE(envs.waitsRunning, 1);
        QCOMPARE(envs.log, (QStringList{"waitStarted(a)", "waitStarted(b)"}));

        // The same disk mounted again gets a fresh controller.
        const auto again = registry.controller(a);
        QVERIFY(again != first);
        QVERIFY(!again->isWaitingForBackup());
        QCOMPARE(registry.controller(b).get(), other.get());
        QCOMPARE(envs.created, 3);
    }

    void unmountOfAnotherPathChangesNothing_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("unknown") << "/media/z";
        QTest::newRow("parent") << "/media";
        QTest::newRow("below") << "/media/a/dir";
        QTest::newRow("prefix") << "/media/ab";
        QTest::newRow("empty") << "";
    }
    void unmountOfAnotherPathChangesNothing() {
        QFETCH(QString, path);
        FakePlatform platform;
        Environments envs;
        EjectionControllerRegistry registry(platform, [&] { return envs.make(); });
        const Volume a = volume("/media/a", "U1");
        const auto first = registry.controller(a);
        first->startWaitingForBackup(a);
        emit platform.volumeUnmounted(path);
        // Gives a wrongly cancelled wait the time to end, so that it would show in waitsRunning.
        settle();
        QVERIFY(first->isWaitingForBackup());
        QCOMPARE(envs.waitsRunning, 1);
        QCOMPARE(registry.controller(a).get(), first.get());
        QCOMPARE(envs.created, 1);
    }
};

QTEST_GUILESS_MAIN(EjectionControllerRegistryTest)
#include "EjectionControllerRegistryTest.moc"
