/*
 * Derives fonts and text colours from those a font or widget already has.
 */
#include "gui/support/WidgetStyle.h"

#include <QPalette>
#include <QWidget>

namespace tovrin {

// Keeps the font's own unit: 10 pt times 1.5 gives 15 pt, while pixel sizes round to whole pixels.
QFont scaledFont(QFont font, qreal factor) {
    // Fonts are sized in points or in pixels, never both.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(qRound(font.pixelSize() * factor));
    return font;
}

void setTextColor(QWidget* widget, const QColor& color) {
    // Changes a copy, so the other colour roles stay.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

QColor secondaryTextColor(const QWidget* widget) {
    QColor color = widget->palette().color(QPalette::WindowText);
    color.setAlphaF(0.6);
    return color;
}

} // namespace tovrin
