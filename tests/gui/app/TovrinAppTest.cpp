/*
 * Runs the application object, its windows and its tray icon on fakes, from start-up to the last
 * window closing. Each test makes a Fixture, sets what the next look at the volumes will find
 * (holders, kernelHolds, access), triggers the look or a command as a user would, and compares the
 * menu or window as text. Work is asynchronous: a test calls hold() to stop surveys and ejects
 * midway, release() to let them go on, and settle() to run the event loop until a condition is
 * true.
 */
#include "app/TovrinApp.h"
#include "app/EjectedDrives.h"
#include "ejection/EjectAllController.h"
#include "ejection/EjectionControllerRegistry.h"
#include "gui/app/AppWindows.h"
#include "gui/app/DrivesWindow.h"
#include "gui/app/StatusIcon.h"
#include "gui/app/TrayIcon.h"
#include "gui/prompts/AlertDialog.h"
#include "gui/prompts/WhatsHoldingItAccessory.h"
#include "gui/settings/OnboardingView.h"
#include "gui/settings/PreferencesView.h"
#include "gui/tray/StatusNotifierItem.h"
#include "platform/KernelHoldRelease.h"
#include "processes/ProcessTerminator.h"
#include "prompts/DecliningPromptPresenter.h"
#include "support/Completion.h"
#include "support/Translations.h"
#include "support/Worker.h"
#include "system/LaunchAtLogin.h"
#include "system/PermissionChecker.h"
#include "system/UpdateService.h"
#include "volumes/VolumeMonitor.h"
#include "volumes/VolumeScan.h"

#include "EventLoopWaits.h"
#include "FakeDesktop.h"
#include "FakeDrivePower.h"
#include "FakePlatform.h"
#include "Screenshots.h"

#include <QAction>
#include <QApplication>
#include <QCoroSignal>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtEndian>

#include <atomic>
#include <cmath>
#include <csignal>
#include <functional>
#include <tuple>

using namespace tovrin;
using tovrin::test::drain;
using tovrin::test::FakeDesktop;
using tovrin::test::FakeDrivePower;
using tovrin::test::FakePlatform;
using tovrin::test::saveScreenshot;
using tovrin::test::settle;

namespace {

// The coloured marks in front of a volume's name. In the expected rows G goes with Ready, Y with
// an eject in progress, and R with Blocked and Backing Up.
const QString G = QStringLiteral("\U0001F7E2");
const QString Y = QStringLiteral("\U0001F7E1");
const QString R = QStringLiteral("\U0001F534");

// An external, ejectable volume named after the last part of its path: /media/a/b is shown as b. A
// device of 0 leaves the number as the platform fake sets it; tests about drives pass real
// numbers, since volumes are matched to their drive by device.
FakePlatform::FakeVolume disk(const QString& path, quint64 device = 0) {
    FakePlatform::FakeVolume v;
    v.path = path;
    v.properties.label = path.section(QLatin1Char('/'), -1);
    v.properties.internal = false;
    v.properties.ejectable = true;
    if (device != 0)
        v.properties.device = device;
    return v;
}

// Releases of the kernel's holds, answered as the test says; each is recorded as it was asked.
class FakeHoldRelease : public KernelHoldRelease {
public:
    // Records the request before it waits, so a test can check what was asked while the answer is
    // still held back. The arguments are taken by value because they must outlive the suspension.
    QCoro::Task<Outcome> release(QString volumePath, KernelHold hold) override {
        asked.append({volumePath, hold});
        if (gate) {
            // A copy is awaited because the test empties the optional before it completes what was
            // in it.
            const Completion<bool> wait = *gate;
            co_await wait;
        }
        // Read only after the gate, so an answer set while the release is held is the one given.
        co_return answer;
    }
    QList<QPair<QString, KernelHold>> asked;
    Outcome answer{Outcome::Kind::released, {}};
    // Empty, a release answers at once. This gate is separate from the Fixture's, so a release can
    // be held while surveys go on.
    std::optional<Completion<bool>> gate;
};

// The application on fakes: a platform with volumes and processes, holder detection and ejects
// that the test answers, a permission probe it switches, defaults in a scratch file.
class Fixture {
public:
    // `surveyFreshness` 0: every menu opening looks again, unless a look is under way.
    explicit Fixture(bool forceOnboardingArgument = false,
                     std::chrono::milliseconds surveyFreshness = std::chrono::milliseconds(0),
                     const QList<FakePlatform::FakeVolume>& volumes = {disk(QStringLiteral("/media/a"))})
        : defaults(dir.filePath(QStringLiteral("defaults.conf")), QSettings::IniFormat),
          checker(
              desktop, [this] { return access.load(); }, QUrl(QStringLiteral("file:///help.html")),
              QStringLiteral("/usr/bin/tovrin")),
          updates(QUrl(QStringLiteral("https://updates.invalid/appcast.xml")), QStringLiteral("1.0"), desktop,
                  {}),
          registry(platform, [this] { return ejectionEnvironment(); }),
          terminator(platform, {std::chrono::milliseconds(300), std::chrono::milliseconds(300),
                                std::chrono::milliseconds(10)}) {
        // The volumes are on the platform before the monitor exists, so its first scan finds them
        // and no test has to wait for them to appear.
        for (const FakePlatform::FakeVolume& volume : volumes)
            platform.addVolume(volume);
        monitor = std::make_unique<VolumeMonitor>(platform, detection());
        QCoro::waitFor(monitor->waitUntilLoaded());
        // Made in the constructor's body rather than in the initializer list: by now every member
        // it is given exists, including holdRelease, which is declared after it.
        app = std::make_unique<TovrinApp>(TovrinApp::Services{
            desktop, platform, *monitor, checker, updates, registry, terminator, ejectAllEnvironment(),
            defaults, forceOnboardingArgument, surveyFreshness, &holdRelease});
        // Follows the application's volumes and the drives together, so it needs both in place.
        ejected = std::make_unique<EjectedDrives>(*app, drives);
    }
    // An eject that takes the volume off as the system would: its file system unmounted, which
    // the volume monitor and udisks learn a moment after the eject has ended.
    void ejectsUnmount() {
        // Replaces onEject, which recordEject calls before it returns its result.
        onEject = [this](const Volume& volume) {
            // A zero timer runs on a later turn of the event loop, when the eject has already
            // reported success. This is the order in which the list has to keep an ejected volume:
            // first the result, then the volume's disappearance. The volume is copied, as the
            // caller's is gone by then.
            QTimer::singleShot(0, &platform, [this, volume] {
                platform.unmount(volume.path);
                // The drive interface has a record of its own of what is mounted. Without this the
                // monitor would lose the volume while its drive still counted it as mounted.
                drives.setMounted(volume.device, false);
                emit drives.drivesChanged();
            });
        };
    }

    // Holds every later detection and eject until `release()`.
    void hold() { gate.emplace(); }
    // Empties the gate before completing it, so work that the waiting coroutines start as they
    // resume no longer stops there. Without a preceding hold() it does nothing. Call it before
    // holding again: a second hold() replaces the gate, and those waiting at the first would not
    // be woken by this.
    void release() {
        if (gate)
            std::exchange(gate, std::nullopt)->complete(true);
    }

    QList<MenuEntry> menu() { return app->menu(); }
    // The command at `path` of titles (each matched as the end of the entry's title), run.
    bool choose(const QStringList& path) {
        // The entries are built anew for every call, so the path is checked against the menu as it
        // is at this moment.
        QList<MenuEntry> entries = menu();
        for (qsizetype i = 0; i < path.size(); ++i) {
            // Matching the end of a title lets tests leave out the coloured mark: "a (Ready)"
            // finds the row with G in front. The first match wins, so order matters where one
            // title ends like another: "Quit less" also ends "Force Quit less", and it is found
            // because it stands first.
            auto it = std::find_if(entries.begin(), entries.end(),
                                   [&](const MenuEntry& e) { return e.title.endsWith(path[i]); });
            if (it == entries.end())
                return false;
            if (i + 1 == path.size()) {
                // Only the last entry has to be enabled and have an action; the ones before it are
                // merely opened. Tests use the false returned here to show that a command cannot
                // be chosen twice.
                if (!it->enabled || !it->action)
                    return false;
                it->action();
                return true;
            }
            // One level down. With the path {"a (Blocked)", "less", "Quit less"} the second title
            // is looked for in the volume's submenu and the third in the holder's.
            entries = it->children;
        }
        return false;
    }
    // The part of the menu above its first top-level separator, or the whole menu if it has none.
    // In the text a + stands before a command that can be chosen, - before a disabled one, >
    // before a submenu and ~ before plain text; each level is indented by two spaces.
    QString volumeRows() {
        QList<MenuEntry> entries = menu();
        const qsizetype end =
            std::find_if(entries.begin(), entries.end(),
                         [](const MenuEntry& e) { return e.kind == MenuEntry::Kind::separator; }) -
            entries.begin();
        return MenuEntry::describe(entries.mid(0, end));
    }

    // Work of the services still on other threads ends while what it reads is here; what it
    // resumes is the test's cleanup's to run.
    ~Fixture() {
        // Must come before the members are destroyed, as the jobs still running read the platform,
        // the scratch folder and the access flag.
        QThreadPool::globalInstance()->waitForDone();
        // Threads outside the global pool are waited for separately, and without a time limit:
        // going on while one of them runs would take its data away.
        waitForOwnThreads(QDeadlineTimer(QDeadlineTimer::Forever));
    }

