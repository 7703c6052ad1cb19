#include "volumes/VolumeMonitor.h"

#include "EventLoopWaits.h"
#include "FakePlatform.h"
#include "ProcessDescriptions.h"
#include "backup/BackupService.h"
#include "support/Completion.h"
#include "support/Diagnostics.h"
#include "support/Worker.h"
#include "volumes/VolumeScan.h"

#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdio>

using namespace tovrin;
using namespace tovrin::test;
using namespace std::chrono_literals;

namespace {

// Describes a volume the monitor offers: not internal, and ejectable. The label is the last part
// of the path, so "/media/a" is labelled "a", which is the name the monitor then shows.
FakePlatform::FakeVolume disk(const QString& path, const QString& uuid = {}) {
    FakePlatform::FakeVolume v;
    v.path = path;
    v.properties.label = path.section(QLatin1Char('/'), -1);
    // Without a uuid argument the property keeps its default instead of being assigned an empty
    // string.
    if (!uuid.isEmpty())
        v.properties.uuid = uuid;
    v.properties.internal = false;
    v.properties.ejectable = true;
    return v;
}

BlockingProcess holder(std::int32_t pid, const QString& name = QStringLiteral("less")) {
    return {pid, name, QStringLiteral("/file")};
}

// Keeps the order of the list, so comparing the result checks the order of the volumes as well as
// which ones are there.
QStringList paths(const QList<Volume>& volumes) {
    QStringList out;
    for (const auto& v : volumes)
        out.append(v.path);
    return out;
}

// Gives the first entry with this path, or null when none is listed. The pointer goes straight
// into the list, so look it up again after anything that may have changed the list.
const Volume* find(const VolumeMonitor& monitor, const QString& path) {
    for (const auto& v : monitor.volumes()) {
        if (v.path == path)
            return &v;
    }
    return nullptr;
}

// Holder detection whose answers and timing the test controls. In manual mode every lookup waits
// until the test releases it.
class FakeDetection {
public:
    // Keeps a reference to the platform, which must therefore outlive this object.
    explicit FakeDetection(FakePlatform& platform) : m_platform(platform) {}

    // Scanning and reading volumes use the real functions on the fake platform, while the holder
    // lookups are answered here. The lambdas capture this object, so it must outlive the monitor
    // and any survey still waiting. A test may replace single entries of the result before handing
    // it to the monitor.
    VolumeMonitorDependencies dependencies() {
        VolumeMonitorDependencies deps;
        deps.scanMountedVolumes = [this] { return tovrin::scanMountedVolumes(m_platform); };
        deps.makeVolume = [this](const QString& path) { return tovrin::makeVolume(m_platform, path); };
        deps.survey = [this](QStringList paths) { return survey(std::move(paths)); };
        // Ignores the status and the running programs it is given. A path without an entry in
        // backupHolders yields an empty list.
        deps.backupHolders = [this](const QString& path, const BackupStatus&, const RunningProcessMap&) {
            ++backupLooks;
            return BackupHolders{backupHolders.value(path), {}};
        };
        return deps;
    }

    // Resolves the oldest waiting lookup for `path` with `answer`.
    bool release(const QString& path, const QList<BlockingProcess>& answer) {
        // Lookups are appended as they start, so the first match from the front is the oldest.
        // With two waiting for one path, the first call answers the earlier one and the second
        // call the later one.
        for (qsizetype i = 0; i < m_waiting.size(); ++i) {
            if (m_waiting[i].first == path) {
                // Taken off the list before it is completed, so whatever the answer sets off finds
                // a list that no longer holds this entry.
                auto completion = m_waiting.takeAt(i).second;
                completion.complete(answer);
                return true;
            }
        }
        // Nothing was waiting for this path. Tests check the result, so an answer that reached no
        // lookup fails the test instead of passing unnoticed.
        return false;
    }
    int waitingFor(const QString& path) const {
        return int(std::count_if(m_waiting.begin(), m_waiting.end(),
                                 [&](const auto& w) { return w.first == path; }));
    }

