/*
 * Derives fonts, text colours and a drawn close icon from the values passed in, keeping no state
 * between calls.
 */
#include "gui/support/WidgetStyle.h"

#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QWidget>

namespace tovrin {

QFont scaledFont(QFont font, qreal factor) {
    // Fonts are sized in points or in pixels, never both.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(qRound(font.pixelSize() * factor));
    // 13 pixels at 0.9 give 11.7, rounded to 12, since pixel sizes are whole numbers.
    return font;
}

// Starts from the widget's current palette, so its other colour roles stay as they are.
void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

QColor secondaryTextColor(const QWidget* widget) {
    QColor color = widget->palette().color(QPalette::WindowText);
    color.setAlphaF(0.6);
    return color;
}

QColor statusColor(StatusTone tone, const QPalette& palette) {
    // The window's background decides, not the text: a lightness below one half takes the brighter
    // pair of colours.
    const bool dark = palette.color(QPalette::Window).lightnessF() < 0.5;
    if (tone == StatusTone::good)
        return dark ? QColor(0x30, 0xD1, 0x58) : QColor(0x1E, 0x7E, 0x34);
    return dark ? QColor(0xFF, 0x69, 0x61) : QColor(0xD7, 0x26, 0x1E);
}

QIcon closeMark(const QColor& colour, int size, qreal devicePixelRatio) {
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    // Lets the painter work in device-independent units: size 16 at ratio 2 has 32 pixels a side,
    // yet is drawn from 4 to 12.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, qMax(1.5, size / 8.0), Qt::SolidLine, Qt::RoundCap));
    const qreal inset = size * 0.25;
    painter.drawLine(QPointF(inset, inset), QPointF(size - inset, size - inset));
    painter.drawLine(QPointF(size - inset, inset), QPointF(inset, size - inset));
    painter.end();
    return QIcon(pixmap);
}

} // namespace tovrin