    // Declared first, so it is made before the settings file that lies in it and is removed after
    // everything that may still use a path inside it.
    QTemporaryDir dir;
    QSettings defaults;
    FakePlatform platform;
    FakeDesktop desktop;
    // Atomic, so that the permission probe can read it on another thread while the test changes
    // it.
    std::atomic<bool> access = true;
    PermissionChecker checker;
    UpdateService updates;
    EjectionControllerRegistry registry;
    ProcessTerminator terminator;
    // Before app in the declarations, and so destroyed after it: the application keeps a reference
    // to the monitor. For the same reason ejected comes last of the four, after the application
    // and the drives it follows.
    std::unique_ptr<VolumeMonitor> monitor;
    std::unique_ptr<TovrinApp> app;
    FakeDrivePower drives;
    std::unique_ptr<EjectedDrives> ejected;

    // What the next survey will report, by mount path. Changing it alters nothing on show until
    // something triggers another look.
    QHash<QString, QList<BlockingProcess>> holders;
    QHash<QString, QList<KernelHold>> kernelHolds;
    FakeHoldRelease holdRelease;
    QHash<QString, QString> lostWrites;
    std::function<void(const Volume&)> onEject;
    // Counts surveys, not volumes: one look at three volumes adds 1. It goes up before the gate,
    // so a look that is held is already counted.
    int detections = 0;
    // Paths in the order the ejects were asked for, refused ones included, whichever of the eject
    // routes they came by.
    QStringList ejects;
    // While this set is empty every eject succeeds but nothing is unmounted here, so the volume
    // returns to Ready afterwards. With at least one path in it, the volumes not named are
    // refused.
    QSet<QString> leaveOnEject; // volumes whose eject succeeds; the others stay mounted

private:
    // Waits only if a gate is up at the moment of the call. It awaits a copy, since release()
    // empties the member before completing it.
    QCoro::Task<> passGate() {
        if (gate) {
            const Completion<bool> wait = *gate;
            co_await wait;
        }
    }

    VolumeMonitorDependencies detection() {
        VolumeMonitorDependencies deps;
        // The scan and the making of volumes are the program's own functions, run on the fake
        // platform; only the search for holders is replaced.
        deps.scanMountedVolumes = [this] { return scanMountedVolumes(platform); };
        deps.makeVolume = [this](const QString& path) { return makeVolume(platform, path); };
        // The paths are taken by value, so they stay in the coroutine while it waits at the gate.
        deps.survey = [this](QStringList paths) -> QCoro::Task<HolderSurvey> {
            ++detections;
            co_await passGate();
            // Filled after the gate: a held look reports the holders as they are when it is
            // released, not as they were when it began.
            HolderSurvey found;
            // One report and one lost-write text for each path, in the order of the paths, so that
            // the lists can be matched by position. A path the test has not mentioned gets empty
            // values.
            for (const QString& path : std::as_const(paths)) {
                found.reports.append(HolderReport{holders.value(path), true, {}, 0});
                found.reports.last().kernelHolds = kernelHolds.value(path);
                found.lostWrites.append(lostWrites.value(path));
            }
            co_return found;
        };
        // Backup holders never come from here, so a test that wants a backup marks a process with
        // ProcessRole::backup.
        deps.backupHolders = [](const QString&, const BackupStatus&, const RunningProcessMap&) {
            return BackupHolders{};
        };
        return deps;
    }

    // The order is part of what tests rely on: the path is recorded at once, then the gate holds
    // the eject, then onEject runs, and only then is the result decided. A test can therefore
    // check ejects directly after choosing a command, without running the event loop.
    QCoro::Task<EjectionResult> recordEject(Volume volume) {
        ejects.append(volume.path);
        co_await passGate();
        if (onEject)
            onEject(volume);
        if (leaveOnEject.isEmpty())
            co_return EjectionResult::success();
        // Refused, the volume stays mounted, which is how a test makes an inner volume stay in
        // place.
        if (!leaveOnEject.contains(volume.path))
            co_return EjectionResult::failed(EjectionError::other(QStringLiteral("refused")));
        // Unlike ejectsUnmount(), this takes the volume off before the success is returned, so a
        // flow that goes on to the next volume finds this one gone.
        platform.unmount(volume.path);
        co_return EjectionResult::success();
    }

    EjectionControllerEnvironment ejectionEnvironment() {
        EjectionControllerEnvironment env;
        // The normal and the quick eject end in the same recorder, so the tests count ejects
        // without telling the two apart.
        env.eject = [this](Volume v) { return recordEject(std::move(v)); };
        env.quickEject = [this](Volume v, bool) { return recordEject(std::move(v)); };
        env.notifyEjectionSuccess = [](Volume) {};
        env.notifyEjectionFailure = [](Volume, QString) {};
        env.notifyWritingCachedData = [](Volume, CacheProgress) {};
        env.writingCachedDataEnded = [](Volume) {};
        env.notifySystemProcessBlocking = [](QString, QStringList) {};
        env.notifyBackupWaitStarted = [](QString, QString) {};
        env.refresh = [](Volume) -> QCoro::Task<> { co_return; };
        // Sends an inner volume through its own controller in the registry, not straight to the
        // recorder, so that it goes through the same flow as if it had been chosen itself.
        env.ejectFirst = [this](Volume v) { return registry.ejectThroughItsFlow(std::move(v)); };
        env.presenter = std::make_shared<DecliningPromptPresenter>();
        return env;
    }

    EjectAllEnvironment ejectAllEnvironment() {
        EjectAllEnvironment env;
        env.volumes = [this] { return monitor->volumes(); };
        // Eject All finds each volume still present and not yet handled by anyone, so no volume is
        // skipped and each call reaches recordEject.
        env.volumeStillPresent = [](QString, std::optional<QString>) -> QCoro::Task<bool> { co_return true; };
        env.isAlreadyHandling = [](const Volume&) { return false; };
        env.refresh = [](QString) -> QCoro::Task<> { co_return; };
        env.eject = [this](Volume v) -> QCoro::Task<> { co_await recordEject(std::move(v)); };
        // Copies of the function set just above, so this and the next line have to stay after it.
        env.quitHoldersAndEject = env.eject;
        env.stopBackupAndEject = env.eject;
        return env;
    }

    // One gate for surveys and ejects alike: while an eject is held, a look started meanwhile
    // waits too, and one release() lets both go on.
    std::optional<Completion<bool>> gate;
};

// WCAG's contrast ratio; a translucent colour counts as blended over `background`.
double contrast(QColor text, const QColor& background) {
    // Each channel is weighted by the text's alpha: white at alpha 0.5 over black gives 1 * 0.5 +
    // 0 * 0.5 = 0.5, and an opaque colour stays as it is.
    const auto blend = [&](double f, double b) { return f * text.alphaF() + b * (1 - text.alphaF()); };
    text = QColor::fromRgbF(float(blend(text.redF(), background.redF())),
                            float(blend(text.greenF(), background.greenF())),
                            float(blend(text.blueF(), background.blueF())));
    const auto luminance = [](const QColor& c) {
        // Turns a stored sRGB channel into linear light. The straight branch near black and the
        // power above it are WCAG's two cases; averaging the stored values directly would overrate
        // dark colours.
        const auto linear = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double a = luminance(text) + 0.05;
    const double b = luminance(background) + 0.05;
    // The lighter goes over the darker, so the order of the arguments makes no difference to
    // opaque colours: black and white give 1.05 / 0.05 = 21, and two equal colours give 1.
    return std::max(a, b) / std::min(a, b);
}

QPalette darkPalette() {
    QPalette p;
    // Chosen to leave room above the limits that verifyReadable sets: on this window the text
    // reads at about 12:1 and the quiet grey at about 4.9:1. A failure therefore points to a
    // colour kept from the light palette, not to this one.
    const QColor window(0x2D, 0x2D, 0x2D), text(0xF0, 0xF0, 0xF0), quiet(0x9A, 0x9A, 0x9A);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    p.setColor(QPalette::AlternateBase, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3A));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::PlaceholderText, quiet);
    p.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xE4));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    p.setColor(QPalette::Midlight, QColor(0x45, 0x45, 0x45));
    p.setColor(QPalette::Mid, QColor(0x25, 0x25, 0x25));
    p.setColor(QPalette::Dark, QColor(0x1A, 0x1A, 0x1A));
    p.setColor(QPalette::Shadow, Qt::black);
    // Has to follow the calls above: setColor without a group sets a role for all groups, the
    // disabled one included, and would overwrite these.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, quiet);
    return p;
}

// The colour most of a mark's opaque pixels have.
QColor markColour(const QIcon& icon) {
    // Takes the first pixel with the highest alpha, going row by row from the top. The soft edges
    // of a mark have a lower alpha and so lose to its solid part.
    const QImage image = icon.pixmap(16, 16).toImage();
    // Stays invalid when no pixel has any alpha, which verifyReadable reports as a missing mark.
    // An invalid QColor says its alpha is 255, so the comparison below has to test isValid() first
    // or no pixel could ever win.
    QColor best;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > (best.isValid() ? best.alpha() : 0))
                best = image.pixelColor(x, y);
    return best;
}

// One window open, as the table makes it: what it shows in quieter text (3:1), every other text
// being body text (4.5:1), and its close button when it has a mark.
struct OpenWindow {
    // Owns the window and everything it refers to; the plain pointers below are good only as long
    // as this is held.
    std::shared_ptr<void> keep;
    QWidget* window = nullptr;
    // Labels in this list need only 3:1. A label left out by mistake is held to the stricter
    // 4.5:1, so the test errs on the strict side.
    QList<QWidget*> quiet;
    QPushButton* close = nullptr;
};
using WindowMaker = std::function<OpenWindow()>;

