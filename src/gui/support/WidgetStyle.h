#pragma once

#include <QColor>
#include <QFont>

class QWidget;

namespace tovrin {

// Small styling steps the windows and alerts share (GUI library only).
QFont scaledFont(QFont font, qreal factor);
void setTextColor(QWidget* widget, const QColor& color);
// The widget's text colour, quieter: for explanations and footers.
QColor secondaryTextColor(const QWidget* widget);

} // namespace tovrin
