/*
 * Renders a tree of menu entries as plain text by walking the list once and calling itself for the
 * children of each submenu.
 */
#pragma once

#include "menu/MenuEntry.h"

namespace tovrin::test {

// What a menu shows, one line per entry, submenus indented: "+" enabled, "-" disabled, "~" text,
// ">" submenu, "---" separator, a shortcut in brackets.
inline QString describeMenu(const QList<MenuEntry>& entries, int depth = 0) {
    QString out;
    for (const auto& e : entries) {
        // Two spaces per level: an entry inside a submenu of a submenu has depth 2 and starts
        // after four spaces.
        out += QString(depth * 2, QLatin1Char(' '));
        switch (e.kind) {
        case MenuEntry::Kind::separator:
            out += QStringLiteral("---\n");
            continue;
        case MenuEntry::Kind::text:
            out += QStringLiteral("~") + e.title + QLatin1Char('\n');
            continue;
        case MenuEntry::Kind::command:
            out += (e.enabled ? QStringLiteral("+") : QStringLiteral("-")) + e.title +
                   (e.shortcut.isEmpty() ? QString() : QStringLiteral(" [") + e.shortcut + QLatin1Char(']')) +
                   QLatin1Char('\n');
            continue;
        case MenuEntry::Kind::submenu:
            // The title line ends before the children's lines are added, so a submenu without
            // children leaves just its title.
            out += QStringLiteral(">") + e.title + QLatin1Char('\n') + describeMenu(e.children, depth + 1);
            continue;
        }
    }
    return out;
}

} // namespace tovrin::test