// Every shown text of `open` reads on its window's background, and its close mark on its button.
void verifyReadable(const OpenWindow& open) {
    // Read from the window itself rather than from the application, so it is the colour that the
    // window has at this moment, before or after the change of palette.
    const QColor background = open.window->palette().color(QPalette::Window);
    int texts = 0;
    for (QLabel* label : open.window->findChildren<QLabel*>()) {
        // Badges carry their own background; pictures have no text.
        if (!label->isVisibleTo(open.window) || label->text().isEmpty() || !label->styleSheet().isEmpty())
            continue;
        ++texts;
        const double wanted = open.quiet.contains(label) ? 3.0 : 4.5;
        // The label's own palette is asked because that is where a colour computed by the window
        // ends up, and where a stale one would show.
        const double ratio = contrast(label->palette().color(QPalette::WindowText), background);
        QVERIFY2(ratio >= wanted, qPrintable(QStringLiteral("%1: %2").arg(label->text()).arg(ratio)));
    }
    // Guards against passing for nothing: if every label were hidden or skipped, the loop above
    // would have checked none.
    QVERIFY(texts > 0);
    if (open.close) {
        const QColor mark = markColour(open.close->icon());
        QVERIFY2(mark.isValid(), "no close mark");
        // The mark lies on its button, so the button's colour is the background here, not the
        // window's. As a graphic it needs 3:1.
        const double ratio = contrast(mark, open.close->palette().color(QPalette::Button));
        QVERIFY2(ratio >= 3.0, qPrintable(QString::number(ratio)));
    }
}

// The drives window's rows as shown: "name | state", a holder indented under its volume.
QStringList shownRows(const DrivesWindow& window) {
    QStringList out;
    // The iterator goes depth first through every item, whether its parent is expanded or not, so
    // a holder comes right after its volume. A holder looks like "  Mousepad | Uses notes.txt",
    // with two spaces for its level.
    for (QTreeWidgetItemIterator it(window.list()); *it; ++it)
        out << QString((*it)->parent() ? 2 : 0, QLatin1Char(' ')) + (*it)->text(0) + QStringLiteral(" | ") +
                   (*it)->text(1);
    return out;
}

// What a screen reader says for the volume in the row at `index`.
QString spokenName(const DrivesWindow& window, int index) {
    // An index past the end gives no item, and so an empty name that fails the comparison instead
    // of crashing the test.
    QTreeWidgetItem* item = window.list()->topLevelItem(index);
    return item ? item->data(0, Qt::AccessibleTextRole).toString() : QString();
}

} // namespace

// Needed for these types to be columns of a test table. The macro has to stand outside any
// namespace, hence its place after the helpers.
Q_DECLARE_METATYPE(WindowMaker)
Q_DECLARE_METATYPE(tovrin::KernelHold)

namespace {} // namespace

// Each slot is a test of its own with a fresh Fixture, so the order of the tests does not matter.
// What they share is the application object with its palette and icon theme, and the tests that
// change those put them back.
class TovrinAppTest : public QObject {
    Q_OBJECT
private slots:
    // What a fixture's services ended or left behind when they went (a reveal delay, a settings
    // read on a worker) resumes here, so that no coroutine outlives its test.
    void cleanup() { QVERIFY(drain()); }

    // Only for pictures in another language. The texts that the other tests expect are the
    // untranslated ones, so leave the variable unset for a normal run.
    void initTestCase() {
        if (qEnvironmentVariableIsSet("TOVRIN_SCREENSHOT_LANGUAGE"))
            installTranslations(*QCoreApplication::instance(),
                                QLocale(qEnvironmentVariable("TOVRIN_SCREENSHOT_LANGUAGE")));
    }

    void firstRunWindowOpensOnceUnlessForced_data() {
        QTest::addColumn<bool>("access");
        QTest::addColumn<bool>("shownBefore");
        QTest::addColumn<bool>("forcedSetting");
        QTest::addColumn<bool>("forcedArgument");
        QTest::addColumn<bool>("opens");
        // The first three rows show the rule without force: the window opens only if access is
        // missing and it was not shown before. The last two set both conditions against opening,
        // so nothing but the setting or the argument can open it.
        QTest::newRow("first start without access") << false << false << false << false << true;
        QTest::newRow("later start without access") << false << true << false << false << false;
        QTest::newRow("first start with access") << true << false << false << false << false;
        QTest::newRow("forced by the setting") << true << true << true << false << true;
        QTest::newRow("forced from the command line") << true << true << false << true << true;
    }

    void firstRunWindowOpensOnceUnlessForced() {
        QFETCH(bool, access);
        QFETCH(bool, shownBefore);
        QFETCH(bool, forcedSetting);
        QFETCH(bool, forcedArgument);
        QFETCH(bool, opens);
        Fixture f(forcedArgument);
        // Access and both settings are changed after the application was made but before
        // startUp(), so start-up itself has to read them.
        f.access = access;
        if (shownBefore)
            f.defaults.setValue(QStringLiteral("hasShownOnboarding"), true);
        if (forcedSetting)
            f.defaults.setValue(QStringLiteral("ForceOnboarding"), true);
        QSignalSpy windows(f.app.get(), &TovrinApp::onboardingRequested);
        const int activationsBefore = f.desktop.activations();

        QCoro::waitFor(f.app->startUp());
        // Start-up has finished its access check by the time it returns, so the result can be
        // compared without waiting.
        QCOMPARE(f.checker.canSeeHolders(), access);
        QCOMPARE(windows.count(), opens ? 1 : 0);
        // The program brings itself to the front once together with the window, and does not do so
        // when nothing opens.
        QCOMPARE(f.desktop.activations() - activationsBefore, opens ? 1 : 0);
        // Written when the window opens, and only then.
        QCOMPARE(f.defaults.contains(QStringLiteral("hasShownOnboarding")), shownBefore || opens);
        QSettings reread(f.defaults.fileName(), QSettings::IniFormat);
        QCOMPARE(reread.value(QStringLiteral("hasShownOnboarding"), false).toBool(), shownBefore || opens);
    }

    void iconFollowsRefreshAccessAndHolders() {
        Fixture f;
        QCoro::waitFor(f.app->startUp());
        QCOMPARE(f.app->symbol(), MainMenu::Symbol::idle);

        f.holders[QStringLiteral("/media/a")] = {
            {4242, QStringLiteral("less"), QStringLiteral("/media/a/f")}};
        // Held before the command is chosen; otherwise the look could end before the refreshing
        // state was seen.
        f.hold();
        QSignalSpy refreshing(f.app.get(), &TovrinApp::isRefreshingChanged);
        QVERIFY(f.choose({QStringLiteral("Refresh")}));
        QVERIFY(f.app->isRefreshing());
        QCOMPARE(f.app->symbol(), MainMenu::Symbol::refreshing);
        f.release();
        QVERIFY(settle([&] { return !f.app->isRefreshing(); }));
        // One change when the look began and one when it ended. More would make the icon flicker.
        QCOMPARE(refreshing.count(), 2);
        QCOMPARE(f.app->symbol(), MainMenu::Symbol::busy);

        // A missing permission outranks held volumes.
        f.access = false;
        QVERIFY(f.choose({QStringLiteral("Refresh")}));
        // Opening the menu is what checks the permission again. The holder is still there, so both
        // reasons for a special icon apply and the warning has to win.
        f.app->menuWillOpen();
        QVERIFY(settle([&] { return !f.checker.canSeeHolders() && !f.app->isRefreshing(); }));
        QCOMPARE(f.app->symbol(), MainMenu::Symbol::warning);
    }

    void openingTheMenuRechecksAccessAndHolders() {
        Fixture f;
        f.access = false;
        QCoro::waitFor(f.app->startUp());
        QVERIFY(MenuEntry::describe(f.menu()).contains(QStringLiteral("~Full Disk Access Required")));
        // Without access the volumes are still listed, and one with no known holder counts as
        // ready.
        QCOMPARE(f.volumeRows(), QString("+" + G + " a (Ready)\n"));

        // Granted and a holder appeared while the menu was closed.
        f.access = true;
        f.holders[QStringLiteral("/media/a")] = {
            {4242, QStringLiteral("less"), QStringLiteral("/media/a/f")}};
        const int detections = f.detections;
        QSignalSpy changes(f.app.get(), &TovrinApp::stateChanged);
        f.app->menuWillOpen();
        // The access check and the look at the holders run separately and may end in either order,
        // so the test waits for both.
        QVERIFY(settle([&] { return f.checker.canSeeHolders() && f.monitor->hasBusy(); }));
        // Exactly one look for one opening, even though the access changed at the same time.
        QCOMPARE(f.detections, detections + 1);
        QVERIFY(!changes.isEmpty());
        QVERIFY(!MenuEntry::describe(f.menu()).contains(QStringLiteral("Full Disk Access")));
        QCOMPARE(f.volumeRows(),
                 QString(">" + R +
                         " a (Blocked)\n  ~Blocking processes:\n  >less\n    ~Uses f\n    +Quit less\n"
                         "    +Force Quit less\n  ---\n  +Unlock & Eject\n"));
    }

