/*
 * Connects the services to the menu: it turns the current volumes, access, updates and eject flows
 * into menu entries, and carries out what those entries ask for. Service signals and the object's
 * own changes end in stateChanged, after which a view can build the menu again from the present
 * state. Quitting a process and releasing a kernel hold run as coroutines that mark their row
 * while they work, so that the row can show it and a second press does nothing. After each wait, a
 * coroutine checks that the object still exists before touching it.
 */
#include "app/TovrinApp.h"

#include "ejection/EjectAllController.h"
#include "ejection/EjectionControllerRegistry.h"
#include "menu/ProcessMenuItem.h"
#include "menu/VolumeMenuItem.h"
#include "menu/VolumeMenuView.h"
#include "platform/Desktop.h"
#include "platform/FileSystems.h"
#include "platform/KernelHoldRelease.h"
#include "processes/ProcessTerminator.h"
#include "support/Worker.h"
#include "system/PermissionChecker.h"
#include "system/UpdateService.h"
#include "volumes/VolumeMonitor.h"

#include <QPointer>
#include <QSettings>
#include <QUrl>

namespace tovrin {

namespace {
// Set by startUp when it asks for the first-run window, and read at later starts.
const QString kHasShownOnboarding = QStringLiteral("hasShownOnboarding");
// Read from the settings but not written here; while it is true, each start asks for the window.
const QString kForceOnboarding = QStringLiteral("ForceOnboarding");
} // namespace

// Joins what can change the menu or the icon into one signal, so a view needs a single connection.
// m_ejectAll is built from m_services, which must therefore be initialized before it.
TovrinApp::TovrinApp(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)),
      m_ejectAll(new EjectAllController(m_services.ejectAllEnvironment, this)) {
    connect(&m_services.volumeMonitor, &VolumeMonitor::volumesChanged, this, &TovrinApp::stateChanged);
    connect(&m_services.volumeMonitor, &VolumeMonitor::hasBusyChanged, this, &TovrinApp::stateChanged);
    connect(&m_services.permissionChecker, &PermissionChecker::canSeeHoldersChanged, this,
            &TovrinApp::stateChanged);
    connect(&m_services.updateService, &UpdateService::hasUpdateChanged, this, &TovrinApp::stateChanged);
    connect(m_ejectAll, &EjectAllController::isEjectingAllChanged, this, &TovrinApp::stateChanged);
    connect(this, &TovrinApp::isRefreshingChanged, this, &TovrinApp::stateChanged);
    // The timer is only set up here; viewOpened() starts it.
    m_liveRefresh.setInterval(liveRefreshInterval);
    connect(&m_liveRefresh, &QTimer::timeout, this, &TovrinApp::lookAgain);
}

TovrinApp::~TovrinApp() = default;

const QList<Volume>& TovrinApp::volumes() const {
    return m_services.volumeMonitor.volumes();
}

MainMenu::Symbol TovrinApp::symbol() const {
    return MainMenu::symbol(m_isRefreshing, m_services.permissionChecker.canSeeHolders(),
                            m_services.volumeMonitor.hasBusy());
}

bool TovrinApp::showsUpdateBadge() const {
    return m_services.updateService.hasUpdate();
}

// Builds everything afresh at each call. Each volume row also connects its controller through
// flowState(), which is how later changes in an eject flow come to raise stateChanged.
QList<MenuEntry> TovrinApp::menu() {
    const QList<MenuEntry> rows =
        VolumeMenuView::build(volumes(), [this](const Volume& volume) { return volumeRow(volume); });
    return MainMenu::build(mainMenuState(), rows, mainMenuActions());
}

// The same commands as in menu() without the volume rows; the state still tells whether there are
// volumes.
QList<MenuEntry> TovrinApp::commands() {
    return MainMenu::build(mainMenuState(), {}, mainMenuActions());
}

MainMenu::State TovrinApp::mainMenuState() const {
    // Filled by position, so the order must match the fields of MainMenu::State. The values are
    // all yes-or-no answers, and two of them swapped would still compile.
    return {m_services.updateService.hasUpdate(), !volumes().isEmpty(), m_ejectAll->isEjectingAll(),
            m_services.permissionChecker.canSeeHolders(), !m_services.updateService.feedAddress().isEmpty()};
}

