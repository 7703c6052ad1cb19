/*
 * Makes the desktop module on first request and hands out the same raw pointer from then on, while
 * the loader keeps ownership. The module comes from the given maker or, without one, from a shared
 * library's entry point.
 */
#include "platform/linux/DesktopModule.h"

#include "support/Modules.h"

#include <QFileInfo>
#include <QtGlobal>

namespace tovrin {

DesktopModuleLoader::DesktopModuleLoader(Make make) : m_make(std::move(make)) {}

DesktopModuleLoader::~DesktopModuleLoader() = default;

DesktopModule* DesktopModuleLoader::module() {
    // A load that finds no entry point also spends the flag: the warning appears once, and later
    // calls return null without another attempt.
    std::call_once(m_once, [this] {
        if (m_make) {
            m_module = m_make();
            return;
        }
        QString problem;
        using Make = DesktopModule* (*)();
        const auto make = reinterpret_cast<Make>(loadModuleEntry(
            QStringLiteral("tovrin-desktop.so"), desktopModuleEntryPoint, moduleDirectories(), problem));
        if (make) {
            m_module.reset(make());
            return;
        }
        qWarning("tovrin: the desktop's services (notifications, windows, udisks2, the holder service) "
                 "cannot be reached: %s",
                 qPrintable(problem));
    });
    return m_module.get();
}

DesktopModule* DesktopModuleLoader::moduleForSystemBus() {
    // Where libdbus looks when no address is given.
    const bool addressed = !qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS") ||
                           QFileInfo::exists(QStringLiteral("/run/dbus/system_bus_socket")) ||
                           QFileInfo::exists(QStringLiteral("/var/run/dbus/system_bus_socket"));
    // With no address, module() is not even called, so its one attempt stays available.
    return addressed ? module() : nullptr;
}

} // namespace tovrin
