#include "display/BarRenderer.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "display/Canvas.h"
#include "display/CellGeometry.h"
#include "display/Fonts.h"
#include "display/Judging.h"
#include "display/Palette.h"

namespace qm {

namespace {

// Extra stroke width of the PASS overlay's letters, as a share of their capital height.
constexpr double kOverlayEmbolden = 0.09;


using namespace palette;

template <typename T>
void append(std::vector<std::uint8_t>& out, const T& v)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof(T));
}

struct Levels {
    double upper, lower, value, base;
};

Levels levels(const CellGeometry& g, const BarCell& cell, int ch)
{
    return {g.level(cell.upper[ch], cell.viewMin, cell.viewMax), g.level(cell.lower[ch], cell.viewMin, cell.viewMax),
            g.level(cell.value[ch], cell.viewMin, cell.viewMax), g.level(cell.base[ch], cell.viewMin, cell.viewMax)};
}

QRgb zoneColor(LimitZone zone, QRgb above, QRgb below, QRgb within)
{
    switch (zone) {
    case LimitZone::Above: return above;
    case LimitZone::Below: return below;
    case LimitZone::Within: return within;
    }
    return within;
}

LimitZone zoneOf(const BarCell& cell, int ch) { return limitZone(cell.value[ch], cell.lower[ch], cell.upper[ch]); }

// Channel shown at display position i, or -1 when the order entry names none.
int channelAt(const BarCell& cell, int i) { return cell.order[i] < kChannels ? cell.order[i] : -1; }

PixRect baselineMarker(const CellGeometry& g, int i, double yb)
{
    const int t = truncInt(g.t0 + yb - 2);
    return {g.colLeft(i), t, g.colRight(i), t + 2};
}

void drawMarker(Canvas& canvas, const CellGeometry& g, int i, double yb)
{
    if (yb > 0)
        canvas.fill(baselineMarker(g, i, yb), kBaseline);
}

// Two digits at least, as "%02d" prints a channel number.
std::string_view formatChannel(char (&buf)[16], int ch)
{
    if (ch >= 0 && ch < 100) {
        buf[0] = static_cast<char>('0' + ch / 10);
        buf[1] = static_cast<char>('0' + ch % 10);
        return {buf, 2};
    }
    const int n = std::snprintf(buf, sizeof buf, "%02d", ch);
    return {buf, static_cast<std::size_t>(n)};
}

void fillUnrecorded(Canvas& canvas, const PixRect& r, QRgb color)
{
    std::vector<QRect>* recorder = canvas.recorder();
    canvas.setRecorder(nullptr);
    canvas.fill(r, color);
    canvas.setRecorder(recorder);
}

std::string_view formatInt(char (&buf)[16], int v)
{
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return {buf, static_cast<std::size_t>(end - buf)};
}

}  // namespace

BarRenderer::BarRenderer() = default;
BarRenderer::~BarRenderer() = default;

const GlyphAtlas& BarRenderer::atlas(const Canvas& canvas, int height, int width, QRgb color,
                                     TextDirection direction, bool italic)
{
    const AtlasKey key{height, width, color, italic, direction};
    auto& slot = atlases_[key];
    if (!slot) {
        const QFont font = fonts::make({height * canvas.dpr(), width * canvas.dpr(), italic});
        slot = std::make_unique<GlyphAtlas>(font, QColor::fromRgb(color), direction);
    }
    return *slot;
}

std::vector<std::uint8_t> BarRenderer::layerKey(const QImage& target, const BarGrid::Snapshot& grid,
                                                const RenderOptions& options) const
{
    std::vector<std::uint8_t> key;
    key.reserve(64 * 300);
    append(key, target.width());
    append(key, target.height());
    append(key, target.devicePixelRatio());
    append(key, grid.rows);
    append(key, grid.cols);
    append(key, options.footer);
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.cols; ++c) {
            const BarCell& cell = grid.cells[BarGrid::storageIndex(r, c)];
            append(key, cell.upper);
            append(key, cell.lower);
            append(key, cell.state);
            append(key, cell.base);
            append(key, cell.order);
            append(key, cell.viewMax);
            append(key, cell.viewMin);
        }
    return key;
}

