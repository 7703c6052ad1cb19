#include "menu/ProcessMenuItem.h"

#include "processes/ProcessTerminator.h"
#include "support/PathCodec.h"
#include "volumes/Volume.h"

#include <QCoreApplication>

namespace tovrin {

QString ProcessMenuItem::title(const BlockingProcess& process) {
    if (process.role == ProcessRole::desktopSession)
        return QCoreApplication::translate("ProcessMenuItem", "%1 (Desktop Session)")
            .arg(process.shownName());
    if (process.role == ProcessRole::cacheFlush)
        return QCoreApplication::translate("ProcessMenuItem", "%1 (Writing to the Drive)")
            .arg(process.shownName());
    if (process.role != ProcessRole::ordinary)
        return QCoreApplication::translate("ProcessMenuItem", "%1 (System)").arg(process.displayName());
    // Quitting it would take Tovrin down with it.
    if (process.startedTovrin)
        return QCoreApplication::translate("ProcessMenuItem", "%1 (Started Tovrin)").arg(process.shownName());
    if (!process.otherUser.isEmpty())
        return QCoreApplication::translate("ProcessMenuItem", "%1 (User %2)")
            .arg(process.shownName(), process.otherUser);
    return process.shownName();
}

namespace {

MenuEntry endRow(const BlockingProcess& process, std::function<void()> end, bool enabled) {
    return MenuEntry::command(QCoreApplication::translate("ProcessMenuItem", "End %1 (Unsaved Work Is Lost)")
                                  .arg(process.shownName()),
                              std::move(end), enabled);
}

MenuEntry showRow(const BlockingProcess& process, std::function<void()> show, bool enabled) {
    return MenuEntry::command(
        QCoreApplication::translate("ProcessMenuItem", "Show %1").arg(process.shownName()), std::move(show),
        enabled);
}

} // namespace

QString ProcessMenuItem::fileText(const BlockingProcess& process, const QString& volumePath) {
    if (process.filePath.isEmpty() || volumePath.isEmpty())
        return {};
    // Within the drive its path from the drive's top says enough; a longer one loses its middle.
    const QString top = volumePath.endsWith(QLatin1Char('/')) ? volumePath : volumePath + QLatin1Char('/');
    const bool within = process.filePath.startsWith(top) && process.filePath.size() > top.size();
    return QCoreApplication::translate("ProcessMenuItem", "Uses %1")
        .arg(displayPath(within ? process.filePath.mid(top.size()) : process.filePath));
}

MenuEntry ProcessMenuItem::build(const BlockingProcess& process, bool isTerminating, Actions actions,
                                 const QString& volumePath) {
    MenuEntry row = rowFor(process, isTerminating, std::move(actions));
    if (const QString file = fileText(process, volumePath); !file.isEmpty())
        row.children.prepend(MenuEntry::text(file));
    row.icon = process.icon;
    // Its commands act on this process alone: a successor in its place is another row.
    row.target = QStringLiteral("process %1 %2").arg(process.pid).arg(process.startTime);
    return row;
}

MenuEntry ProcessMenuItem::rowFor(const BlockingProcess& process, bool isTerminating, Actions actions) {
    const bool enabled = !isTerminating && !ProcessTerminator::isProtected(process);
    // A quit found no way to ask its windows to close: the user closes it, or ends it knowingly.
    if (process.windowsOutOfReach()) {
        QList<MenuEntry> rows{MenuEntry::text(QCoreApplication::translate(
                                                  "ProcessMenuItem", "This Desktop Cannot Ask %1 to Close")
                                                  .arg(process.shownName())),
                              MenuEntry::text(QCoreApplication::translate(
                                  "ProcessMenuItem", "Save Your Work in It and Close It"))};
        if (process.showable && actions.show)
            rows.append(showRow(process, std::move(actions.show), enabled));
        rows.append(MenuEntry::separator());
        rows.append(endRow(process, std::move(actions.forceQuit), enabled));
        return MenuEntry::submenu(title(process), rows);
    }
    // A quit left it alone for what is around it: the row says why, and offers to end it only
    // where that loses no more than its own unsaved work.
    if (process.leftAlone != LeftAlone::no) {
        QList<MenuEntry> rows = MenuEntry::note(leftAloneText(process));
        // Its question, or the terminal it runs in, waits in a window the user may not see.
        const bool inWindow = process.leftAlone == LeftAlone::asking ||
                              (process.leftAlone == LeftAlone::inTerminal && !process.leftWith.isEmpty());
        if (inWindow && actions.show)
            rows.append(showRow(process, std::move(actions.show), enabled));
        if (forceMayEnd(process.leftAlone) && process.leftAlone != LeftAlone::wouldNotFree) {
            rows.append(MenuEntry::separator());
            rows.append(endRow(process, std::move(actions.forceQuit), enabled));
        }
        return MenuEntry::submenu(title(process), rows);
    }
    // Another user's program is quit with the administrator's password: the command says so.
    const bool asAdministrator = !process.otherUser.isEmpty();
    const QString quit = asAdministrator
                             ? QCoreApplication::translate("ProcessMenuItem", "Quit %1 as Administrator...")
                             : QCoreApplication::translate("ProcessMenuItem", "Quit %1");
    const QString forceQuit =
        asAdministrator ? QCoreApplication::translate("ProcessMenuItem", "Force Quit %1 as Administrator...")
                        : QCoreApplication::translate("ProcessMenuItem", "Force Quit %1");
    return MenuEntry::submenu(
        title(process),
        {MenuEntry::command(quit.arg(process.shownName()), std::move(actions.quit), enabled),
         MenuEntry::command(forceQuit.arg(process.shownName()), std::move(actions.forceQuit), enabled)});
}

} // namespace tovrin