    // The answer for each path when neither delayedAnswer nor manual is in use. It is read as a
    // lookup starts, so a change affects later lookups and not one already under way.
    QHash<QString, QList<BlockingProcess>> holders;
    QHash<QString, QList<BlockingProcess>> backupHolders;
    QHash<QString, QString> incomplete; // path -> why the look could not see everything
    // Looked at as each lookup starts. A test can load the monitor with immediate answers and
    // switch this on afterwards to hold back just the lookups that follow.
    bool manual = false;
    // When set, each lookup answers after a short random delay with what this returns at call time.
    std::function<QList<BlockingProcess>(const QString&)> delayedAnswer;
    // Counts one per path looked up, not one per survey: a survey of two volumes adds 2.
    int findCalls = 0;
    // Starts out as known, so the running programs are not asked for unless a test sets known to
    // false.
    BackupStatus backupStatus{true, {}};
    int statusCalls = 0;
    int runningCalls = 0;
    // Lookups started but not yet answered. It is back at 0 once no answer is outstanding.
    int inFlight = 0;
    // Surveys that have answered. The monitor takes an answer before the event loop turns again: once
    // a test sees the count, the monitor is done with it.
    int surveysEnded = 0;
    // Each answer written back to a volume asks for its backup holders first.
    int backupLooks = 0;

private:
    // Uses the real surveyEach, so the fake replaces the single lookups but not the way they are
    // combined. The paths are taken by value because the coroutine can still be suspended after
    // its caller's arguments are gone.
    QCoro::Task<HolderSurvey> survey(QStringList paths) {
        HolderSurvey found = co_await VolumeMonitorDependencies::surveyEach(
            [this](QString path) { return detect(std::move(path)); },
            [this] {
                return BackupService::readBackupState([this] { return status(); },
                                                      [this] { return running(); });
            },
            std::move(paths));
        ++surveysEnded;
        co_return found;
    }
    QCoro::Task<HolderReport> detect(QString path) {
        HolderReport report;
        // The entry in incomplete is looked up after this wait, so what counts is its state when
        // the answer arrives, not when the lookup began.
        report.processes = co_await findHolders(path);
        report.complete = !incomplete.contains(path);
        report.note = incomplete.value(path);
        co_return report;
    }

    // Settles on an answer in one of three ways: the configured holders at once, delayedAnswer
    // after a timer, or whatever release() passes in. If both delayedAnswer and manual are set,
    // delayedAnswer wins.
    QCoro::Task<QList<BlockingProcess>> findHolders(QString path) {
        ++findCalls;
        ++inFlight;
        QList<BlockingProcess> answer = holders.value(path);
        if (delayedAnswer) {
            // Asked before the delay, not after it. The answer describes the moment the lookup
            // started and may be out of date on arrival, which is the race the storm test needs.
            answer = delayedAnswer(path);
            Completion<QList<BlockingProcess>> done;
            // The delay is 0 to 9 ms, so lookups started one after the other can finish in a
            // different order.
            QTimer::singleShot(std::chrono::milliseconds(QRandomGenerator::global()->bounded(10)),
                               [done, answer] { done.complete(answer); });
            answer = co_await done;
        } else if (manual) {
            Completion<QList<BlockingProcess>> done;
            // Copies of a Completion share one result: completing the copy kept in the list
            // resumes the wait on the local one below.
            m_waiting.append({path, done});
            answer = co_await done;
        }
        --inFlight;
        co_return answer;
    }
    QCoro::Task<BackupStatus> status() {
        ++statusCalls;
        co_return BackupStatus(backupStatus); // a copy: g++ 12 moves from a member named in co_return
    }
    // The map stays empty because the tests look at how often it was asked for, not at what it
    // holds.
    QCoro::Task<RunningProcessMap> running() {
        ++runningCalls;
        co_return RunningProcessMap{};
    }

    FakePlatform& m_platform;
    // Lookups held back in manual mode, in the order they started. release() depends on that
    // order.
    QList<QPair<QString, Completion<QList<BlockingProcess>>>> m_waiting;
};

} // namespace