void BarRenderer::render(QImage& target, const BarGrid::Snapshot& grid, const RenderOptions& options)
{
    if (target.format() != QImage::Format_RGB32)
        target = target.convertToFormat(QImage::Format_RGB32);
    const double dpr = target.devicePixelRatio();
    const int width = static_cast<int>(target.width() / dpr + 0.5);
    const int height = static_cast<int>(target.height() / dpr + 0.5);

    const std::vector<double> geometry{double(width), double(height), dpr, double(grid.rows), double(grid.cols),
                                       double(options.footer)};
    if (geometry != atlasGeometry_) {
        atlases_.clear();
        atlasGeometry_ = geometry;
    }

    auto key = layerKey(target, grid, options);
    bool sameLayer = true;
    if (key != layerKey_ || layer_.size() != target.size()) {
        layer_ = QImage(target.size(), QImage::Format_RGB32);
        Canvas layerCanvas(layer_, dpr);
        drawLayer(layerCanvas, grid, options, width, height);
        layerKey_ = std::move(key);
        sameLayer = false;
    }
    // Start from the static layer. When the target still holds our last frame
    // untouched, only what that frame drew over the layer has to be put back.
    const bool ownLastFrame = sameLayer && target.cacheKey() == lastFrameKey_;
    Canvas canvas(target, dpr);
    if (ownLastFrame) {
        for (const QRect& r : drawn_)
            canvas.copyFrom(layer_, r);
    } else {
        std::memcpy(target.bits(), layer_.constBits(), static_cast<std::size_t>(layer_.sizeInBytes()));
        barRects_.assign(barRects_.size(), QRect());
    }
    restoreBars(canvas, grid, options, width, height);
    drawn_.clear();
    canvas.setRecorder(&drawn_);
    drawDynamic(canvas, grid, options, width, height);
    lastFrameKey_ = target.cacheKey();
}

void BarRenderer::restoreBars(Canvas& canvas, const BarGrid::Snapshot& grid, const RenderOptions& options, int width,
                              int height)
{
    // A bar always reaches the bottom of its column, so of the last frame's bar only
    // the rows above the new top need the layer back; the new bar covers the rest.
    // Done before anything is drawn, so no text of this frame is wiped.
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.cols; ++c) {
            const int index = BarGrid::storageIndex(r, c);
            const BarCell& cell = grid.cells[index];
            const CellGeometry g(width, height, grid.rows, grid.cols, r, c, options.footer);
            for (int i = 0; i < kChannels; ++i) {
                QRect& last = barRects_[static_cast<std::size_t>(index * kChannels + i)];
                const int ch = channelAt(cell, i);
                QRect now;
                if (ch >= 0 && (cell.state[ch] == kActive || cell.state[ch] == kShaded)) {
                    const double top = g.level(cell.value[ch], cell.viewMin, cell.viewMax);
                    now = canvas.deviceRect({g.barLeft(i), truncInt(g.t0 + top), g.barRight(i), g.bottom});
                }
                const int keepFrom = now.isEmpty() ? last.bottom() + 1 : now.top();
                if (!last.isEmpty() && keepFrom > last.top())
                    canvas.copyFrom(layer_, QRect(QPoint(last.left(), last.top()), QPoint(last.right(), keepFrom - 1)));
                last = now;
            }
        }
}

void BarRenderer::drawDynamic(Canvas& canvas, const BarGrid::Snapshot& grid, const RenderOptions& options, int width,
                              int height)
{
    if (grid.rows <= 0 || grid.cols <= 0)
        return;
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.cols; ++c) {
            const int index = BarGrid::storageIndex(r, c);
            const CellGeometry g(width, height, grid.rows, grid.cols, r, c, options.footer);
            drawCell(canvas, g, grid.cells[index], grid.shownExcess[index], grid.excessMode != 0);
        }
    if (options.footer)
        for (int r = 0; r < grid.rows; ++r)
            for (int c = 0; c < grid.cols; ++c) {
                const CellGeometry g(width, height, grid.rows, grid.cols, r, c, options.footer);
                drawFooter(canvas, g, grid.verdicts[BarGrid::storageIndex(r, c)], options.language);
            }
    if (grid.overlayPass)
        drawOverlay(canvas, width, height, options.language);
}

