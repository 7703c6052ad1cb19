#include "gui/app/IconContrast.h"

#include <algorithm>

namespace tovrin {

namespace {

// x^2.4 for x in (0, 1] without libm's pow, whose pages every tray would keep for this one use:
// y = x^0.4 solves y^5 = x^2, found by Newton's method, which falls to it from 1.
double power2_4(double x) {
    const double squared = x * x;
    double y = 1;
    for (int i = 0; i < 64; ++i) {
        const double next = (4 * y + squared / (y * y * y * y)) / 5;
        if (next >= y)
            break;
        y = next;
    }
    return squared * y;
}

double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : power2_4((channel + 0.055) / 1.055);
}

QColor over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    const auto mix = [a](double t, double b) { return t * a + b * (1 - a); };
    return QColor::fromRgbF(float(mix(top.redF(), bottom.redF())), float(mix(top.greenF(), bottom.greenF())),
                            float(mix(top.blueF(), bottom.blueF())));
}

double lowestContrast(const QColor& icon, const QList<QColor>& backgrounds) {
    double lowest = 21;
    for (const QColor& background : backgrounds) {
        if (background.alpha() == 255) {
            lowest = std::min(lowest, contrastRatio(icon, background));
            continue;
        }
        for (const QColor& under : {QColor(Qt::black), QColor(Qt::white)})
            lowest = std::min(lowest, contrastRatio(icon, over(background, under)));
    }
    return lowest;
}

} // namespace

double relativeLuminance(const QColor& color) {
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double first = relativeLuminance(a);
    const double second = relativeLuminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor shadeColor(IconShade shade) {
    // Breeze's text colours: near black and near white, as a desktop's own symbols are.
    return shade == IconShade::dark ? QColor(0x23, 0x26, 0x29) : QColor(0xfc, 0xfc, 0xfc);
}

IconShadeChoice chooseIconShade(const QList<QColor>& backgrounds) {
    const IconShadeChoice dark{IconShade::dark, lowestContrast(shadeColor(IconShade::dark), backgrounds)};
    const IconShadeChoice light{IconShade::light, lowestContrast(shadeColor(IconShade::light), backgrounds)};
    return light.contrast > dark.contrast ? light : dark;
}

} // namespace tovrin
