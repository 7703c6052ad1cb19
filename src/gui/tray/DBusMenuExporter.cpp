#include "gui/tray/DBusMenuExporter.h"

#include "gui/menu/MenuRenderer.h"

#include <QDBusMessage>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>

namespace tovrin {

namespace {

// The mark becomes part of an item's key, so a place whose kind changes gets a new number.
QChar kindMark(MenuEntry::Kind kind) {
    switch (kind) {
    case MenuEntry::Kind::command:
        return QLatin1Char('c');
    case MenuEntry::Kind::text:
        return QLatin1Char('t');
    case MenuEntry::Kind::separator:
        return QLatin1Char('s');
    case MenuEntry::Kind::submenu:
        return QLatin1Char('m');
    }
    return QLatin1Char('?');
}

} // namespace

DBusMenuExporter::DBusMenuExporter(QObject* parent) : QObject(parent) {
    registerTrayDBusTypes();
}

QString DBusMenuExporter::textDirection() const {
    return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl")
                                                                 : QStringLiteral("ltr");
}

QString DBusMenuExporter::label(const QString& title) {
    // The title is elided before the doubling, so that step sees the plain text and cannot cut a
    // doubled underscore in half. "a_b" ends up as "a__b".
    QString text = MenuRenderer::elided(title);
    text.replace(QLatin1Char('_'), QStringLiteral("__"));
    return text;
}

void DBusMenuExporter::setEntries(const QList<MenuEntry>& entries) {
    if (changesShownRows(entries)) {
        m_waiting = entries;
        return;
    }
    m_waiting.reset();
    // The commands are taken over even when nothing shows it: they act on the current state.
    m_entries = entries;
    const QHash<int, Item> before = std::exchange(m_items, {});
    QHash<QString, int> ids;
    m_items.insert(0, Item{nullptr, number(m_entries, QString(), m_items, ids, m_nextId)});
    m_ids = std::move(ids);
    announceChangedProperties();
    // libdbusmenu fetches the whole menu again whichever parent is named; Qt's importers fetch
    // one level below it: each item whose rows changed is named, parents first.
    QList<int> changedParents;
    for (auto item = m_items.cbegin(); item != m_items.cend(); ++item) {
        const auto old = before.constFind(item.key());
        if (old == before.cend() || old->children != item->children)
            changedParents.append(item.key());
    }
    if (changedParents.isEmpty())
        return;
    ++m_revision;
    std::sort(changedParents.begin(), changedParents.end());
    for (int parent : changedParents) {
        m_rowsChangedAt.insert(parent, m_revision);
        // A new item is reached through its parent, which is named too.
        if (before.contains(parent))
            emit LayoutUpdated(m_revision, parent);
    }
}

bool DBusMenuExporter::changesShownRows(const QList<MenuEntry>& entries) const {
    if (m_shownRows.isEmpty())
        return false;
    QHash<int, Item> items;
    QHash<QString, int> ids;
    int nextId = m_nextId;
    items.insert(0, Item{nullptr, number(entries, QString(), items, ids, nextId)});
    for (int shown : m_shownRows) {
        const auto now = items.constFind(shown);
        if (now == items.cend() || now->children != childIds(shown))
            return true;
        for (int child : now->children)
            if (propertiesOf(items.value(child).entry, {}) != m_shown.value(child))
                return true;
    }
    return false;
}

void DBusMenuExporter::rowsShown(int id) {
    if (known(id))
        m_shownRows.insert(id);
}

void DBusMenuExporter::rowsClosed(int id) {
    if (id == 0)
        m_shownRows.clear();
    else
        m_shownRows.remove(id);
    if (m_waiting)
        setEntries(*std::exchange(m_waiting, std::nullopt));
}

void DBusMenuExporter::menuClosed() {
    rowsClosed(0);
}

QList<int> DBusMenuExporter::number(const QList<MenuEntry>& entries, const QString& parentKey,
                                    QHash<int, Item>& items, QHash<QString, int>& ids, int& nextId) const {
    QList<int> numbered;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const MenuEntry& entry = entries.at(i);
        // A place in the menu, a kind and a target; for a command also what it says it does.
        QString key = parentKey + QLatin1Char('/') + QString::number(i) + kindMark(entry.kind);
        if (!entry.target.isEmpty())
            key += QLatin1Char('<') + entry.target + QLatin1Char('>');
        if (entry.kind == MenuEntry::Kind::command)
            key += QLatin1Char('"') + entry.title + QLatin1Char('"');
        int id = m_ids.value(key);
        if (id == 0)
            id = nextId++;
        ids.insert(key, id);
        numbered.append(id);
        items.insert(id, Item{&entry, {}});
        if (entry.kind == MenuEntry::Kind::submenu) {
            const QList<int> children = number(entry.children, key, items, ids, nextId);
            items[id].children = children;
        }
    }
    return numbered;
}

