#include "gui/app/StatusIcon.h"

#include "gui/support/CoverageMask.h"
#include "support/ProgramData.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QStandardPaths>
#include <QtMath>

#include <cmath>

namespace tovrin {

namespace {

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64};

// Drawn on a 24-unit grid with a pen 2 units wide.
constexpr double kPen = 2;

void drawEject(CoverageMask& mask, bool filled) {
    const std::initializer_list<QPointF> triangle{{12, 4.5}, {20, 13.5}, {4, 13.5}};
    const QRectF base(4, 16.5, 16, 3);
    mask.strokePolygon(triangle, kPen);
    mask.strokeRoundedRect(base, 1, kPen);
    if (filled) {
        mask.fillConvex(triangle);
        mask.fillRoundedRect(base, 1);
    }
}

void drawWarning(CoverageMask& mask) {
    mask.strokePolygon({{12, 3}, {22, 20.5}, {2, 20.5}}, kPen);
    mask.strokeSegment(QPointF(12, 9), QPointF(12, 14), kPen);
    mask.strokeSegment(QPointF(12, 17.3), QPointF(12, 17.3), kPen);
}

void drawRefresh(CoverageMask& mask) {
    // Two arcs, each ending in an arrowhead, chasing each other round.
    for (const int start : {20, 200}) {
        mask.strokeArc(QPointF(12, 12), 7.5, start, 140, kPen);
        const qreal end = qDegreesToRadians(qreal(start + 140));
        const QPointF tip(12 + 7.5 * std::cos(end), 12 - 7.5 * std::sin(end));
        const QPointF along(std::sin(end), std::cos(end)); // direction of travel at the arc's end
        const QPointF across(std::cos(end), -std::sin(end));
        mask.fillConvex({tip + along * 2.5, tip - across * 2.5, tip + across * 2.5});
    }
}

QImage drawnImage(MainMenu::Symbol symbol, int size, const QColor& color) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    CoverageMask mask(size, size / 24.0);
    switch (symbol) {
    case MainMenu::Symbol::idle:
        drawEject(mask, false);
        break;
    case MainMenu::Symbol::busy:
        drawEject(mask, true);
        break;
    case MainMenu::Symbol::warning:
        drawWarning(mask);
        break;
    case MainMenu::Symbol::refreshing:
        drawRefresh(mask);
        break;
    }
    mask.paintOnto(image, color);
    return image;
}

} // namespace

QPixmap StatusIcon::drawn(MainMenu::Symbol symbol, int size, const QColor& color) {
    return QPixmap::fromImage(drawnImage(symbol, size, color));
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
        QImage image = drawnImage(symbol, size, color);
        if (updateBadge) {
            // About 5 points on an 18-point symbol, kept inside the icon: trays clip.
            const double diameter = std::max(4.0, size * 5.0 / 18.0);
            CoverageMask badge(size, 1);
            badge.fillCircle(QPointF(size - diameter / 2, diameter / 2), diameter / 2);
            badge.paintOnto(image, accent);
        }
        icon.addPixmap(QPixmap::fromImage(std::move(image)));
    }
    return icon;
}

} // namespace tovrin
