#pragma once
// Paints the channel display from a BarGrid snapshot into an RGB32 image. The image's
// device pixel ratio sets the scale: geometry is worked out in device-independent
// pixels and drawn at device resolution.
//
// What does not depend on the values (white ground, grid frame, limit bands, masked
// columns, hatched number boxes) is kept as a layer and drawn again only when limits,
// states, order, view range, grid or size change. Bars, baseline markers, numbers,
// footers and the PASS overlay are drawn on top of it every time. Each frame starts
// from the layer: a full copy, or, when the target still holds this renderer's last
// frame, a copy of just the areas that frame drew on and this one does not cover
// again (the rest already equals the layer).
#include <QImage>
#include <compare>
#include <map>
#include <memory>
#include <vector>

#include "display/BarGrid.h"
#include "display/GlyphAtlas.h"
#include "resources/Texts.h"

namespace qm {

class Canvas;
class CellGeometry;

struct RenderOptions {
    bool footer = true;  // the PASS / FAIL / LOAD footer under every cell
    Language language = Language::Chinese;
};

class BarRenderer {
public:
    BarRenderer();
    ~BarRenderer();

    // Draws the whole display into `target` (converted to RGB32 if it is not).
    void render(QImage& target, const BarGrid::Snapshot& grid, const RenderOptions& options);

    // Number of glyph sets (font, colour, direction) held for the current geometry.
    std::size_t atlasCount() const { return atlases_.size(); }

private:
    struct AtlasKey {
        int height;
        int width;
        QRgb color;
        bool italic;
        TextDirection direction;
        auto operator<=>(const AtlasKey&) const = default;
    };
    const GlyphAtlas& atlas(const Canvas& canvas, int height, int width, QRgb color, TextDirection direction,
                            bool italic = false);

    std::vector<std::uint8_t> layerKey(const QImage& target, const BarGrid::Snapshot& grid,
                                       const RenderOptions& options) const;
    void drawLayer(Canvas& canvas, const BarGrid::Snapshot& grid, const RenderOptions& options, int width,
                   int height);
    void drawDynamic(Canvas& canvas, const BarGrid::Snapshot& grid, const RenderOptions& options, int width,
                     int height);
    void drawFrame(Canvas& canvas, const BarGrid::Snapshot& grid, bool footer, int width, int height);
    void drawCellLayer(Canvas& canvas, const CellGeometry& g, const BarCell& cell);
    void drawCell(Canvas& canvas, const CellGeometry& g, const BarCell& cell, std::uint32_t shownExcess,
                  bool excessMode);
    void restoreBars(Canvas& canvas, const BarGrid::Snapshot& grid, const RenderOptions& options, int width,
                     int height);
    void drawFooter(Canvas& canvas, const CellGeometry& g, Verdict verdict, Language language);
    void drawOverlay(Canvas& canvas, int width, int height, Language language);

    QImage layer_;
    std::vector<std::uint8_t> layerKey_;
    // What the last frame drew over the layer, and the target it drew into.
    std::vector<QRect> drawn_;
    std::vector<QRect> barRects_ = std::vector<QRect>(BarGrid::kCells * kChannels);  // per cell and position
    qint64 lastFrameKey_ = 0;
    // The fonts of one picture geometry (size, scale, grid, footer); another geometry
    // drops them, so that resizing the window does not pile up glyphs of every size.
    std::map<AtlasKey, std::unique_ptr<GlyphAtlas>> atlases_;
    std::vector<double> atlasGeometry_;

    QImage overlay_;
    std::vector<QRect> overlayRuns_;  // the letter pixels, as blocks of equal runs
    std::vector<std::uint8_t> overlayKey_;
};

}  // namespace qm
