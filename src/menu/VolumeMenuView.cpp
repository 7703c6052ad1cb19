/*
 * Turns volumes into menu entries by calling the given builder once per volume, in list order; an
 * empty list yields one text entry instead.
 */
#include "menu/VolumeMenuView.h"

#include <QCoreApplication>

namespace tovrin {

QList<MenuEntry> VolumeMenuView::build(const QList<Volume>& volumes,
                                       const std::function<MenuEntry(const Volume&)>& row) {
    if (volumes.isEmpty())
        return {MenuEntry::text(QCoreApplication::translate("VolumeMenuView", "No external volumes"))};
    QList<MenuEntry> rows;
    for (const auto& volume : volumes)
        rows.append(row(volume));
    return rows;
}

} // namespace tovrin
