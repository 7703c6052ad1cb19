#pragma once

#include "processes/ToolPaths.h"

#include <functional>
#include <memory>

namespace tovrin {

class CommandRunner;
class DesktopModule;
class DesktopModuleLoader;
class EjectionControllerRegistry;
class EjectionPromptPresenting;
class EjectionService;
class KernelHoldRelease;
class LaunchAtLogin;
class NotificationManager;
class PermissionChecker;
class Desktop;
class FileSystems;
class LinuxPlatform;
class Processes;
class PrivilegedServiceQuitter;
class ProcessDetector;
class ProcessTerminator;
class SleepGuard;
class BackupService;
class UpdateService;
class VolumeMonitor;
struct EjectionControllerEnvironment;
struct EjectionServiceDependencies;

// The program's object graph: each service made once, owned here, and handed to whoever needs it.
// main builds one, and so can a test. Services that start work when made (the monitor scans, the
// checker probes, the notifier connects to the bus) are made on first use, so that a command that
// needs none of them starts none. Main thread; destroy it before the application object.
class Services {
public:
    struct Options {
        ToolPaths tools = ToolPaths::fromEnvironment();
        // How the eject flows ask the user; without one every question is declined (headless).
        std::function<std::shared_ptr<EjectionPromptPresenting>(Desktop&, Processes&)> presenter;
        // Whether mounts and unmounts are followed as they happen; a one-shot command needs not.
        bool followMounts = true;
        // Makes the desktop module in a program that carries it inside; without it, the module is
        // loaded from tovrin-desktop.so when first needed.
        std::function<std::unique_ptr<DesktopModule>()> makeDesktopModule;
    };

    explicit Services(Options options);
    ~Services();
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    const ToolPaths& tools() const { return m_options.tools; }
    FileSystems& fileSystems();
    Processes& processes();
    Desktop& desktop() { return *m_desktop; }
    ProcessDetector& detector() { return *m_detector; }
    ProcessTerminator& terminator() { return *m_terminator; }
    BackupService& backup() { return *m_backup; }
    PrivilegedServiceQuitter& serviceQuitter() { return *m_serviceQuitter; }
    EjectionService& ejection() { return *m_ejection; }
    KernelHoldRelease& kernelHoldRelease() { return *m_holdRelease; }

    NotificationManager& notifications();
    VolumeMonitor& volumeMonitor();
    EjectionControllerRegistry& registry();
    PermissionChecker& permissionChecker();
    LaunchAtLogin& launchAtLogin();
    UpdateService& updates();
    // Holds sleep and shutdown back while external volumes are mounted (follows the volume monitor).
    SleepGuard& sleepGuard();

    // What the engine does to the world, and what a volume's eject flow does, wired to the above.
    EjectionServiceDependencies ejectionDependencies();
    EjectionControllerEnvironment controllerEnvironment();

private:
    Options m_options;
    std::shared_ptr<DesktopModuleLoader> m_desktopModule;
    std::unique_ptr<CommandRunner> m_runner;
    std::unique_ptr<LinuxPlatform> m_platform;
    std::unique_ptr<Desktop> m_desktop;
    std::unique_ptr<ProcessDetector> m_detector;
    std::unique_ptr<ProcessTerminator> m_terminator;
    std::unique_ptr<BackupService> m_backup;
    std::unique_ptr<PrivilegedServiceQuitter> m_serviceQuitter;
    std::unique_ptr<EjectionService> m_ejection;
    std::unique_ptr<KernelHoldRelease> m_holdRelease;
    std::unique_ptr<NotificationManager> m_notifications;
    std::unique_ptr<VolumeMonitor> m_volumeMonitor;
    std::unique_ptr<EjectionControllerRegistry> m_registry;
    std::unique_ptr<PermissionChecker> m_permissionChecker;
    std::unique_ptr<LaunchAtLogin> m_launchAtLogin;
    std::unique_ptr<UpdateService> m_updates;
    std::unique_ptr<SleepGuard> m_sleepGuard;
};

} // namespace tovrin
