/*
 * Carries out the Canvas drawing operations directly on the image's RGB32 rows, reached through
 * the bits pointer and stride taken once at construction, so the image must keep the same buffer
 * while the Canvas is in use. Fill-style operations map their logical rectangle through toDevice,
 * write whole row spans, then report the touched device area to markDirty. Gradients step colours
 * in 16.16 fixed point, glyph pixels are composited with a premultiplied source-over, and copyFrom
 * and andWith work in device coordinates on an image of the same size.
 */
#include "display/Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "display/GlyphAtlas.h"

namespace qm {

namespace {
// Colours along a gradient from a (step 0) to b (step span), stepped in 16.16 fixed point.
class GradientSteps {
public:
    // Deltas are per-step changes in 16.16; red 0 to 255 over span 10 gives (255 << 16) / 10 =
    // 1671168, about 25.5 per step, and truncation can leave the last step a little short of b.
    // span must not be zero, so callers pass at least 1.
    GradientSteps(QRgb a, QRgb b, int span)
        : r_(qRed(a) << 16), g_(qGreen(a) << 16), b_(qBlue(a) << 16),
          dr_(((qRed(b) - qRed(a)) << 16) / span), dg_(((qGreen(b) - qGreen(a)) << 16) / span),
          db_(((qBlue(b) - qBlue(a)) << 16) / span)
    {
    }
    // Lets a clipped gradient start partway along without shifting its colours.
    void skip(int steps)
    {
        r_ += dr_ * steps;
        g_ += dg_ * steps;
        b_ += db_ * steps;
    }
    QRgb next()
    {
        const QRgb c = qRgb(r_ >> 16, g_ >> 16, b_ >> 16);
        skip(1);
        return c;
    }

private:
    int r_, g_, b_, dr_, dg_, db_;
};
}  // namespace

Canvas::Canvas(QImage& image, double dpr)
    : dpr_(dpr), bounds_(image.rect()), bits_(image.bits()), stride_(image.bytesPerLine())
{
}

QRect Canvas::toDevice(const PixRect& r) const
{
    if (r.empty())
        return {};
    // dev rounds half away from zero: at dpr 1.5, logical 3 gives int(4.5 + 0.5) = 5. Right and
    // bottom stay exclusive here.
    const int left = std::max(dev(r.left), 0);
    const int top = std::max(dev(r.top), 0);
    const int right = std::min(dev(r.right), bounds_.width());
    const int bottom = std::min(dev(r.bottom), bounds_.height());
    // A rectangle wholly outside the image yields an empty QRect, which callers and markDirty
    // skip.
    if (right <= left || bottom <= top)
        return {};
    return QRect(left, top, right - left, bottom - top);
}

void Canvas::fillDevice(const QRect& d, QRgb color)
{
    // QRect's bottom() and right() are inclusive, hence <= and the + 1.
    for (int y = d.top(); y <= d.bottom(); ++y) {
        auto* row = line(y);
        std::fill(row + d.left(), row + d.right() + 1, color);
    }
}

void Canvas::fill(const PixRect& r, QRgb color)
{
    const QRect d = toDevice(r);
    if (!d.isEmpty())
        fillDevice(d, color);
    markDirty(d);
}

void Canvas::outline(const PixRect& r, QRgb pen)
{
    if (r.empty())
        return;
    // Four one-logical-pixel strips, each scaled on its own, so the border stays one logical pixel
    // thick at any ratio; corners are written twice.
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

void Canvas::hatch(const PixRect& r, QRgb lineColor, QRgb background)
{
    // Two diagonals crossing in every 8 × 8 tile of logical pixels, anchored at the
    // image origin so that neighbouring hatched areas join up.
    const QRect d = toDevice(r);
    markDirty(d);
    const double toLogical = 1.0 / dpr_;
    for (int y = d.top(); y <= d.bottom(); ++y) {
        // Device coordinates go back to logical ones masked to 0..7; a pixel is on a line when it
        // lies on either diagonal of its tile. At dpr 2, device rows 6 and 7 both map to logical
        // row 3.
        const int ly = static_cast<int>(y * toLogical) & 7;
        auto* row = line(y);
        for (int x = d.left(); x <= d.right(); ++x) {
            const int lx = static_cast<int>(x * toLogical) & 7;
            row[x] = (lx == ly || lx == 7 - ly) ? lineColor : background;
        }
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
    const QRect d = toDevice(r);
    markDirty(d);
    if (d.isEmpty())
        return;
    // The span runs from the unclipped device top, and skip advances to the first visible row, so
    // clipping keeps each row's colour; a top at device -4 clipped to 0 skips 4 steps.
    GradientSteps colors(top, bottom, std::max(1, dev(r.bottom) - y0));
    colors.skip(d.top() - y0);
    for (int y = d.top(); y <= d.bottom(); ++y) {
        auto* row = line(y);
        std::fill(row + d.left(), row + d.right() + 1, colors.next());
    }
}

void Canvas::horizontalGradient(const PixRect& r, QRgb left, QRgb right)
{
    if (r.empty())
        return;
    const int x0 = dev(r.left);
    const QRect d = toDevice(r);
    markDirty(d);
    if (d.isEmpty())
        return;
    GradientSteps colors(left, right, std::max(1, dev(r.right) - x0));
    colors.skip(d.left() - x0);
    // Only the first row is computed; the rest copy it.
    auto* first = line(d.top());
    for (int x = d.left(); x <= d.right(); ++x)
        first[x] = colors.next();
    for (int y = d.top() + 1; y <= d.bottom(); ++y)
        std::copy(first + d.left(), first + d.right() + 1, line(y) + d.left());
}

namespace {
// Premultiplied "source over" onto an opaque pixel: s + o × (255 − alpha) / 255, with
// the red/blue and alpha/green pairs scaled two at a time (exactly rounded).
[[gnu::always_inline]] inline QRgb over(QRgb s, QRgb o)
{
    const std::uint32_t inv = 255 - qAlpha(s);
    // A fully opaque source replaces the pixel.
    if (inv == 0)
        return s;
    std::uint32_t rb = (o & 0xff00ff) * inv;
    // Adding rb >> 8 and 0x80 per channel divides by 255 with rounding: 200 × 127 = 25400, plus 99
    // and 128 is 25627, >> 8 gives 100, and 25400 / 255 is 99.6.
    rb = ((rb + ((rb >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    std::uint32_t ag = ((o >> 8) & 0xff00ff) * inv;
    ag = (ag + ((ag >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    // With a premultiplied source each channel is at most its alpha, so each sum stays within 255.
    return s + (ag | rb);
}
}  // namespace

void Canvas::blend(const GlyphPixels& glyph, int x, int y)
{
    const QRect& box = glyph.box;
    // Checked once per glyph, this skips the per-pixel bounds test when the whole box fits.
    const bool inside = x + box.left() >= 0 && y + box.top() >= 0 && x + box.right() < bounds_.width() &&
                        y + box.bottom() < bounds_.height();
    QRgb* first = line(0);
    const qsizetype pixelsPerLine = stride_ / qsizetype{sizeof(QRgb)};
    for (const auto& p : glyph.pixels) {
        const int px = x + p.dx, py = y + p.dy;
        if (!inside && !bounds_.contains(px, py))
            continue;
        QRgb& dst = first[py * pixelsPerLine + px];
        dst = over(p.color, dst);
    }
}

void Canvas::copyFrom(const QImage& source, const QRect& area)
{
    // Clipped to both images, so a larger area never reads or writes past either buffer.
    const QRect d = area.intersected(bounds_).intersected(source.rect());
    if (d.isEmpty())
        return;
    const uchar* from = source.constBits();
    const qsizetype fromStride = source.bytesPerLine();
    const int width = d.width();
    const auto bytes = static_cast<std::size_t>(width) * sizeof(QRgb);
    for (int y = d.top(); y <= d.bottom(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(from + y * fromStride) + d.left();
        QRgb* dst = line(y) + d.left();
        // Most areas are a few pixels wide and many rows tall (rotated texts): copy
        // short rows in place rather than paying for a library call per row.
        if (width <= 16) {
            int x = 0;
            for (; x + 4 <= width; x += 4)
                std::memcpy(dst + x, src + x, 4 * sizeof(QRgb));
            for (; x < width; ++x)
                dst[x] = src[x];
        } else {
            std::memcpy(dst, src, bytes);
        }
    }
}

void Canvas::andWith(const QImage& source, const QRect& area)
{
    const QRect d = area.intersected(bounds_).intersected(source.rect());
    markDirty(d);
    for (int y = d.top(); y <= d.bottom(); ++y) {
        // Only bits set in both survive: a source pixel 0xff00ff00 keeps just alpha and green.
        const auto* src = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        auto* dst = line(y);
        for (int x = d.left(); x <= d.right(); ++x)
            dst[x] &= src[x];
    }
}

}  // namespace qm
