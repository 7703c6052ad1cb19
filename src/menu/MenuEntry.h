#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace tovrin {

// One line of a menu as data: built from state by plain functions, read by tests, rendered into a
// real menu by the GUI.
struct MenuEntry {
    enum class Kind { command, text, separator, submenu };

    Kind kind = Kind::command;
    QString title;
    bool enabled = true;
    QString shortcut;              // portable key text such as "Ctrl+E"; empty for none
    std::function<void()> action;  // commands only
    QList<MenuEntry> children;     // submenus only

    static MenuEntry command(QString title, std::function<void()> action, bool enabled = true, QString shortcut = {}) {
        MenuEntry e;
        e.title = std::move(title);
        e.action = std::move(action);
        e.enabled = enabled;
        e.shortcut = std::move(shortcut);
        return e;
    }
    // Dimmed, not selectable.
    static MenuEntry text(QString title) {
        MenuEntry e;
        e.kind = Kind::text;
        e.title = std::move(title);
        e.enabled = false;
        return e;
    }
    static MenuEntry separator() {
        MenuEntry e;
        e.kind = Kind::separator;
        return e;
    }
    static MenuEntry submenu(QString title, QList<MenuEntry> children) {
        MenuEntry e;
        e.kind = Kind::submenu;
        e.title = std::move(title);
        e.children = std::move(children);
        return e;
    }
};

} // namespace tovrin
