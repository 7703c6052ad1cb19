#include "gui/app/TrayApplication.h"

#include "app/CommandLine.h"
#include "app/EjectedDrives.h"
#include "app/Services.h"
#include "app/SingleInstance.h"
#include "app/TovrinApp.h"
#include "desktop/DesktopLinks.h"
#include "ejection/EjectionControllerRegistry.h"
#include "gui/app/AppWindows.h"
#include "gui/app/DrivesWindow.h"
#include "gui/app/TrayIcon.h"
#include "gui/app/UpdateCheckRunner.h"
#include "gui/prompts/AlertEjectAllPromptPresenter.h"
#include "gui/prompts/AlertEjectionPromptPresenter.h"
#include "gui/support/AddressOpening.h"
#include "gui/support/LazyThemeIcon.h"
#include "gui/support/WindowPlacement.h"
#include "platform/Desktop.h"
#include "platform/FileSystems.h"
#include "platform/linux/eject/UdisksDrivePower.h"
#include "platform/linux/windows/X11Windows.h"
#include "processes/ProcessTerminator.h"
#include "support/ProgramData.h"
#include "support/Translations.h"
#include "system/LaunchAtLogin.h"
#include "system/NotificationManager.h"
#include "system/PermissionChecker.h"
#include "system/UpdateService.h"
#include "volumes/VolumeMonitor.h"

#include <QApplication>
#include <QCoroTask>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QSettings>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace tovrin {

