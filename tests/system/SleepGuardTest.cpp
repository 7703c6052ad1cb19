/*
 * Checks that SleepGuard holds one login-manager inhibitor while volumes are mounted, has them
 * written out before sleep or shutdown, and reports drives changed during sleep. Each test builds
 * a Rig, which joins a fake platform, a real VolumeMonitor and a real NotificationManager to the
 * guard. A test changes the platform or emits the login manager's signals, then reads the outcome
 * from the shared Logind record and the list of posted notices. The guard works through the event
 * loop, so tests wait for a count or a signal before they compare.
 */
#include "system/SleepGuard.h"

#include "FakePlatform.h"
#include "support/Completion.h"
#include "support/Diagnostics.h"
#include "system/NoticeBoard.h"
#include "system/NotificationManager.h"
#include "volumes/VolumeMonitor.h"
#include "volumes/VolumeScan.h"

#include <QSignalSpy>
#include <QTest>

#include <cstdio>
#include <memory>
#include <optional>

using namespace tovrin;
using namespace tovrin::test;

namespace {

// The label is the last part of the path, so /media/a is labelled "a", the name the expected
// notices begin with.
FakePlatform::FakeVolume disk(const QString& path, const QString& uuid) {
    FakePlatform::FakeVolume v;
    v.path = path;
    v.properties.label = path.section(QLatin1Char('/'), -1);
    // A null UUID leaves the property unset, which is how the "unreadable UUID" row stands for a
    // drive whose UUID could not be read.
    if (!uuid.isNull())
        v.properties.uuid = uuid;
    v.properties.internal = false;
    v.properties.ejectable = true;
    return v;
}

// The returned lambdas refer to the platform, so it has to outlive the monitor that is given them.
VolumeMonitorDependencies plainDependencies(FakePlatform& platform) {
    VolumeMonitorDependencies deps;
    deps.scanMountedVolumes = [&platform] { return scanMountedVolumes(platform); };
    deps.makeVolume = [&platform](const QString& path) { return makeVolume(platform, path); };
    // Gives one empty report for each path asked about. The paths come by value and the lambda
    // captures nothing, so the coroutine depends on nothing outside its own frame.
    deps.survey = [](QStringList paths) -> QCoro::Task<HolderSurvey> {
        HolderSurvey survey;
        survey.reports = QList<HolderReport>(paths.size());
        co_return survey;
    };
    deps.backupHolders = [](const QString&, const BackupStatus&, const RunningProcessMap&) {
        return BackupHolders{};
    };
    return deps;
}

// What the fake login manager saw, shared with the inhibitors it gave out.
struct Logind {
    bool present = true;
    int held = 0;
    QString why;
    // Write-outs the platform had been asked for when each inhibitor was let go.
    QList<qsizetype> writeOutsAtRelease;
    // Called by each inhibitor as it is destroyed, so it must be set before the first one is given
    // out; Rig's constructor does that.
    std::function<qsizetype()> writeOuts;
    // When set, Inhibit is answered only once the test completes it.
    std::optional<Completion<bool>> answer;
};

// Its lifetime is the lock: creating one counts held up, destroying it counts held down and notes
// how many write-outs had been asked for by then. The order of write-out and release can thus be
// checked afterwards.
class FakeInhibitor final : public LoginManager::Inhibitor {
public:
    explicit FakeInhibitor(std::shared_ptr<Logind> logind) : m_logind(std::move(logind)) { ++m_logind->held; }
    ~FakeInhibitor() override {
        --m_logind->held;
        m_logind->writeOutsAtRelease.append(m_logind->writeOuts());
    }

private:
    std::shared_ptr<Logind> m_logind;
};

class FakeLoginManager final : public LoginManager {
public:
    explicit FakeLoginManager(std::shared_ptr<Logind> logind) : m_logind(std::move(logind)) {}