// The slots declare the platform first, then the detection, then the monitor. Locals are destroyed
// in reverse, so the monitor goes before the objects its dependencies point to.
class VolumeMonitorTest : public QObject {
    Q_OBJECT
private slots:
    void loadsInOrderAndDetectsOnce() {
        FakePlatform platform;
        // b is added before a, so the expected order shows that the list follows the platform and
        // is not sorted by path.
        platform.addVolume(disk(QStringLiteral("/media/b")));
        platform.addVolume(disk(QStringLiteral("/media/a")));
        FakeDetection detection(platform);
        detection.holders[QStringLiteral("/media/a")] = {holder(7)};
        VolumeMonitor monitor(platform, detection.dependencies());
        QCoro::waitFor(monitor.waitUntilLoaded());
        QCOMPARE(paths(monitor.volumes()), (QStringList{"/media/b", "/media/a"}));
        QCOMPARE(pids(monitor.volumes()[1].blockingProcesses), QList<std::int32_t>{7});
        QVERIFY(monitor.hasBusy());
        // The backup status is read once for all volumes; with a status that reads, the backup
        // programs need no lookup by name.
        QCOMPARE(detection.statusCalls, 1);
        QCOMPARE(detection.runningCalls, 0);
        // Two volumes and two lookups: loading does not look at a volume a second time.
        QCOMPARE(detection.findCalls, 2);
    }

    // Only backups that could not be looked up make the backup programs be looked up by name: once
    // for all volumes.
    void looksUpBackupProgramsOnlyWhenTheStatusDoesNotSay_data() {
        QTest::addColumn<bool>("known");
        QTest::addColumn<int>("lookups");
        QTest::newRow("not known") << false << 1;
        QTest::newRow("known") << true << 0;
    }

    void looksUpBackupProgramsOnlyWhenTheStatusDoesNotSay() {
        QFETCH(bool, known);
        QFETCH(int, lookups);
        FakePlatform platform;
        platform.addVolume(disk(QStringLiteral("/media/a")));
        // With a second volume, a lookup made per volume would count 2, where the test expects 1.
        platform.addVolume(disk(QStringLiteral("/media/b")));
        FakeDetection detection(platform);
        detection.backupStatus.known = known;
        VolumeMonitor monitor(platform, detection.dependencies());
        QCoro::waitFor(monitor.waitUntilLoaded());
        QCOMPARE(detection.runningCalls, lookups);
    }

    // A volume is "not yet checked" until its first look ends; a look that could not see everything
    // says so instead of passing for "nothing holds it".
    void tellsWhatIsKnownOfTheHolders() {
        FakePlatform platform;
        platform.addVolume(disk(QStringLiteral("/media/a")));
        platform.addVolume(disk(QStringLiteral("/media/b")));
        FakeDetection detection(platform);
        detection.manual = true;
        // Both volumes are covered by the same look, but just b gets a reason for being
        // incomplete, so the two must end in different states.
        detection.incomplete[QStringLiteral("/media/b")] = QStringLiteral("lsof timed out after 10 s");
        VolumeMonitor monitor(platform, detection.dependencies());
        QTRY_COMPARE(detection.waitingFor(QStringLiteral("/media/a")), 1);
        QCOMPARE(monitor.volumes().size(), 2);
        for (const auto& volume : monitor.volumes())
            QVERIFY(!volume.holdersChecked && !volume.holdersFullyChecked());

        // One look covers every volume, so none is checked before the whole look ends.
        QVERIFY(detection.release(QStringLiteral("/media/a"), {}));
        // Gives the monitor the chance to act on a's answer. Without this turn of the event loop
        // the next check would hold simply because nothing had run yet.
        QCoreApplication::processEvents();
        QVERIFY(!find(monitor, QStringLiteral("/media/a"))->holdersChecked);

        QVERIFY(detection.release(QStringLiteral("/media/b"), {}));
        QCoro::waitFor(monitor.waitUntilLoaded());
        QVERIFY(find(monitor, QStringLiteral("/media/a"))->holdersFullyChecked());
        const Volume* b = find(monitor, QStringLiteral("/media/b"));
        // The three flags differ on purpose: b has been looked at, the look was not complete, and
        // so it does not count as fully checked.
        QVERIFY(b->holdersChecked && !b->holdersComplete && !b->holdersFullyChecked());
        QCOMPARE(b->holdersNote, QStringLiteral("lsof timed out after 10 s"));
    }

