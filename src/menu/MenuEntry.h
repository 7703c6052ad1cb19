#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace tovrin {

// One line of a menu as data: built from state by plain functions, read by tests, rendered into a
// real menu by the GUI.
struct MenuEntry {
    enum class Kind { command, text, separator, submenu };

    // The longest line a menu shows; a longer title loses its middle, a note is broken into rows.
    static constexpr int maxTitleLength = 60;

    Kind kind = Kind::command;
    QString title;
    bool enabled = true;
    QString shortcut;             // portable key text such as "Ctrl+E"; empty for none
    std::function<void()> action; // commands only
    QList<MenuEntry> children;    // submenus only
    // What the row and its children act on ("process 4242 812345", a volume's path): a panel's
    // handle for the row changes with it, so that a label a panel kept never reaches another target.
    QString target;
    // What a screen reader says for the row where the title tells part of it by a symbol alone
    // (a volume's coloured dot); empty: the title.
    QString accessibleName;
    // Drawn beside the title where the menu draws icons: an icon theme's name, or a file's path (a
    // desktop entry's Icon); empty for none.
    QString icon;

    static MenuEntry command(QString title, std::function<void()> action, bool enabled = true,
                             QString shortcut = {}) {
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
    // A text as dimmed rows of at most maxTitleLength characters, broken between words (a word
    // longer than a row where it must); the rows after the first are indented two more spaces.
    static QList<MenuEntry> note(const QString& text);
    static MenuEntry separator() {
        MenuEntry e;
        e.kind = Kind::separator;
        return e;
    }
    // What a menu shows, one line per entry, submenus indented: "+" enabled, "-" disabled, "~" text,
    // ">" submenu, "---" separator, a shortcut in brackets. Equal descriptions look the same.
    static QString describe(const QList<MenuEntry>& entries, int depth = 0) {
        QString out;
        for (const auto& e : entries) {
            out += QString(qsizetype(depth) * 2, QLatin1Char(' '));
            switch (e.kind) {
            case Kind::separator:
                out += QStringLiteral("---\n");
                continue;
            case Kind::text:
                out += QStringLiteral("~") + e.title + QLatin1Char('\n');
                continue;
            case Kind::command:
                out += (e.enabled ? QStringLiteral("+") : QStringLiteral("-")) + e.title +
                       (e.shortcut.isEmpty() ? QString()
                                             : QStringLiteral(" [") + e.shortcut + QLatin1Char(']')) +
                       QLatin1Char('\n');
                continue;
            case Kind::submenu:
                out += QStringLiteral(">") + e.title + QLatin1Char('\n') + describe(e.children, depth + 1);
                continue;
            }
        }
        return out;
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
