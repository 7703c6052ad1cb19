#pragma once

#include "ejection/EjectAllEnvironment.h"
#include "menu/MainMenu.h"
#include "menu/MenuEntry.h"
#include "menu/VolumeMenuItem.h"
#include "processes/BlockingProcess.h"
#include "volumes/Volume.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <chrono>

#include <memory>

class QSettings;

namespace tovrin {

class EjectAllController;
class EjectionControllerRegistry;
class KernelHoldRelease;
class PermissionChecker;
class Desktop;
class FileSystems;
class ProcessTerminator;
class UpdateService;
class VolumeEjectionController;
class VolumeMonitor;

// The tray application's state and behaviour without any widget: the menu as data, the icon's
// symbol, the refresh on opening, the start-up check with the first-run rule. The tray, the
// windows and the process's end are left to whoever listens to its signals. Main thread.
class TovrinApp : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)
public:
    struct Services {
        Desktop& desktop;
        FileSystems& fileSystems;
        VolumeMonitor& volumeMonitor;
        PermissionChecker& permissionChecker;
        UpdateService& updateService;
        EjectionControllerRegistry& registry;
        const ProcessTerminator& terminator;
        EjectAllEnvironment ejectAllEnvironment;
        // The user's defaults: "hasShownOnboarding", "ForceOnboarding".
        QSettings& defaults;
        // The command line asked for the first-run window.
        bool forceOnboarding = false;
        // A menu opening within this long of the last look at the holders uses that look.
        std::chrono::milliseconds surveyFreshness = std::chrono::seconds(2);
        // Lets go of the kernel's holds the menu shows; without it, the menu gives the advice alone.
        KernelHoldRelease* holdRelease = nullptr;
    };

    explicit TovrinApp(Services services, QObject* parent = nullptr);
    ~TovrinApp() override;

    bool isRefreshing() const { return m_isRefreshing; }
    // The volumes the menu is built from.
    const QList<Volume>& volumes() const;
    EjectAllController& ejectAllController() const { return *m_ejectAll; }
    MainMenu::Symbol symbol() const;
    bool showsUpdateBadge() const;

    // The whole menu from the current state; its commands act on this application.
    QList<MenuEntry> menu();
    // The menu without its volume rows: the commands a window offers beside its list.
    QList<MenuEntry> commands();
    // The volume's row of the menu, its commands acting on this application.
    MenuEntry volumeRow(const Volume& volume);
    // Where the volume's eject flow is, as its row shows it.
    VolumeMenuItem::FlowState flowState(const Volume& volume);
    // Opens it in the file manager; false when nothing could.
    bool open(const Volume& volume);
    // The menu is opening: re-check access and re-detect the holders, unless they were looked at
    // a moment ago; the menu is drawn at once from what is known and follows as the answers come
    // in.
    void menuWillOpen();
    // A view of the volumes (the menu, the drives window) opened or closed. While one is open the
    // holders are looked at again every few seconds, so that its rows follow them; with none open
    // nothing wakes.
    void viewOpened();
    void viewClosed();
    bool hasOpenViews() const { return m_openViews > 0; }
    static constexpr std::chrono::seconds liveRefreshInterval{3};
    // Checks access, then opens the first-run window once (or every time when forced).
    QCoro::Task<> startUp();
    QCoro::Task<> refresh();
    QCoro::Task<> refreshVolume(QString path);

signals:
    void isRefreshingChanged(bool isRefreshing);
    // Something the menu or the icon shows may have changed.
    void stateChanged();
    void onboardingRequested();
    void settingsRequested();
    // The user asked for an update check; the GUI runs it so that it can show the outcome.
    void updateCheckRequested();
    void quitRequested();
    // An eject flow took the volume off.
    void volumeEjected(const Volume& volume);

private:
    using TerminationKey = QPair<QString, qint32>;

    MainMenu::State mainMenuState() const;
    MainMenu::Actions mainMenuActions();
    MenuEntry processRow(const Volume& volume, const BlockingProcess& process);
    QCoro::Task<> quitProcess(Volume volume, BlockingProcess process, bool force);
    VolumeMenuItem::HoldOffer holdOffer(const Volume& volume, const KernelHold& hold);
    QCoro::Task<> releaseHold(Volume volume, KernelHold hold);
    void watch(VolumeEjectionController* controller);
    void setRefreshing(bool value);
    QCoro::Task<> lookAgain();

    Services m_services;
    EjectAllController* m_ejectAll;
    bool m_isRefreshing = false;
    QSet<TerminationKey> m_terminating;
    // Holders a quit left alone, as they were then, with why (a pid is reused: the start time tells).
    QHash<TerminationKey, BlockingProcess> m_leftAlone;
    // The kernel's holds being released, and why a release did not let go, by volume and hold.
    QSet<QString> m_releasing;
    QHash<QString, QString> m_releaseProblems;
    int m_openViews = 0;
    QTimer m_liveRefresh;
    bool m_lookingAgain = false;
};

} // namespace tovrin
