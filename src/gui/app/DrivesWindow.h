#pragma once

#include "app/EjectedDrives.h"
#include "menu/MenuEntry.h"
#include "volumes/Volume.h"

#include <QSet>
#include <QTimer>
#include <QWidget>

#include <optional>

class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tovrin {

class TovrinApp;

// The external volumes as a list in a window, for desktops where no tray shows the menu (GNOME
// without its extension, a compositor's bar that cannot host it) and for whoever opens Tovrin from
// the launcher: each volume with its state in words and what holds it, buttons for the selected
// one (Eject, Open, Power Off) and the menu's other commands in the window's menu. A volume that
// was ejected stays listed while its drive is still attached, until the drive is powered off. While
// the window is open its rows follow the volumes and their holders.
class DrivesWindow : public QWidget {
    Q_OBJECT
public:
    DrivesWindow(TovrinApp& app, EjectedDrives& ejected, QWidget* parent = nullptr);
    ~DrivesWindow() override;

    // Says why the menu is here and how to get the icon, when no tray shows it.
    void setTrayMissing(bool missing);
    QTreeWidget* list() const { return m_list; }
    QLabel* trayHint() const { return m_hint; }
    QLabel* detailsLabel() const { return m_details; }
    QPushButton* ejectButton() const { return m_eject; }
    QPushButton* openButton() const { return m_open; }
    QPushButton* powerOffButton() const { return m_powerOff; }
    QPushButton* closeButton() const { return m_close; }
    QMenu* commandsMenu() const { return m_commands; }
    // What Eject offers where a volume has several ways off (a backup at work).
    QMenu* ejectChoices() const { return m_ejectChoices; }
    // A holder's commands, opened from its row.
    QMenu* holderMenu() const { return m_holderMenu; }

    // What the hint says on this desktop (`desktop` as in XDG_CURRENT_DESKTOP).
    static QString trayHintText(const QString& desktop);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // One volume of the list, from the state it was drawn from.
    struct Row {
        QString key;
        std::optional<Volume> mounted;
        std::optional<EjectedDrives::Entry> ejected;
        // What its menu row offers to take it off: the plain eject, "Unlock & Eject", the backup's
        // choices; Eject runs the one, or offers the several.
        QList<MenuEntry> ejectCommands;
        bool canPowerOff = false;
        QString state;
        QString spoken;
        QString details;
        QString powerOffHint;         // why Power Off is not offered
        QList<QStringList> holders;   // title, what it uses, icon
        QList<MenuEntry> holderMenus; // beside each holder: its commands from the menu, if any
    };

    void draw();
    Row mountedRow(const Volume& volume);
    Row ejectedRow(const EjectedDrives::Entry& entry) const;
    void fill(const QList<Row>& rows);
    const Row* selectedRow() const;
    void updateButtons();
    void applyColours();
    void ejectSelected();
    void openSelected();
    void powerOffSelected();
    void showHolderMenu(const QPoint& position);

    TovrinApp& m_app;
    EjectedDrives& m_ejected;
    QMenuBar* m_menuBar;
    QMenu* m_commands;
    QLabel* m_hint;
    QTreeWidget* m_list;
    QLabel* m_details;
    QPushButton* m_eject;
    QPushButton* m_open;
    QPushButton* m_powerOff;
    QPushButton* m_close = nullptr;
    QMenu* m_ejectChoices;
    QMenu* m_holderMenu;
    QList<Row> m_rows;
    QString m_drawn;         // what the list shows, to draw it again only when that changes
    QString m_commandsDrawn; // likewise for the menu
    QSet<QString> m_closed;  // the keys of rows whose holders the user folded away
    QTimer m_drawTimer;
    bool m_shown = false;
};

} // namespace tovrin
