#include "menu/ProcessMenuItem.h"

#include "processes/ProcessTerminator.h"
#include "volumes/Volume.h"

#include <QCoreApplication>

namespace tovrin {

QString ProcessMenuItem::title(const BlockingProcess& process) {
    if (process.role != ProcessRole::ordinary)
        return QCoreApplication::translate("ProcessMenuItem", "%1 (System)").arg(process.displayName());
    // Quitting it would take Tovrin down with it.
    if (process.startedTovrin)
        return QCoreApplication::translate("ProcessMenuItem", "%1 (Started Tovrin)").arg(process.name);
    return process.name;
}

MenuEntry ProcessMenuItem::build(const BlockingProcess& process, bool isTerminating, Actions actions) {
    const bool enabled = !isTerminating && !ProcessTerminator::isProtected(process);
    return MenuEntry::submenu(
        title(process),
        {MenuEntry::command(QCoreApplication::translate("ProcessMenuItem", "Quit %1").arg(process.name),
                            std::move(actions.quit), enabled),
         MenuEntry::command(QCoreApplication::translate("ProcessMenuItem", "Force Quit %1").arg(process.name),
                            std::move(actions.forceQuit), enabled)});
}

} // namespace tovrin