// Compares each item's properties with those in m_shown. The kind is part of the key, so a kept
// number keeps its set of property names and the list of removed ones can stay empty.
void DBusMenuExporter::announceChangedProperties() {
    QHash<int, QVariantMap> shown;
    DBusMenuItemPropertiesList changed;
    for (auto item = m_items.cbegin(); item != m_items.cend(); ++item) {
        QVariantMap now = properties(item.key(), {});
        const auto before = m_shown.constFind(item.key());
        // Numbers that were not there before are left out; the panel gets those with the layout.
        if (before != m_shown.cend() && *before != now)
            changed.append({item.key(), now});
        shown.insert(item.key(), now);
    }
    m_shown = std::move(shown);
    if (!changed.isEmpty())
        emit ItemsPropertiesUpdated(changed, {});
}

// Null for the root as well as for an unknown number; known() tells the two apart.
const MenuEntry* DBusMenuExporter::entry(int id) const {
    const auto found = m_items.constFind(id);
    return found == m_items.cend() ? nullptr : found->entry;
}

QList<int> DBusMenuExporter::childIds(int id) const {
    return m_items.value(id).children;
}

QVariantMap DBusMenuExporter::properties(int id, const QStringList& names) const {
    if (id == 0) {
        QVariantMap root{{QStringLiteral("children-display"), QStringLiteral("submenu")}};
        return names.isEmpty() || names.contains(root.firstKey()) ? root : QVariantMap();
    }
    return propertiesOf(entry(id), names);
}

QVariantMap DBusMenuExporter::propertiesOf(const MenuEntry* item, const QStringList& names) {
    QVariantMap all;
    if (item) {
        switch (item->kind) {
        case MenuEntry::Kind::separator:
            all.insert(QStringLiteral("type"), QStringLiteral("separator"));
            break;
        case MenuEntry::Kind::text:
            all.insert(QStringLiteral("label"), label(item->title));
            all.insert(QStringLiteral("enabled"), false);
            break;
        case MenuEntry::Kind::command:
            all.insert(QStringLiteral("label"), label(item->title));
            all.insert(QStringLiteral("enabled"), item->enabled);
            break;
        case MenuEntry::Kind::submenu:
            all.insert(QStringLiteral("label"), label(item->title));
            all.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
            // A panel looks a name up in its own theme; a file's path would need its pixels.
            if (!item->icon.isEmpty() && !item->icon.startsWith(QLatin1Char('/')))
                all.insert(QStringLiteral("icon-name"), item->icon);
            break;
        }
        // Screen readers read this instead of a label whose symbols carry part of its meaning.
        if (!item->accessibleName.isEmpty())
            all.insert(QStringLiteral("accessible-desc"), item->accessibleName);
    }
    if (names.isEmpty())
        return all;
    QVariantMap wanted;
    for (const QString& name : names)
        if (all.contains(name))
            wanted.insert(name, all.value(name));
    return wanted;
}

