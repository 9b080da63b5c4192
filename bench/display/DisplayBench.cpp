// Cost of one frame of the channel display and of judging the grid.
//   BM_Paint/rows/cols/dpr: new values into the grid, snapshot, full paint into a
//   1920 × 1000 off-screen image (at dpr 2: 3840 × 2000 device pixels).
//   BM_Judge64: judging an 8 × 8 grid with correlation on in every cell.
//   BM_CopyFloor/dpr: copying a whole image of that size once, the least a frame costs
//   on the machine at the time (every paint starts from a copy of the static layer).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <cstring>
#include <vector>

#include "display/BarGrid.h"
#include "display/BarRenderer.h"
#include "display/DemoData.h"

namespace {

using namespace qm;

void fill(BarGrid& grid, int rows, int cols, bool corr)
{
    grid.setGrid(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            BarCell cell = demo::typicalCell(r * 8 + c);
            cell.showCorr = corr;
            cell.corrThreshold = 0.5;
            grid.updateCell(BarGrid::storageIndex(r, c), [&](BarCell& target) { target = cell; });
        }
}

void BM_Paint(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    const int cols = static_cast<int>(state.range(1));
    const double dpr = static_cast<double>(state.range(2));
    BarGrid grid;
    fill(grid, rows, cols, true);

    // 16 frames of values, applied in turn.
    constexpr int kFrames = 16;
    std::vector<std::array<std::uint16_t, kChannels>> frames;
    for (int f = 0; f < kFrames; ++f)
        for (int i = 0; i < rows * cols; ++i) {
            BarCell cell = demo::typicalCell(i);
            demo::jiggle(cell, static_cast<std::uint32_t>(f * 100 + i));
            frames.push_back(cell.value);
        }

    QImage image(QSize(1920, 1000) * dpr, QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    BarRenderer renderer;
    int frame = 0;
    for (auto _ : state) {
        for (int r = 0, i = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c, ++i)
                grid.setValues(BarGrid::storageIndex(r, c), frames[static_cast<std::size_t>(frame * rows * cols + i)]);
        frame = (frame + 1) % kFrames;
        renderer.render(image, grid.snapshot(), {true, Language::English});
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_Paint)
    ->Args({1, 1, 1})
    ->Args({4, 4, 1})
    ->Args({8, 8, 1})
    ->Args({8, 8, 2})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

void BM_CopyFloor(benchmark::State& state)
{
    const double dpr = static_cast<double>(state.range(0));
    QImage from(QSize(1920, 1000) * dpr, QImage::Format_RGB32);
    from.fill(Qt::white);
    QImage to(from.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        std::memcpy(to.bits(), from.constBits(), static_cast<std::size_t>(from.sizeInBytes()));
        benchmark::DoNotOptimize(to.constBits());
    }
}
BENCHMARK(BM_CopyFloor)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Judge64(benchmark::State& state)
{
    BarGrid grid;
    fill(grid, 8, 8, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(grid.judge());
}
BENCHMARK(BM_Judge64)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
