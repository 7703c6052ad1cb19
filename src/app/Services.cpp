/*
 * Builds and owns the program's services and wires each to those it uses. The constructor makes
 * the core: the module loader and command runner, then the platform, and on top of it the services
 * that find holders, quit them, handle backups and eject. The others are made by their accessor on
 * the first call and kept. One accessor may call another, so asking for the sleep guard also
 * creates the volume monitor and the notifier. Destruction runs backwards through the declarations
 * in the class, whatever the order in which the lazy ones were made.
 */
#include "app/Services.h"

#include "backup/BackupService.h"
#include "backup/BackupSessions.h"
#include "ejection/EjectionControllerEnvironment.h"
#include "ejection/EjectionControllerRegistry.h"
#include "ejection/EjectionService.h"
#include "ejection/EjectionServiceDependencies.h"
#include "platform/CommandRunner.h"
#include "platform/linux/DesktopModule.h"
#include "platform/linux/LinuxDesktop.h"
#include "platform/linux/LinuxKernelHoldRelease.h"
#include "platform/linux/LinuxPlatform.h"
#include "processes/PrivilegedServiceQuitter.h"
#include "processes/ProcessDetector.h"
#include "processes/ProcessTerminator.h"
#include "prompts/DecliningPromptPresenter.h"
#include "support/Clock.h"
#include "support/Modules.h"
#include "system/LaunchAtLogin.h"
#include "system/NoticeBoard.h"
#include "system/NotificationManager.h"
#include "system/PermissionChecker.h"
#include "system/SleepGuard.h"
#include "system/UpdateService.h"
#include "volumes/VolumeMonitor.h"
#include "volumes/VolumeMonitorDependencies.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace tovrin {

namespace {

// A program of Tovrin's, beside the one running (the command line and the tray are two programs).
QString programPath(const QString& name) {
    // The directory can be asked for only once an application object exists; before that the bare
    // name is returned. For a program running from /usr/bin, "tovrin" gives /usr/bin/tovrin.
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() + QLatin1Char('/') + name
                                        : name;
}
QString applicationPath() {
    return programPath(QStringLiteral("tovrin"));
}

// The loader is shared with the desktop and the hold release made in the constructor, so all of
// them get the desktop module through one object.
std::unique_ptr<LinuxPlatform> makePlatform(bool followMounts, std::shared_ptr<DesktopModuleLoader> desktop) {
    LinuxPlatform::Options options;
    options.watchMounts = followMounts;
    options.desktop = std::move(desktop);
    options.backups = std::make_shared<backuputil::BackupSessionReader>();
    return std::make_unique<LinuxPlatform>(options);
}

} // namespace

// Members are initialized in the order the class declares them, not the order written here.
// m_options must come first: the loader takes its factory out of it, and the later services read
// the tools from it.
Services::Services(Options options)
    : m_options(std::move(options)),
      m_desktopModule(std::make_shared<DesktopModuleLoader>(std::move(m_options.makeDesktopModule))),
      m_runner(std::make_unique<CommandRunner>()),
      m_platform(makePlatform(m_options.followMounts, m_desktopModule)),
      m_desktop(std::make_unique<LinuxDesktop>(m_desktopModule)),
      m_detector(std::make_unique<ProcessDetector>(*m_platform, *m_runner, m_options.tools)),
      m_terminator(std::make_unique<ProcessTerminator>(*m_platform)),
      m_backup(std::make_unique<BackupService>(*m_runner, m_options.tools, m_platform.get())),
      m_serviceQuitter(std::make_unique<PrivilegedServiceQuitter>(*m_runner, m_options.tools)),
      m_holdRelease(std::make_unique<LinuxKernelHoldRelease>(m_desktopModule)) {
    // ejectionDependencies() dereferences the platform, runner, detector, terminator and backup
    // service, so it can run only after they are made.
    m_ejection = std::make_unique<EjectionService>(ejectionDependencies(), Clock::system());
}

// Members go in the reverse order of their making: flows and views before what they use.
Services::~Services() {
    // The observer holds a plain pointer, and m_registry is declared after m_ejection. Without
    // this line, a progress report during destruction could reach a registry that is already gone.
    m_ejection->setWritingCacheObserver({}); // it reaches the registry, which goes first
}

// One platform object answers for both file systems and processes; callers see it through the
// narrower interface.
FileSystems& Services::fileSystems() {
    return *m_platform;
}

Processes& Services::processes() {
    return *m_platform;
}

NotificationManager& Services::notifications() {
    if (!m_notifications) {
        // The module may be missing, and the notifier is then made without a notice board. This
        // call can be the one that loads the module.
        DesktopModule* desktop = m_desktopModule->module();
        m_notifications = std::make_unique<NotificationManager>(desktop ? desktop->noticeBoard() : nullptr);
    }
    return *m_notifications;
}

