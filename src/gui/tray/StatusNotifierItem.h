#pragma once

#include "gui/tray/DBusMenuExporter.h"
#include "gui/tray/TrayDBusTypes.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QTimer>

namespace tovrin {

// Tovrin's item in a StatusNotifier panel (KDE, XFCE, LXQt, GNOME's AppIndicator extension):
// a hardware item whose menu is the panel's own drawing of the exported menu, on either click.
class StatusNotifierItem : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ iconThemePath)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(tovrin::TrayIconPixmapList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyName)
    Q_PROPERTY(tovrin::TrayIconPixmapList OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ emptyName)
    Q_PROPERTY(tovrin::TrayIconPixmapList AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ emptyName)
    Q_PROPERTY(tovrin::TrayToolTip ToolTip READ toolTip)
public:
    static inline const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
    static inline const QString itemPath = QStringLiteral("/StatusNotifierItem");
    static inline const QString menuPath = QStringLiteral("/MenuBar");

    explicit StatusNotifierItem(QDBusConnection bus, QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    // Puts the item on the bus and offers it to the panel, without waiting: registered() or
    // unavailable() follows. Offered again whenever a panel (re)appears.
    void start();
    bool isRegistered() const { return m_registered; }

    DBusMenuExporter& menuExporter() { return m_menu; }
    // The theme name goes to the panel (which can recolour a symbolic icon); the pixmaps are for
    // panels that cannot find it.
    void setIcon(const QString& themeName, const QIcon& icon);
    void setToolTip(const QString& text);
    // Whether a click the panel sends to Activate is refused as "the item is its menu", once a panel
    // has read the menu: a panel that calls Activate despite ItemIsMenu (Plasma) then shows its own
    // drawing of the menu, as on the other click. One that never read the menu could not draw it,
    // and one that does not open it on the refusal (LXQt) soon after: those get the program's own.
    void setActivateLeavesMenuToPanel(bool leave) { m_activateLeavesMenuToPanel = leave; }

    QString category() const { return QStringLiteral("Hardware"); }
    QString id() const { return QStringLiteral("tovrin"); }
    QString title() const { return QStringLiteral("Tovrin"); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString iconThemePath() const { return m_iconThemePath; }
    QDBusObjectPath menu() const { return QDBusObjectPath(menuPath); }
    bool itemIsMenu() const { return true; }
    QString iconName() const { return m_iconName; }
    TrayIconPixmapList iconPixmap() const { return m_pixmaps; }
    QString emptyName() const { return {}; }
    TrayIconPixmapList noPixmaps() const { return {}; }
    TrayToolTip toolTip() const { return {m_iconName, {}, m_toolTip, {}}; }

public slots:
    // Panels that ignore ItemIsMenu send a click here.
    void Activate(int x, int y);
    void SecondaryActivate(int x, int y);
    void ContextMenu(int x, int y);
    void Scroll(int delta, const QString& orientation);

signals:
    Q_SCRIPTABLE void NewTitle();
    Q_SCRIPTABLE void NewIcon();
    Q_SCRIPTABLE void NewAttentionIcon();
    Q_SCRIPTABLE void NewOverlayIcon();
    Q_SCRIPTABLE void NewToolTip();
    Q_SCRIPTABLE void NewStatus(const QString& status);

    void registered();
    // No panel takes StatusNotifier items (none runs, or it refused).
    void unavailable();
    // A click the panel left to the program, at a screen position (0, 0 when it did not say).
    void menuRequested(QPoint position);

private slots:
    void offer();

private:
    QDBusConnection m_bus;
    DBusMenuExporter m_menu;
    QString m_iconName;
    QString m_iconThemePath;
    TrayIconPixmapList m_pixmaps;
    QString m_toolTip;
    bool m_registered = false;
    bool m_exported = false;
    bool m_activateLeavesMenuToPanel = false;
    QTimer m_unansweredActivate; // a refused click the panel did not open its menu on
    QPoint m_activatedAt;
};

} // namespace tovrin