    void volumeCommandsRunTheirVolumesFlow() {
        Fixture f;
        f.hold();
        QSignalSpy changes(f.app.get(), &TovrinApp::stateChanged);
        QVERIFY(f.choose({QStringLiteral("a (Ready)")}));
        // No wait is needed: choosing the command runs the eject as far as the gate, and the path
        // is recorded before that.
        QCOMPARE(f.ejects, QStringList{QStringLiteral("/media/a")});
        // The controller's flag reaches the menu: yellow, "Ejecting", not to be chosen again.
        QVERIFY(!changes.isEmpty());
        QCOMPARE(f.volumeRows(), QString("-" + Y + " a (Ejecting)\n"));
        QVERIFY(!f.choose({QStringLiteral("a (Ejecting)")}));
        f.release();
        // The eject succeeds, but leaveOnEject is empty and nothing is unmounted, so the row goes
        // back to Ready rather than away. That allows the same volume to be ejected again below.
        QVERIFY(settle([&] { return f.volumeRows() == QString("+" + G + " a (Ready)\n"); }));

        // Eject All goes through the application's own controller, and says so while it runs.
        f.hold();
        QVERIFY(f.choose({QStringLiteral("Eject All")}));
        QVERIFY(f.app->ejectAllController().isEjectingAll());
        QVERIFY(MenuEntry::describe(f.menu()).contains(QStringLiteral("-Ejecting All... [Ctrl+E]")));
        f.release();
        QVERIFY(settle([&] { return !f.app->ejectAllController().isEjectingAll(); }));
        // One from the volume's own command and one from Eject All. They come through different
        // environments but are recorded in the same list.
        QCOMPARE(f.ejects.size(), 2);
    }

    void quittingAHolderRefreshesWhenItIsGone() {
        Fixture f;
        const QString path = QStringLiteral("/media/a");
        f.holders[path] = {FakePlatform::holder(4242, QStringLiteral("less"), path + "/f"),
                           FakePlatform::holder(4343, QStringLiteral("gone"), path + "/g")};
        // Only less is a running process. The other is listed as a holder without existing, like
        // one that ended between the look and the click.
        f.platform.addProcess(4242);
        f.platform.onSignal = [&](pid_t pid, int signal) {
            // It takes a moment to exit.
            if (pid == 4242 && signal == SIGTERM) {
                // The holder leaves the survey together with its process, so the look that follows
                // the exit no longer finds it. removeFirst() relies on less being the first of the
                // two above.
                QTimer::singleShot(50, [&f, path] {
                    f.platform.removeProcess(4242);
                    f.holders[path].removeFirst();
                });
            }
        };
        QCoro::waitFor(f.monitor->refresh());

        // A process that is already gone: its row names nobody now, and the volume is looked at
        // again.
        int detections = f.detections;
        QVERIFY(
            f.choose({QStringLiteral("a (Blocked)"), QStringLiteral("gone"), QStringLiteral("Quit gone")}));
        // Nothing had to be waited for, but the volume is looked at all the same, since the row
        // was out of date.
        QVERIFY(settle([&] { return f.detections == detections + 1; }));
        // The fixture still reports this holder, so its row returns, and with its commands enabled
        // again: a failed quit must not leave them blocked.
        QVERIFY(settle([&] { return MenuEntry::describe(f.menu()).contains(QStringLiteral("+Quit gone")); }));
        // No signal went out, as the number of an ended process may by now belong to another one.
        QVERIFY(f.platform.sentSignals().isEmpty());
        detections = f.detections;

        QSignalSpy refreshing(f.app.get(), &TovrinApp::isRefreshingChanged);
        QVERIFY(
            f.choose({QStringLiteral("a (Blocked)"), QStringLiteral("less"), QStringLiteral("Quit less")}));
        // Both commands of that row wait for the quit; the other row stays usable.
        QVERIFY(
            MenuEntry::describe(f.menu()).contains(QStringLiteral("    -Quit less\n    -Force Quit less\n")));
        QVERIFY(MenuEntry::describe(f.menu()).contains(QStringLiteral("    +Quit gone\n")));
        // The refresh has begun and ended, which happens only after the process is gone. The count
        // of looks below then shows a single one for the whole quit.
        QVERIFY(settle([&] { return refreshing.count() == 2; }));
        QCOMPARE(f.detections, detections + 1);
        QVERIFY(f.platform.sentSignals().contains(qMakePair(pid_t(4242), SIGTERM)));
        QCOMPARE(f.volumeRows(),
                 QString(">" + R +
                         " a (Blocked)\n  ~Blocking processes:\n  >gone\n    ~Uses g\n    +Quit gone\n"
                         "    +Force Quit gone\n  ---\n  +Unlock & Eject\n"));
    }

    // Each of the kernel's holds in the volume's submenu, with what lets go of it: a command where
    // Tovrin may act, the advice where it may not (a mount that is no volume of its own, a hold whose
    // file was not seen well enough to be checked again).
    void kernelHoldsOfferTheirRelease_data() {
        QTest::addColumn<KernelHold>("hold");
        QTest::addColumn<QString>("rows");
        using Kind = KernelHold::Kind;
        KernelHold loop{Kind::loopDevice, QStringLiteral("/dev/loop4"), QStringLiteral("/media/a/disk.img")};
        // Device and inode together identify the backing file, so that it can be checked again
        // before the release. The values themselves do not matter here, only that neither is 0.
        loop.fileDevice = 0x801;
        loop.fileInode = 12;
        KernelHold swap{Kind::swapFile, {}, QStringLiteral("/media/a/swap")};
        swap.fileDevice = 0x801;
        swap.fileInode = 13;
        KernelHold unseen = loop;
        // Without an inode the file cannot be recognised again. The same loop device is then shown
        // with the command for the user to type, not with one that the program runs.
        unseen.fileInode = 0;
        KernelHold mountedLoop = loop;
        // The loop device itself is in use by another volume, so ejecting that one takes the place
        // of detaching. This works because the test mounts /media/b as a volume of its own.
        mountedLoop.mountedAt = QStringLiteral("/media/b");
        QTest::newRow("loop device") << loop
                                     << "  ~    loop device /dev/loop4 (backed by /media/a/disk.img)\n  +    "
                                        "Detach Loop Device /dev/loop4\n";
        QTest::newRow("swap file") << swap << "  ~    swap file /media/a/swap\n  +    Turn Off Swap File\n";
        QTest::newRow("loop device whose file was not seen")
            << unseen
            << "  ~    loop device /dev/loop4 (backed by /media/a/disk.img)\n"
               "  ~        Release it with: losetup -d /dev/loop4\n";
        QTest::newRow("loop device mounted as a volume")
            << mountedLoop
            << "  ~    loop device /dev/loop4 (backed by /media/a/disk.img),\n  ~      mounted at /media/b\n"
               "  +    Eject \"b\" First\n";
        QTest::newRow("volume mounted inside")
            << KernelHold{Kind::mountInside, {}, QStringLiteral("/media/b")}
            << "  ~    /media/b, mounted inside it\n  +    Eject \"b\" First\n";
        // The contrast to the row before: both are mounts inside the volume, but no volume is
        // listed at /media/a/tmp, so there is nothing to eject first and only advice is given.
        QTest::newRow("other mount inside: advice only")
            << KernelHold{Kind::mountInside, {}, QStringLiteral("/media/a/tmp")}
            << "  ~    /media/a/tmp, mounted inside it\n  ~        Release it with: umount /media/a/tmp\n";
    }
    void kernelHoldsOfferTheirRelease() {
        QFETCH(KernelHold, hold);
        QFETCH(QString, rows);
        Fixture f;
        f.kernelHolds[QStringLiteral("/media/a")] = {hold};
        // Present in every row, though only two need it, so that the same setup tells a mount that
        // is a volume from one that is not.
        f.platform.mount(disk(QStringLiteral("/media/b")));
        // The monitor has to know the second volume before the refresh, or the rows that offer to
        // eject "b" first would not find it.
        QVERIFY(settle([&] { return f.app->volumes().size() == 2; }));
        QCoro::waitFor(f.monitor->refresh());
        const QString shown = f.volumeRows();
        // The expected rows stand between the heading and the closing separator, so an additional
        // row would fail as well as a missing one. It is a search, not a comparison of everything,
        // because the row of b is in the menu too.
        QVERIFY2(shown.contains(QString(R + " a (Blocked)\n  ~Held by the system:\n") + rows +
                                "  ---\n  +Eject\n"),
                 qPrintable(shown));
    }

    // A release acts on the hold as it was shown, once at a time, and the volume is looked at
    // again; one that did not let go says why in its place.
    void releasingAKernelHoldActsOnTheHoldShown() {
        Fixture f;
        const QString path = QStringLiteral("/media/a");
        KernelHold loop{KernelHold::Kind::loopDevice, QStringLiteral("/dev/loop4"), path + "/disk.img"};
        loop.fileDevice = 0x801;
        loop.fileInode = 12;
        f.kernelHolds[path] = {loop};
        QCoro::waitFor(f.monitor->refresh());
        const QStringList detach{QStringLiteral("a (Blocked)"),
                                 QStringLiteral("Detach Loop Device /dev/loop4")};

        // Holds the release so that its state under way can be looked at; surveys are not
        // affected.
        f.holdRelease.gate.emplace();
        f.holdRelease.answer = {KernelHoldRelease::Outcome::Kind::unknown, QStringLiteral("still attached")};
        const int detections = f.detections;
        QVERIFY(f.choose(detach));
        QVERIFY(!f.choose(detach)); // under way: not offered twice
        QCOMPARE(f.holdRelease.asked.size(), 1);
        // The whole hold is passed on, with device and inode, so that the releaser can tell
        // whether the file is still the one shown.
        QCOMPARE(f.holdRelease.asked.constFirst(), qMakePair(path, loop));
        std::exchange(f.holdRelease.gate, std::nullopt)->complete(true);
        // A release that failed leads to a new look just as a successful one does, because what
        // the menu knew may have changed.
        QVERIFY(settle([&] { return f.detections == detections + 1; }));
        QVERIFY(settle([&] {
            return f.volumeRows().contains(QStringLiteral("  +    Detach Loop Device /dev/loop4\n"
                                                          "  ~        Not released: still attached\n"));
        }));

        // Released: the look that follows shows it gone, and the volume ready.
        f.holdRelease.answer = {KernelHoldRelease::Outcome::Kind::released, {}};
        // Removed before the command is chosen, since the survey that follows the release must
        // already find it gone.
        f.kernelHolds.remove(path);
        QVERIFY(f.choose(detach));
        QVERIFY(settle([&] { return f.volumeRows() == QString("+" + G + " a (Ready)\n"); }));
        QCOMPARE(f.holdRelease.asked.size(), 2);
        // Releasing a hold is not an eject: the volume becomes ready and stays mounted.
        QVERIFY(f.ejects.isEmpty());
    }