VolumeMonitor& Services::volumeMonitor() {
    if (!m_volumeMonitor) {
        // What is passed in was made by the constructor and declared before m_volumeMonitor, so it
        // outlives the monitor.
        m_volumeMonitor = std::make_unique<VolumeMonitor>(
            *m_platform, VolumeMonitorDependencies::live(*m_platform, *m_platform, *m_detector, *m_backup));
    }
    return *m_volumeMonitor;
}

EjectionControllerRegistry& Services::registry() {
    if (!m_registry) {
        // The registry gets a function, not a finished environment. controllerEnvironment() runs
        // when the registry calls it, and makes the monitor and the notifier then if they are not
        // there yet.
        m_registry = std::make_unique<EjectionControllerRegistry>(*m_platform,
                                                                  [this] { return controllerEnvironment(); });
        // The flows' volumes show how far their ejects write cached data out.
        m_ejection->setWritingCacheObserver(
            [registry = m_registry.get()](const QString& path, const CacheProgress& progress) {
                registry->writingCachedData(path, progress);
            });
    }
    return *m_registry;
}

PermissionChecker& Services::permissionChecker() {
    if (!m_permissionChecker) {
        // The probe holds a copy of the tools and a pointer to the platform, which is declared
        // earlier and so outlives the checker.
        m_permissionChecker = std::make_unique<PermissionChecker>(
            *m_desktop,
            [tools = m_options.tools, platform = m_platform.get()] {
                // What the chosen way of looking needs: /proc, or an lsof that can run.
                const QFileInfo lsof(tools.lsof);
                // Through /proc, lsof is not considered at all. Otherwise an empty or missing lsof
                // path fails the test, as isFile() is false for it.
                const bool lookupRuns = tools.holderLookup == ToolPaths::HolderLookup::proc
                                            ? QFileInfo(QStringLiteral("/proc/self/fd")).isDir()
                                            : lsof.isFile() && lsof.isExecutable();
                if (!lookupRuns)
                    return false;
                // Then every holder must be visible: as root, or through the holder service.
                return platform->seesEveryProcess() || platform->holderServiceAnswers();
            },
            PermissionChecker::helpPage(), applicationPath());
    }
    return *m_permissionChecker;
}

LaunchAtLogin& Services::launchAtLogin() {
    if (!m_launchAtLogin) {
        m_launchAtLogin = std::make_unique<LaunchAtLogin>(
            // The session starts the tray itself, without going through the command line.
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
            programPath(QStringLiteral("tovrin-tray")));
    }
    return *m_launchAtLogin;
}

UpdateService& Services::updates() {
    if (!m_updates) {
        // An unset UpdateFeedURL reads as an empty address. The fetcher is passed as a function,
        // so it is loaded only when the service calls for it.
        m_updates = std::make_unique<UpdateService>(
            QUrl(QSettings().value(QStringLiteral("UpdateFeedURL")).toString()),
            QCoreApplication::applicationVersion(), *m_desktop,
            [] { return loadFeedFetcher(moduleDirectories()); });
    }
    return *m_updates;
}

SleepGuard& Services::sleepGuard() {
    if (!m_sleepGuard) {
        // No system bus to reach: no login manager, and nothing loaded for it.
        DesktopModule* desktop = m_desktopModule->moduleForSystemBus();
        // The two accessors create the monitor and the notifier if nothing has asked for them
        // before. Both are declared ahead of m_sleepGuard, so the guard is destroyed while they
        // still exist.
        m_sleepGuard = std::make_unique<SleepGuard>(*m_platform, volumeMonitor(), notifications(),
                                                    desktop ? desktop->loginManager() : nullptr);
    }
    return *m_sleepGuard;
}

EjectionServiceDependencies Services::ejectionDependencies() {
    return EjectionServiceDependencies::live(*m_platform, *m_runner, *m_detector, *m_terminator, *m_backup,
                                             m_options.tools, m_desktopModule);
}

EjectionControllerEnvironment Services::controllerEnvironment() {
    // The option's function is called again for each environment. It sees the platform only as
    // Processes, and the desktop beside it.
    std::shared_ptr<EjectionPromptPresenting> presenter = m_options.presenter
                                                              ? m_options.presenter(*m_desktop, *m_platform)
                                                              : std::make_shared<DecliningPromptPresenter>();
    EjectionControllerEnvironment env = EjectionControllerEnvironment::live(
        *m_ejection, notifications(), volumeMonitor(), *m_backup, *m_detector, *m_serviceQuitter,
        *m_holdRelease, std::move(presenter));
    // The registry is looked up when the eject is asked for, not while the environment is being
    // built. The volume then goes through its own flow in the same registry, as if it had been
    // ejected from its own row.
    env.ejectFirst = [this](Volume volume) { return registry().ejectThroughItsFlow(std::move(volume)); };
    return env;
}

} // namespace tovrin
