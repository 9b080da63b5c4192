#pragma once
// Plain pixel operations on an RGB32 image: solid fills, outlines, the grey cross
// hatch, gradients, blending pre-rendered glyphs and the bitwise AND of an overlay.
// Rectangles come in device-independent pixels (exclusive right and bottom) and are
// scaled to the image's device pixels here, so a 1 px line stays one logical pixel
// thick at any device pixel ratio. Everything is clipped to the image.
#include <QImage>
#include <QRect>
#include <QRgb>
#include <vector>

#include "display/CellGeometry.h"

namespace qm {

struct GlyphPixels;

class Canvas {
public:
    Canvas(QImage& image, double dpr);

    int dev(int logical) const { return static_cast<int>(logical * dpr_ + 0.5 * (logical >= 0 ? 1 : -1)); }
    double dpr() const { return dpr_; }

    void fill(const PixRect& r, QRgb color);
    // The outline of a rectangle drawn with a 1 px pen (its border pixels).
    void outline(const PixRect& r, QRgb pen);
    // A rectangle drawn with a 1 px pen and a solid brush.
    void box(const PixRect& r, QRgb pen, QRgb brush);
    // The diagonal cross hatch (8 × 8 pattern anchored at the image origin) in `line`
    // over `background`.
    void hatch(const PixRect& r, QRgb line, QRgb background);
    // A rectangle drawn with a 1 px pen and the hatch brush.
    void hatchedBox(const PixRect& r, QRgb pen, QRgb line, QRgb background);
    // Gradients from one edge colour to the other.
    void verticalGradient(const PixRect& r, QRgb top, QRgb bottom);
    void horizontalGradient(const PixRect& r, QRgb left, QRgb right);
    // Blends a glyph's pixels with its cell's top-left at device pixel (x, y).
    void blend(const GlyphPixels& glyph, int x, int y);
    // Copies the device rectangle `area` from an image of the same size.
    void copyFrom(const QImage& source, const QRect& area);
    // The device pixels a logical rectangle covers, clipped to the image.
    QRect deviceRect(const PixRect& r) const { return toDevice(r); }
    // dst &= src for the device rectangle `area` of an image of the same size.
    void andWith(const QImage& source, const QRect& area);

    // While a list is set, every drawing operation adds the device rectangle it
    // touched to it (glyph text adds one rectangle per text through markDirty).
    void setRecorder(std::vector<QRect>* recorder) { recorder_ = recorder; }
    std::vector<QRect>* recorder() const { return recorder_; }
    // While a hole is set, the recorded rectangles leave out the part inside it (an
    // area the next frame takes care of anyway, such as the bar just drawn).
    void setHole(const QRect& hole) { hole_ = hole; }
    void markDirty(const QRect& d)
    {
        if (!recorder_ || d.isEmpty())
            return;
        const QRect h = d.intersected(hole_);
        if (h.isEmpty()) {
            recorder_->push_back(d);
            return;
        }
        if (d.top() < h.top())
            recorder_->emplace_back(d.left(), d.top(), d.width(), h.top() - d.top());
        if (h.bottom() < d.bottom())
            recorder_->emplace_back(d.left(), h.bottom() + 1, d.width(), d.bottom() - h.bottom());
        if (d.left() < h.left())
            recorder_->emplace_back(d.left(), h.top(), h.left() - d.left(), h.height());
        if (h.right() < d.right())
            recorder_->emplace_back(h.right() + 1, h.top(), d.right() - h.right(), h.height());
    }

private:
    // The device rectangle of a logical one, clipped to the image; empty if nothing.
    QRect toDevice(const PixRect& r) const;
    QRgb* line(int y) const { return reinterpret_cast<QRgb*>(bits_ + y * stride_); }
    void fillDevice(const QRect& d, QRgb color);

    double dpr_;
    QRect bounds_;
    uchar* bits_;  // taken once: every scanLine() call would check for sharing
    qsizetype stride_;
    std::vector<QRect>* recorder_ = nullptr;
    QRect hole_;
};

}  // namespace qm