namespace {

constexpr std::chrono::hours kScheduledUpdateCheck{24};

// By the start of its name: a name filter would compile a pattern (and its machine code) for the one
// look at one folder.
bool hasPlatformPlugin(QLatin1StringView prefix) {
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    const QStringList files = platforms.entryList(QDir::Files);
    return std::any_of(files.cbegin(), files.cend(), [prefix](const QString& file) {
        return file.startsWith(prefix) && file.endsWith(QLatin1String(".so"));
    });
}

bool waylandSocketExists() {
    const QString name = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (name.isEmpty())
        return false;
    return QFileInfo::exists(name.startsWith(QLatin1Char('/'))
                                 ? name
                                 : qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/') + name);
}

// Qt ends the program (SIGABRT) when no display plugin starts. Chooses one that will, or says in
// one line why none can; empty when the tray can start. A platform the user named is left to Qt.
QString chooseDisplay() {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return {};
    const bool wayland = waylandSocketExists() && hasPlatformPlugin(QLatin1StringView("libqwayland"));
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY") &&
                     hasPlatformPlugin(QLatin1StringView("libqxcb")) && X11Windows::connect();
    if (wayland && x11)
        return {};
    if (wayland || x11) {
        qputenv("QT_QPA_PLATFORM", wayland ? "wayland" : "xcb");
        return {};
    }
    if (waylandSocketExists())
        return QStringLiteral(
            "Qt's Wayland support is not installed (the qt6-wayland package) and there is no X display");
    return QStringLiteral("no display can be reached (DISPLAY=\"%1\", WAYLAND_DISPLAY=\"%2\")")
        .arg(qEnvironmentVariable("DISPLAY"), qEnvironmentVariable("WAYLAND_DISPLAY"));
}

} // namespace

int runTrayApplication(int& argc, char** argv, const CommandLine& line) {
    const bool forceOnboarding = line.forceOnboarding;
    if (const QString why = chooseDisplay(); !why.isEmpty()) {
        std::fprintf(stderr,
                     "tovrin: cannot show the tray: %s; commands such as \"tovrin list\" still work\n",
                     qPrintable(why));
        return 1;
    }
    QApplication app(argc, argv);
    // Asked first, answered while the rest is set up.
    SingleInstance instance(QDBusConnection::sessionBus());
    QCoro::Task<bool> claiming = instance.claim();
    QApplication::setApplicationName(QStringLiteral("Tovrin"));
    QApplication::setOrganizationName(QStringLiteral("Tovrin"));
    QApplication::setApplicationVersion(QStringLiteral(TOVRIN_VERSION));
    installTranslations(app);
    QApplication::setDesktopFileName(QStringLiteral("tovrin"));
    // Its own icons beside it (share/ next to bin/, installed or in a build tree), also where the
    // icon theme does not list them.
    const QString icons = dataBesideProgram() + QStringLiteral("/icons");
    QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << icons);
    QIcon::setFallbackSearchPaths(QIcon::fallbackSearchPaths()
                                  << icons + QStringLiteral("/hicolor/symbolic/apps")
                                  << icons + QStringLiteral("/hicolor/scalable/apps"));
    if (QIcon::themeName().isEmpty()) // a bare X session: no theme, and then no lookup at all
        QIcon::setThemeName(QStringLiteral("hicolor"));
    QApplication::setWindowIcon(lazyThemeIcon(QStringLiteral("tovrin")));
    // It lives in the tray: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    if (!QCoro::waitFor(std::move(claiming))) {
        // This start has nothing else to do: it waits for the answer and ends.
        if (QCoro::waitFor(instance.handOver(forceOnboarding)))
            return 0;
        std::fputs("tovrin: already running in this session, but it does not answer\n", stderr);
        return 1;
    }

    // The program's services, made once; they outlive everything below that uses them.
    Services::Options options;
    options.presenter = [](Desktop& desktop, Processes& processes) {
        return std::make_shared<AlertEjectionPromptPresenter>(desktop, processes);
    };
    options.makeDesktopModule = makeDesktopLinks;
    Services services(options);
    Desktop& desktop = services.desktop();
    EjectionControllerRegistry& registry = services.registry();
    VolumeMonitor& monitor = services.volumeMonitor();
    UpdateService& updates = services.updates();
    QSettings defaults;

    TovrinApp::Services appServices{
        desktop,
        services.fileSystems(),
        monitor,
        services.permissionChecker(),
        updates,
        registry,
        services.terminator(),
        EjectAllEnvironment::live(registry, monitor, services.fileSystems(),
                                  std::make_shared<AlertEjectAllPromptPresenter>()),
        defaults,
        forceOnboarding};
    appServices.holdRelease = &services.kernelHoldRelease();
    TovrinApp tovrin(std::move(appServices));
    // Installed by the package manager, it brings the updates; a build elsewhere may use a feed.
    const bool packaged = QCoreApplication::applicationDirPath().startsWith(QLatin1String("/usr/"));
    const QString settingsFile = packaged ? QString() : defaults.fileName();
    auto checkForUpdates = [&updates, &desktop, settingsFile] {
        runUserUpdateCheck(updates, desktop, settingsFile);
    };
    services.launchAtLogin().repairStaleEntry();
    AppWindows windows(services.permissionChecker(), services.launchAtLogin(), desktop,
                       QStringLiteral(TOVRIN_BUILD), checkForUpdates);
    QObject::connect(&tovrin, &TovrinApp::onboardingRequested, &windows, &AppWindows::showOnboarding);
    QObject::connect(&tovrin, &TovrinApp::settingsRequested, &windows, &AppWindows::showSettings);
    QObject::connect(&tovrin, &TovrinApp::updateCheckRequested, &app, checkForUpdates);
    QObject::connect(&services.permissionChecker(), &PermissionChecker::helpPageNotOpened, &app,
                     [](const QUrl& address) { showUnopenedAddress(address); });
    // The menu as a window: for a desktop without a tray, a bar that cannot host the menu, and a
    // start from the launcher while running.
    // Made now: a drive ejected from the tray menu is one the window offers to power off.
    UdisksDrivePower drivePower(QDBusConnection::systemBus());
    EjectedDrives ejectedDrives(tovrin, drivePower);
    std::unique_ptr<DrivesWindow> drives;
    auto showDrives = [&drives, &tovrin, &ejectedDrives](bool trayMissing) {
        if (!drives) {
            drives = std::make_unique<DrivesWindow>(tovrin, ejectedDrives);
            placeOnFirstShow(drives.get());
        }
        if (trayMissing)
            drives->setTrayMissing(true);
        drives->show();
        drives->raise();
        drives->activateWindow();
    };
    QObject::connect(&instance, &SingleInstance::activationRequested, &windows,
                     [&windows, showDrives](bool onboarding) {
                         onboarding ? windows.showOnboarding() : showDrives(false);
                     });
    QObject::connect(&tovrin, &TovrinApp::quitRequested, &app, &QApplication::quit, Qt::QueuedConnection);

    QObject::connect(&monitor, &VolumeMonitor::removedWithoutEject, &app,
                     [&services](const Volume& volume, RemovalAftermath aftermath) {
                         QStringList holders;
                         for (const BlockingProcess& process : volume.blockingProcesses)
                             holders.append(process.shownName());
                         services.notifications().notifyRemovedWithoutEject(
                             volume.name, holders, volume.holdersFullyChecked(), aftermath);
                     });

    // Sleep and shutdown wait while the drives' data is written out.
    services.sleepGuard();

    TrayIcon tray(tovrin);
    tray.show();
    QObject::connect(&tray, &TrayIcon::noTrayFound, &app, [showDrives] {
        std::fputs("tovrin: this desktop shows no tray icons; the menu is in a window\n", stderr);
        showDrives(true);
    });
    QObject::connect(&tray, &TrayIcon::windowRequested, &app, [showDrives] { showDrives(false); });
    if (line.openWindow)
        showDrives(false);
    tovrin.startUp();
    updates.startScheduledChecks(kScheduledUpdateCheck);
    return app.exec();
}

} // namespace tovrin
