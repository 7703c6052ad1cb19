/*
 * Finds a spot where an alert overlaps none of the given windows and moves it there.
 * placeAlertClearOf picks the screen, converts the windows to its units and measures the alert;
 * placeClearOf tries all windows, then the questions alone; placeClearOfRects lists candidate
 * spots and keeps the nearest one that fits.
 */
#include "gui/prompts/AlertPlacement.h"

#include "gui/support/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace tovrin {

namespace {

// Apart enough to read as two windows.
constexpr int kGap = 16;

std::optional<QPoint> placeClearOfRects(QSize size, const QRect& screen, const QList<QRect>& avoid) {
    if (avoid.isEmpty())
        return std::nullopt;
    // QRect::right() is the last column inside, hence the + 1: on a screen 1920 wide from 0, a
    // window 400 wide gets an x of at most 1520.
    const auto clampX = [&](int x) {
        return std::clamp(x, screen.left(), screen.right() + 1 - size.width());
    };
    const auto clampY = [&](int y) {
        return std::clamp(y, screen.top(), screen.bottom() + 1 - size.height());
    };
    // Tested before either clamp is called: std::clamp needs a lower bound that is not above the
    // upper one.
    if (size.width() > screen.width() || size.height() > screen.height())
        return std::nullopt;
    QList<QPoint> candidates;
    // Right, left, below and above. Only one axis is clamped; a spot that leaves the screen on the
    // other is dropped in the loop below. For an area 800 wide from x = 100, the right spot starts
    // at 916.
    for (const QRect& area : avoid) {
        candidates << QPoint(area.right() + 1 + kGap, clampY(area.top()))
                   << QPoint(area.left() - kGap - size.width(), clampY(area.top()))
                   << QPoint(clampX(area.left()), area.bottom() + 1 + kGap)
                   << QPoint(clampX(area.left()), area.top() - kGap - size.height());
    }
    candidates << screen.topLeft() << QPoint(screen.right() + 1 - size.width(), screen.top())
               << QPoint(screen.left(), screen.bottom() + 1 - size.height())
               << QPoint(screen.right() + 1 - size.width(), screen.bottom() + 1 - size.height());
    // Nearest the first window (the question, when there is one), so the two are seen together.
    const QPoint target = avoid.first().center();
    std::optional<QPoint> best;
    qint64 bestDistance = 0;
    for (const QPoint& candidate : std::as_const(candidates)) {
        const QRect placed(candidate, size);
        if (!screen.contains(placed) || std::any_of(avoid.cbegin(), avoid.cend(), [&](const QRect& area) {
                return area.intersects(placed);
            }))
            continue;
        const QPoint d = placed.center() - target;
        // In 64 bits, since 50000 squared is already too large for a 32-bit int. On equal
        // distances the earlier candidate stays.
        const qint64 distance = qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
        if (!best || distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

std::optional<QPoint> placeClearOf(QSize size, const QRect& screen, const QList<WindowFrame>& windows) {
    QList<QRect> questions;
    QList<QRect> all;
    for (const WindowFrame& window : windows) {
        (window.question ? questions : all).append(window.rect);
    }
    // Questions lead, so the target above is a question's centre whenever there is one.
    all = questions + all;
    if (const std::optional<QPoint> clear = placeClearOfRects(size, screen, all))
        return clear;
    // Without questions this list is empty and the result is nullopt.
    return placeClearOfRects(size, screen, questions);
}

bool placeAlertClearOf(QWidget* alert, const QList<WindowFrame>& windows) {
    if (windows.isEmpty() || QGuiApplication::platformName() == QLatin1String("wayland"))
        return false;
    QScreen* screen = QGuiApplication::screenAt(windows.first().rect.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    // The display's pixels, in the screen's device-independent ones.
    const qreal ratio = screen->devicePixelRatio();
    // At a ratio of 2, a window at (1000, 600) of 1600 x 900 becomes one at (500, 300) of 800 x
    // 450.
    QList<WindowFrame> scaled;
    for (const WindowFrame& window : windows) {
        const QRect& r = window.rect;
        scaled.append({QRect(QPoint(qRound(r.left() / ratio), qRound(r.top() / ratio)),
                             QSize(qRound(r.width() / ratio), qRound(r.height() / ratio))),
                       window.question});
    }
    alert->adjustSize();
    // size() leaves out the window's frame, so room for it is added before looking for a spot.
    const QSize framed = alert->size().grownBy(kFrameAllowance);
    const std::optional<QPoint> place = placeClearOf(framed, screen->availableGeometry(), scaled);
    if (!place)
        return false;
    // A window's position is its frame's.
    alert->move(*place);
    return true;
}

} // namespace tovrin
