#include "gui/menu/MenuRenderer.h"

#include <QAction>
#include <QMenu>

namespace tovrin {

namespace {

// A single "&" would mark a shortcut letter; names like "Stop Backup & Eject" keep theirs. A panel
// takes "_" as the mark instead (Qt turns a doubled "&" into "_&", which panels show as "&").
QString literal(QString text, MenuRenderer::Drawer drawer) {
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    if (drawer == MenuRenderer::Drawer::panel)
        text.replace(QLatin1Char('_'), QStringLiteral("__"));
    return text;
}

} // namespace

void MenuRenderer::render(QMenu* menu, const QList<MenuEntry>& entries, Drawer drawer) {
    // clear() deletes the actions but not the submenu widgets; those go too, later, in case a
    // command of theirs is what triggered this rebuild.
    const auto submenus = menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly);
    for (QMenu* submenu : submenus) {
        submenu->setParent(nullptr);
        submenu->deleteLater();
    }
    menu->clear();
    for (const auto& entry : entries) {
        switch (entry.kind) {
        case MenuEntry::Kind::separator:
            menu->addSeparator();
            break;
        case MenuEntry::Kind::text: {
            QAction* action = menu->addAction(literal(entry.title, drawer));
            action->setEnabled(false);
            break;
        }
        case MenuEntry::Kind::command: {
            QAction* action = menu->addAction(literal(entry.title, drawer));
            action->setEnabled(entry.enabled);
            // No shortcut: none works while a tray menu is open, and tray menus on KDE, GNOME and
            // XFCE show none.
            if (entry.action)
                QObject::connect(action, &QAction::triggered, menu, [run = entry.action] { run(); });
            break;
        }
        case MenuEntry::Kind::submenu: {
            QMenu* submenu = menu->addMenu(literal(entry.title, drawer));
            render(submenu, entry.children, drawer);
            break;
        }
        }
    }
}

} // namespace tovrin