MainMenu::Actions TovrinApp::mainMenuActions() {
    QPointer<TovrinApp> self(this);
    PermissionChecker* checker = &m_services.permissionChecker;
    MainMenu::Actions actions;
    // This entry and the next raise the same signal; the check itself is left to whoever listens.
    actions.update = [this] { emit updateCheckRequested(); };
    actions.checkForUpdates = [this] { emit updateCheckRequested(); };
    // The pointer turns null when the controller is destroyed, so an entry that outlives it does
    // nothing.
    actions.ejectAll = [controller = QPointer<EjectAllController>(m_ejectAll)] {
        if (controller)
            controller->ejectAll();
    };
    actions.setUpAccess = [checker] { checker->openHelpPage(); };
    actions.checkPermission = [checker] { checker->checkAccess(); };
    actions.refresh = [self] {
        if (self)
            self->refresh();
    };
    actions.settings = [this] {
        m_services.desktop.activateApplication();
        emit settingsRequested();
    };
    actions.quit = [this] { emit quitRequested(); };
    return actions;
}

// More than a read: it also connects the volume's controller to this object. The shared pointer
// keeps the controller alive during the call, since writing refers to a value inside it until
// state has its copy.
VolumeMenuItem::FlowState TovrinApp::flowState(const Volume& volume) {
    const std::shared_ptr<VolumeEjectionController> controller = m_services.registry.controller(volume);
    watch(controller.get());
    const std::optional<CacheProgress>& writing = controller->cacheProgress();
    const VolumeMenuItem::FlowState state{controller->isEjecting(), controller->isWaitingForBackup(),
                                          writing.has_value(), writing};
    return state;
}

bool TovrinApp::open(const Volume& volume) {
    // fromLocalFile escapes what a URL would read as syntax: a volume at /media/a#1 is opened
    // under that path, not as /media/a with a fragment.
    return m_services.desktop.openUrl(QUrl::fromLocalFile(volume.path));
}

MenuEntry TovrinApp::volumeRow(const Volume& volume) {
    const std::shared_ptr<VolumeEjectionController> controller = m_services.registry.controller(volume);

    // Each command hands the controller the row's volume as it was when the menu was built.
    VolumeMenuItem::Actions actions;
    // The actions share ownership of the controller, so it lives as long as they do, even if the
    // registry lets go of it.
    actions.eject = [controller, volume] { controller->eject(volume); };
    actions.quitHoldersAndEject = [controller, volume] { controller->quitHoldersAndEject(volume); };
    actions.stopBackupAndEject = [controller, volume] { controller->stopBackupAndEject(volume); };
    actions.startWaitingForBackup = [controller, volume] { controller->startWaitingForBackup(volume); };
    actions.cancelWaiting = [controller] { controller->cancelWaiting(); };
    actions.forceEject = [controller, volume] { controller->forceEject(volume, false); };
    actions.processRow = [this, volume](const BlockingProcess& process) {
        return processRow(volume, process);
    };
    actions.holdOffer = [this, volume](const KernelHold& hold) { return holdOffer(volume, hold); };
    return VolumeMenuItem::build(volume, flowState(volume), actions);
}

MenuEntry TovrinApp::processRow(const Volume& volume, const BlockingProcess& seen) {
    // Marks go by volume path and pid together: a process that holds two volumes has two rows, and
    // a quit from one marks that row alone.
    const bool terminating = m_terminating.contains({volume.path, seen.pid});
    BlockingProcess process = seen;
    const auto left = m_leftAlone.constFind({volume.path, seen.pid});
    // The system can give a pid to a new process, so the start time must match too. A note kept
    // for pid 4242 is not shown on a later process that got the same number.
    if (left != m_leftAlone.cend() && left->startTime == seen.startTime) {
        // Carries the outcome of the earlier quit over to the copy, which is also what the actions
        // below capture.
        process.leftAlone = left->leftAlone;
        process.leftWith = left->leftWith;
        process.showable = left->showable;
    }
    QPointer<TovrinApp> self(this);
    ProcessMenuItem::Actions actions;
    actions.quit = [self, volume, process] {
        if (self)
            self->quitProcess(volume, process, false);
    };
    actions.forceQuit = [self, volume, process] {
        if (self)
            self->quitProcess(volume, process, true);
    };
    actions.show = [self, process] {
        if (self)
            self->m_services.terminator.bringForward(process);
    };
    return ProcessMenuItem::build(process, terminating, actions, volume.path);
}

