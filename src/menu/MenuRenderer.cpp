#include "menu/MenuRenderer.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

namespace tovrin {

namespace {

// A single "&" would mark a shortcut letter; names like "Stop Backup & Eject" keep theirs.
QString literal(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

} // namespace

void MenuRenderer::render(QMenu* menu, const QList<MenuEntry>& entries) {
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
            QAction* action = menu->addAction(literal(entry.title));
            action->setEnabled(false);
            break;
        }
        case MenuEntry::Kind::command: {
            QAction* action = menu->addAction(literal(entry.title));
            action->setEnabled(entry.enabled);
            if (!entry.shortcut.isEmpty())
                action->setShortcut(QKeySequence(entry.shortcut));
            if (entry.action)
                QObject::connect(action, &QAction::triggered, menu, [run = entry.action] { run(); });
            break;
        }
        case MenuEntry::Kind::submenu: {
            QMenu* submenu = menu->addMenu(literal(entry.title));
            render(submenu, entry.children);
            break;
        }
        }
    }
}

} // namespace tovrin
