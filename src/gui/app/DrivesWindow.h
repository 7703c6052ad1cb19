#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace tovrin {

class MenuTree;
class TovrinApp;

// The tray's menu as a window, for desktops where no tray shows it (GNOME without its extension,
// a compositor's bar that cannot host its menu) and for whoever opens Tovrin from the launcher:
// every volume with its status and holders, and every command the menu has. While it is open its
// rows follow the volumes and their holders.
class DrivesWindow : public QWidget {
    Q_OBJECT
public:
    explicit DrivesWindow(TovrinApp& app, QWidget* parent = nullptr);
    ~DrivesWindow() override;

    // Says why the menu is here and how to get the icon, when no tray shows it.
    void setTrayMissing(bool missing);
    MenuTree* tree() const { return m_tree; }
    QLabel* trayHint() const { return m_hint; }
    QLabel* helpLabel() const { return m_help; }
    QPushButton* closeButton() const { return m_close; }

    // What the hint says on this desktop (`desktop` as in XDG_CURRENT_DESKTOP).
    static QString trayHintText(const QString& desktop);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void draw();
    void applyColours();

    TovrinApp& m_app;
    MenuTree* m_tree;
    QLabel* m_hint;
    QLabel* m_help = nullptr;
    QPushButton* m_close = nullptr;
    QTimer m_drawTimer;
    bool m_open = false;
};

} // namespace tovrin
