/*
 * Checks what CoverageMask draws, pixel by pixel, without a window. A table pairs each drawing,
 * kept as a function, with the cover expected at chosen pixels, and the test body runs once per
 * row on a fresh mask. A second test paints one mask onto an image twice and reads back the mixed
 * colours.
 */
#include "gui/support/CoverageMask.h"

#include <QTest>

#include <functional>

using namespace tovrin;

using Drawing = std::function<void(CoverageMask&)>;
using Covers = QList<std::pair<QPoint, double>>; // a pixel and how far it is covered
// The Covers alias hides the comma in its pair, which this macro would read as a second argument.
Q_DECLARE_METATYPE(Drawing)
Q_DECLARE_METATYPE(Covers)

class CoverageMaskTest : public QObject {
    Q_OBJECT
private slots:
    // On a 24-pixel mask, one pixel a unit: a pixel's centre is at (x + 0.5, y + 0.5).
    void shapesCoverTheirPixels_data() {
        QTest::addColumn<Drawing>("draw");
        QTest::addColumn<Covers>("covers");
        QTest::newRow("a line with round ends, its edge half covered") << Drawing([](CoverageMask& m) {
            // Width 2 around y 12.5 reaches from 11.5 to 13.5, so the centre of row 13 lies on the
            // edge: 0.5. The round end reaches x 21, which covers pixel 20 and leaves out 21.
            m.strokeSegment({4, 12.5}, {20, 12.5}, 2);
        }) << Covers{{{12, 12}, 1}, {{12, 13}, 0.5}, {{12, 14}, 0}, {{20, 12}, 1}, {{21, 12}, 0}};
        QTest::newRow("an outline leaves its middle empty") << Drawing([](CoverageMask& m) {
            m.strokePolygon({{4, 4}, {20, 4}, {20, 20}, {4, 20}}, 2);
        }) << Covers{{{12, 3}, 1}, {{12, 12}, 0}, {{19, 12}, 1}, {{12, 22}, 0}};
        // Either corner order must fill the same pixels.
        for (const bool reversed : {false, true})
            QTest::addRow("a filled triangle, corners %s", reversed ? "counterclockwise" : "clockwise")
                << Drawing([reversed](CoverageMask& m) {
                       if (reversed)
                           m.fillConvex({{4, 20}, {20, 20}, {12, 4}});
                       else
                           m.fillConvex({{12, 4}, {20, 20}, {4, 20}});
                   })
                << Covers{{{12, 14}, 1}, {{12, 19}, 1}, {{12, 20}, 0}, {{3, 12}, 0}, {{20, 8}, 0}};
        // Counterclockwise as Qt counts: from the right-hand end up to the top.
        QTest::newRow("an arc covers its quarter only") << Drawing([](CoverageMask& m) {
            m.strokeArc({12, 12}, 8, 0, 90, 2);
        }) << Covers{{{19, 11}, 1}, {{12, 4}, 1}, {{17, 5}, 1}, {{12, 20}, 0}, {{4, 12}, 0}, {{17, 18}, 0}};
        QTest::newRow("a rounded rectangle, filled") << Drawing([](CoverageMask& m) {
            // The corner pixel's centre (4.5, 4.5) is 2.12 from the corner circle's centre (6, 6),
            // 0.12 outside its radius of 2: 0.5 - 0.12 gives 0.38.
            m.fillRoundedRect({4, 4, 16, 8}, 2);
        }) << Covers{{{12, 8}, 1}, {{4, 8}, 1}, {{4, 4}, 0.38}, {{3, 8}, 0}, {{12, 12}, 0}};
        QTest::newRow("a rounded rectangle's outline") << Drawing([](CoverageMask& m) {
            m.strokeRoundedRect({4, 4, 16, 8}, 2, 2);
        }) << Covers{{{12, 8}, 0}, {{12, 4}, 1}, {{12, 11}, 1}, {{2, 8}, 0}};
        QTest::newRow("shapes together take the larger cover") << Drawing([](CoverageMask& m) {
            // Pixel (12, 12) lies under both shapes and must still read 1; (13, 12) is covered by
            // the circle alone.
            m.fillCircle({12, 12}, 3);
            m.strokeSegment({12.5, 0}, {12.5, 24}, 1);
        }) << Covers{{{12, 12}, 1}, {{12, 2}, 1}, {{13, 2}, 0}, {{13, 12}, 1}, {{16, 12}, 0}};
    }
    void shapesCoverTheirPixels() {
        QFETCH(Drawing, draw);
        QFETCH(Covers, covers);
        CoverageMask mask(24, 1);
        draw(mask);
        for (const auto& [pixel, expected] : covers) {
            const double got = mask.coverage(pixel.x(), pixel.y());
            // The margin takes in rounded expectations such as 0.38. QFAIL returns, so a row stops
            // at its first wrong pixel.
            if (std::abs(got - expected) > 0.02)
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2): %3, not %4")
                                     .arg(pixel.x())
                                     .arg(pixel.y())
                                     .arg(got)
                                     .arg(expected)));
        }
    }

    // Premultiplied over what is there: the edge mixes, the inside replaces, the outside keeps.
    void paintingMixesByCover() {
        CoverageMask mask(24, 1);
        mask.strokeSegment({4, 12.5}, {20, 12.5}, 2);
        QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(Qt::red));
        mask.paintOnto(image, QColor(Qt::blue));
        QCOMPARE(image.pixel(12, 12), qRgba(0, 0, 255, 255));
        QCOMPARE(image.pixel(12, 13), qRgba(128, 0, 128, 255));
        QCOMPARE(image.pixel(12, 20), qRgba(255, 0, 0, 255));

        image.fill(Qt::transparent);
        mask.paintOnto(image, QColor(255, 0, 0, 128));
        // pixel() returns the stored premultiplied values: red 255 at alpha 128 reads 128, and
        // half cover halves colour and alpha alike to 64.
        QCOMPARE(image.pixel(12, 12), qRgba(128, 0, 0, 128));
        QCOMPARE(image.pixel(12, 13), qRgba(64, 0, 0, 64));
    }
};

QTEST_GUILESS_MAIN(CoverageMaskTest)
#include "CoverageMaskTest.moc"
