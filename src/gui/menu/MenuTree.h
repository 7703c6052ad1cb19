#pragma once

#include "gui/menu/MenuRenderer.h"
#include "menu/MenuEntry.h"

#include <QTreeWidget>

namespace tovrin {

// Menu entries as a tree in a window, for desktops where no tray shows the menu: each submenu a
// branch, open; texts dimmed and inert; a command runs when its row is chosen and activated
// (Enter, a double click).
// The whole titles are shown. Drawn again only when it would look different, keeping the current
// row and the branches the user closed; the commands are always the latest ones.
class MenuTree : public QTreeWidget {
    Q_OBJECT
public:
    // Without `icons`, no row shows one.
    explicit MenuTree(QWidget* parent = nullptr, EntryIcons icons = {});

    void setEntries(const QList<MenuEntry>& entries);

    // The entry an item shows, among the latest entries; none for a separator or a stale item.
    const MenuEntry* entryOf(const QTreeWidgetItem* item) const;

private:
    void draw();
    void add(const QList<MenuEntry>& entries, QTreeWidgetItem* parent, const QString& parentPath);
    void run(QTreeWidgetItem* item);

    EntryIcons m_icons;
    QList<MenuEntry> m_entries;
    QString m_description;
    QSet<QString> m_closed; // the paths of branches the user closed
};

} // namespace tovrin