void BarRenderer::drawLayer(Canvas& canvas, const BarGrid::Snapshot& grid, const RenderOptions& options, int width,
                            int height)
{
    const bool anyGrid = grid.rows != 0 || grid.cols != 0;
    canvas.fill({0, 0, width, height}, anyGrid ? kWhite : kGrid);
    if (!anyGrid)
        return;
    drawFrame(canvas, grid, options.footer, width, height);
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.cols; ++c) {
            const CellGeometry g(width, height, grid.rows, grid.cols, r, c, options.footer);
            drawCellLayer(canvas, g, grid.cells[BarGrid::storageIndex(r, c)]);
        }
}

void BarRenderer::drawFrame(Canvas& canvas, const BarGrid::Snapshot& grid, bool footer, int width, int height)
{
    // Grid lines every H′/rows and W′/cols while inside the area; a dimension of 0
    // (or an area of one pixel) leaves the single line at 0.
    const double stepY = grid.rows > 0 ? (height - 1.0) / grid.rows : 0;
    for (double y = 0; y < height; y += stepY) {
        canvas.fill({0, truncInt(y), width, truncInt(y) + 1}, kGrid);
        if (!(stepY > 0))
            break;
    }
    const double stepX = grid.cols > 0 ? (width - 1.0) / grid.cols : 0;
    for (double x = 0; x < width; x += stepX) {
        canvas.fill({truncInt(x), 0, truncInt(x) + 1, height}, kGrid);
        if (!(stepX > 0))
            break;
    }
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.cols; ++c) {
            const CellGeometry g(width, height, grid.rows, grid.cols, r, c, footer);
            if (footer)
                canvas.box(g.footerBox(), kGrid, kWhite);
            canvas.box(g.labelStripBox(), kGrid, kWhite);
        }
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.cols; ++c) {
            const CellGeometry g(width, height, grid.rows, grid.cols, r, c, footer);
            for (int k = 0; k < kChannels; ++k)
                canvas.box(g.channelFrame(k), kGrid, kWhite);
        }
}

void BarRenderer::drawCellLayer(Canvas& canvas, const CellGeometry& g, const BarCell& cell)
{
    for (int i = 0; i < kChannels; ++i) {
        const int ch = channelAt(cell, i);
        if (ch < 0)
            continue;
        const Levels y = levels(g, cell, ch);
        const int left = g.colLeft(i), right = g.colRight(i);
        const int upperEdge = truncInt(g.t0 + y.upper);
        if (y.upper > 0)
            canvas.fill({left, g.t0, right, upperEdge}, kBandAbove);
        if (y.lower > 0)
            canvas.fill({left, truncInt(g.t0 + y.lower), right, g.bottom}, kBandBelow);
        if (y.upper > 0 || y.lower > 0)
            canvas.fill({left, upperEdge, right, truncInt(upperEdge + y.lower - y.upper)}, kBandWithin);

        const std::uint8_t state = cell.state[ch];
        if (state & 1) {  // masked: the hatch covers bands and baseline marker
            drawMarker(canvas, g, i, y.base);
            canvas.hatchedBox({left, g.t0, right, g.bottom}, kGrid, kHatch, kWhite);
        }
        if (state != kActive)
            canvas.hatchedBox(g.numberBox(i), kGrid, kHatch, kWhite);
    }
    // Numbers of channels that are not active never change colour or box.
    const GlyphAtlas& numbers =
        atlas(canvas, g.numberFontHeight(), g.numberFontWidth(), kNumberText, TextDirection::Right);
    for (int i = 0; i < kChannels; ++i) {
        const int ch = channelAt(cell, i);
        if (ch < 0 || cell.state[ch] == kActive)
            continue;
        const PixRect box = g.numberBox(i);
        char buf[16];
        numbers.draw(canvas, formatChannel(buf, ch), canvas.dev(box.left + 1), canvas.dev(box.top - 1));
    }
}