    QCoro::Task<Inhibition> inhibitSleepAndShutdown(QString why) override {
        // Copied into the coroutine's frame, so that the record is still there after the wait
        // below even if the login manager has been destroyed meanwhile.
        std::shared_ptr<Logind> logind = m_logind;
        logind->why = why;
        if (logind->answer)
            co_await *logind->answer;
        // Looked at only after the wait. The refusal carries no inhibitor but a reason, the text
        // the test without logind looks for in the output.
        if (!logind->present)
            co_return Inhibition{nullptr, QStringLiteral("org.freedesktop.login1 was not provided")};
        co_return Inhibition{std::make_shared<FakeInhibitor>(logind), QString()};
    }

private:
    std::shared_ptr<Logind> m_logind;
};

// Keeps each notice as "title|body" in a list owned by the rig, so one comparison covers both
// texts, their number and their order. A replacing notice is added like any other, and a
// withdrawal takes nothing out.
class RecordingBoard final : public NoticeBoard {
public:
    explicit RecordingBoard(QStringList& posted) : m_posted(posted) {}
    void post(const Notice& notice) override {
        m_posted.append(notice.title + QLatin1Char('|') + notice.body);
    }
    void postReplacing(const QString&, const Notice& notice) override { post(notice); }
    void withdraw(const QString&) override {}

private:
    QStringList& m_posted;
};

// The guard with everything it uses, on fakes.
struct Rig {
    // The volumes are added before the monitor exists and its first load is waited for, so the
    // guard starts with a monitor that already knows them.
    explicit Rig(const QList<FakePlatform::FakeVolume>& volumes, bool logindPresent = true) {
        for (const auto& volume : volumes)
            platform.addVolume(volume);
        logind->present = logindPresent;
        // Captures this, so a Rig must stay where it was built.
        logind->writeOuts = [this] { return platform.writeOuts().size(); };
        monitor = std::make_unique<VolumeMonitor>(platform, plainDependencies(platform));
        QCoro::waitFor(monitor->waitUntilLoaded());
        auto login = std::make_unique<FakeLoginManager>(logind);
        // Taken before ownership moves to the guard; tests emit the sleep and shutdown signals
        // through it while the guard lives.
        manager = login.get();
        guard = std::make_unique<SleepGuard>(platform, *monitor, notifications, std::move(login));
    }

    // The order of the members matters, as they are destroyed from the last to the first. The
    // guard goes before all it uses, and an inhibitor let go then still finds the platform whose
    // write-outs it counts.
    FakePlatform platform;
    std::shared_ptr<Logind> logind = std::make_shared<Logind>();
    std::unique_ptr<VolumeMonitor> monitor;
    // Must come before notifications, whose board keeps a reference to this list.
    QStringList posted;
    NotificationManager notifications{std::make_unique<RecordingBoard>(posted)};
    FakeLoginManager* manager = nullptr;
    std::unique_ptr<SleepGuard> guard;
};

const QString kA = QStringLiteral("/media/a");
const QString kB = QStringLiteral("/media/b");

} // namespace

class SleepGuardTest : public QObject {
    Q_OBJECT
private slots:
    void holdsWhileAVolumeIsMounted() {
        Rig rig({disk(kA, QStringLiteral("A"))});
        QTRY_COMPARE(rig.logind->held, 1);
        QVERIFY(rig.guard->isHolding());
        QVERIFY(!rig.logind->why.isEmpty());
        rig.platform.mount(disk(kB, QStringLiteral("B")));
        // The guard should keep holding here, so held gives nothing to wait for. Waiting for the
        // monitor's count first makes sure the change was noticed before held is compared.
        QTRY_COMPARE(rig.monitor->volumes().size(), 2);
        QCOMPARE(rig.logind->held, 1); // one inhibitor for all volumes
        rig.platform.unmount(kA);
        QTRY_COMPARE(rig.monitor->volumes().size(), 1);
        QCOMPARE(rig.logind->held, 1);
        rig.platform.unmount(kB);
        QTRY_COMPARE(rig.logind->held, 0);
        QVERIFY(!rig.guard->isHolding());
        rig.platform.mount(disk(kA, QStringLiteral("A")));
        QTRY_COMPARE(rig.logind->held, 1);
    }

    // The last volume went while logind was still answering: what it gives then is let go.
    void letsGoOfAnInhibitorThatCameTooLate() {
        Rig rig({});
        // Set while no volume is mounted, so the request caused by the mount below is the one left
        // waiting.
        rig.logind->answer.emplace();
        rig.platform.mount(disk(kA, QStringLiteral("A")));
        QTRY_COMPARE(rig.monitor->volumes().size(), 1);
        rig.platform.unmount(kA);
        QTRY_COMPARE(rig.monitor->volumes().size(), 0);
        rig.logind->answer->complete(true);
        // held is 0 before the answer too, so it would prove nothing alone. An entry in this list
        // shows that an inhibitor was really given out and then let go.
        QTRY_COMPARE(rig.logind->writeOutsAtRelease.size(), 1);
        QCOMPARE(rig.logind->held, 0);
        QVERIFY(!rig.guard->isHolding());
    }

    void writesEveryVolumeOutBeforeLettingGo_data() {
        QTest::addColumn<bool>("sleep");
        QTest::newRow("sleep") << true;
        QTest::newRow("shutdown") << false;
    }

