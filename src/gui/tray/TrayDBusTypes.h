#pragma once

#include <QDBusArgument>
#include <QList>
#include <QVariantMap>

namespace tovrin {

// The wire types of a tray item (org.kde.StatusNotifierItem) and of its menu
// (com.canonical.dbusmenu).

// One size of an icon: ARGB32 pixels in network byte order (iiay).
struct TrayIconPixmap {
    int width = 0;
    int height = 0;
    QByteArray pixels;
};
using TrayIconPixmapList = QList<TrayIconPixmap>;

// (sa(iiay)ss)
struct TrayToolTip {
    QString iconName;
    TrayIconPixmapList pixmaps;
    QString title;
    QString description;
};

// The com.canonical.dbusmenu types: a layout node (ia{sv}av), whose children are variants
// holding nodes, and an item's properties (ia{sv}).
struct DBusMenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayoutItem> children;
};

struct DBusMenuItemProperties {
    int id = 0;
    QVariantMap properties;
};
using DBusMenuItemPropertiesList = QList<DBusMenuItemProperties>;

struct DBusMenuItemKeys {
    int id = 0;
    QStringList properties;
};
using DBusMenuItemKeysList = QList<DBusMenuItemKeys>;

struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using DBusMenuEventList = QList<DBusMenuEvent>;

QDBusArgument& operator<<(QDBusArgument& argument, const TrayIconPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, TrayIconPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const TrayToolTip& toolTip);
const QDBusArgument& operator>>(const QDBusArgument& argument, TrayToolTip& toolTip);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayoutItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayoutItem& item);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemProperties& item);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemKeys& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemKeys& item);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuEvent& event);

// Makes the types known to QtDBus; safe to call more than once.
void registerTrayDBusTypes();

} // namespace tovrin

Q_DECLARE_METATYPE(tovrin::TrayIconPixmap)
Q_DECLARE_METATYPE(tovrin::TrayToolTip)
Q_DECLARE_METATYPE(tovrin::DBusMenuLayoutItem)
Q_DECLARE_METATYPE(tovrin::DBusMenuItemProperties)
Q_DECLARE_METATYPE(tovrin::DBusMenuItemKeys)
Q_DECLARE_METATYPE(tovrin::DBusMenuEvent)