void BarRenderer::drawCell(Canvas& canvas, const CellGeometry& g, const BarCell& cell, std::uint32_t shownExcess,
                           bool excessMode)
{
    const int height = g.valueFontHeight(), width = g.valueFontWidth();
    const GlyphAtlas& valueText = atlas(canvas, height, width, kValueText, TextDirection::Up);
    const GlyphAtlas* diffText[3] = {
        &atlas(canvas, height, width, kDiffWithin, TextDirection::Down),
        &atlas(canvas, height, width, kDiffAbove, TextDirection::Down),
        &atlas(canvas, height, width, kDiffBelow, TextDirection::Down),
    };
    const GlyphAtlas& numbers =
        atlas(canvas, g.numberFontHeight(), g.numberFontWidth(), kNumberText, TextDirection::Right);

    for (int i = 0; i < kChannels; ++i) {
        const int ch = channelAt(cell, i);
        if (ch < 0)
            continue;
        const std::uint8_t state = cell.state[ch];
        const Levels y = levels(g, cell, ch);
        const PixRect bar{g.barLeft(i), truncInt(g.t0 + y.value), g.barRight(i), g.bottom};
        const LimitZone zone = zoneOf(cell, ch);
        if (state == kActive || state == kShaded) {
            // Not recorded: restoreBars() handles the bars.
            std::vector<QRect>* recorder = canvas.recorder();
            canvas.setRecorder(nullptr);
            if (state == kActive) {
                const bool latched = excessMode && (shownExcess >> ch & 1u);
                const QRgb top = latched ? kBarLatched : zoneColor(zone, kBarAbove, kBarBelow, kBarWithin);
                canvas.verticalGradient(bar, top, kWhite);
            } else {
                canvas.horizontalGradient(bar, kWhite, kBlack);
            }
            canvas.setRecorder(recorder);
        }
        // What this position draws over its own bar needs no restoring: the next frame
        // covers that area with its bar or puts the layer back there (restoreBars()).
        canvas.setHole(state == kActive || state == kShaded ? canvas.deviceRect(bar) : QRect());
        if (!(state & 1))
            drawMarker(canvas, g, i, y.base);
        if (state != kActive)
            continue;

        char buf[16];
        valueText.draw(canvas, formatInt(buf, cell.value[ch]), canvas.dev(g.valueTextX(i)),
                       canvas.dev(g.bottom - 1));
        diffText[static_cast<int>(zone)]->draw(canvas, formatInt(buf, int{cell.value[ch]} - int{cell.base[ch]}),
                                               canvas.dev(g.diffTextX(i)), canvas.dev(g.t0 + 1));

        // The box is filled whole in every frame while the layer stays: no need to
        // restore it, so it is not recorded.
        const PixRect box = g.numberBox(i);
        fillUnrecorded(canvas, box, zoneColor(zone, kBoxAbove, kBoxBelow, kBoxWithin));
        canvas.setHole(canvas.deviceRect(box));  // filled again first thing next time
        numbers.draw(canvas, formatChannel(buf, ch), canvas.dev(box.left + 1), canvas.dev(box.top - 1));
    }
    canvas.setHole(QRect());

    if (cell.showCorr) {
        const bool good = cell.corr > cell.corrThreshold;
        const GlyphAtlas& text =
            atlas(canvas, g.corrFontHeight(), 0, good ? kCorrGood : kCorrBad, TextDirection::Right, true);
        char buf[48];
        std::snprintf(buf, sizeof buf, "%02.5g%%", cell.corr * 100);
        text.draw(canvas, std::string_view(buf), canvas.dev(truncInt(g.cellLeft + 3)), canvas.dev(truncInt(g.cellTop + 30)));
    }
}

