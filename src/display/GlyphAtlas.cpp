/*
 * Draws text by blending cached per-character pixel lists into a Canvas. glyph() renders a
 * character on first request through render(), which paints it upright with side padding, rotates
 * it for the reading direction and keeps only the visible pixels. draw() walks the text, place()
 * positions each glyph from the running pen offset, and the union of the touched boxes is marked
 * dirty once per call.
 */
#include "display/GlyphAtlas.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "display/Canvas.h"

namespace qm {

GlyphAtlas::GlyphAtlas(const QFont& font, QColor color, TextDirection direction)
    : font_(font), color_(color), direction_(direction)
{
    const QFontMetricsF metrics(font_);
    ascent_ = metrics.ascent();
    cellHeight_ = static_cast<int>(std::ceil(metrics.ascent() + metrics.descent()));
    // Italic glyphs lean past their advance, so they get a third of the cell height plus one pixel
    // of room on each side; upright ones get one pixel.
    pad_ = font_.italic() ? cellHeight_ / 3 + 1 : 1;
}

GlyphAtlas::Glyph GlyphAtlas::render(char16_t c) const
{
    Glyph g;
    const QString s(QChar{c});
    g.advance = QFontMetricsF(font_).horizontalAdvance(s);
    const int width = static_cast<int>(std::ceil(g.advance)) + 2 * pad_;
    // A zero-width character would give an empty image; the minimum of 1 keeps the painter target
    // valid.
    QImage upright(std::max(1, width), std::max(1, cellHeight_), QImage::Format_ARGB32_Premultiplied);
    upright.fill(Qt::transparent);
    {
        QPainter p(&upright);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(font_);
        p.setPen(color_);
        p.drawText(QPointF(pad_, ascent_), s);
    }
    QImage rotated = upright;
    if (direction_ == TextDirection::Up)
        rotated = upright.transformed(QTransform().rotate(-90));
    else if (direction_ == TextDirection::Down)
        rotated = upright.transformed(QTransform().rotate(90));
    g.cellWidth = rotated.width();
    g.cellHeight = rotated.height();

    for (int y = 0; y < rotated.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rotated.constScanLine(y));
        for (int x = 0; x < rotated.width(); ++x)
            if (qAlpha(line[x]) != 0) {
                g.pixels.pixels.push_back({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), line[x]});
                g.pixels.box |= QRect(x, y, 1, 1);
            }
    }
    g.ready = true;
    return g;
}

const GlyphAtlas::Glyph& GlyphAtlas::glyph(char16_t c) const
{
    // Codes below 128 use the fixed array; others go to the hash, where operator[] inserts a
    // default, not-ready entry on first lookup.
    Glyph& slot = c < ascii_.size() ? ascii_[c] : other_[c];
    if (!slot.ready)
        slot = render(c);
    return slot;
}

QRect GlyphAtlas::place(Canvas& canvas, const Glyph& g, double pen, int x, int y) const
{
    // Rounds the fractional pen to the nearest pixel: a pen of 9.6 places the glyph 10 pixels
    // along.
    const int p = static_cast<int>(pen + 0.5);  // pen >= 0
    // Top-left corner of the rotated glyph cell.
    QPoint cell;
    switch (direction_) {
    case TextDirection::Right: cell = QPoint(x + p - pad_, y); break;
    // The left padding ends up at the bottom after the -90 rotation, so the cell reaches upward
    // from y - p with pad_ rows below that point.
    case TextDirection::Up: cell = QPoint(x, y - p - (g.cellHeight - pad_)); break;
    case TextDirection::Down: cell = QPoint(x - g.cellWidth, y + p - pad_); break;
    }
    canvas.blend(g.pixels, cell.x(), cell.y());
    return g.pixels.box.translated(cell);
}

void GlyphAtlas::draw(Canvas& canvas, QStringView text, int x, int y) const
{
    double pen = 0;
    QRect touched;
    for (QChar c : text) {
        const Glyph& g = glyph(c.unicode());
        touched |= place(canvas, g, pen, x, y);
        // Unrounded advances accumulate, so rounding errors do not add up over a long text.
        pen += g.advance;
    }
    canvas.markDirty(touched);
}

void GlyphAtlas::draw(Canvas& canvas, std::string_view ascii, int x, int y) const
{
    double pen = 0;
    QRect touched;
    for (char c : ascii) {
        // The cast maps bytes 128..255 to codes 128..255 instead of letting a negative char wrap
        // to the top of the UTF-16 range.
        const Glyph& g = glyph(static_cast<unsigned char>(c));
        touched |= place(canvas, g, pen, x, y);
        pen += g.advance;
    }
    canvas.markDirty(touched);
}

double GlyphAtlas::advance(QStringView text) const
{
    double total = 0;
    for (QChar c : text)
        total += glyph(c.unicode()).advance;
    return total;
}

}  // namespace qm
