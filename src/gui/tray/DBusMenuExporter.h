#pragma once

#include "gui/tray/TrayDBusTypes.h"
#include "menu/MenuEntry.h"

#include <QDBusContext>
#include <QDBusVariant>
#include <QHash>
#include <QObject>
#include <QSet>

#include <optional>

namespace tovrin {

// The tray menu served over D-Bus (com.canonical.dbusmenu), so that the panel draws it in the
// desktop's own look. The root is 0; items are numbered from 1, depth first when first seen. An
// item keeps its number while its place, kind and target stay, and a command also its label; any
// other item gets a new number, never a used one. Panels keep what they first saw of an id
// (Plasma its kind, GNOME's AppIndicator its label), so a number never comes to act on another
// target; labels that change under a kept number are announced. Rows a host shows stay as it got
// them until it closes them (GTK keeps a shown menu at the size it opened with, and rows that move
// under the pointer take a click meant for another); the change then comes at once.
class DBusMenuExporter : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    explicit DBusMenuExporter(QObject* parent = nullptr);

    // Replaces what the menu holds. The panel is told to fetch the rows of an item again only when
    // they changed (rebuilding them closes open submenus), and of labels that changed in place.
    // While the panel shows rows this would change, the menu waits until it closes them.
    void setEntries(const QList<MenuEntry>& entries);
    // Takes the panel's menu for closed, for hosts that never say so (libdbusmenu of the root).
    void menuClosed();
    uint revision() const { return m_revision; }
    // A panel has fetched the menu over the bus: it draws it.
    bool wasRead() const { return m_read; }

    uint version() const { return 3; }
    QString textDirection() const;
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

    // The label a panel shows the title as: "_" marks a mnemonic there, so a literal one doubles.
    static QString label(const QString& title);

public slots:
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                   tovrin::DBusMenuLayoutItem& layout);
    tovrin::DBusMenuItemPropertiesList GetGroupProperties(const QList<int>& ids,
                                                          const QStringList& propertyNames);
    QDBusVariant GetProperty(int id, const QString& name);
    void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
    QList<int> EventGroup(const tovrin::DBusMenuEventList& events);
    bool AboutToShow(int id);
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

signals:
    Q_SCRIPTABLE void ItemsPropertiesUpdated(const tovrin::DBusMenuItemPropertiesList& updatedProps,
                                             const tovrin::DBusMenuItemKeysList& removedProps);
    Q_SCRIPTABLE void LayoutUpdated(uint revision, int parent);
    Q_SCRIPTABLE void ItemActivationRequested(int id, uint timestamp);
    // The panel is about to show the menu; it closed it.
    void aboutToShow();
    void closed();

private:
    struct Item {
        const MenuEntry* entry = nullptr; // none for the root
        QList<int> children;
    };

    // Numbers `entries` (children of the item at `parentKey`), reusing the numbers of the last
    // layout; the keys used go into `ids`.
    QList<int> number(const QList<MenuEntry>& entries, const QString& parentKey, QHash<int, Item>& items,
                      QHash<QString, int>& ids, int& nextId) const;
    const MenuEntry* entry(int id) const;
    bool known(int id) const { return m_items.contains(id); }
    QVariantMap properties(int id, const QStringList& names) const;
    static QVariantMap propertiesOf(const MenuEntry* item, const QStringList& names);
    // Whether `entries` would change rows, or how they look, of an item a host shows now.
    bool changesShownRows(const QList<MenuEntry>& entries) const;
    void rowsShown(int id);
    // A host closed the item's rows (the root's: all of them); a waiting menu comes if it can.
    void rowsClosed(int id);
    DBusMenuLayoutItem layout(int id, int depth, const QStringList& names);
    // The host's rows of the item are older than the menu's.
    bool needsUpdate(int id) const;
    QList<int> childIds(int id) const;
    bool handleEvent(int id, const QString& eventId);
    void announceOpening();

    // Tells the panel of the items that kept their number but look different now.
    void announceChangedProperties();

    QList<MenuEntry> m_entries;
    QHash<int, Item> m_items{{0, Item{}}};
    QHash<int, QVariantMap> m_shown; // what each item of the current layout looks like
    QHash<QString, int> m_ids; // place, kind, target (a command's label) → number, for the current layout
    int m_nextId = 1;
    uint m_revision = 1;
    QHash<int, uint> m_rowsChangedAt;          // the revision at which an item's rows last changed
    QHash<int, uint> m_rowsSentAt;             // the revision at which a host last fetched them
    bool m_announced = false;                  // AboutToShow came for the opening under way
    bool m_read = false;                       // a host has fetched the layout
    QSet<int> m_shownRows;                     // items whose rows a host shows now
    std::optional<QList<MenuEntry>> m_waiting; // the menu that comes when they close
};

} // namespace tovrin
