#include "gui/support/WindowPlacement.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace tovrin {

namespace {

class FirstDrawing : public QObject {
public:
    FirstDrawing(QWidget* window, std::function<void()> then) : QObject(window), m_then(std::move(then)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && m_then) {
            watched->removeEventFilter(this);
            // After the paint, from the event loop: the drawing reaches the screen first.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    std::exchange(m_then, nullptr)();
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> m_then;
};

} // namespace

void afterFirstDrawn(QWidget* window, std::function<void()> then) {
    new FirstDrawing(window, std::move(then));
}

void fixSizeUntilDrawn(QWidget* window) {
    const QSize smallest = window->minimumSize();
    const QSize largest = window->maximumSize();
    window->setFixedSize(window->size());
    // The compositor has decided by then: the window is resized as any other from there on.
    afterFirstDrawn(window, [window = QPointer<QWidget>(window), smallest, largest] {
        if (!window)
            return;
        window->setMinimumSize(smallest);
        window->setMaximumSize(largest);
    });
}

QPoint centredIn(QSize size, const QRect& area) {
    const int x = area.left() + (area.width() - size.width()) / 2;
    const int y = area.top() + (area.height() - size.height()) / 2;
    return {std::max(x, area.left()), std::max(y, area.top())};
}

void placeOnFirstShow(QWidget* window) {
    // A window no one sized takes what its contents need.
    if (!window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("wayland")) {
        fixSizeUntilDrawn(window);
        return;
    }
    if (platform != QLatin1String("xcb"))
        return;
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // A window's position is its frame's.
    window->move(centredIn(window->size().grownBy(kFrameAllowance), screen->availableGeometry()));
}

} // namespace tovrin