    void refreshOfNothingLooksAtNothing() {
        FakePlatform platform;
        FakeDetection detection(platform);
        VolumeMonitor monitor(platform, detection.dependencies());
        QCoro::waitFor(monitor.waitUntilLoaded());
        // Loading has already passed over an empty list, and this asks again explicitly. In
        // neither case is even the backup status read, although it would be read once for any
        // number of volumes.
        QCoro::waitFor(monitor.refresh());
        QCOMPARE(detection.statusCalls, 0);
        QCOMPARE(detection.runningCalls, 0);
        QCOMPARE(detection.findCalls, 0);
        QVERIFY(monitor.volumes().isEmpty());
    }

    void mountsAppendAndUnmountsRemoveKeepingOrder() {
        FakePlatform platform;
        platform.addVolume(disk(QStringLiteral("/media/a")));
        platform.addVolume(disk(QStringLiteral("/media/b")));
        FakeDetection detection(platform);
        // Set before the mount, because the lookup for a new volume reads its holders as it
        // starts.
        detection.holders[QStringLiteral("/media/c")] = {holder(9)};
        VolumeMonitor monitor(platform, detection.dependencies());
        QCoro::waitFor(monitor.waitUntilLoaded());
        platform.mount(disk(QStringLiteral("/media/c")));
        QTRY_COMPARE(paths(monitor.volumes()), (QStringList{"/media/a", "/media/b", "/media/c"}));
        // The comparison above has already waited for c to be listed, so find() does not return
        // null here.
        QTRY_COMPARE(pids(find(monitor, QStringLiteral("/media/c"))->blockingProcesses),
                     QList<std::int32_t>{9});
        platform.unmount(QStringLiteral("/media/b"));
        // Compared without waiting: an unmount takes the volume off the list at once, while a
        // mounted volume has to be read first and appears later.
        QCOMPARE(paths(monitor.volumes()), (QStringList{"/media/a", "/media/c"}));
    }

    // A drive pulled out while mounted: what was last known of it (its holders) goes out with what
    // the clean-up found, once, and it leaves the list; a removal of what is not listed is nothing.
    void aDrivePulledOutIsToldOnceWithItsHolders() {
        FakePlatform platform;
        platform.addVolume(disk(QStringLiteral("/media/a")));
        platform.addVolume(disk(QStringLiteral("/media/b")));
        FakeDetection detection(platform);
        detection.holders[QStringLiteral("/media/b")] = {holder(7, QStringLiteral("mousepad"))};
        VolumeMonitorDependencies deps = detection.dependencies();
        QStringList cleaned;
        // Records each path it is called for, so the test can tell that three removal signals led
        // to a single clean-up, the one for b.
        deps.cleanUpRemovedVolume = [&cleaned](const QString& path) {
            cleaned.append(path);
            return RemovalAftermath{RemovalAftermath::Unwritten::lost, true};
        };
        VolumeMonitor monitor(platform, std::move(deps));
        QCoro::waitFor(monitor.waitUntilLoaded());
        QSignalSpy told(&monitor, &VolumeMonitor::removedWithoutEject);

        emit platform.volumeDeviceRemoved(QStringLiteral("/media/b"));
        emit platform.volumeDeviceRemoved(QStringLiteral("/media/b")); // the partition, then its disk
        emit platform.volumeDeviceRemoved(QStringLiteral("/media/elsewhere"));
        QTRY_COMPARE(told.size(), 1);
        // The signal carries the volume itself. Its path and holders can still be read here
        // although it has left the monitor's list.
        const auto volume = told.first().at(0).value<Volume>();
        QCOMPARE(volume.path, QStringLiteral("/media/b"));
        QCOMPARE(pids(volume.blockingProcesses), QList<std::int32_t>{7});
        QCOMPARE(told.first().at(1).value<RemovalAftermath>().unwritten, RemovalAftermath::Unwritten::lost);
        QCOMPARE(cleaned, QStringList{QStringLiteral("/media/b")});
        QCOMPARE(paths(monitor.volumes()), QStringList{QStringLiteral("/media/a")});
    }