// Volume and process are taken by value, because the caller's objects may be gone before the wait
// ends.
QCoro::Task<> TovrinApp::quitProcess(Volume volume, BlockingProcess process, bool force) {
    const TerminationKey key{volume.path, process.pid};
    if (m_terminating.contains(key))
        co_return;
    QPointer<TovrinApp> self(this);
    const ProcessTerminator& terminator = m_services.terminator;
    // Marked and announced before the wait, so the row shows the quit under way and a second press
    // returns at the test above.
    m_terminating.insert(key);
    emit stateChanged();

    TerminationOutcome outcome;
    if (force)
        outcome = co_await terminator.forceTerminate(process);
    else
        outcome = co_await terminator.terminateGracefully(process);
    if (!self)
        co_return;
    // Anything short of a quit leaves the row as it was, without a word; but for one the quit
    // left alone, whose row then says why (and offers to end it where that is the user's to say).
    // A process gone, or no longer the one the row named, leaves a row to rebuild.
    if (outcome.kind == TerminationOutcome::Kind::terminated ||
        outcome.kind == TerminationOutcome::Kind::notRunning) {
        // Started but not awaited. refreshVolume has its own copy of the path, and the mark below
        // is removed without waiting for the new look.
        refreshVolume(volume.path);
    } else if (outcome.kind == TerminationOutcome::Kind::leftAlone) {
        process.leftAlone = outcome.left;
        process.leftWith = outcome.leftWith;
        process.showable = outcome.showable;
        // Replaces an earlier entry for the same volume and pid. It is stored before the last
        // stateChanged, so the row built in answer finds it; processRow compares the start time
        // kept in it.
        m_leftAlone.insert(key, process);
    }
    m_terminating.remove(key);
    emit stateChanged();
}

namespace {

// One hold of one volume, as the menu showed it.
QString holdKey(const Volume& volume, const KernelHold& hold) {
    // The separator is NUL, which no Linux path contains, so "a" with "bc" and "ab" with "c" give
    // different keys. The inode tells a file from another that took its place at the same path.
    return QStringList{volume.path, KernelHold::kindName(hold.kind), hold.device, hold.filePath,
                       QString::number(hold.fileInode)}
        .join(QChar(0));
}

} // namespace

// The advice, the running mark and the last problem are filled in even when no release can be
// offered; run then stays unset.
VolumeMenuItem::HoldOffer TovrinApp::holdOffer(const Volume& volume, const KernelHold& hold) {
    const QList<Volume>& volumes = this->volumes();
    QStringList paths;
    for (const Volume& other : volumes)
        paths.append(other.path);
    VolumeMenuItem::HoldOffer offer;
    offer.advice = hold.releaseCommand(KernelHold::currentReleaser(), paths);
    const QString key = holdKey(volume, hold);
    offer.running = m_releasing.contains(key);
    // Gives an empty text when no failure is recorded for this hold.
    offer.problem = m_releaseProblems.value(key);
    offer.release = HoldReleaseChoice::forHold(hold, volumes, m_services.holdRelease != nullptr);
    if (!offer.release)
        return offer;
    QPointer<TovrinApp> self(this);
    // Ejecting something else first is the work of an eject flow, so it goes to this volume's
    // controller, which gets both the inner one and the volume to go on with. releaseHold() and
    // its marks are not involved.
    if (offer.release->kind == HoldReleaseChoice::Kind::ejectFirst) {
        offer.run = [self, inner = offer.release->first, volume] {
            if (self)
                self->m_services.registry.controller(volume)->ejectFirstThen(inner, volume);
        };
        return offer;
    }
    offer.run = [self, volume, hold] {
        if (self)
            self->releaseHold(volume, hold);
    };
    return offer;
}

// Needs m_services.holdRelease to be set; holdOffer() passes on whether it is when it asks for the
// choice.
QCoro::Task<> TovrinApp::releaseHold(Volume volume, KernelHold hold) {
    const QString key = holdKey(volume, hold);
    if (m_releasing.contains(key))
        co_return;
    QPointer<TovrinApp> self(this);
    m_releasing.insert(key);
    // An old failure goes away as the new attempt starts, so the row does not show it beside the
    // running mark.
    m_releaseProblems.remove(key);
    emit stateChanged();
    const KernelHoldRelease::Outcome outcome = co_await m_services.holdRelease->release(volume.path, hold);
    if (!self)
        co_return;
    m_releasing.remove(key);
    using Kind = KernelHoldRelease::Outcome::Kind;
    // Not the hold shown any more: the look that follows shows what there is now.
    if (outcome.kind != Kind::released && outcome.kind != Kind::changed)
        m_releaseProblems.insert(key, outcome.message.isEmpty() ? tr("it could not be released")
                                                                : outcome.message);
    emit stateChanged();
    // Looks again after a failure too, as the holds may have changed during the attempt.
    refreshVolume(volume.path);
}

