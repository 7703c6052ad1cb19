#include "gui/app/StatusIcon.h"

#include "support/ProgramData.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QStandardPaths>

namespace tovrin {

namespace {

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64};

// Drawn on a 24-unit grid.
void drawEject(QPainter& p, bool filled) {
    QPainterPath path;
    path.moveTo(12, 4.5);
    path.lineTo(20, 13.5);
    path.lineTo(4, 13.5);
    path.closeSubpath();
    path.addRoundedRect(QRectF(4, 16.5, 16, 3), 1, 1);
    if (filled)
        p.fillPath(path, p.pen().color());
    p.drawPath(path);
}

void drawWarning(QPainter& p) {
    QPainterPath triangle;
    triangle.moveTo(12, 3);
    triangle.lineTo(22, 20.5);
    triangle.lineTo(2, 20.5);
    triangle.closeSubpath();
    p.drawPath(triangle);
    p.drawLine(QPointF(12, 9), QPointF(12, 14));
    p.drawPoint(QPointF(12, 17.3));
}

void drawRefresh(QPainter& p) {
    const QRectF circle(4.5, 4.5, 15, 15);
    // Two arcs, each ending in an arrowhead, chasing each other round.
    for (const int start : {20, 200}) {
        p.drawArc(circle, start * 16, 140 * 16);
        const qreal end = qDegreesToRadians(qreal(start + 140));
        const QPointF tip(12 + 7.5 * std::cos(end), 12 - 7.5 * std::sin(end));
        const QPointF along(std::sin(end), std::cos(end)); // direction of travel at the arc's end
        const QPointF across(std::cos(end), -std::sin(end));
        QPainterPath head;
        head.moveTo(tip + along * 2.5);
        head.lineTo(tip - across * 2.5);
        head.lineTo(tip + across * 2.5);
        head.closeSubpath();
        p.fillPath(head, p.pen().color());
    }
}

} // namespace

QPixmap StatusIcon::drawn(MainMenu::Symbol symbol, int size, const QColor& color) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    QPen pen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    switch (symbol) {
    case MainMenu::Symbol::idle:
        drawEject(p, false);
        break;
    case MainMenu::Symbol::busy:
        drawEject(p, true);
        break;
    case MainMenu::Symbol::warning:
        drawWarning(p);
        break;
    case MainMenu::Symbol::refreshing:
        drawRefresh(p);
        break;
    }
    return pixmap;
}

QIcon StatusIcon::make(MainMenu::Symbol symbol, bool updateBadge, IconShade shade) {
    const QString name = themeName(symbol, updateBadge, shade);
    // Not QIcon::fromTheme(name, fallback): it takes the fallback for an icon that is only an SVG,
    // which has no fixed sizes.
    QIcon themed = name.isEmpty() ? QIcon() : QIcon::fromTheme(name);
    return themed.isNull() ? drawnIcon(symbol, updateBadge, shadeColor(shade)) : themed;
}

QString StatusIcon::themeName(MainMenu::Symbol symbol, bool updateBadge, std::optional<IconShade> shade) {
    // Where the icons are installed, and where the panel looks (hicolor is every theme's last
    // resort): a look at the files, not at the icon themes, whose indexes Qt would read and keep.
    QString name = MainMenu::iconName(symbol, updateBadge);
    QString file = QStringLiteral("icons/hicolor/symbolic/apps/%1.svg").arg(name);
    if (shade) {
        name.replace(QLatin1String("-symbolic"),
                     *shade == IconShade::dark ? QLatin1String("-dark") : QLatin1String("-light"));
        file = QStringLiteral("icons/hicolor/scalable/apps/%1.svg").arg(name);
    }
    const QString beside = dataBesideProgram() + QLatin1Char('/') + file;
    if (QFileInfo::exists(beside) ||
        !QStandardPaths::locate(QStandardPaths::GenericDataLocation, file).isEmpty())
        return name;
    return {};
}

QIcon StatusIcon::drawnIcon(MainMenu::Symbol symbol, bool updateBadge, const QColor& color) {
    const QColor accent = QGuiApplication::palette().color(QPalette::Highlight);
    QIcon icon;
    for (const int size : kSizes) {
        QPixmap pixmap = drawn(symbol, size, color);
        if (updateBadge) {
            QPainter p(&pixmap);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(accent);
            // About 5 points on an 18-point symbol, kept inside the icon: trays clip.
            const qreal diameter = std::max(4.0, size * 5.0 / 18.0);
            p.drawEllipse(QRectF(size - diameter, 0, diameter, diameter));
        }
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace tovrin