    // A volume mounted inside another is ejected first, through its own eject, and the outer one
    // only once it is off; when it stays, the outer one is left as it is.
    void aNestedVolumeIsEjectedBeforeTheOuterOne() {
        // The same steps twice, once with an inner volume that leaves and once with one that is
        // refused.
        for (const bool innerLeaves : {true, false}) {
            Fixture f;
            const QString outer = QStringLiteral("/media/a");
            const QString inner = QStringLiteral("/media/a/b");
            f.kernelHolds[outer] = {KernelHold{KernelHold::Kind::mountInside, {}, inner}};
            // The outer volume is always in the set, so if it stays, it is because its eject was
            // not asked for and not because it was refused.
            f.leaveOnEject = {outer};
            if (innerLeaves)
                f.leaveOnEject.insert(inner);
            f.platform.mount(disk(inner));
            QVERIFY(settle([&] { return f.app->volumes().size() == 2; }));
            QCoro::waitFor(f.monitor->refresh());
            QVERIFY(f.choose({QStringLiteral("a (Blocked)"), QStringLiteral("Eject \"b\" First")}));
            const QStringList expected = innerLeaves ? QStringList{inner, outer} : QStringList{inner};
            // When the inner volume stays, this is true as soon as its eject is recorded, before a
            // wrongly started eject of the outer one could show. Draining the event loop and
            // comparing again catches that.
            QVERIFY(settle([&] { return f.ejects == expected; }));
            QVERIFY(drain());
            QCOMPARE(f.ejects, expected);
            QCOMPARE(f.platform.mountedVolumePaths().contains(outer), !innerLeaves);
        }
    }

    void topLevelCommandsAskTheirOwners() {
        Fixture f;
        QSignalSpy settings(f.app.get(), &TovrinApp::settingsRequested);
        QSignalSpy updates(f.app.get(), &TovrinApp::updateCheckRequested);
        QSignalSpy quit(f.app.get(), &TovrinApp::quitRequested);
        // Taken as a base because only the difference counts: opening the settings must bring the
        // program to the front once.
        const int activations = f.desktop.activations();
        QVERIFY(f.choose({QStringLiteral("Settings...")}));
        QCOMPARE(settings.count(), 1);
        QCOMPARE(f.desktop.activations(), activations + 1);
        QVERIFY(f.choose({QStringLiteral("Check for Updates...")}));
        QCOMPARE(updates.count(), 1);
        // Compared just before Quit is chosen, so that the count of 1 below can come only from
        // that command.
        QCOMPARE(quit.count(), 0);
        QVERIFY(f.choose({QStringLiteral("Quit Tovrin")}));
        QCOMPARE(quit.count(), 1);

        f.access = false;
        // The menu offers the set-up commands only once a check has found access missing; changing
        // the flag alone would not show them.
        QCoro::waitFor(f.checker.checkAccess());
        QVERIFY(f.choose({QStringLiteral("Set Up Full Disk Access")}));
        // The address is the help page given to the PermissionChecker in the Fixture.
        QCOMPARE(f.desktop.openedUrls(), QStringList{QStringLiteral("file:///help.html")});
        f.access = true;
        QVERIFY(f.choose({QStringLiteral("Check Permission")}));
        QVERIFY(settle([&] { return f.checker.canSeeHolders(); }));
    }

    void trayMenuFollowsTheState() {
        Fixture f;
        // The start-up access check has answered: its answer changes the menu.
        QVERIFY(settle([&] { return f.checker.canSeeHolders(); }));
        TrayIcon tray(*f.app);
        // The program's own menu, as a tray without a StatusNotifier panel opens it.
        QMenu* menu = tray.popupMenu();
        // Reads the actions anew on each call, as a redraw replaces them.
        auto titles = [menu] {
            QStringList out;
            for (QAction* a : menu->actions())
                out << a->text();
            return out;
        };
        int detections = f.detections;
        menu->popup(QPoint(0, 0));
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(settle([&] { return f.detections == detections + 1; }));
        // Opening the menu caused exactly one look, and the row is right after it.
        QCOMPARE(titles().first(), QString(G + " a (Ready)"));

        // A change while the menu is open is drawn on the next turn of the event loop.
        f.holders[QStringLiteral("/media/a")] = {
            {4242, QStringLiteral("less"), QStringLiteral("/media/a/f")}};
        QCoro::waitFor(f.monitor->refresh());
        QVERIFY(settle([&] { return titles().first() == QString(R + " a (Blocked)"); }));
        // A blocked volume's entry has a submenu for its holders, which the ready one did not
        // need.
        QVERIFY(menu->actions().first()->menu());

        // Opening the menu re-detects; finding the same holders draws nothing again (a panel would
        // rebuild its copy and close open submenus).
        QAction* drawn = menu->actions().first();
        detections = f.detections;
        // The signal is sent by hand, which makes the program treat the menu as opened again while
        // it stays on screen.
        emit menu->aboutToShow();
        QVERIFY(settle([&] { return f.detections == detections + 1; }));
        // Gives a redraw that might have been queued the chance to run before the comparison;
        // without this the test could pass too early.
        QCoreApplication::processEvents();
        // Compares the action itself, not its text: a redraw with equal titles would still have
        // made a new one.
        QCOMPARE(menu->actions().first(), drawn);
        // The same name under another pid looks the same but must be drawn again: its commands
        // act on the pid.
        f.holders[QStringLiteral("/media/a")] = {
            {4343, QStringLiteral("less"), QStringLiteral("/media/a/f")}};
        QCoro::waitFor(f.monitor->refresh());
        // The title is the same as before, so only the new action shows that the redraw took
        // place. Were it left out, Quit would still signal 4242 instead of 4343.
        QVERIFY(settle([&] { return menu->actions().first() != drawn; }));
        QCOMPARE(titles().first(), QString(R + " a (Blocked)"));
    }

    // Where no tray shows the menu, a window lists the volumes: each with its state in words and
    // its holders by the names users know, following them while it is open and looking at nothing
    // once closed; the menu's other commands are the window's, with their shortcuts.
    void theDrivesWindowListsEachVolumeWithItsState() {
        // One volume for each state the window has to show: a is free, b is used by an editor, c
        // by a backup.
        Fixture f(false, std::chrono::milliseconds(0),
                  {disk(QStringLiteral("/media/a")), disk(QStringLiteral("/media/b")),
                   disk(QStringLiteral("/media/c"))});
        // Only the editor exists as a process, since its quit command is used further down;
        // nothing is sent to the backup.
        f.platform.addProcess(4242);
        BlockingProcess editor =
            FakePlatform::holder(4242, QStringLiteral("mousepad"), QStringLiteral("/media/b/notes.txt"));
        // The row then says Mousepad, the application's name, and not the name of the process.
        editor.application = QStringLiteral("Mousepad");
        f.holders[QStringLiteral("/media/b")] = {editor};
        BlockingProcess borg{4343, QStringLiteral("borg"), QStringLiteral("/media/c/repo")};
        borg.role = ProcessRole::backup;
        f.holders[QStringLiteral("/media/c")] = {borg};
        QCoro::waitFor(f.app->startUp());
        DrivesWindow window(*f.app, *f.ejected);
        window.setTrayMissing(true);
        int detections = f.detections;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.trayHint()->isVisible());
        // Showing the window is enough to start a look, as opening the menu is.
        QVERIFY(settle([&] { return f.detections > detections; }));
        QVERIFY(f.app->hasOpenViews());
        QVERIFY(settle([&] {
            return shownRows(window) == QStringList{"a | " + G + " Ready", "b | " + R + " Blocked",
                                                    "  Mousepad | Uses notes.txt", "c | " + R + " Backing Up",
                                                    "  borg (System) | Uses repo"};
        }));
        QCOMPARE(spokenName(window, 1), QStringLiteral("b, blocked, used by 1 program(s)"));
        QCOMPARE(spokenName(window, 0), QStringLiteral("a, ready"));

        // Settings and Quit are the window's commands, not rows, each with its usual shortcut.
        QStringList commands;
        for (QAction* action : window.commandsMenu()->actions())
            if (!action->isSeparator())
                commands << action->text() + QLatin1Char('|') + action->shortcut().toString();
        QCOMPARE(commands, QStringList({"Eject All|Ctrl+E", "Refresh|Ctrl+R", "Check for Updates...|",
                                        "Settings...|Ctrl+,", "Quit Tovrin|Ctrl+Q"}));
        QSignalSpy settings(f.app.get(), &TovrinApp::settingsRequested);
        QSignalSpy quit(f.app.get(), &TovrinApp::quitRequested);
        // Shortcuts reach a window only while it is the active one, so the key presses have to
        // wait for that.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
        QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(settings.count(), 1);
        QCOMPARE(quit.count(), 1);

