// Renders the channel display in typical states to PNG files:
//   qm_display_gallery OUTPUT_FOLDER
#include <QApplication>
#include <QDir>
#include <QImage>
#include <cstdio>
#include <functional>

#include "display/BarGrid.h"
#include "display/BarRenderer.h"
#include "display/DemoData.h"

namespace {

using namespace qm;

// Seeds each cell with r * 8 + c, so every cell of a grid up to 8 columns wide differs; cell (1,
// 2) gets seed 10.
void fill(BarGrid& grid, int rows, int cols)
{
    grid.setGrid(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const BarCell cell = demo::typicalCell(r * 8 + c);
            // The prepared cell is copied over the stored one through updateCell's edit callback.
            grid.updateCell(BarGrid::storageIndex(r, c), [&](BarCell& target) { target = cell; });
        }
}

void change(BarGrid& grid, int row, int col, const std::function<void(BarCell&)>& edit)
{
    grid.updateCell(BarGrid::storageIndex(row, col), edit);
}

// A cell with one channel of each kind: above, below, masked, shaded, latched.
void mixedCell(BarCell& c)
{
    // A demo baseline is at most 3499, so upper + 400 stays at most 4499 and fits uint16; below,
    // lower - 500 is at least 1500.
    c.value[3] = static_cast<std::uint16_t>(c.upper[3] + 400);  // above
    c.value[7] = static_cast<std::uint16_t>(c.lower[7] - 500);  // below
    c.state[12] = kMasked;
    c.state[13] = kMasked;
    c.state[20] = kShaded;
    c.state[21] = kShaded;
    // Shows the correlation against a threshold of 0.9; judgeCell fails the cell when the
    // correlation is lower.
    c.showCorr = true;
    c.corrThreshold = 0.9;
}

// One picture: file name, logical size, device pixel ratio, language, footer flag and the grid
// set-up.
struct Shot {
    const char* name;
    int width, height;
    double dpr;
    Language language;
    bool footer;
    std::function<void(BarGrid&)> setUp;
};

bool save(const QString& folder, const Shot& shot)
{
    BarGrid grid;
    shot.setUp(grid);
    grid.judge(shot.footer);
    grid.judge(shot.footer);  // a second judging shows the latches set by the first
    // The image is allocated in device pixels, so 1920 x 1000 at ratio 2 gives 3840 x 2000, while
    // the ratio keeps the logical size for the renderer.
    QImage image(QSize(shot.width, shot.height) * shot.dpr, QImage::Format_RGB32);
    image.setDevicePixelRatio(shot.dpr);
    BarRenderer renderer;
    renderer.render(image, grid.snapshot(), {shot.footer, shot.language});
    // The file is named after the shot with a .png suffix, from which image.save picks the format.
    const QString path = QDir(folder).filePath(QString::fromLatin1(shot.name) + ".png");
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // This must come before QApplication is built; a platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Exit code 2 is for wrong usage; 1 is for a folder that cannot be created or an image that
    // cannot be written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    const std::vector<Shot> shots = {
        {"empty", 960, 500, 1, Language::English, true, [](BarGrid& g) { g.setGrid(0, 0); }},
        {"single_pass_en", 1280, 720, 1, Language::English, true, [](BarGrid& g) { fill(g, 1, 1); }},
        {"single_mixed_zh", 1280, 720, 1, Language::Chinese, true,
         [](BarGrid& g) {
             fill(g, 1, 1);
             change(g, 0, 0, mixedCell);
         }},
        {"single_baseline_dialog", 900, 500, 1, Language::Chinese, false,
         [](BarGrid& g) {
             fill(g, 1, 1);
             change(g, 0, 0, mixedCell);
         }},
        {"grid4x4_overlay", 1920, 1000, 1, Language::English, true, [](BarGrid& g) { fill(g, 4, 4); }},
        {"grid4x4_verdicts", 1920, 1000, 1, Language::English, true,
         [](BarGrid& g) {
             fill(g, 4, 4);
             change(g, 0, 1, mixedCell);  // FAIL
             // With every channel masked none stays active, which judgeCell reports as LOAD.
             change(g, 1, 2, [](BarCell& c) { c.state.fill(kMasked); });  // LOAD
             change(g, 2, 0, [](BarCell& c) {  // FAIL by correlation
                 c.showCorr = true;
                 // judgeCell fails the cell when this threshold exceeds the computed correlation.
                 c.corrThreshold = 0.999;
             });
             change(g, 3, 3, [](BarCell& c) {  // PASS with correlation shown
                 c.showCorr = true;
                 c.corrThreshold = 0.5;
             });
         }},
        {"grid4x4_latched", 1920, 1000, 1, Language::English, true,
         [](BarGrid& g) {
             fill(g, 4, 4);
             g.setExcessMode(1);
             change(g, 1, 1, [](BarCell& c) {
                 c.value[5] = static_cast<std::uint16_t>(c.upper[5] + 300);
                 c.value[6] = static_cast<std::uint16_t>(c.upper[6] + 300);
             });
             // Judges once with the excess in place, before the values return to the baseline in
             // the next step.
             g.judge();
             // back within limits: the bars stay dark green
             change(g, 1, 1, [](BarCell& c) { demo::jiggle(c, 99); });
         }},
        {"grid8x8_overlay", 1920, 1000, 1, Language::English, true, [](BarGrid& g) { fill(g, 8, 8); }},
        {"grid8x8_fail_zh", 1920, 1000, 1, Language::Chinese, true,
         [](BarGrid& g) {
             fill(g, 8, 8);
             change(g, 2, 5, mixedCell);
             // No channel stays active here either, so this cell also judges as LOAD.
             change(g, 6, 1, [](BarCell& c) { c.state.fill(kShaded); });
         }},
        {"grid8x8_dpr2", 1920, 1000, 2, Language::English, true,
         [](BarGrid& g) {
             fill(g, 8, 8);
             change(g, 3, 3, mixedCell);
         }},
        {"grid4x4_dpr2", 1920, 1000, 2, Language::English, true,
         [](BarGrid& g) {
             fill(g, 4, 4);
             change(g, 1, 1, mixedCell);
         }},
    };
    bool ok = true;
    for (const Shot& shot : shots)
        ok &= save(folder, shot);
    return ok ? 0 : 1;
}