    void mountOfAListedPathChangesNothing() {
        FakePlatform platform;
        platform.addVolume(disk(QStringLiteral("/media/a")));
        FakeDetection detection(platform);
        VolumeMonitor monitor(platform, detection.dependencies());
        QCoro::waitFor(monitor.waitUntilLoaded());
        const int calls = detection.findCalls;
        // Emitted by hand, so the platform's own set of volumes stays as it was and the monitor
        // just hears of a mount it already lists.
        emit platform.volumeMounted(QStringLiteral("/media/a"));
        // Mounts are handled in order: once the next one is in, the first is done.
        platform.mount(disk(QStringLiteral("/media/z")));
        QTRY_COMPARE(paths(monitor.volumes()), (QStringList{"/media/a", "/media/z"}));
        // The one extra lookup belongs to z. A second look at a would make it calls + 2.
        QTRY_COMPARE(detection.findCalls, calls + 1);
    }

    void notificationsForVolumesNotOfferedAreIgnored() {
        FakePlatform platform;
        FakeDetection detection(platform);
        VolumeMonitor monitor(platform, detection.dependencies());
        QCoro::waitFor(monitor.waitUntilLoaded());
        auto internal = disk(QStringLiteral("/boot"));
        internal.properties.internal = true;
        internal.properties.ejectable = false;
        platform.mount(internal);
        // Serves as a marker: mounts are handled in order, so once z is listed the internal volume
        // before it has been dealt with and left out.
        platform.mount(disk(QStringLiteral("/media/z")));
        QTRY_COMPARE(paths(monitor.volumes()), QStringList{"/media/z"});
    }

    void detectionOutlivedByItsVolumeIsDropped() {
        FakePlatform platform;
        FakeDetection detection(platform);
        detection.manual = true;
        VolumeMonitor monitor(platform, detection.dependencies());
        QCoro::waitFor(monitor.waitUntilLoaded());
        platform.mount(disk(QStringLiteral("/media/a")));
        QTRY_COMPARE(detection.waitingFor(QStringLiteral("/media/a")), 1);
        platform.unmount(QStringLiteral("/media/a"));
        QVERIFY(monitor.volumes().isEmpty());
        // Created after the unmount, so the change caused by the removal itself is not counted.
        QSignalSpy changes(&monitor, &VolumeMonitor::volumesChanged);
        const int ended = detection.surveysEnded;
        QVERIFY(detection.release(QStringLiteral("/media/a"), {holder(5)}));
        // Waits until the survey has handed over its answer. Checking the signal count any earlier
        // would prove nothing.
        QTRY_COMPARE(detection.surveysEnded, ended + 1);
        QVERIFY(monitor.volumes().isEmpty());
        QCOMPARE(changes.count(), 0);
        QVERIFY(!monitor.hasBusy());
    }

    void refreshResultForARemountedPathIsDropped() {
        FakePlatform platform;
        platform.addVolume(disk(QStringLiteral("/media/a"), QStringLiteral("U1")));
        FakeDetection detection(platform);
        VolumeMonitor monitor(platform, detection.dependencies());
        QCoro::waitFor(monitor.waitUntilLoaded());
        // Switched on after loading, so the first look is over and the next lookup waiting is the
        // one from the refresh.
        detection.manual = true;
        auto refresh = monitor.refresh();
        QTRY_COMPARE(detection.waitingFor(QStringLiteral("/media/a")), 1);
        platform.unmount(QStringLiteral("/media/a"));
        // The same path and the same UUID as before, so comparing those two cannot tell the new
        // mount from the old one.
        platform.mount(disk(QStringLiteral("/media/a"), QStringLiteral("U1")));
        // Two lookups now wait for one path: the refresh from before the unmount and the one for
        // the new mount. Releasing takes the oldest first, so the stale answer goes to the
        // refresh.
        QTRY_COMPARE(detection.waitingFor(QStringLiteral("/media/a")), 2);
        QVERIFY(detection.release(QStringLiteral("/media/a"), {holder(1, QStringLiteral("stale"))}));
        QCoro::waitFor(std::move(refresh));
        QVERIFY(find(monitor, QStringLiteral("/media/a"))->blockingProcesses.isEmpty());
        QVERIFY(detection.release(QStringLiteral("/media/a"), {holder(2, QStringLiteral("fresh"))}));
        QTRY_COMPARE(pids(find(monitor, QStringLiteral("/media/a"))->blockingProcesses),
                     QList<std::int32_t>{2});
    }

