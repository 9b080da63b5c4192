#pragma once
// Where everything of the channel display sits, in device-independent pixels.
// All positions are computed in double precision and truncated toward zero, so the
// picture is the same on every machine. No Qt here.
#include <algorithm>

namespace qm {

// A rectangle with exclusive right and bottom edges (the pixels left..right-1).
struct PixRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
    friend bool operator==(const PixRect&, const PixRect&) = default;
};

inline int truncInt(double v) { return static_cast<int>(v); }

class CellGeometry {
public:
    // W, H: the client size; the grid spans one pixel less. rows, cols must be > 0.
    CellGeometry(int width, int height, int rows, int cols, int row, int col, bool footer)
    {
        cellW = (width - 1.0) / cols;
        cellH = (height - 1.0) / rows;
        cellLeft = col * cellW;
        cellTop = row * cellH;
        chanW = cellW / 32;
        barH = 0.95 * cellH - 0.125 * cellH - 6;
        t0 = truncInt(cellTop + 3);
        ext = footer ? 0 : truncInt(trunc(cellH) * 0.125);
        bottom = truncInt(t0 + barH) + ext;
        labelTop = truncInt(cellH * 0.95) + cellTop - 0.125 * cellH;
        labelBottom = cellTop + cellH - 1 - 0.125 * cellH;
        valueCharWidth = rows > 1 ? 5 : 8;
    }

    double cellLeft, cellTop, cellW, cellH, chanW, barH;
    int t0;      // top of the bar area
    int ext;     // how far bars and strip move down without a footer
    int bottom;  // bottom of the bar area
    double labelTop, labelBottom;
    int valueCharWidth;  // average character width of the value and difference texts

    // Channel column of display position i (bands, hatch, number box).
    int colLeft(int i) const { return truncInt(cellLeft + i * chanW + 3); }
    int colRight(int i) const { return truncInt(cellLeft + (i + 1) * chanW - 2); }

    // Level of a value below the top of the bar area, 0..barH.
    double level(double v, double viewMin, double viewMax) const
    {
        const double range = viewMax - viewMin;
        if (!(range > 0))  // an empty view range: everything above it is at the top
            return v > viewMin ? 0.0 : barH;
        const double y = barH - (v - viewMin) * (barH / range);
        if (!(y > 0))
            return 0.0;
        return std::min(y, barH);
    }

    // The value bar, a quarter channel narrower on each side; its top is t0 + level.
    int barLeft(int i) const { return truncInt(cellLeft + i * chanW + chanW / 4); }
    int barRight(int i) const { return truncInt(cellLeft + (i + 1) * chanW - chanW / 4 + 1); }

    // Outline of the channel frame k (grid frame pass).
    PixRect channelFrame(int k) const
    {
        return {truncInt(cellLeft + k * chanW + 2), truncInt(cellTop + 2), truncInt(cellLeft + (k + 1) * chanW - 1),
                truncInt(cellTop + 0.95 * cellH - 0.125 * cellH - 2) + ext};
    }
    PixRect footerBox() const
    {
        return {truncInt(cellLeft + 2), truncInt(trunc(0.875 * cellH) + cellTop), truncInt(cellLeft + cellW - 1),
                truncInt(cellTop + cellH - 1)};
    }
    PixRect labelStripBox() const
    {
        return {truncInt(cellLeft + 2), truncInt(cellTop + truncInt(0.95 * cellH) - 0.125 * cellH) + ext,
                truncInt(cellLeft + cellW - 1), truncInt(cellTop + cellH - 1 - 0.125 * cellH) + ext};
    }
    // The number box of display position i.
    PixRect numberBox(int i) const
    {
        return {colLeft(i), truncInt(labelTop + 2) + ext, colRight(i), truncInt(labelBottom - 2) + ext};
    }

    // Fonts of the cell (cell height, average character width; 0 = natural width).
    int valueFontHeight() const { return truncInt(2 * chanW / 3); }
    int valueFontWidth() const { return valueCharWidth; }
    int numberFontHeight() const { return truncInt(labelBottom) - truncInt(labelTop); }
    int numberFontWidth() const
    {
        return (truncInt(cellLeft + cellW - 1) - truncInt(cellLeft + 2)) / 32 / 2 / 2;
    }
    int corrFontHeight() const { return truncInt(cellH * 0.125); }

    // Anchors of the rotated texts of position i.
    int valueTextX(int i) const { return truncInt(trunc(cellLeft + i * chanW + 3) + chanW / 8); }
    int diffTextX(int i) const { return truncInt(trunc(cellLeft + i * chanW + 3) + 2 * chanW / 3 + chanW / 8); }
};

}  // namespace qm
