#include "display/GlyphAtlas.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "display/Canvas.h"

namespace qm {

GlyphAtlas::GlyphAtlas(const QFont& font, QColor color, TextDirection direction)
    : font_(font), color_(color), direction_(direction)
{
    const QFontMetricsF metrics(font_);
    ascent_ = metrics.ascent();
    cellHeight_ = static_cast<int>(std::ceil(metrics.ascent() + metrics.descent()));
    pad_ = font_.italic() ? cellHeight_ / 3 + 1 : 1;
}

GlyphAtlas::Glyph GlyphAtlas::render(char16_t c) const
{
    Glyph g;
    const QString s(QChar{c});
    g.advance = QFontMetricsF(font_).horizontalAdvance(s);
    const int width = static_cast<int>(std::ceil(g.advance)) + 2 * pad_;
    QImage upright(std::max(1, width), std::max(1, cellHeight_), QImage::Format_ARGB32_Premultiplied);
    upright.fill(Qt::transparent);
    {
        QPainter p(&upright);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(font_);
        p.setPen(color_);
        p.drawText(QPointF(pad_, ascent_), s);
    }
    switch (direction_) {
    case TextDirection::Right: g.image = upright; break;
    case TextDirection::Up: g.image = upright.transformed(QTransform().rotate(-90)); break;
    case TextDirection::Down: g.image = upright.transformed(QTransform().rotate(90)); break;
    }
    g.ready = true;
    return g;
}

const GlyphAtlas::Glyph& GlyphAtlas::glyph(char16_t c) const
{
    Glyph& slot = c < ascii_.size() ? ascii_[c] : other_[c];
    if (!slot.ready)
        slot = render(c);
    return slot;
}

void GlyphAtlas::place(Canvas& canvas, const Glyph& g, double pen, int x, int y) const
{
    const int p = static_cast<int>(std::lround(pen));
    switch (direction_) {
    case TextDirection::Right: canvas.blend(g.image, x + p - pad_, y); break;
    case TextDirection::Up: canvas.blend(g.image, x, y - p - (g.image.height() - pad_)); break;
    case TextDirection::Down: canvas.blend(g.image, x - g.image.width(), y + p - pad_); break;
    }
}

void GlyphAtlas::draw(Canvas& canvas, QStringView text, int x, int y) const
{
    double pen = 0;
    for (QChar c : text) {
        const Glyph& g = glyph(c.unicode());
        place(canvas, g, pen, x, y);
        pen += g.advance;
    }
}

void GlyphAtlas::draw(Canvas& canvas, std::string_view ascii, int x, int y) const
{
    double pen = 0;
    for (char c : ascii) {
        const Glyph& g = glyph(static_cast<unsigned char>(c));
        place(canvas, g, pen, x, y);
        pen += g.advance;
    }
}

double GlyphAtlas::advance(QStringView text) const
{
    double total = 0;
    for (QChar c : text)
        total += glyph(c.unicode()).advance;
    return total;
}

}  // namespace qm
