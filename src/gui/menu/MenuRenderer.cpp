#include "gui/menu/MenuRenderer.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QScreen>

#include <algorithm>

namespace tovrin {

namespace {

// A single "&" would mark a shortcut letter; names like "Stop Backup & Eject" keep theirs.
QString literal(QString text) {
    text = MenuRenderer::elided(text);
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return text;
}

QString shown(const MenuEntry& entry, bool spoken) {
    return literal(entry.accessibleName.isEmpty() || !spoken ? entry.title : entry.accessibleName);
}

} // namespace

QString MenuRenderer::elided(const QString& title) {
    if (title.size() <= maxTitleLength)
        return title;
    const qsizetype keep = (maxTitleLength - 1) / 2;
    qsizetype head = keep;
    qsizetype tail = title.size() - keep;
    // Never split a character made of two UTF-16 units (the coloured dots are such).
    if (title[head - 1].isHighSurrogate())
        --head;
    if (title[tail].isLowSurrogate())
        ++tail;
    return title.left(head) + QChar(0x2026) + title.mid(tail);
}

void MenuRenderer::keepOnScreen(QMenu* menu) {
    if (!menu->isVisible())
        return;
    menu->adjustSize();
    const QScreen* screen = menu->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect frame = menu->geometry();
    if (frame.right() > area.right())
        frame.moveRight(area.right());
    if (frame.bottom() > area.bottom())
        frame.moveBottom(area.bottom());
    frame.moveLeft(std::max(frame.left(), area.left()));
    frame.moveTop(std::max(frame.top(), area.top()));
    if (frame.topLeft() != menu->pos())
        menu->move(frame.topLeft());
}

void MenuRenderer::render(QMenu* menu, const QList<MenuEntry>& entries, const EntryIcons& icons) {
    render(menu, entries, icons, QAccessible::isActive());
}

void MenuRenderer::render(QMenu* menu, const QList<MenuEntry>& entries, const EntryIcons& icons, bool spoken,
                          bool shortcuts) {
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
            QAction* action = menu->addAction(shown(entry, spoken));
            action->setEnabled(false);
            break;
        }
        case MenuEntry::Kind::command: {
            QAction* action = menu->addAction(shown(entry, spoken));
            action->setEnabled(entry.enabled);
            // A tray menu has none: none works while it is open, and tray menus on KDE, GNOME and
            // XFCE show none.
            if (shortcuts && !entry.shortcut.isEmpty())
                action->setShortcut(QKeySequence(entry.shortcut, QKeySequence::PortableText));
            if (entry.action)
                QObject::connect(action, &QAction::triggered, menu, [run = entry.action] { run(); });
            break;
        }
        case MenuEntry::Kind::submenu: {
            QMenu* submenu = menu->addMenu(shown(entry, spoken));
            if (icons && !entry.icon.isEmpty())
                submenu->menuAction()->setIcon(icons(entry.icon));
            render(submenu, entry.children, icons, spoken, shortcuts);
            break;
        }
        }
    }
}

} // namespace tovrin
