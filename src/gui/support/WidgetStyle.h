#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>

class QPalette;
class QWidget;

namespace tovrin {

// Small styling steps the windows and alerts share (GUI library only).
QFont scaledFont(QFont font, qreal factor);
void setTextColor(QWidget* widget, const QColor& color);
// The widget's text colour, quieter: for explanations and footers.
QColor secondaryTextColor(const QWidget* widget);

enum class StatusTone { good, bad };
// Green or red text that keeps at least 3:1 against the palette's window, light or dark.
QColor statusColor(StatusTone tone, const QPalette& palette);
// A "×" in `colour`, `size` device-independent pixels square: the style's own close icons are
// pictures in one colour, lost on a dark button.
QIcon closeMark(const QColor& colour, int size, qreal devicePixelRatio);

} // namespace tovrin