    void writesEveryVolumeOutBeforeLettingGo() {
        QFETCH(bool, sleep);
        Rig rig({disk(kA, QStringLiteral("A")), disk(kB, QStringLiteral("B"))});
        QTRY_COMPARE(rig.logind->held, 1);
        QSignalSpy ready(rig.guard.get(), &SleepGuard::readyForSleep);
        emit(sleep ? rig.manager->prepareForSleep(true) : rig.manager->prepareForShutdown(true));
        QVERIFY(ready.wait());
        // One inner list holding both paths means a single request covered both volumes.
        QCOMPARE(rig.platform.writeOuts(), (QList<QStringList>{{kA, kB}}));
        // One entry, so one inhibitor was released, and its value 1 says the write-out had been
        // asked for by then. A release before the write-out would have recorded 0.
        QCOMPARE(rig.logind->writeOutsAtRelease, QList<qsizetype>{1});
        QCOMPARE(rig.logind->held, 0);
        // Woken (or the shutdown called off): held again, for the volumes still there.
        QSignalSpy checked(rig.guard.get(), &SleepGuard::resumeChecked);
        emit(sleep ? rig.manager->prepareForSleep(false) : rig.manager->prepareForShutdown(false));
        QTRY_COMPARE(rig.logind->held, 1);
        // The drives are looked at again after sleep only: ended before the rig goes.
        if (sleep)
            QVERIFY(!checked.isEmpty() || checked.wait());
    }

    // Only what was looked at before sleep is compared; an unreadable UUID is no other drive.
    void tellsOfADriveChangedWhileAsleep_data() {
        QTest::addColumn<QString>("afterSleep"); // the UUID at /media/a on waking; "-": taken out
        QTest::addColumn<CacheWrite>("written");
        QTest::addColumn<QStringList>("posted");
        QTest::newRow("same drive") << "A" << CacheWrite::written << QStringList();
        QTest::newRow("unreadable UUID") << QString() << CacheWrite::written << QStringList();
        QTest::newRow("swapped")
            << "Z" << CacheWrite::written
            << QStringList{"a was swapped while the computer was asleep|The drive mounted at /media/a is not "
                           "the one that was there before the computer went to sleep."};
        QTest::newRow("removed, written") << "-" << CacheWrite::written
                                          << QStringList{"a was removed while the computer was asleep|Its "
                                                         "cached data had been written to it before."};
        QTest::newRow("removed, unfinished")
            << "-" << CacheWrite::unfinished
            << QStringList{"a was removed while the computer was asleep|Whether all of its data had been "
                           "written to it before is not known. Check the drive (fsck) before using it."};
    }

    void tellsOfADriveChangedWhileAsleep() {
        QFETCH(QString, afterSleep);
        QFETCH(CacheWrite, written);
        QFETCH(QStringList, posted);
        Rig rig({disk(kA, QStringLiteral("A")), disk(kB, QStringLiteral("B"))});
        // Sets the result for /media/a alone.
        rig.platform.cacheWrites[kA] = written;
        QTRY_COMPARE(rig.logind->held, 1);
        QSignalSpy ready(rig.guard.get(), &SleepGuard::readyForSleep);
        emit rig.manager->prepareForSleep(true);
        QVERIFY(ready.wait());
        // Asleep: the kernel tells of nothing yet.
        rig.platform.removeVolume(kA);
        // For "-" the path stays empty. Otherwise a drive is back at the same path before waking,
        // so only its UUID can tell it from the earlier one.
        if (afterSleep != QLatin1String("-"))
            rig.platform.addVolume(disk(kA, afterSleep));
        QSignalSpy checked(rig.guard.get(), &SleepGuard::resumeChecked);
        emit rig.manager->prepareForSleep(false);
        QVERIFY(checked.wait());
        // The whole list is compared, so a notice about the untouched /media/b would fail every
        // row.
        QCOMPARE(rig.posted, posted);
        // /media/b is still mounted, so the guard holds again even where /media/a is gone.
        QTRY_COMPARE(rig.logind->held, 1);
    }

    void withoutLogindNothingIsHeldAndOneLineSaysSo() {
        std::FILE* sink = std::tmpfile();
        setDiagnosticStream(sink);
        {
            // The rig lives in its own block, so it is torn down while the stream is still set and
            // anything it prints on the way out is counted too.
            Rig rig({disk(kA, QStringLiteral("A"))}, false);
            rig.platform.unmount(kA);
            QTRY_COMPARE(rig.monitor->volumes().size(), 0);
            rig.platform.mount(disk(kB, QStringLiteral("B")));
            QTRY_COMPARE(rig.monitor->volumes().size(), 1);
            QSignalSpy ready(rig.guard.get(), &SleepGuard::readyForSleep);
            // Even with no inhibitor to let go, the guard must report that it is ready.
            emit rig.manager->prepareForSleep(true);
            QVERIFY(ready.wait());
            QVERIFY(!rig.guard->isHolding());
        }
        setDiagnosticStream(nullptr);
        // Going from writing to reading on the same stream needs a repositioning in between, and
        // the text starts at the beginning.
        std::rewind(sink);
        QByteArray out(4096, '\0');
        out.resize(qsizetype(std::fread(out.data(), 1, size_t(out.size()), sink)));
        std::fclose(sink);
        // Volumes came twice, /media/a and then /media/b, yet the refusal is printed once.
        QCOMPARE(out.count('\n'), 1);
        QVERIFY2(out.contains("org.freedesktop.login1 was not provided"), out.constData());
    }
};

QTEST_GUILESS_MAIN(SleepGuardTest)
#include "SleepGuardTest.moc"