    void anotherDiskAtTheSamePathKeepsItsHolders() {
        // Two entries for one path (an over-mount caught mid-change): the result was detected for the
        // first disk's UUID, so only that one takes it.
        FakePlatform platform;
        FakeDetection detection(platform);
        detection.holders[QStringLiteral("/media/a")] = {holder(4)};
        auto deps = detection.dependencies();
        // Replaces the scan, so the list comes from here and not from the platform, which has no
        // volumes in this test.
        deps.scanMountedVolumes = [] {
            return QList<Volume>{
                {QStringLiteral("A"), QStringLiteral("/media/a"), QStringLiteral("U1"), {}},
                {QStringLiteral("A'"), QStringLiteral("/media/a"), QStringLiteral("U2"), {}}};
        };
        VolumeMonitor monitor(platform, deps);
        QCoro::waitFor(monitor.waitUntilLoaded());
        QCOMPARE(monitor.volumes().size(), 2);
        QCOMPARE(pids(monitor.volumes()[0].blockingProcesses), QList<std::int32_t>{4});
        QVERIFY(monitor.volumes()[1].blockingProcesses.isEmpty());
    }

    void resultForAnUnlistedPathStillPublishes() {
        FakePlatform platform;
        platform.addVolume(disk(QStringLiteral("/media/a")));
        FakeDetection detection(platform);
        VolumeMonitor monitor(platform, detection.dependencies());
        QCoro::waitFor(monitor.waitUntilLoaded());
        detection.holders[QStringLiteral("/media/gone")] = {holder(3)};
        QSignalSpy changes(&monitor, &VolumeMonitor::volumesChanged);
        // The path has a holder configured but is not listed. The refresh still announces one
        // change, while the list keeps its single entry and the found process does not make the
        // monitor busy.
        QCoro::waitFor(monitor.refreshVolume(QStringLiteral("/media/gone")));
        QCOMPARE(changes.count(), 1);
        QCOMPARE(paths(monitor.volumes()), QStringList{"/media/a"});
        QVERIFY(!monitor.hasBusy());
    }

    void busyFlagIsToldOnlyWhenItChanges() {
        FakePlatform platform;
        platform.addVolume(disk(QStringLiteral("/media/a")));
        platform.addVolume(disk(QStringLiteral("/media/b")));
        FakeDetection detection(platform);
        VolumeMonitor monitor(platform, detection.dependencies());
        QCoro::waitFor(monitor.waitUntilLoaded());
        QSignalSpy busy(&monitor, &VolumeMonitor::hasBusyChanged);
        detection.holders[QStringLiteral("/media/a")] = {holder(1)};
        QCoro::waitFor(monitor.refreshVolume(QStringLiteral("/media/a")));
        detection.holders[QStringLiteral("/media/b")] = {holder(2)};
        QCoro::waitFor(monitor.refreshVolume(QStringLiteral("/media/b")));
        // The holder of a turned the flag on. The holder of b found it on already, so there is
        // still one signal after two refreshes.
        QCOMPARE(busy.count(), 1);
        QCOMPARE(busy.at(0).at(0).toBool(), true);
        detection.holders.clear();
        QCoro::waitFor(monitor.refresh());
        QCOMPARE(busy.count(), 2);
        QCOMPARE(busy.at(1).at(0).toBool(), false);
    }