        // An eject in progress says so, and how much is left to write.
        f.hold();
        window.list()->setCurrentItem(window.list()->topLevelItem(0));
        window.ejectButton()->click();
        QVERIFY(settle([&] { return shownRows(window).value(0) == "a | " + Y + " Ejecting"; }));
        QVERIFY(!window.ejectButton()->isEnabled());
        // The test takes the wording from progress.text() instead of repeating it, so a change of
        // the format does not break it.
        const CacheProgress progress{50'000'000, true, 5'000'000};
        const QList<Volume>& volumes = f.app->volumes();
        const auto a = std::find_if(volumes.cbegin(), volumes.cend(),
                                    [](const Volume& v) { return v.path == QLatin1String("/media/a"); });
        QVERIFY(a != volumes.cend());
        // Reports progress straight to the controller of volume a, as the running eject would do;
        // the fake eject reports none itself.
        f.registry.controller(*a)->writingCachedData(progress);
        QVERIFY(settle([&] { return shownRows(window).value(0) == "a | " + Y + " " + progress.text(); }));
        // The screen reader gets words in place of the coloured mark, so the spoken name has to
        // follow the progress separately from the row.
        QVERIFY(spokenName(window, 0).startsWith(QStringLiteral("a, writing cached data, ")));
        f.release();
        QVERIFY(settle([&] { return shownRows(window).value(0) == "a | " + G + " Ready"; }));
        QVERIFY(window.ejectButton()->isEnabled());

        // Eject says what it does where the menu's row would: the programs are asked to quit first;
        // a backup's choices are offered, none taken.
        window.list()->setCurrentItem(window.list()->topLevelItem(1));
        // In a button's text a single & marks the shortcut letter and && is shown as one &, so
        // this reads Unlock & Eject with the U underlined.
        QCOMPARE(window.ejectButton()->text(), QStringLiteral("&Unlock && Eject"));
        window.list()->setCurrentItem(window.list()->topLevelItem(2));
        QVERIFY(window.ejectButton()->text().startsWith(QStringLiteral("&Eject")));
        // For the backup the button opens its choices instead of ejecting. The count of ejects
        // below is still 1, the earlier one of volume a.
        window.ejectButton()->click();
        QVERIFY(window.ejectChoices()->isVisible());
        QStringList choices;
        for (QAction* action : window.ejectChoices()->actions())
            if (!action->isSeparator())
                choices << action->text();
        QCOMPARE(choices, QStringList({"Stop Backup && Eject", "Wait && Auto-Eject",
                                       "Force Eject (may corrupt backup)"}));
        window.ejectChoices()->close();
        QCOMPARE(f.ejects.size(), 1);
        // A holder's own commands are on its row's menu.
        QTreeWidgetItem* holder = window.list()->topLevelItem(1)->child(0);
        // Emitted by hand at the centre of the holder's row, because the window finds the row by
        // the position it is given.
        emit window.list()->customContextMenuRequested(window.list()->visualItemRect(holder).center());
        QVERIFY(window.holderMenu()->isVisible());
        const QList<QAction*> holderCommands = window.holderMenu()->actions();
        const auto quitEditor = std::find_if(holderCommands.cbegin(), holderCommands.cend(), [](QAction* a) {
            return a->text() == QLatin1String("Quit Mousepad");
        });
        QVERIFY(quitEditor != holderCommands.cend());
        (*quitEditor)->trigger();
        // The signal goes out asynchronously after the command is triggered. It has to be SIGTERM
        // to the editor's pid, so the program can still save and close.
        QVERIFY(settle([&] { return f.platform.sentSignals().contains(qMakePair(pid_t(4242), SIGTERM)); }));
        window.holderMenu()->close();
        window.list()->setCurrentItem(window.list()->topLevelItem(1));
        window.ejectButton()->click();
        QVERIFY(settle([&] { return f.ejects.size() == 2; }));
        QCOMPARE(f.ejects.last(), QStringLiteral("/media/b"));

        // The editor closes while the window is open: the row follows by itself.
        f.holders.remove(QStringLiteral("/media/b"));
        // No command is given here: the open window looks again by itself at a fixed interval.
        // Three intervals leave time for the look that was already under way.
        QVERIFY(QTest::qWaitFor([&] { return shownRows(window).value(1) == "b | " + G + " Ready"; },
                                int(std::chrono::milliseconds(TovrinApp::liveRefreshInterval).count()) * 3));
        // The three volumes and the backup's row: the editor's row is gone, and no other row left
        // with it.
        QCOMPARE(shownRows(window).size(), 4);
        window.list()->setCurrentItem(window.list()->topLevelItem(1));
        QCOMPARE(window.ejectButton()->text(), QStringLiteral("&Eject"));

