#pragma once
// Pre-rendered glyphs of one font, colour and reading direction, blended into a
// Canvas character by character. Text is placed like a GDI text output with the
// reference point at the top-left corner of the text cell: for text reading upward
// that corner lies at the bottom-left, for text reading downward at the top-right.
// Glyphs are rendered on first use.
#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <array>
#include <cstdint>
#include <vector>
#include <string_view>

namespace qm {

class Canvas;

// The visible pixels of a glyph as offsets from its cell's top-left corner, with the
// box they fill (for clipping). Small glyphs blend far faster this way than as images.
struct GlyphPixels {
    struct Pixel {
        std::int16_t dx, dy;
        QRgb color;  // premultiplied ARGB
    };
    std::vector<Pixel> pixels;
    QRect box;
};

enum class TextDirection { Right, Up, Down };

class GlyphAtlas {
public:
    // The font is sized in device pixels.
    GlyphAtlas(const QFont& font, QColor color, TextDirection direction);

    // Draws UTF-16 text with its reference point at device pixel (x, y).
    void draw(Canvas& canvas, QStringView text, int x, int y) const;
    void draw(Canvas& canvas, std::string_view ascii, int x, int y) const;

    // Advance of the text along its reading direction, in device pixels.
    double advance(QStringView text) const;
    int cellHeight() const { return cellHeight_; }

private:
    struct Glyph {
        GlyphPixels pixels;  // rotated, premultiplied, only the visible ones
        int cellWidth = 0, cellHeight = 0;  // the rotated glyph cell
        double advance = 0;
        bool ready = false;
    };
    const Glyph& glyph(char16_t c) const;
    Glyph render(char16_t c) const;
    // Blends one glyph; returns the device rectangle it may have touched.
    QRect place(Canvas& canvas, const Glyph& g, double pen, int x, int y) const;

    QFont font_;
    QColor color_;
    TextDirection direction_;
    double ascent_ = 0;
    int cellHeight_ = 0;
    int pad_ = 0;  // room for italic overhang on both sides
    mutable std::array<Glyph, 128> ascii_;
    mutable QHash<char16_t, Glyph> other_;
};

}  // namespace qm
