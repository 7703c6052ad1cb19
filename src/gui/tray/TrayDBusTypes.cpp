/*
 * Writes the tray and menu structs to D-Bus messages and reads them back. Each writing operator
 * has a reading one with the same fields in the same order. That order makes up the wire
 * signature, so a change has to be made in both and has to match the protocol.
 * registerTrayDBusTypes makes the operators known to QtDBus and has to run before such a value is
 * sent; the constructors of the exporter and the item call it.
 */
#include "gui/tray/TrayDBusTypes.h"

#include <QDBusMetaType>

namespace tovrin {

QDBusArgument& operator<<(QDBusArgument& argument, const TrayIconPixmap& pixmap) {
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.pixels;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TrayIconPixmap& pixmap) {
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.pixels;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const TrayToolTip& toolTip) {
    argument.beginStructure();
    // The list of pixmaps is written element by element with the TrayIconPixmap operator.
    argument << toolTip.iconName << toolTip.pixmaps << toolTip.title << toolTip.description;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TrayToolTip& toolTip) {
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.pixmaps >> toolTip.title >> toolTip.description;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayoutItem& item) {
    argument.beginStructure();
    argument << item.id << item.properties;
    // The element type is named up front, so the empty array of an item without children still has
    // the signature av.
    argument.beginArray(qMetaTypeId<QDBusVariant>());
    // A D-Bus signature cannot contain itself, so each child is wrapped in a variant. Writing it
    // comes back to this operator, one level deeper.
    for (const DBusMenuLayoutItem& child : item.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayoutItem& item) {
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.beginArray();
    // Drops what the target held before, so reading into a used item does not add to its old
    // children.
    item.children.clear();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        // The struct inside a variant arrives still encoded; qdbus_cast decodes it with this same
        // operator, and so reads the whole subtree.
        item.children.append(qdbus_cast<DBusMenuLayoutItem>(child.variant()));
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemProperties& item) {
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemProperties& item) {
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemKeys& item) {
    argument.beginStructure();
    // Here the properties are names without values, which gives (ias) rather than (ia{sv}).
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemKeys& item) {
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuEvent& event) {
    argument.beginStructure();
    // Goes out as (isvu); the data is already a QDBusVariant and needs no wrapping.
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuEvent& event) {
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

void registerTrayDBusTypes() {
    // A local static is initialized once, even with several threads, so later calls skip the
    // registration.
    static const bool registered = [] {
        qDBusRegisterMetaType<TrayIconPixmap>();
        qDBusRegisterMetaType<TrayIconPixmapList>();
        qDBusRegisterMetaType<TrayToolTip>();
        qDBusRegisterMetaType<DBusMenuLayoutItem>();
        qDBusRegisterMetaType<DBusMenuItemProperties>();
        qDBusRegisterMetaType<DBusMenuItemPropertiesList>();
        qDBusRegisterMetaType<DBusMenuItemKeys>();
        qDBusRegisterMetaType<DBusMenuItemKeysList>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<DBusMenuEventList>();
        // Item numbers travel as plain int lists in the group calls.
        qDBusRegisterMetaType<QList<int>>();
        // Slots and properties name the lists by these names.
        qRegisterMetaType<TrayIconPixmapList>("tovrin::TrayIconPixmapList");
        // The registered name has to match the spelling in the slot and signal declarations,
        // namespace included, because QtDBus finds the type through that text.
        qRegisterMetaType<DBusMenuItemPropertiesList>("tovrin::DBusMenuItemPropertiesList");
        qRegisterMetaType<DBusMenuItemKeysList>("tovrin::DBusMenuItemKeysList");
        qRegisterMetaType<DBusMenuEventList>("tovrin::DBusMenuEventList");
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace tovrin