DBusMenuLayoutItem DBusMenuExporter::layout(int id, int depth, const QStringList& names) {
    DBusMenuLayoutItem node{id, properties(id, names), {}};
    if (depth == 0)
        return node;
    m_rowsSentAt.insert(id, m_revision);
    for (int child : childIds(id))
        node.children.append(layout(child, depth < 0 ? -1 : depth - 1, names));
    return node;
}

uint DBusMenuExporter::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                                 DBusMenuLayoutItem& result) {
    if (!known(parentId)) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no menu item %1").arg(parentId));
        return m_revision;
    }
    result = layout(parentId, recursionDepth, propertyNames);
    m_read = m_read || calledFromDBus();
    return m_revision;
}

DBusMenuItemPropertiesList DBusMenuExporter::GetGroupProperties(const QList<int>& ids,
                                                                const QStringList& propertyNames) {
    DBusMenuItemPropertiesList result;
    // Unknown numbers are skipped without an error, so the result can be shorter than the request.
    for (int id : ids)
        if (known(id))
            result.append({id, properties(id, propertyNames)});
    return result;
}

QDBusVariant DBusMenuExporter::GetProperty(int id, const QString& name) {
    const QVariantMap all = properties(id, {});
    if (!known(id) || !all.contains(name)) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs,
                           QStringLiteral("no property %1 of item %2").arg(name).arg(id));
        return QDBusVariant(QVariant(0));
    }
    return QDBusVariant(all.value(name));
}

bool DBusMenuExporter::handleEvent(int id, const QString& eventId) {
    if (!known(id))
        return false;
    if (eventId == QLatin1String("clicked")) {
        const MenuEntry* item = entry(id);
        if (item && item->kind == MenuEntry::Kind::command && item->enabled && item->action) {
            // Run after the reply, outside the bus call: the command may replace the menu.
            QTimer::singleShot(0, this, [run = item->action] { run(); });
        }
        // The host closes its menu on a click; what waited for that comes now.
        if (item && item->kind == MenuEntry::Kind::command)
            rowsClosed(0);
    } else if (eventId == QLatin1String("opened")) {
        rowsShown(id);
        // Hosts that asked AboutToShow first have announced this opening already.
        if (id == 0 && !m_announced)
            emit aboutToShow();
        if (id == 0)
            m_announced = false;
    } else if (eventId == QLatin1String("closed")) {
        rowsClosed(id);
        if (id == 0) {
            m_announced = false;
            emit closed();
        }
    }
    return true;
}

void DBusMenuExporter::Event(int id, const QString& eventId, const QDBusVariant&, uint) {
    if (!handleEvent(id, eventId) && calledFromDBus())
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no menu item %1").arg(id));
}

QList<int> DBusMenuExporter::EventGroup(const DBusMenuEventList& events) {
    QList<int> errors;
    for (const DBusMenuEvent& event : events)
        if (!handleEvent(event.id, event.eventId))
            errors.append(event.id);
    return errors;
}

bool DBusMenuExporter::AboutToShow(int id) {
    // Qt's importers ask before they show and fetch what the answer says is old: the opening's
    // rebuild reaches them first.
    if (id == 0) {
        rowsClosed(0);
        announceOpening();
    }
    return needsUpdate(id);
}

bool DBusMenuExporter::needsUpdate(int id) const {
    // The opening may have rebuilt the menu; a host that got these rows already keeps its own.
    return known(id) && m_rowsChangedAt.value(id) > m_rowsSentAt.value(id);
}

void DBusMenuExporter::announceOpening() {
    m_announced = true;
    emit aboutToShow();
}

QList<int> DBusMenuExporter::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
    // libdbusmenu asks once the menu is shown at its size, and never reads the answer: the rows
    // it shows stay until it closes them, and the opening's rebuild waits for that.
    if (ids.contains(0))
        rowsClosed(0);
    for (int id : ids)
        rowsShown(id);
    if (ids.contains(0))
        announceOpening();
    QList<int> outdated;
    for (int id : ids) {
        if (!known(id))
            idErrors.append(id);
        else if (needsUpdate(id))
            outdated.append(id);
    }
    return outdated;
}

} // namespace tovrin
