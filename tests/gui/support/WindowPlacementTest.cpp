/*
 * Checks where a window is placed in a screen area and how its size is held while it first
 * appears. The placement cases are plain arithmetic from a table; the size test shows a real
 * window and compares its limits before and after drawing.
 */
#include "gui/support/WindowPlacement.h"

#include <QTest>
#include <QWidget>

using namespace tovrin;

class WindowPlacementTest : public QObject {
    Q_OBJECT

private slots:
    void aWindowSitsInTheMiddleOfTheArea_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("place");
        QTest::newRow("the whole screen") << QSize(600, 400) << QRect(0, 0, 1280, 800) << QPoint(340, 200);
        QTest::newRow("below a top panel") << QSize(600, 400) << QRect(0, 32, 1280, 768) << QPoint(340, 216);
        QTest::newRow("the second screen")
            << QSize(600, 400) << QRect(1280, 0, 1920, 1080) << QPoint(1940, 340);
        // Half of 679 and of 399 is rounded down, to 339 and 199.
        QTest::newRow("odd leftover") << QSize(601, 401) << QRect(0, 0, 1280, 800) << QPoint(339, 199);
        // Its title bar stays on the screen, to be dragged by.
        QTest::newRow("taller than the area")
            << QSize(600, 900) << QRect(0, 32, 1280, 768) << QPoint(340, 32);
        // Centring would give 100 + (1280 - 1400) / 2 = 40, left of the area, so x stays at the
        // area's edge, 100.
        QTest::newRow("wider than the area")
            << QSize(1400, 400) << QRect(100, 0, 1280, 800) << QPoint(100, 200);
    }
    void aWindowSitsInTheMiddleOfTheArea() {
        QFETCH(QSize, size);
        QFETCH(QRect, area);
        QFETCH(QPoint, place);
        QCOMPARE(centredIn(size, area), place);
    }

    // Fixed while a tiling compositor decides whether to float it, the window is resizable again
    // once drawn, within its own limits.
    void aWindowFixedAsItAppearsIsResizableOnceDrawn() {
        QWidget window;
        // Set before the size is fixed, so the test can tell that this very minimum comes back.
        window.setMinimumSize(200, 150);
        window.resize(560, 400);
        fixSizeUntilDrawn(&window);
        QCOMPARE(window.minimumSize(), QSize(560, 400));
        QCOMPARE(window.maximumSize(), QSize(560, 400));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // An exposed window may not have its limits lifted yet, so this is waited for.
        QTRY_COMPARE(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        QCOMPARE(window.minimumSize(), QSize(200, 150));
        QCOMPARE(window.size(), QSize(560, 400));
    }
};

QTEST_MAIN(WindowPlacementTest)
#include "WindowPlacementTest.moc"
