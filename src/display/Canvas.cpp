#include "display/Canvas.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {
QRgb mix(QRgb a, QRgb b, int t, int span)
{
    // a at t = 0, b at t = span
    auto ch = [&](int ca, int cb) { return ca + (cb - ca) * t / span; };
    return qRgb(ch(qRed(a), qRed(b)), ch(qGreen(a), qGreen(b)), ch(qBlue(a), qBlue(b)));
}
}  // namespace

Canvas::Canvas(QImage& image, double dpr) : image_(image), dpr_(dpr), bounds_(image.rect()) {}

QRect Canvas::toDevice(const PixRect& r) const
{
    if (r.empty())
        return {};
    const QRect d(QPoint(dev(r.left), dev(r.top)), QPoint(dev(r.right) - 1, dev(r.bottom) - 1));
    return d.intersected(bounds_);
}

void Canvas::fillDevice(const QRect& d, QRgb color)
{
    for (int y = d.top(); y <= d.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
        std::fill(line + d.left(), line + d.right() + 1, color);
    }
}

void Canvas::fill(const PixRect& r, QRgb color)
{
    const QRect d = toDevice(r);
    if (!d.isEmpty())
        fillDevice(d, color);
}

void Canvas::outline(const PixRect& r, QRgb pen)
{
    if (r.empty())
        return;
    fill({r.left, r.top, r.right, r.top + 1}, pen);
    fill({r.left, r.bottom - 1, r.right, r.bottom}, pen);
    fill({r.left, r.top, r.left + 1, r.bottom}, pen);
    fill({r.right - 1, r.top, r.right, r.bottom}, pen);
}

void Canvas::box(const PixRect& r, QRgb pen, QRgb brush)
{
    fill({r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, brush);
    outline(r, pen);
}

bool Canvas::hatchBit(int x, int y) const
{
    // Logical pattern pixel; two diagonals crossing in every 8 × 8 tile.
    const int lx = static_cast<int>(x / dpr_) & 7;
    const int ly = static_cast<int>(y / dpr_) & 7;
    return lx == ly || lx == 7 - ly;
}

void Canvas::hatch(const PixRect& r, QRgb lineColor, QRgb background)
{
    const QRect d = toDevice(r);
    for (int y = d.top(); y <= d.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
        for (int x = d.left(); x <= d.right(); ++x)
            line[x] = hatchBit(x, y) ? lineColor : background;
    }
}

void Canvas::hatchedBox(const PixRect& r, QRgb pen, QRgb lineColor, QRgb background)
{
    hatch({r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, lineColor, background);
    outline(r, pen);
}

void Canvas::verticalGradient(const PixRect& r, QRgb top, QRgb bottom)
{
    if (r.empty())
        return;
    const int y0 = dev(r.top);
    const int span = std::max(1, dev(r.bottom) - y0);
    const QRect d = toDevice(r);
    for (int y = d.top(); y <= d.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
        std::fill(line + d.left(), line + d.right() + 1, mix(top, bottom, y - y0, span));
    }
}

void Canvas::horizontalGradient(const PixRect& r, QRgb left, QRgb right)
{
    if (r.empty())
        return;
    const int x0 = dev(r.left);
    const int span = std::max(1, dev(r.right) - x0);
    const QRect d = toDevice(r);
    if (d.isEmpty())
        return;
    auto* first = reinterpret_cast<QRgb*>(image_.scanLine(d.top()));
    for (int x = d.left(); x <= d.right(); ++x)
        first[x] = mix(left, right, x - x0, span);
    for (int y = d.top() + 1; y <= d.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
        std::copy(first + d.left(), first + d.right() + 1, line + d.left());
    }
}

void Canvas::blend(const QImage& glyph, int x, int y)
{
    const QRect d = QRect(x, y, glyph.width(), glyph.height()).intersected(bounds_);
    for (int dy = d.top(); dy <= d.bottom(); ++dy) {
        const auto* src = reinterpret_cast<const QRgb*>(glyph.constScanLine(dy - y));
        auto* dst = reinterpret_cast<QRgb*>(image_.scanLine(dy));
        for (int dx = d.left(); dx <= d.right(); ++dx) {
            const QRgb s = src[dx - x];
            const int a = qAlpha(s);
            if (a == 0)
                continue;
            if (a == 255) {
                dst[dx] = s;
                continue;
            }
            const QRgb o = dst[dx];
            const int inv = 255 - a;
            dst[dx] = qRgb(qRed(s) + (qRed(o) * inv + 127) / 255, qGreen(s) + (qGreen(o) * inv + 127) / 255,
                           qBlue(s) + (qBlue(o) * inv + 127) / 255);
        }
    }
}

void Canvas::andWith(const QImage& source, const QRect& area)
{
    const QRect d = area.intersected(bounds_).intersected(source.rect());
    for (int y = d.top(); y <= d.bottom(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        auto* dst = reinterpret_cast<QRgb*>(image_.scanLine(y));
        for (int x = d.left(); x <= d.right(); ++x)
            dst[x] &= src[x];
    }
}

}  // namespace qm
