#pragma once

#include <QColor>
#include <QList>

namespace tovrin {

// The two colours the tray icon comes in, for panels that show it as it is drawn.
enum class IconShade { dark, light };

struct IconShadeChoice {
    IconShade shade = IconShade::dark;
    // Against the backgrounds it may sit on, the lowest (WCAG 2 contrast ratio, 1 to 21).
    double contrast = 1;
};

// WCAG 2 relative luminance of an opaque colour, 0 (black) to 1 (white).
double relativeLuminance(const QColor& color);
double contrastRatio(const QColor& a, const QColor& b);
QColor shadeColor(IconShade shade);
// The shade whose lowest contrast against the backgrounds is the highest. A translucent
// background counts as it would show over black and over white, the desktop under it unknown.
IconShadeChoice chooseIconShade(const QList<QColor>& backgrounds);

} // namespace tovrin
