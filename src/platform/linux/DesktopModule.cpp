#include "platform/linux/DesktopModule.h"

#include "support/Modules.h"

#include <QFileInfo>
#include <QtGlobal>

// Defined in the programs that carry the module inside; the others load it.
extern "C" __attribute__((weak)) tovrin::DesktopModule* tovrin_make_desktop_module();

namespace tovrin {

DesktopModule* desktopModule() {
    static DesktopModule* const module = []() -> DesktopModule* {
        if (tovrin_make_desktop_module)
            return tovrin_make_desktop_module();
        QString problem;
        using Make = DesktopModule* (*)();
        const auto make = reinterpret_cast<Make>(loadModuleEntry(
            QStringLiteral("tovrin-desktop.so"), desktopModuleEntryPoint, moduleDirectories(), problem));
        if (make)
            return make();
        qWarning("tovrin: the desktop's services (notifications, windows, udisks2, the holder service) "
                 "cannot be reached: %s",
                 qPrintable(problem));
        return nullptr;
    }();
    return module;
}

DesktopModule* desktopModuleForSystemBus() {
    // Where libdbus looks when no address is given.
    const bool addressed = !qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS") ||
                           QFileInfo::exists(QStringLiteral("/run/dbus/system_bus_socket")) ||
                           QFileInfo::exists(QStringLiteral("/var/run/dbus/system_bus_socket"));
    return addressed ? desktopModule() : nullptr;
}

} // namespace tovrin
