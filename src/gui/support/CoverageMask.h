#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>

#include <vector>

namespace tovrin {

// Antialiased shapes for small icons, each pixel covered as far as its centre lies inside the
// shape: no QPainter, whose raster engine and stroker would stay in every idle tray's memory
// (about 0.9 MiB of code) for a few drawings at start. Shapes are given in units, `scale` pixels
// each; a pixel covered by several shapes takes the largest cover.
class CoverageMask {
public:
    CoverageMask(int size, double scale);

    // A line of the given width with round ends; a and b the same point make a dot.
    void strokeSegment(QPointF a, QPointF b, double width);
    // The closed outline through the corners, with round joins.
    void strokePolygon(std::initializer_list<QPointF> corners, double width);
    // The inside of a convex polygon whose corners go round in either direction.
    void fillConvex(std::initializer_list<QPointF> corners);
    // A circle's arc from `from` counterclockwise (y up, as Qt counts angles) through `span`
    // degrees, below 180.
    void strokeArc(QPointF centre, double radius, double from, double span, double width);
    void strokeRoundedRect(const QRectF& rect, double radius, double width);
    void fillRoundedRect(const QRectF& rect, double radius);
    void fillCircle(QPointF centre, double radius);

    // The covered pixels in colour, over what the image shows (ARGB32 premultiplied, size²).
    void paintOnto(QImage& image, const QColor& colour) const;
    // The cover of one pixel, 0 to 1.
    double coverage(int x, int y) const {
        return double(m_cover[std::size_t(y) * std::size_t(m_size) + std::size_t(x)]);
    }

private:
    // f(point in units) → signed distance from the shape's edge in units, negative inside.
    template <typename Distance> void cover(Distance distance, double halfWidth);

    int m_size;
    double m_scale;
    std::vector<float> m_cover;
};

} // namespace tovrin
