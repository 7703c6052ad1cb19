#pragma once

#include "menu/MenuEntry.h"
#include "volumes/Volume.h"

namespace tovrin {

// The volume part of the menu: one row per volume in the monitor's order, or one dimmed line
// when there are none.
class VolumeMenuView {
public:
    static QList<MenuEntry> build(const QList<Volume>& volumes,
                                  const std::function<MenuEntry(const Volume&)>& row);
};

} // namespace tovrin