// Called whenever rows are built, often for a controller already connected. UniqueConnection turns
// the repeats into no-ops; without it, each rebuild would add another stateChanged for the same
// change. It works here because the targets are member functions; Qt does not support it for
// lambdas.
void TovrinApp::watch(VolumeEjectionController* controller) {
    connect(controller, &VolumeEjectionController::isEjectingChanged, this, &TovrinApp::stateChanged,
            Qt::UniqueConnection);
    connect(controller, &VolumeEjectionController::isWaitingForBackupChanged, this, &TovrinApp::stateChanged,
            Qt::UniqueConnection);
    connect(controller, &VolumeEjectionController::cacheProgressChanged, this, &TovrinApp::stateChanged,
            Qt::UniqueConnection);
    connect(controller, &VolumeEjectionController::ejected, this, &TovrinApp::volumeEjected,
            Qt::UniqueConnection);
}

// Neither result is used here: what changes reaches the view through the signals joined in the
// constructor.
void TovrinApp::menuWillOpen() {
    m_services.permissionChecker.checkAccess();
    m_services.volumeMonitor.refreshUnlessFresh(m_services.surveyFreshness);
}

QCoro::Task<> TovrinApp::startUp() {
    QPointer<TovrinApp> self(this);
    // The check must end first, or canSeeHolders() below would answer from before it.
    co_await m_services.permissionChecker.checkAccess();
    if (!self)
        co_return;
    QSettings& defaults = m_services.defaults;
    const bool shown = defaults.value(kHasShownOnboarding, false).toBool();
    const bool forced = m_services.forceOnboarding || defaults.value(kForceOnboarding, false).toBool();
    const bool access = m_services.permissionChecker.canSeeHolders();
    // Unforced, the window comes only without access and if it was not shown before. With access
    // the method ends here and the flag stays unset, so the window can still come at a later start
    // where access is missing.
    if (!forced && (access || shown))
        co_return;
    // Recorded and synced before the window is asked for, so a program that ends early does not
    // ask again at the next unforced start.
    defaults.setValue(kHasShownOnboarding, true);
    defaults.sync();
    emit onboardingRequested();
    m_services.desktop.activateApplication();
}

// Views are counted, so the timer runs from the first opening to the last closing: going from 0 to
// 1 starts it, from 1 to 2 leaves it running.
void TovrinApp::viewOpened() {
    if (m_openViews++ == 0)
        m_liveRefresh.start();
}

// The test for zero keeps a close without a matching open from making the count negative, which
// would stop the next opening from starting the timer.
void TovrinApp::viewClosed() {
    if (m_openViews > 0 && --m_openViews == 0)
        m_liveRefresh.stop();
}

QCoro::Task<> TovrinApp::lookAgain() {
    // One look at a time: a slow one is not queued behind itself. Quietly: the icon does not
    // turn to "refreshing" every few seconds.
    if (m_lookingAgain)
        co_return;
    m_lookingAgain = true;
    QPointer<TovrinApp> self(this);
    co_await m_services.volumeMonitor.refresh();
    if (self)
        m_lookingAgain = false;
}

QCoro::Task<> TovrinApp::refresh() {
    QPointer<TovrinApp> self(this);
    VolumeMonitor& monitor = m_services.volumeMonitor;
    setRefreshing(true);
    co_await monitor.refresh();
    // Overlapping refreshes are not counted: the first to end clears the flag.
    if (self)
        setRefreshing(false);
}

// Shares one flag with refresh(), so whichever of the two ends first clears it for both. The path
// is a copy, since callers here do not wait for the end.
QCoro::Task<> TovrinApp::refreshVolume(QString path) {
    QPointer<TovrinApp> self(this);
    VolumeMonitor& monitor = m_services.volumeMonitor;
    setRefreshing(true);
    co_await monitor.refreshVolume(path);
    if (self)
        setRefreshing(false);
}

void TovrinApp::setRefreshing(bool value) {
    if (m_isRefreshing == value)
        return;
    // Stored before the signal goes out, because listeners reached through stateChanged read the
    // value back by way of symbol().
    m_isRefreshing = value;
    emit isRefreshingChanged(value);
}

} // namespace tovrin