    void detectedHoldersWinOverBackupEntriesOfTheSamePid() {
        const QList<BlockingProcess> detected{{10, "less", "/m/f"}, {11, "vim", "/m/g"}};
        const QList<BlockingProcess> backup{
            {11, "backupd", "/m"}, {12, "backupd-helper", "/m"}, {12, "x", "/m"}};
        // Detected entries come first and keep their order, then backup entries whose pid is not
        // there yet. Pid 11 stays "vim", and of the two backup entries for 12 the first one is
        // kept, which gives 10, 11, 12.
        const auto merged = VolumeMonitor::merge(detected, backup);
        QCOMPARE(pids(merged), (QList<std::int32_t>{10, 11, 12}));
        QCOMPARE(merged[1].name, QStringLiteral("vim"));
        QCOMPARE(merged[2].name, QStringLiteral("backupd-helper"));

        // The same rule end to end.
        FakePlatform platform;
        platform.addVolume(disk(QStringLiteral("/media/a")));
        FakeDetection detection(platform);
        detection.holders[QStringLiteral("/media/a")] = detected;
        detection.backupHolders[QStringLiteral("/media/a")] = backup;
        VolumeMonitor monitor(platform, detection.dependencies());
        QCoro::waitFor(monitor.waitUntilLoaded());
        QCOMPARE(pids(monitor.volumes()[0].blockingProcesses), (QList<std::int32_t>{10, 11, 12}));
    }

    void namesAreNotReadAgain() {
        FakePlatform platform;
        platform.addVolume(disk(QStringLiteral("/media/a")));
        FakeDetection detection(platform);
        VolumeMonitor monitor(platform, detection.dependencies());
        QCoro::waitFor(monitor.waitUntilLoaded());
        // The platform now reports the label "Renamed" for the same path. A refresh renews the
        // holders but keeps the name read at loading, so it is still "a".
        platform.removeVolume(QStringLiteral("/media/a"));
        auto renamed = disk(QStringLiteral("/media/a"));
        renamed.properties.label = QStringLiteral("Renamed");
        platform.addVolume(renamed);
        QCoro::waitFor(monitor.refresh());
        QCOMPARE(monitor.volumes()[0].name, QStringLiteral("a"));
    }

    void stormLeavesTheMountedSetAndNoStaleHolders() {
        FakePlatform platform;
        FakeDetection detection(platform);
        // Each answer carries the mount epoch of its path at the time detection started.
        QHash<QString, int> epoch;
        detection.delayedAnswer = [&](const QString& path) {
            // The pid encodes the epoch: a lookup started in epoch 7 answers with pid 71, even if
            // the path has been mounted again as epoch 9 by the time the answer arrives.
            return QList<BlockingProcess>{holder(epoch.value(path) * 10 + 1)};
        };
        std::FILE* sink = std::tmpfile(); // volumes unmounted before they were read print a line
        setDiagnosticStream(sink);
        VolumeMonitor monitor(platform, detection.dependencies());
        QCoro::waitFor(monitor.waitUntilLoaded());
        // While a path is listed its epoch cannot move (an unmount removes it first), so any holder
        // from an older epoch is a stale result that landed.
        int staleWrites = 0;
        connect(&monitor, &VolumeMonitor::volumesChanged, this, [&] {
            for (const auto& volume : monitor.volumes()) {
                for (const auto& process : volume.blockingProcesses)
                    staleWrites += process.pid != epoch.value(volume.path) * 10 + 1;
            }
        });

        const QStringList names{"/media/p0", "/media/p1", "/media/p2", "/media/p3", "/media/p4"};
        QSet<QString> mounted;
        // Kept without being awaited, so refreshes overlap each other and the mounts. They are
        // awaited together after the last event.
        std::vector<QCoro::Task<>> refreshes;
        auto* random = QRandomGenerator::global();
        int nextEpoch = 1;
        for (int event = 0; event < 1000; ++event) {
            const QString& path = names[random->bounded(int(names.size()))];
            if (mounted.contains(path)) {
                // The epoch is left alone on unmount. It moves on at the next mount, which is what
                // makes answers from the earlier mount recognisable.
                mounted.remove(path);
                platform.unmount(path);
            } else {
                mounted.insert(path);
                // Set before the mount is announced, so a lookup started by it already sees the
                // new number. The counter is shared by the five paths, so no epoch is used twice.
                epoch[path] = nextEpoch++;
                platform.mount(disk(path));
            }
            // Events 0, 5, 10 and so on up to 995 start a refresh, 200 in total.
            if (event % 5 == 0)
                refreshes.push_back(monitor.refresh());
            // Let the monitor keep up now and then, so results race with re-mounts rather than a backlog.
            if (event % 2 == 0)
                QTest::qWait(random->bounded(3));
        }
        for (auto& refresh : refreshes)
            QCoro::waitFor(std::move(refresh));
        QTRY_COMPARE(paths(monitor.volumes()), platform.mountedVolumePaths());
        // Late answers must have arrived before the stale count is read, or one still on its way
        // would go unnoticed.
        QTRY_COMPARE(detection.inFlight, 0);
        // The stream is detached before the file is closed, so a line printed later does not go to
        // a closed file.
        setDiagnosticStream(nullptr);
        std::fclose(sink);

        QCOMPARE(staleWrites, 0);
        // The stale count cannot notice a volume left with no holders. This check does: a volume
        // in epoch 12 must show exactly pid 121.
        for (const auto& volume : monitor.volumes()) {
            QCOMPARE(pids(volume.blockingProcesses), QList<std::int32_t>{epoch.value(volume.path) * 10 + 1});
        }
        // Reads of volumes already gone again may still be at work: they end before the platform.
        QVERIFY(drain());
    }

