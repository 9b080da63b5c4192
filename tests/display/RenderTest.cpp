// The painted display, checked by sampling pixels at positions computed from the
// cell geometry.
#include <QImage>
#include <QtTest>

#include "display/BarGrid.h"
#include "display/BarRenderer.h"
#include "display/CellGeometry.h"
#include "display/DemoData.h"
#include "display/Palette.h"

using namespace qm;
using namespace qm::palette;

Q_DECLARE_METATYPE(QRgb*)

namespace {

constexpr int kW = 640;
constexpr int kH = 480;

// Channel limits 2000..6000, baseline 4000, value 5000, view 0..8000.
BarCell plainCell()
{
    BarCell c;
    c.upper.fill(6000);
    c.lower.fill(2000);
    c.base.fill(4000);
    c.value.fill(5000);
    return c;
}

struct Picture {
    QImage image;
    double dpr;
    // The pixel at a logical position (truncated toward zero, like the geometry).
    QRgb at(double x, double y) const
    {
        return image.pixel(QPoint(int(int(x) * dpr), int(int(y) * dpr))) | 0xff000000;
    }
};

Picture paint(BarGrid& grid, double dpr = 1, bool footer = true, int w = kW, int h = kH)
{
    grid.judge(footer);
    QImage image(QSize(w, h) * dpr, QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    BarRenderer renderer;
    renderer.render(image, grid.snapshot(), {footer, Language::English});
    return {image, dpr};
}

void oneCell(BarGrid& grid, const std::function<void(BarCell&)>& edit = [](BarCell&) {})
{
    grid.setGrid(1, 1);
    grid.updateCell(0, [&](BarCell& c) {
        c = plainCell();
        edit(c);
    });
}

QString rgb(QRgb c) { return QStringLiteral("(%1,%2,%3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)); }

#define COMPARE_RGB(actual, expected) QCOMPARE(rgb(actual), rgb(expected))

}  // namespace

class RenderTest : public QObject {
    Q_OBJECT
private slots:
    void emptyGridIsUniformGrey()
    {
        BarGrid grid;
        grid.setGrid(0, 0);
        const Picture p = paint(grid);
        for (QPoint pt : {QPoint(0, 0), QPoint(kW - 1, kH - 1), QPoint(kW / 2, kH / 3)})
            COMPARE_RGB(p.at(pt.x(), pt.y()), kGrid);

        grid.setGrid(0, 3);  // one dimension 0: white, no cells
        COMPARE_RGB(paint(grid).at(kW / 2 + 3, kH / 2), kWhite);
    }

    void bandsAndBaselineMarker_data()
    {
        QTest::addColumn<double>("dpr");
        QTest::newRow("scale 1") << 1.0;
        QTest::newRow("scale 2") << 2.0;
    }
    void bandsAndBaselineMarker()
    {
        QFETCH(double, dpr);
        BarGrid grid;
        oneCell(grid);
        const Picture p = paint(grid, dpr);
        const CellGeometry g(kW, kH, 1, 1, 0, 0, true);
        const int x = g.colLeft(0);  // left of the bar and of the texts
        COMPARE_RGB(p.at(x, g.t0 + 1), kBandAbove);
        COMPARE_RGB(p.at(x, g.t0 + 0.35 * g.barH), kBandWithin);
        COMPARE_RGB(p.at(x, g.t0 + 0.9 * g.barH), kBandBelow);
        const int t = truncInt(g.t0 + 0.5 * g.barH - 2);
        COMPARE_RGB(p.at(x, t), kBaseline);
        COMPARE_RGB(p.at(x, t + 1), kBaseline);
        COMPARE_RGB(p.at(x, t + 2), kBandWithin);
        // Grid pen: outer frame line and channel frame.
        COMPARE_RGB(p.at(0, kH / 2), kGrid);
        COMPARE_RGB(p.at(g.channelFrame(0).left, kH / 3), kGrid);
    }

    // The bar's top edge has the verdict colour; with the excess indication on, a
    // channel seen above its upper limit turns dark green from the next judging on.
    void barTopAndNumberBox_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("latched");
        QTest::addColumn<uint>("barTop");
        QTest::addColumn<uint>("nextBarTop");
        QTest::addColumn<uint>("box");
        QTest::newRow("within") << 5000 << false << uint(kBarWithin) << uint(kBarWithin) << uint(kBoxWithin);
        QTest::newRow("equal to upper") << 6000 << false << uint(kBarWithin) << uint(kBarWithin) << uint(kBoxWithin);
        QTest::newRow("equal to lower") << 2000 << false << uint(kBarWithin) << uint(kBarWithin) << uint(kBoxWithin);
        QTest::newRow("above") << 7000 << false << uint(kBarAbove) << uint(kBarLatched) << uint(kBoxAbove);
        QTest::newRow("below") << 1000 << false << uint(kBarBelow) << uint(kBarBelow) << uint(kBoxBelow);
        QTest::newRow("latched, back within") << 5000 << true << uint(kBarLatched) << uint(kBarLatched)
                                              << uint(kBoxWithin);
    }
    void barTopAndNumberBox()
    {
        QFETCH(int, value);
        QFETCH(bool, latched);
        QFETCH(uint, barTop);
        QFETCH(uint, nextBarTop);
        QFETCH(uint, box);
        for (double dpr : {1.0, 2.0}) {
            BarGrid grid;
            oneCell(grid, [&](BarCell& c) {
                c.value[0] = static_cast<std::uint16_t>(value);
                c.value[1] = 7000;  // keeps the latches from being cleared
                c.excess[0] = latched ? 1 : 0;
            });
            grid.setExcessMode(1);
            const CellGeometry g(kW, kH, 1, 1, 0, 0, true);
            const int top = truncInt(g.t0 + g.level(value, 0, 8000));
            const Picture p = paint(grid, dpr);
            COMPARE_RGB(p.at(g.barLeft(0) + 1, top), QRgb(barTop));
            QVERIFY(p.at(g.barLeft(0) + 1, top - 1) != QRgb(barTop));
            const PixRect b = g.numberBox(0);
            COMPARE_RGB(p.at(b.right - 2, (b.top + b.bottom) / 2), QRgb(box));
            COMPARE_RGB(paint(grid, dpr).at(g.barLeft(0) + 1, top), QRgb(nextBarTop));
        }
    }

    void maskedAndShadedChannels()
    {
        BarGrid grid;
        oneCell(grid, [](BarCell& c) {
            c.state[1] = kMasked;
            c.state[2] = kShaded;
        });
        const Picture p = paint(grid);
        const CellGeometry g(kW, kH, 1, 1, 0, 0, true);
        // Masked: the hatch covers the whole column, bands and marker included.
        int lines = 0, whites = 0, others = 0;
        for (int y = g.t0 + 1; y < g.bottom - 1; ++y)
            for (int x = g.colLeft(1) + 1; x < g.colRight(1) - 1; ++x) {
                const QRgb c = p.at(x, y);
                lines += c == kHatch;
                whites += c == kWhite;
                others += c != kHatch && c != kWhite;
                if ((x & 7) == (y & 7))
                    COMPARE_RGB(c, kHatch);
            }
        QCOMPARE(others, 0);
        QVERIFY(lines > 0 && whites > lines);
        // Shaded: white-to-black bar, then the baseline marker on top; no texts.
        const int barRow = truncInt(g.t0 + 0.7 * g.barH);
        COMPARE_RGB(p.at(g.barLeft(2), barRow), kWhite);
        QVERIFY(qRed(p.at(g.barRight(2) - 1, barRow)) < 60);
        COMPARE_RGB(p.at(g.colLeft(2), truncInt(g.t0 + 0.5 * g.barH - 2)), kBaseline);
        // Both get a hatched number box with the grid outline.
        for (int i : {1, 2}) {
            const PixRect b = g.numberBox(i);
            COMPARE_RGB(p.at(b.right - 1, b.bottom - 2), kGrid);
        }
    }

    void customOrderMovesTheChannel()
    {
        BarGrid grid;
        oneCell(grid, [](BarCell& c) {
            for (int i = 0; i < kChannels; ++i)
                c.order[i] = static_cast<std::uint8_t>(kChannels - 1 - i);
            c.value[31] = 7000;   // above: shown at position 0
            c.upper[0] = 4000;    // channel 0's limits travel with it to position 31
            c.value[0] = 4000;
        });
        const Picture p = paint(grid);
        const CellGeometry g(kW, kH, 1, 1, 0, 0, true);
        COMPARE_RGB(p.at(g.barLeft(0) + 1, truncInt(g.t0 + g.level(7000, 0, 8000))), kBarAbove);
        COMPARE_RGB(p.at(g.barLeft(31) + 1, truncInt(g.t0 + g.level(4000, 0, 8000))), kBarWithin);
        COMPARE_RGB(p.at(g.colLeft(31), g.t0 + 0.4 * g.barH), kBandAbove);
    }

    // The raw value text is set in a font of fixed average character width (8 px in a
    // single row of cells, 5 px with more rows) whatever its height, so the length of
    // "5000" along the bar follows that width, not the font's natural one.
    void valueTextWidth_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("charWidth");
        QTest::newRow("one row, 13 px font") << 1 << QSize(640, 480) << 8;  // wider than natural
        QTest::newRow("two rows, 26 px font") << 2 << QSize(1279, 480) << 5;  // narrower than natural
    }
    void valueTextWidth()
    {
        QFETCH(int, rows);
        QFETCH(QSize, size);
        QFETCH(int, charWidth);
        BarGrid grid;
        grid.setGrid(rows, 1);
        for (int r = 0; r < rows; ++r)
            grid.updateCell(BarGrid::storageIndex(r, 0), [](BarCell& c) {
                c = plainCell();
                c.value.fill(5000);
                c.base.fill(8000);  // marker at the top, away from the value text
                c.upper.fill(8000);
                c.lower.fill(0);  // the column is one in-limits band
            });
        const Picture p = paint(grid, 1, true, size.width(), size.height());
        const CellGeometry g(size.width(), size.height(), rows, 1, 0, 0, true);
        // The bar is pale near its bottom; the text's rows are those with red in them.
        int topmost = g.bottom;
        for (int y = truncInt(g.t0 + 0.5 * g.barH); y < g.bottom; ++y)
            for (int x = g.colLeft(0); x < g.colRight(0) - 1; ++x) {
                const QRgb c = p.at(x, y);
                if (qRed(c) > qBlue(c) + 40)
                    topmost = std::min(topmost, y);
            }
        const int length = g.bottom - topmost;
        // Digits advance about 1.26 average widths in this face; four of them, less
        // the last one's side bearing.
        QVERIFY2(length >= 4.2 * charWidth && length <= 5.8 * charWidth, qPrintable(QString::number(length)));
    }

    void footerVerdicts()
    {
        BarGrid grid;
        grid.setGrid(1, 3);
        for (int c = 0; c < 3; ++c)
            grid.updateCell(BarGrid::storageIndex(0, c), [](BarCell& cell) { cell = plainCell(); });
        grid.updateCell(BarGrid::storageIndex(0, 1), [](BarCell& cell) { cell.value[4] = 7000; });
        grid.updateCell(BarGrid::storageIndex(0, 2), [](BarCell& cell) { cell.state.fill(kMasked); });
        const Picture p = paint(grid, 1, true, 1200, 480);
        const QRgb expected[] = {kPassFill, kFailFill, kWhite /* hatched */};
        for (int c = 0; c < 3; ++c) {
            const PixRect f = CellGeometry(1200, 480, 1, 3, 0, c, true).footerBox();
            COMPARE_RGB(p.at(f.left + 1, f.top + 1), kWhite);  // the box's white border area
            const int x = f.left + 3, y = f.top + 4;
            if (c == 2)
                COMPARE_RGB(p.at(x, y), ((x & 7) == (y & 7) || (x & 7) == 7 - (y & 7)) ? kHatch : kWhite);
            else
                COMPARE_RGB(p.at(x, y), expected[c]);
        }
    }

    // "PASS" at 30 px average character width is about 180 px long; set 90 px left of
    // the footer's middle it sits centred in the footer.
    void footerTextIsCentred()
    {
        BarGrid grid;
        oneCell(grid);
        const Picture p = paint(grid);
        const PixRect f = CellGeometry(kW, kH, 1, 1, 0, 0, true).footerBox();
        int left = kW, right = -1;
        for (int y = f.top + 2; y < f.bottom - 2; ++y)
            for (int x = f.left + 2; x < f.right - 2; ++x)
                if (qBlue(p.at(x, y)) > qGreen(p.at(x, y)) + 40) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        const int middle = (f.left + f.right) / 2;
        QVERIFY2(std::abs((left + right) / 2 - middle) <= 4 && right - left >= 160,
                 qPrintable(QStringLiteral("text %1..%2, footer middle %3").arg(left).arg(right).arg(middle)));
    }

    void noFooterMovesBarsAndStripDown()
    {
        BarGrid grid;
        oneCell(grid);
        const Picture p = paint(grid, 1, false);
        const CellGeometry g(kW, kH, 1, 1, 0, 0, false);
        QVERIFY(g.ext > 0);
        const PixRect b = g.numberBox(0);
        COMPARE_RGB(p.at(b.right - 2, (b.top + b.bottom) / 2), kBoxWithin);
        COMPARE_RGB(p.at(g.colLeft(0), g.bottom - 1), kBandBelow);
        // Nothing is painted where the footer would be but the strip.
        const PixRect withFooter = CellGeometry(kW, kH, 1, 1, 0, 0, true).footerBox();
        QVERIFY(p.at(withFooter.left + 5, withFooter.bottom - 3) != kPassFill);
    }

    // The overlay keeps only the green component under its letters and leaves every
    // other pixel alone; compared against the same grid with one failing cell.
    void passOverlayIsAndedIn()
    {
        const int w = 1200, h = 600;
        BarGrid grid;
        grid.setGrid(1, 2);
        for (int c = 0; c < 2; ++c)
            grid.updateCell(BarGrid::storageIndex(0, c), [](BarCell& cell) { cell = plainCell(); });
        const Picture pass = paint(grid, 1, true, w, h);
        QVERIFY(grid.snapshot().overlayPass);
        grid.updateCell(BarGrid::storageIndex(0, 1), [](BarCell& cell) { cell.value[31] = 7000; });
        const Picture fail = paint(grid, 1, true, w, h);
        QVERIFY(!grid.snapshot().overlayPass);

        // Compare inside cell (0, 0) apart from its footer (which is the same) .
        const CellGeometry g(w, h, 1, 2, 0, 0, true);
        const int letterTop = truncInt(h - (h / 5) * 1.5) / 2;
        int greened = 0;
        for (int y = 0; y < g.footerBox().top; ++y)
            for (int x = 0; x < truncInt(g.cellW); ++x) {
                const QRgb under = fail.at(x, y), got = pass.at(x, y);
                if (got == under)
                    continue;
                QCOMPARE(rgb(got), rgb(under & 0xff00ff00));
                QVERIFY(y >= letterTop && y <= letterTop + h / 5 + 2);
                ++greened;
            }
        QVERIFY(greened > 2000);
    }

    // Glyphs are kept for the size being shown only: resizing through many sizes does
    // not make the renderer hold the fonts of every one of them.
    void glyphCacheFollowsTheSize()
    {
        BarGrid grid;
        oneCell(grid, [](BarCell& c) { c.showCorr = true; });
        grid.judge();
        BarRenderer renderer;
        auto renderAt = [&](QSize size) {
            QImage image(size, QImage::Format_RGB32);
            renderer.render(image, grid.snapshot(), {true, Language::English});
        };
        renderAt(QSize(kW, kH));
        const std::size_t held = renderer.atlasCount();
        QVERIFY(held > 0);
        for (int step = 1; step <= 20; ++step)
            renderAt(QSize(kW + 7 * step, kH + 5 * step));
        renderAt(QSize(kW, kH));
        QCOMPARE(renderer.atlasCount(), held);
    }

    // A renderer reusing its own last frame (restoring only what that frame drew)
    // gives the same pixels as a fresh paint, through value, verdict, latch, overlay,
    // state and size changes; also where texts reach into neighbouring cells.
    void repeatedFramesMatchFreshPaints_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("cols");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("dpr");
        QTest::newRow("2 x 3") << 2 << 3 << QSize(900, 500) << 1.0;
        QTest::newRow("1 x 6, narrow cells") << 1 << 6 << QSize(600, 500) << 1.0;
        QTest::newRow("2 x 3 at scale 2") << 2 << 3 << QSize(900, 500) << 2.0;
    }
    void repeatedFramesMatchFreshPaints()
    {
        QFETCH(int, rows);
        QFETCH(int, cols);
        QFETCH(QSize, size);
        QFETCH(double, dpr);
        auto image = [dpr](QSize logical) {
            QImage i(logical * dpr, QImage::Format_RGB32);
            i.setDevicePixelRatio(dpr);
            return i;
        };
        BarGrid grid;
        grid.setGrid(rows, cols);
        std::vector<int> cells;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                BarCell cell = demo::typicalCell(r * 8 + c);
                cell.showCorr = c % 2 == 0;
                cell.corrThreshold = 0.5;
                cells.push_back(BarGrid::storageIndex(r, c));
                grid.updateCell(cells.back(), [&](BarCell& t) { t = cell; });
            }
        grid.setExcessMode(1);
        BarRenderer reused;
        QImage frame = image(size);
        for (std::uint32_t n = 0; n < 14; ++n) {
            for (int i : cells)
                grid.updateCell(i, [&](BarCell& c) { demo::jiggle(c, n * 7 + static_cast<std::uint32_t>(i)); });
            if (n % 4 == 1)  // a failing channel, above its upper limit: hides the overlay, latches
                grid.updateCell(cells[1], [](BarCell& c) { c.value[4] = 9000; });
            if (n == 3)  // no bar for one frame, then a tall one
                grid.updateCell(cells[0], [](BarCell& c) { c.value[7] = 0; });
            if (n == 5)
                grid.updateCell(cells[0], [](BarCell& c) { c.value[7] = 7900; });
            if (n == 6)
                grid.updateCell(cells[2], [](BarCell& c) { c.state.fill(kMasked); });  // LOAD
            if (n == 10)
                frame = image(size - QSize(100, 50));
            grid.judge();
            const BarGrid::Snapshot snapshot = grid.snapshot();
            reused.render(frame, snapshot, {true, Language::English});
            QImage fresh = image(frame.deviceIndependentSize().toSize());
            BarRenderer().render(fresh, snapshot, {true, Language::English});
            QVERIFY2(frame == fresh, qPrintable(QStringLiteral("frame %1").arg(n)));
        }
    }
};

QTEST_MAIN(RenderTest)
#include "RenderTest.moc"