void BarRenderer::drawFooter(Canvas& canvas, const CellGeometry& g, Verdict verdict, Language language)
{
    const PixRect box = g.footerBox();
    const PixRect inner{box.left + 2, box.top + 2, box.right - 2, box.bottom - 2};
    QRgb textColor = kPassText;
    TextId id = TextId::VerdictPass;
    // The inner area is covered whole in every frame: not recorded for restoring.
    std::vector<QRect>* recorder = canvas.recorder();
    canvas.setRecorder(nullptr);
    switch (verdict) {
    case Verdict::Pass: canvas.fill(inner, kPassFill); break;
    case Verdict::Fail:
        canvas.fill(inner, kFailFill);
        textColor = kFailText;
        id = TextId::VerdictFail;
        break;
    case Verdict::Load:
        canvas.hatch(inner, kHatch, kWhite);
        textColor = kLoadText;
        id = TextId::VerdictLoad;
        break;
    }
    canvas.setRecorder(recorder);
    const GlyphAtlas& font = atlas(canvas, box.bottom - box.top, 30, textColor, TextDirection::Right);
    const int x = (box.right - box.left) / 2 + box.left - 90;
    // Of the text only what lies outside the inner area (filled again every time)
    // needs restoring.
    canvas.setHole(canvas.deviceRect(inner));
    font.draw(canvas, QString::fromUtf8(text(language, id)), canvas.dev(x), canvas.dev(box.top + 1));
    canvas.setHole(QRect());
}

void BarRenderer::drawOverlay(Canvas& canvas, int width, int height, Language language)
{
    std::vector<std::uint8_t> key;
    append(key, width);
    append(key, height);
    append(key, canvas.dpr());
    append(key, language);
    if (key != overlayKey_) {
        // "PASS" in green on white; ANDed in, white keeps the grid and the letters keep
        // only the green of what lies beneath. Drawn without antialiasing so that every
        // channel is 0 or 255 and the AND stays a clean mask.
        const int fontHeight = height / 5;
        const int charWidth = width / 9;
        const double dpr = canvas.dpr();
        overlay_ = QImage(canvas.dev(width), canvas.dev(height), QImage::Format_RGB32);
        overlay_.fill(kWhite);
        QFont font = fonts::make({fontHeight * dpr, charWidth * dpr, false, QFont::Black});
        font.setStyleStrategy(QFont::NoAntialias);
        {
            QPainter p(&overlay_);
            const int x = truncInt(width - 4 * charWidth * 1.3) / 2;
            const int y = truncInt(height - fontHeight * 1.5) / 2;
            const QFontMetricsF metrics(font);
            QPainterPath letters;
            letters.addText(QPointF(canvas.dev(x), canvas.dev(y) + metrics.ascent()), font,
                            QString::fromUtf8(text(language, TextId::VerdictPass)));
            // The face asks for a black (heaviest) weight; the sans face installed stops at
            // bold. Stroking the outline on top of the fill thickens every stem by the pen
            // width, bringing the strokes to a black weight's (stems about a quarter of the
            // capital height instead of a sixth).
            const QColor green = QColor::fromRgb(kOverlayText);
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setBrush(green);
            p.setPen(QPen(green, kOverlayEmbolden * metrics.capHeight(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(letters);
        }
        // Only the letters need the AND (white leaves a pixel as it is): keep the runs
        // of letter pixels, a run that repeats on the next rows growing into a block.
        overlayRuns_.clear();
        std::vector<std::size_t> open;  // runs of the row above, which may grow
        for (int y = 0; y < overlay_.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(overlay_.constScanLine(y));
            std::vector<std::size_t> now;
            for (int x = 0; x < overlay_.width();) {
                if (line[x] == kWhite) {
                    ++x;
                    continue;
                }
                const int start = x;
                while (x < overlay_.width() && line[x] != kWhite)
                    ++x;
                const QRect run(start, y, x - start, 1);
                auto same = std::find_if(open.begin(), open.end(), [&](std::size_t i) {
                    return overlayRuns_[i].left() == run.left() && overlayRuns_[i].right() == run.right();
                });
                if (same != open.end()) {
                    overlayRuns_[*same].setBottom(y);
                    now.push_back(*same);
                } else {
                    overlayRuns_.push_back(run);
                    now.push_back(overlayRuns_.size() - 1);
                }
            }
            open = std::move(now);
        }
        overlayKey_ = std::move(key);
    }
    for (const QRect& run : overlayRuns_)
        canvas.andWith(overlay_, run);
}

}  // namespace qm