    // Work under way when the monitor goes (a look at the holders, a new volume being read) ends
    // without it: nothing is written back and the new volume is never looked at. What the monitor
    // would do next goes through its dependencies, so they show it.
    void releaseLeavesPendingWorkHarmless() {
        FakePlatform platform;
        platform.addVolume(disk(QStringLiteral("/media/a")));
        FakeDetection detection(platform);
        detection.manual = true;
        VolumeMonitorDependencies deps = detection.dependencies();
        // Starts at zero, so the read of the new volume blocks until the test releases it.
        QSemaphore readable;
        // Atomic because the volume is read on another thread, while the test reads the count on
        // its own.
        std::atomic<int> reads = 0;
        // The original function is copied into the capture before the assignment replaces it, so
        // the wrapper calls the real read and not itself.
        deps.makeVolume = [&readable, &reads, read = deps.makeVolume](const QString& path) {
            readable.acquire();
            auto volume = read(path);
            ++reads;
            return volume;
        };
        // A failed check must not leave the read waiting on what this function owns.
        const auto unblock = qScopeGuard([&] {
            readable.release();
            waitForOwnThreads(QDeadlineTimer(QDeadlineTimer::Forever));
        });
        // Created on the heap so that the test can end its life in the middle of pending work.
        auto* monitor = new VolumeMonitor(platform, std::move(deps));
        QTRY_COMPARE(detection.waitingFor(QStringLiteral("/media/a")), 1);
        platform.mount(disk(QStringLiteral("/media/b")));
        const int looks = detection.findCalls;
        delete monitor;

        QVERIFY(detection.release(QStringLiteral("/media/a"), {holder(1)}));
        // The survey belongs to the fake and not to the monitor, so it still runs to its end, and
        // zero backup looks afterwards show that nobody took the answer.
        QTRY_COMPARE(detection.surveysEnded, 1);
        QCOMPARE(detection.backupLooks, 0);

        // The read is let through only now, so it finishes when the monitor is already gone.
        readable.release();
        QVERIFY(drain());
        // Shows that the read really took place. Otherwise the unchanged lookup counts below could
        // simply mean that nothing had happened.
        QCOMPARE(reads.load(), 1);
        QCOMPARE(detection.findCalls, looks);
        QCOMPARE(detection.waitingFor(QStringLiteral("/media/b")), 0);
    }
};

// Runs the slots with a QCoreApplication: they need an event loop for timers and queued work, but
// no window system.
QTEST_GUILESS_MAIN(VolumeMonitorTest)
#include "VolumeMonitorTest.moc"
