/*
 * Draws shapes by distance instead of by path: each shape method gives cover() a function for the
 * distance from a point to the shape, and cover() evaluates it at every pixel centre and keeps the
 * result in one grid of floats. Shapes add up in that grid without any colour; paintOnto then
 * blends a single colour through it. Coordinates are in units with y running down.
 */
#include "gui/support/CoverageMask.h"

#include <algorithm>
#include <cmath>

namespace tovrin {

namespace {

double length(QPointF v) {
    return std::sqrt(QPointF::dotProduct(v, v));
}

double cross(QPointF a, QPointF b) {
    return a.x() * b.y() - a.y() * b.x();
}

// Projects p onto the line and clamps to the segment, which makes the ends round. For a=(0,0),
// b=(4,0), p=(7,4), t is 28/16, clamped to 1, so the nearest point is b and the distance 5. A
// segment of no length takes t=0 and avoids dividing by zero.
double segmentDistance(QPointF p, QPointF a, QPointF b) {
    const QPointF ab = b - a;
    const double squared = QPointF::dotProduct(ab, ab);
    const double t = squared > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / squared, 0.0, 1.0) : 0.0;
    return length(p - (a + ab * t));
}

// Negative inside: the distance from the rounded rectangle's edge.
double roundedRectDistance(QPointF p, const QRectF& rect, double radius) {
    // qx and qy are measured from the inner rectangle on which the corner circles are centred. For
    // a 10×6 rectangle with radius 1, a point 7 and 6 from the centre gives 3 and 4, so 5 - 1 = 4
    // outside; the centre itself gives -4 and -2, so -2 - 1 = -3.
    const QPointF c = rect.center();
    const double qx = std::abs(p.x() - c.x()) - (rect.width() / 2 - radius);
    const double qy = std::abs(p.y() - c.y()) - (rect.height() / 2 - radius);
    return length(QPointF(std::max(qx, 0.0), std::max(qy, 0.0))) + std::min(std::max(qx, qy), 0.0) - radius;
}

// The sine is negated because y runs down: 90 degrees is the top of the circle.
QPointF onCircle(QPointF centre, double radius, double degrees) {
    const double radians = degrees * M_PI / 180;
    return centre + QPointF(std::cos(radians), -std::sin(radians)) * radius;
}

} // namespace

CoverageMask::CoverageMask(int size, double scale)
    : m_size(size), m_scale(scale), m_cover(std::size_t(size) * std::size_t(size), 0.0f) {}

// With scale 2 and halfWidth 1, a distance of 0.75 gives full cover, 1 gives a half and 1.25 none.
// Fills pass halfWidth 0, so their edge lies where the distance is 0.
template <typename Distance> void CoverageMask::cover(Distance distance, double halfWidth) {
    for (int y = 0; y < m_size; ++y)
        for (int x = 0; x < m_size; ++x) {
            const QPointF centre((x + 0.5) / m_scale, (y + 0.5) / m_scale);
            // Across an edge the cover falls from 1 to 0 over one pixel.
            const double c = std::clamp(0.5 + (halfWidth - distance(centre)) * m_scale, 0.0, 1.0);
            float& cell = m_cover[std::size_t(y) * std::size_t(m_size) + std::size_t(x)];
            // The maximum, not the sum: overlapping strokes do not thicken each other's soft
            // edges, and the order of shapes does not matter.
            cell = std::max(cell, float(c));
        }
}

void CoverageMask::strokeSegment(QPointF a, QPointF b, double width) {
    cover([&](QPointF p) { return segmentDistance(p, a, b); }, width / 2);
}

void CoverageMask::strokePolygon(std::initializer_list<QPointF> corners, double width) {
    cover(
        [&](QPointF p) {
            double nearest = INFINITY;
            for (auto it = corners.begin(); it != corners.end(); ++it) {
                const QPointF next = it + 1 == corners.end() ? *corners.begin() : *(it + 1);
                nearest = std::min(nearest, segmentDistance(p, *it, next));
            }
            return nearest;
        },
        width / 2);
}

void CoverageMask::fillConvex(std::initializer_list<QPointF> corners) {
    // Which side is inside follows from the direction the corners go round.
    double area = 0;
    for (auto it = corners.begin(); it != corners.end(); ++it)
        area += cross(*it, it + 1 == corners.end() ? *corners.begin() : *(it + 1));
    // The sum is twice the signed area, of which only the sign is used.
    const double side = area < 0 ? -1 : 1;
    cover(
        [&](QPointF p) {
            // The largest signed distance from the edge lines decides: one line with p on its
            // outer side is enough to put p outside. In a 4×4 square from the origin, (1,2) gives
            // -2, -3, -2 and -1, so -1.
            double outside = -INFINITY;
            for (auto it = corners.begin(); it != corners.end(); ++it) {
                const QPointF next = it + 1 == corners.end() ? *corners.begin() : *(it + 1);
                const QPointF edge = next - *it;
                outside = std::max(outside, -side * cross(edge, p - *it) / length(edge));
            }
            return outside;
        },
        0);
}

void CoverageMask::strokeArc(QPointF centre, double radius, double from, double span, double width) {
    const QPointF start = onCircle(centre, radius, from);
    const QPointF end = onCircle(centre, radius, from + span);
    const QPointF a = start - centre, b = end - centre;
    cover(
        [&](QPointF p) {
            // Both tests together select the wedge between a and b, which matches the arc only for
            // spans below 180. Outside the wedge the nearer end point counts, giving round ends.
            const QPointF v = p - centre;
            // Screen y runs down: counterclockwise on screen is a negative cross product.
            if (cross(a, v) <= 0 && cross(v, b) <= 0)
                return std::abs(length(v) - radius);
            return std::min(length(p - start), length(p - end));
        },
        width / 2);
}

void CoverageMask::strokeRoundedRect(const QRectF& rect, double radius, double width) {
    cover([&](QPointF p) { return std::abs(roundedRectDistance(p, rect, radius)); }, width / 2);
}

void CoverageMask::fillRoundedRect(const QRectF& rect, double radius) {
    cover([&](QPointF p) { return roundedRectDistance(p, rect, radius); }, 0);
}

void CoverageMask::fillCircle(QPointF centre, double radius) {
    cover([&](QPointF p) { return length(p - centre) - radius; }, 0);
}

void CoverageMask::paintOnto(QImage& image, const QColor& colour) const {
    // Not premultiplied; the colour's own alpha goes into c instead, so the mix below scales the
    // channels by it.
    const QRgb rgba = colour.rgba();
    for (int y = 0; y < m_size; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < m_size; ++x) {
            const double c = coverage(x, y) * qAlpha(rgba) / 255.0;
            if (c <= 0)
                continue;
            // Opaque white at half cover over a transparent pixel gives 128 in all four channels.
            const QRgb under = line[x];
            // Never negative, so adding a half rounds; lround would bring libm back.
            const auto mix = [c](int top, int bottom) {
                return int(top * c + bottom * (1 - c) + 0.5); // NOLINT(bugprone-incorrect-roundings)
            };
            // Premultiplied: the colour's channels count as far as it covers.
            line[x] = qRgba(mix(qRed(rgba), qRed(under)), mix(qGreen(rgba), qGreen(under)),
                            mix(qBlue(rgba), qBlue(under)), mix(255, qAlpha(under)));
        }
    }
}

} // namespace tovrin
