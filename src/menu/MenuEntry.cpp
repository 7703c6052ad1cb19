#include "menu/MenuEntry.h"

#include <algorithm>

namespace tovrin {

QList<MenuEntry> MenuEntry::note(const QString& content) {
    qsizetype indentLength = 0;
    while (indentLength < content.size() && content.at(indentLength) == QLatin1Char(' '))
        ++indentLength;
    const QString indent = content.left(indentLength);
    const QString more = indent + QStringLiteral("  ");
    QList<MenuEntry> rows;
    QString line; // the words of the row being filled
    const auto prefix = [&] { return rows.isEmpty() ? indent : more; };
    const auto flush = [&] {
        rows.append(MenuEntry::text(prefix() + line));
        line.clear();
    };
    const auto words = QStringView(content).mid(indentLength).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QStringView word : words) {
        if (!line.isEmpty() && prefix().size() + line.size() + 1 + word.size() > maxTitleLength)
            flush();
        if (!line.isEmpty())
            line += QLatin1Char(' ');
        // A word wider than a row (a long path) is cut where the row ends.
        while (prefix().size() + line.size() + word.size() > maxTitleLength) {
            qsizetype room = std::max<qsizetype>(maxTitleLength - prefix().size() - line.size(), 1);
            // Never between the two halves of a character.
            if (room > 1 && word.at(room - 1).isHighSurrogate())
                --room;
            line += word.left(room);
            word = word.mid(room);
            flush();
        }
        line += word;
    }
    if (!line.isEmpty() || rows.isEmpty())
        flush();
    return rows;
}

} // namespace tovrin