        window.close();
        // With no view open there is no reason left to go on looking at the holders.
        QVERIFY(!f.app->hasOpenViews());
    }

    // Choosing a volume never ejects it: a click, a double click and Enter only select or open it;
    // Eject (its button, Alt+E) ejects the one chosen.
    void onlyEjectEjectsTheChosenVolume() {
        Fixture f(false, std::chrono::milliseconds(0),
                  {disk(QStringLiteral("/media/a")), disk(QStringLiteral("/media/b"))});
        QCoro::waitFor(f.app->startUp());
        DrivesWindow window(*f.app, *f.ejected);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(settle([&] { return shownRows(window).size() == 2; }));
        QTreeWidget* list = window.list();
        // Computed once: visualItemRect() gives coordinates in the viewport, which is why the
        // clicks below are sent to the viewport and not to the list.
        const QPoint b = list->visualItemRect(list->topLevelItem(1)).center();

        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, b);
        QVERIFY(list->topLevelItem(1)->isSelected());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, b);
        QTest::keyClick(list, Qt::Key_Return);
        // Runs whatever the clicks and the key have started, so that an eject they caused by
        // mistake would be recorded before the check.
        drain();
        QVERIFY(f.ejects.isEmpty());
        QVERIFY(f.desktop.openedUrls().contains(QStringLiteral("file:///media/b")));
        QVERIFY(list->topLevelItem(1)->isSelected());

        // Keeps the eject under way long enough for Ejecting to be seen in the row.
        f.hold();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(window.ejectButton()->isEnabled());
        QTest::keyClick(&window, Qt::Key_E, Qt::AltModifier);
        // A mnemonic shows the button pressed for a moment before it clicks.
        QVERIFY(settle([&] { return !f.ejects.isEmpty(); }));
        QCOMPARE(f.ejects, QStringList{QStringLiteral("/media/b")});
        QVERIFY(settle([&] { return shownRows(window).value(1) == "b | " + Y + " Ejecting"; }));
        f.release();
        QVERIFY(settle([&] { return shownRows(window).value(1) == "b | " + G + " Ready"; }));
        // Compared again after the eject has ended, so a second one started by the same key press
        // would show.
        QCOMPARE(f.ejects, QStringList{QStringLiteral("/media/b")});
    }

    // A drive is powered off only once every one of its volumes is ejected, through the drive
    // interface; until then, and after a power off that did not end with it off, its ejected
    // volumes stay listed. A loop device has no drive: ejected, it is gone from the list.
    void powerOffWaitsForEveryVolumeOfTheDrive_data() {
        // The kind of answer as an int; the test casts it back.
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("after");
        // An empty text means that the drive's rows disappear. In the other rows the text is the
        // state that both of its volumes must show afterwards.
        QTest::newRow("off") << int(PowerOffOutcome::Kind::poweredOff) << QString();
        QTest::newRow("refused") << int(PowerOffOutcome::Kind::refused)
                                 << QStringLiteral("Ejected, not powered off");
        QTest::newRow("no answer") << int(PowerOffOutcome::Kind::unknown)
                                   << QStringLiteral("Ejected; whether the drive is off is not known");
    }

    void powerOffWaitsForEveryVolumeOfTheDrive() {
        QFETCH(int, answer);
        QFETCH(QString, after);
        // The third argument matters only here and in the pictures: p1 and p2 are told to be on
        // the same drive by their numbers 2065 and 2066, and 1792 is on no drive that the test
        // adds.
        Fixture f(false, std::chrono::milliseconds(0),
                  {disk(QStringLiteral("/media/p1"), 2065), disk(QStringLiteral("/media/p2"), 2066),
                   disk(QStringLiteral("/media/loop"), 1792)});
        f.drives.addDrive({QStringLiteral("sdb"), {2065, 2066}}, {2065, 2066});
        // The reason is set for every answer, but only a refusal is expected to show it in the
        // details.
        f.drives.powerOffAnswer = {PowerOffOutcome::Kind(answer), QStringLiteral("The drive is busy")};
        // Without this the ejected volumes would stay mounted and none would move on to the
        // ejected rows.
        f.ejectsUnmount();
        QCoro::waitFor(f.app->startUp());
        DrivesWindow window(*f.app, *f.ejected);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(settle([&] { return shownRows(window).size() == 3; }));
        // Looks the row up by its exact name each time, as rows move and are replaced when a
        // volume changes state. The click is a real one, so the selection changes as it does for a
        // user.
        const auto choose = [&](const QString& name) {
            const QList<QTreeWidgetItem*> found = window.list()->findItems(name, Qt::MatchExactly);
            QVERIFY(!found.isEmpty());
            QTest::mouseClick(window.list()->viewport(), Qt::LeftButton, {},
                              window.list()->visualItemRect(found.first()).center());
        };
        choose(QStringLiteral("p1"));
        QVERIFY(!window.powerOffButton()->isEnabled());
        window.ejectButton()->click();
        // p2 is still mounted, hence the count of 1. The row remains although p1 is gone from the
        // monitor's list.
        QVERIFY(settle([&] {
            return shownRows(window).contains(
                QStringLiteral("p1 | Ejected; 1 other volume(s) of its drive still mounted"));
        }));
        // Chosen anew, to check both buttons for an ejected volume whose drive is still in use:
        // there is nothing left to eject and it is too early to power off.
        choose(QStringLiteral("p1"));
        QVERIFY(!window.powerOffButton()->isEnabled());
        QVERIFY(!window.ejectButton()->isEnabled());
        QVERIFY(window.detailsLabel()->text().contains(QStringLiteral("other volumes first")));

        choose(QStringLiteral("loop"));
        window.ejectButton()->click();
        // Once ejected it has no drive to be powered off with, so no row is kept for it.
        QVERIFY(settle(
            [&] { return !window.list()->findItems(QStringLiteral("loop"), Qt::MatchExactly).size(); }));

        choose(QStringLiteral("p2"));
        window.ejectButton()->click();
        const QStringList ready{QStringLiteral("p1 | Ejected, can be powered off"),
                                QStringLiteral("p2 | Ejected, can be powered off")};
        // The last eject changes the row of p1 as well, since the state belongs to the drive and
        // not to one volume.
        QVERIFY(settle([&] { return shownRows(window) == ready; }));
        QCOMPARE(spokenName(window, 1), QStringLiteral("p2, Ejected, can be powered off"));
        // Being ready does not power the drive off; that takes a press of the button.
        QVERIFY(f.drives.powerOffs().isEmpty());
        // Ejected, the volume stays chosen: Power Off is the next press.
        QCOMPARE(window.list()->selectedItems().value(0)->text(0), QStringLiteral("p2"));
        QVERIFY(window.powerOffButton()->isEnabled());
        // Either volume stands for the whole drive, so the button works with p1 chosen too.
        choose(QStringLiteral("p1"));
        QVERIFY(window.powerOffButton()->isEnabled());
        window.powerOffButton()->click();
        // Waits for the request and for what follows it: the button is enabled again after a
        // refusal or no answer, so that it can be tried once more, and stays disabled when the
        // drive is off.
        QVERIFY(settle([&] {
            return !f.drives.powerOffs().isEmpty() &&
                   window.powerOffButton()->isEnabled() == !after.isEmpty();
        }));
        // One request for the drive, not one for each of its two volumes.
        QCOMPARE(f.drives.powerOffs(), QStringList{QStringLiteral("sdb")});
        if (after.isEmpty()) {
            QVERIFY(settle(
                [&] { return shownRows(window) == QStringList{QStringLiteral("No external volumes | ")}; }));
            return;
        }
        QVERIFY(settle([&] { return shownRows(window) == QStringList{"p1 | " + after, "p2 | " + after}; }));
        if (PowerOffOutcome::Kind(answer) == PowerOffOutcome::Kind::refused)
            QVERIFY(window.detailsLabel()->text().contains(QStringLiteral("The drive is busy")));

        // Mounted again, the volume is a mounted one again, and only that.
        f.drives.setMounted(2065, true);
        f.platform.mount(disk(QStringLiteral("/media/p1"), 2065));
        // The failed power off is history once the drive is another's to decide.
        QVERIFY(settle([&] {
            // p1 has one row and not two: its ejected entry gave way to the mounted one. p2 waits
            // again, as one volume of its drive is in use.
            return shownRows(window) ==
                   QStringList{"p1 | " + G + " Ready",
                               "p2 | Ejected; 1 other volume(s) of its drive still mounted"};
        }));
    }

    // The window in its states, in the language asked for (TOVRIN_SCREENSHOT_LANGUAGE), for people
    // to look at.
    void drivesWindowPictures() {
        Fixture f(false, std::chrono::milliseconds(0),
                  {disk(QStringLiteral("/media/Photos"), 2065), disk(QStringLiteral("/media/Projects"), 2081),
                   disk(QStringLiteral("/media/Backup Drive"), 2097),
                   disk(QStringLiteral("/media/Camera"), 2113), disk(QStringLiteral("/media/Stick"), 2129)});
        // Only Stick has a drive, so only it stays listed after its eject, with Power Off on
        // offer.
        f.drives.addDrive({QStringLiteral("stick"), {2129}}, {2129});
        f.ejectsUnmount();
        BlockingProcess editor{4242, QStringLiteral("mousepad"), QStringLiteral("/media/Projects/notes.txt")};
        editor.application = QStringLiteral("Mousepad");
        BlockingProcess shell{4343, QStringLiteral("bash"), QStringLiteral("/media/Projects")};
        f.holders[QStringLiteral("/media/Projects")] = {editor, shell};
        BlockingProcess borg{4444, QStringLiteral("borg"), QStringLiteral("/media/Backup Drive/repo/data/1")};
        borg.role = ProcessRole::backup;
        f.holders[QStringLiteral("/media/Backup Drive")] = {borg};
        // Gives Camera a report of writes that were lost, so that the pictures show this state
        // too.
        f.lostWrites[QStringLiteral("/media/Camera")] = QStringLiteral("EIO");
        // A desktop's icons, where one is installed; the bare test has none.
        const QString theme = QIcon::themeName();
        // The theme belongs to the whole process, so it is put back however the test ends, also
        // when a check returns early.
        const auto restoreTheme = qScopeGuard([theme] { QIcon::setThemeName(theme); });
        if (QDir(QStringLiteral("/usr/share/icons/breeze")).exists())
            QIcon::setThemeName(QStringLiteral("breeze"));
        QCoro::waitFor(f.app->startUp());
        const QList<Volume>& volumes = f.app->volumes();
        // Ejects Stick through its menu row before the window exists; the window then has to show
        // an eject that it did not start.
        f.app
            ->volumeRow(
                *std::find_if(volumes.cbegin(), volumes.cend(),
                              [](const Volume& volume) { return volume.name == QLatin1String("Stick"); }))
            .action();
        QVERIFY(settle([&] { return !f.ejected->entries().isEmpty(); }));

        DrivesWindow window(*f.app, *f.ejected);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Five volumes, Stick among them as ejected, plus the editor, the shell and the backup
        // make 8 rows.
        QVERIFY(settle([&] { return shownRows(window).size() == 8; }));
        // Laid out anew for what the chosen row shows (its buttons' words, its details) first.
        const auto picture = [&window](const QString& name) {
            // Changes of layout are only posted when a row is chosen. Delivering them first keeps
            // the old button texts and sizes out of the picture.
            QCoreApplication::sendPostedEvents();
            saveScreenshot(&window, name);
        };
        picture(QStringLiteral("drives-window"));
        window.list()->setCurrentItem(
            window.list()->findItems(QStringLiteral("Projects"), Qt::MatchExactly).first());
        picture(QStringLiteral("drives-window-blocked"));
        window.list()->setCurrentItem(
            window.list()->findItems(QStringLiteral("Stick"), Qt::MatchExactly).first());
        QVERIFY(window.powerOffButton()->isEnabled());
        picture(QStringLiteral("drives-window-ejected"));
        window.setTrayMissing(true);
        picture(QStringLiteral("drives-window-no-tray"));
    }

    // Openings close together share one look at the holders: one under way, or one just ended.
    void menuOpeningsCloseTogetherShareOneLook() {
        // An hour of freshness, so the first look cannot grow old during the test; the other tests
        // use 0 and look every time.
        Fixture f(false, std::chrono::hours(1));
        QCoro::waitFor(f.app->startUp());
        const int before = f.detections;
        f.app->menuWillOpen(); // right after the first look
        // The look made at start-up is recent enough, so opening the menu reuses it.
        QCOMPARE(f.detections, before);
        // What the user asks for is done, fresh or not.
        f.hold();
        QVERIFY(f.choose({QStringLiteral("Refresh")}));
        // Refresh ignores the freshness. The look is counted although it is still held at the
        // gate, which is what lets the next opening find it under way.
        QCOMPARE(f.detections, before + 1);
        f.app->menuWillOpen(); // while that look is under way
        QCOMPARE(f.detections, before + 1);
        f.release();
        QVERIFY(settle([&] { return !f.app->isRefreshing(); }));
    }

    // The panel is told the shade of icon that reads on it (by name, and in the pixmaps beside
    // it), and another when its style changes; a panel that draws symbolic icons in its own text
    // colour is given the symbolic one.
    void trayIconReadsOnItsPanel() {
        Fixture f;
        QTemporaryDir dir;
        const QString style = dir.filePath(QStringLiteral("waybar/style.css"));
        const auto writeStyle = [&](const QByteArray& css) {
            QDir().mkpath(QFileInfo(style).absolutePath());
            QFile file(style);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(css);
        };
        // The symbol as it is when looked at: the first look may still be under way.
        const auto symbolic = [&] { return MainMenu::iconName(f.app->symbol(), f.app->showsUpdateBadge()); };
        // The shaded icons are named like the symbolic one with another ending, so the expected
        // name is derived from the present symbol instead of being fixed.
        const auto shaded = [&](const char* shade) {
            return symbolic().replace(QLatin1String("-symbolic"), QLatin1String(shade));
        };
        // The pixmap's most opaque pixel: the symbol's colour.
        const auto symbolColour = [](const StatusNotifierItem& item) {
            // Starts with an alpha of 0, so the first pixel that is not fully transparent replaces
            // it.
            QColor best(Qt::transparent);
            for (const TrayIconPixmap& pixmap : item.iconPixmap()) {
                const auto* pixels = reinterpret_cast<const quint32*>(pixmap.pixels.constData());
                for (int i = 0; i < pixmap.width * pixmap.height; ++i) {
                    // A StatusNotifierItem sends its pixels as 32-bit ARGB in network byte order.
                    // Without the conversion, alpha and blue would change places on a
                    // little-endian machine.
                    const QColor colour = QColor::fromRgba(qFromBigEndian(pixels[i]));
                    if (colour.alpha() > best.alpha())
                        best = colour;
                }
            }
            return best;
        };

        // The bar and the tray both have a colour here; the tray's blue is the one that the icon
        // must suit.
        writeStyle(
            "window#waybar { background: rgba(43, 48, 59, 0.5); }\n#tray { background-color: #2980b9; }");
        TrayIcon waybar(*f.app, nullptr, {QStringLiteral("sway"), {dir.path()}, {}});
        const StatusNotifierItem& item = *waybar.findChild<StatusNotifierItem*>();
        // The style is read after the tray icon was made, so the name arrives later through the
        // event loop; hence the long limit.
        QTRY_COMPARE_WITH_TIMEOUT(item.iconName(), shaded("-light"), 30000);
        // Checks the pixels as well as the name, since a panel may draw either of them. 3:1 is the
        // least for a graphic.
        QVERIFY(contrastRatio(symbolColour(item), QColor(0x29, 0x80, 0xb9)) >= 3);
        // From a mid blue to nearly white: the same icon has to change its shade while it is
        // shown.
        writeStyle("#tray { background-color: #f5f5f5; }");
        QTRY_COMPARE_WITH_TIMEOUT(item.iconName(), shaded("-dark"), 30000);
        QVERIFY(contrastRatio(symbolColour(item), QColor(0xf5, 0xf5, 0xf5)) >= 3);

        // Given the same folder with waybar's style in it, so a light or dark name here would mean
        // that the style was read for the wrong desktop.
        TrayIcon xfce(*f.app, nullptr, {QStringLiteral("XFCE"), {dir.path()}, {}});
        QTRY_COMPARE_WITH_TIMEOUT(xfce.findChild<StatusNotifierItem*>()->iconName(), symbolic(), 30000);
    }

    void statusIconsAreDistinctAndCarryTheBadge() {
        QList<QImage> drawn;
        // Each picture is compared with all those before it, so any two symbols that look alike
        // are found.
        for (const auto symbol : {MainMenu::Symbol::idle, MainMenu::Symbol::busy, MainMenu::Symbol::warning,
                                  MainMenu::Symbol::refreshing}) {
            const QImage image = StatusIcon::drawn(symbol, 22, Qt::black).toImage();
            QVERIFY(!drawn.contains(image));
            drawn << image;
        }
        const QColor accent = QGuiApplication::palette().color(QPalette::Highlight);
        const QImage badged =
            StatusIcon::make(MainMenu::Symbol::idle, true, IconShade::dark).pixmap(22, 22).toImage();
        const QImage plain =
            StatusIcon::make(MainMenu::Symbol::idle, false, IconShade::dark).pixmap(22, 22).toImage();
        // A point near the upper right corner of the 22 by 22 icon, inside the badge. It has to be
        // the accent colour exactly, and the icon without the badge must differ there, which shows
        // that the colour comes from the badge.
        QCOMPARE(badged.pixelColor(20, 2).rgb(), accent.rgb());
        QVERIFY(plain.pixelColor(20, 2) != badged.pixelColor(20, 2));
    }

    // A desktop turning dark while windows are open: the colours they computed from the light
    // palette are computed again, so every text and the close mark still read.
    void windowsFollowAPaletteChange_data() {
        // The rows hold functions and not windows, so each window is made inside the test, after
        // the light palette is set, and computes its first colours from that.
        QTest::addColumn<WindowMaker>("make");
        const auto settings = [](bool granted) {
            return [granted] {
                auto f = std::make_shared<Fixture>();
                f->access = granted;
                // The check is finished before the view is made, so the view opens in the state
                // that the row is named after.
                QCoro::waitFor(f->checker.checkAccess());
                auto launch = std::make_shared<LaunchAtLogin>(f->dir.filePath(QStringLiteral("config")),
                                                              QStringLiteral("/usr/bin/tovrin"));
                auto view = std::make_shared<PreferencesView>(*launch, f->checker, f->desktop,
                                                              QStringLiteral("7"), [] {});
                // The view refers to the fixture's services and to the launch object, so the
                // handle shares ownership of all three; otherwise they would go when this function
                // returns.
                return OpenWindow{
                    std::make_shared<std::tuple<decltype(f), decltype(launch), decltype(view)>>(f, launch,
                                                                                                view),
                    view.get(),
                    {view->permissionsFooter(), view->versionLabel(), view->accessStatusLabel()}};
            };
        };
        const auto firstRun = [](bool granted) {
            return [granted] {
                auto f = std::make_shared<Fixture>();
                f->access = granted;
                QCoro::waitFor(f->checker.checkAccess());
                auto view = std::make_shared<OnboardingView>(f->checker, f->desktop);
                QList<QWidget*> quiet{view->explanationLabel()};
                // Every label in the granted row counts as quiet. Where access is missing the row
                // is not shown, and verifyReadable passes over it.
                for (QLabel* label : view->grantedRow()->findChildren<QLabel*>())
                    quiet << label;
                return OpenWindow{std::make_shared<std::pair<decltype(f), decltype(view)>>(f, view),
                                  view.get(), quiet};
            };
        };
        QTest::newRow("settings-denied") << WindowMaker(settings(false));
        QTest::newRow("settings-granted") << WindowMaker(settings(true));
        QTest::newRow("first-run") << WindowMaker(firstRun(false));
        QTest::newRow("first-run-granted") << WindowMaker(firstRun(true));
        QTest::newRow("alert") << WindowMaker([] {
            AlertContent content{QStringLiteral("\"Stick\" Wasn't Ejected"),
                                 QStringLiteral("Quit the programs that use it, then eject it again."),
                                 AlertStyle::warning,
                                 {QStringLiteral("Try Again"), QStringLiteral("Cancel")}};
            auto alert = std::make_shared<AlertDialog>(content);
            auto* accessory = new WhatsHoldingItAccessory(QStringLiteral("What's holding it?"),
                                                          QStringLiteral("A file is open in a text editor."));
            accessory->owningAlert = alert.get();
            alert->setAccessory(accessory);
            // Opens the details, which would otherwise be hidden and left out of the check.
            accessory->findChild<QToolButton*>(QStringLiteral("toggle"))->click();
            return OpenWindow{alert, alert.get(), {accessory->findChild<QLabel*>(QStringLiteral("detail"))}};
        });
        QTest::newRow("drives") << WindowMaker([] {
            auto f = std::make_shared<Fixture>();
            QCoro::waitFor(f->app->startUp());
            auto window = std::make_shared<DrivesWindow>(*f->app, *f->ejected);
            window->setTrayMissing(true);
            // The window goes before the application it shows.
            auto both = std::shared_ptr<void>(new int, [f, window](int* p) mutable {
                // The order is the point of this deleter: the window uses the application and the
                // ejected drives of f. The captured copies are the last owners once the maker has
                // returned, so both objects go here; the int is only something for the pointer to
                // hold.
                window.reset();
                f.reset();
                delete p;
            });
            return OpenWindow{both, window.get(), {window->detailsLabel()}, window->closeButton()};
        });
    }

    void windowsFollowAPaletteChange() {
        QFETCH(WindowMaker, make);
        const QPalette before = QApplication::palette();
        // The palette belongs to the whole application and has to be put back for the tests that
        // follow, also after a failed check.
        const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
        // Starts from the style's own palette rather than the desktop's, and the next line makes
        // sure that it is light, since a dark start would leave nothing to change.
        QApplication::setPalette(QApplication::style()->standardPalette());
        QVERIFY(QApplication::palette().color(QPalette::Window).lightnessF() > 0.5);

        // Declared after the guard and so destroyed before it runs: the window is gone when the
        // old palette returns.
        const OpenWindow open = make();
        open.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(open.window));
        const QString name = QStringLiteral("palette-") + QString::fromUtf8(QTest::currentDataTag());
        verifyReadable(open);
        saveScreenshot(open.window, name + QStringLiteral("-light"));

        QApplication::setPalette(darkPalette());
        // Delivers the events that the change of palette has posted, in which the windows compute
        // their colours again.
        QCoreApplication::sendPostedEvents();
        // Shows that the window itself took the dark palette; otherwise the second check could
        // pass on unchanged light colours.
        QVERIFY(open.window->palette().color(QPalette::Window).lightnessF() < 0.5);
        verifyReadable(open);
        saveScreenshot(open.window, name + QStringLiteral("-dark"));
    }

    void windowsAreMadeOnceAndGoWhenClosed() {
        Fixture f;
        LaunchAtLogin launch(f.dir.filePath(QStringLiteral("config")), QStringLiteral("/usr/bin/tovrin"));
        int updateChecks = 0;
        AppWindows windows(f.checker, launch, f.desktop, QStringLiteral("7"), [&] { ++updateChecks; });
        windows.showSettings();
        PreferencesView* settings = windows.settings();
        QVERIFY(settings && settings->isVisible());
        windows.showSettings();
        // The same object as before: asking again brings the open window back and does not make a
        // second one.
        QCOMPARE(windows.settings(), settings);
        settings->checkForUpdatesButton()->click();
        QCOMPARE(updateChecks, 1);
        QVERIFY(settings->close());
        // A closed window is deleted later, by an event that the event loop would deliver. No loop
        // runs here, so that kind of event is sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The pointer has to be empty after the deletion, so that the next request makes a new
        // window instead of using the old one.
        QVERIFY(!windows.settings());

        windows.showOnboarding();
        QVERIFY(windows.onboarding() && windows.onboarding()->isVisible());
        QCOMPARE(windows.onboarding()->windowTitle(), QStringLiteral("Welcome to Tovrin"));
    }
};

// Widgets, palettes and shortcuts need a full QApplication, which this main function creates.
QTEST_MAIN(TovrinAppTest)
#include "TovrinAppTest.moc"
