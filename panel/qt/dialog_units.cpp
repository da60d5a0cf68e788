/*
 * Converts the dialog template's units to pixels in the manner of Windows dialog units. Base units
 * come from the dialog font's average letter width and cell height. Horizontal units are then
 * quarters, and vertical ones eighths, of them, each rounded by MulDiv.
 */
#include "panel/qt/dialog_units.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <cmath>

namespace zelkor::qt {

int MulDiv(int value, int numerator, int denominator) {
    // A zero denominator gives -1 rather than a division.
    if (denominator == 0) return -1;
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = std::llabs(static_cast<long long>(denominator)) / 2;
    const bool negative = (product < 0) != (denominator < 0);
    // Rounds half away from zero: MulDiv(5, 3, 2) is (15 + 1) / 2 = 8, and MulDiv(-5, 3, 2) is -8.
    const long long magnitude = (std::llabs(product) + half) / std::llabs(static_cast<long long>(denominator));
    return static_cast<int>(negative ? -magnitude : magnitude);
}

BaseUnits BaseUnitsFor(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The platform rounds ascent and descent up each; Qt's integer metrics
    // round the descent to nearest.
    const QFontMetricsF exact(font);
    const int height = static_cast<int>(std::ceil(exact.ascent()) + std::ceil(exact.descent()));
    // width / 26 is twice the average over 52 letters, and halving with +1 rounds it: a width of
    // 312 gives 12, then 6.
    return BaseUnits{(width / 26 + 1) / 2, height};
}

QRect DialogUnitsToPixels(const BaseUnits& units, int x, int y, int w, int h) {
    return QRect(MulDiv(x, units.cx, 4), MulDiv(y, units.cy, 8), MulDiv(w, units.cx, 4), MulDiv(h, units.cy, 8));
}

int PointsToPixels(int points, int dpi) { return MulDiv(points, dpi, 72); }

int EmPixelsForCellHeight(const QFont& font, int cellHeight) {
    // Measured at a large size so hinting does not skew the ratio.
    QFont probe(font);
    probe.setPixelSize(1000);
    const QFontMetricsF metrics(probe);
    // If ascent plus descent is 1150 at 1000 px, the ratio is 1.15, and a 48 px cell asks for an
    // em of round(41.7) = 42 px.
    const qreal cellPerEm = (metrics.ascent() + metrics.descent()) / 1000.0;
    // A font reporting no height keeps the cell height as the em.
    return cellPerEm > 0 ? static_cast<int>(std::lround(cellHeight / cellPerEm)) : cellHeight;
}

}  // namespace zelkor::qt
