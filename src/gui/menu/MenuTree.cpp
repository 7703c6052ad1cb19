#include "gui/menu/MenuTree.h"

#include <QHeaderView>
#include <QTimer>

namespace tovrin {

namespace {

constexpr int kPathRole = Qt::UserRole;

} // namespace

MenuTree::MenuTree(QWidget* parent, EntryIcons icons) : QTreeWidget(parent), m_icons(std::move(icons)) {
    setHeaderHidden(true);
    setColumnCount(1);
    // Screen readers still read a hidden header: without a label the column is called "1".
    setHeaderLabels({tr("Volume")});
    setRootIsDecorated(true);
    setUniformRowHeights(false);
    setWordWrap(true);
    header()->setStretchLastSection(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Activating a branch opens or closes it; a double click must not do so twice.
    setExpandsOnDoubleClick(false);
    connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { run(item); });
    connect(this, &QTreeWidget::itemCollapsed, this,
            [this](QTreeWidgetItem* item) { m_closed.insert(item->data(0, kPathRole).toString()); });
    connect(this, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* item) { m_closed.remove(item->data(0, kPathRole).toString()); });
}

void MenuTree::setEntries(const QList<MenuEntry>& entries) {
    QString description = MenuEntry::describe(entries);
    // The commands are taken over even when nothing shows it: they act on the current state.
    m_entries = entries;
    if (description == m_description && topLevelItemCount() > 0)
        return;
    m_description = std::move(description);
    draw();
}

const MenuEntry* MenuTree::entryOf(const QTreeWidgetItem* item) const {
    if (!item)
        return nullptr;
    const QStringList steps = item->data(0, kPathRole).toString().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QList<MenuEntry>* level = &m_entries;
    const MenuEntry* found = nullptr;
    for (const QString& step : steps) {
        bool ok = false;
        const int index = step.toInt(&ok);
        if (!ok || index < 0 || index >= level->size())
            return nullptr;
        found = &level->at(index);
        level = &found->children;
    }
    return found;
}

void MenuTree::draw() {
    const QString current = currentItem() ? currentItem()->data(0, kPathRole).toString() : QString();
    const QSet<QString> closed = m_closed; // collapsing the old items below must not change it
    blockSignals(true);
    clear();
    add(m_entries, nullptr, QString());
    blockSignals(false);
    m_closed = closed;
    // The row the keyboard was on stays current, where it still exists and can be chosen.
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        if ((*it)->data(0, kPathRole).toString() == current && ((*it)->flags() & Qt::ItemIsEnabled)) {
            setCurrentItem(*it);
            break;
        }
    }
}

void MenuTree::add(const QList<MenuEntry>& entries, QTreeWidgetItem* parent, const QString& parentPath) {
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const MenuEntry& entry = entries.at(i);
        // A list shows its groups by their headings and branches: separators have no row.
        if (entry.kind == MenuEntry::Kind::separator)
            continue;
        const QString path = parentPath + QLatin1Char('/') + QString::number(i);
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
        item->setText(0, entry.title);
        item->setToolTip(0, entry.title);
        item->setData(0, Qt::AccessibleTextRole,
                      entry.accessibleName.isEmpty() ? entry.title : entry.accessibleName);
        if (m_icons && !entry.icon.isEmpty())
            item->setIcon(0, m_icons(entry.icon));
        item->setData(0, kPathRole, path);
        Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        if (entry.kind == MenuEntry::Kind::text || !entry.enabled)
            flags = Qt::NoItemFlags;
        item->setFlags(flags);
        if (entry.kind == MenuEntry::Kind::submenu) {
            add(entry.children, item, path);
            item->setExpanded(!m_closed.contains(path));
        }
    }
}

void MenuTree::run(QTreeWidgetItem* item) {
    // Only a row the user chose: the view makes the first row current on its own when it gets
    // the focus, and Enter right after opening must not eject that volume.
    const MenuEntry* entry = item && item->isSelected() ? entryOf(item) : nullptr;
    if (!entry)
        return;
    if (entry->kind == MenuEntry::Kind::submenu) {
        item->setExpanded(!item->isExpanded());
        return;
    }
    if (entry->kind != MenuEntry::Kind::command || !entry->enabled || !entry->action)
        return;
    // After this event: the command may replace the entries, and this item with them.
    QTimer::singleShot(0, this, [run = entry->action] { run(); });
}

} // namespace tovrin
