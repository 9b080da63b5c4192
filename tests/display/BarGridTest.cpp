// Judging of the channel grid: verdicts, failCount, overlay, latches, correlation.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "display/BarGrid.h"
#include "display/Judging.h"

namespace qm {
namespace {

// Every channel active, base 1000, limits 900..1100, value 1000.
BarCell withinCell()
{
    BarCell c;
    c.base.fill(1000);
    c.value.fill(1000);
    c.lower.fill(900);
    c.upper.fill(1100);
    return c;
}

// Only cells inside rows x cols get withinCell; stored cells outside the grid keep their defaults.
void fillGrid(BarGrid& grid, int rows, int cols)
{
    grid.setGrid(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            grid.updateCell(BarGrid::storageIndex(r, c), [](BarCell& cell) { cell = withinCell(); });
}

using Edit = std::function<void(BarCell&)>;

// In a 1x1 grid, first and last both name cell (0,0), so last runs after first on the same cell.
struct JudgeCase {
    std::string name;
    int rows, cols;
    Edit first;  // applied to cell (0, 0)
    Edit last;   // applied to the last shown cell (row rows-1, col cols-1)
    Verdict firstVerdict;
    // The expected number of failing shown cells, not channels.
    int failCount;
    bool overlay;
};

// An edit that changes nothing, so a case can leave a cell as withinCell made it.
const Edit keep = [](BarCell&) {};

class Judge : public testing::TestWithParam<JudgeCase> {};

TEST_P(Judge, VerdictFailCountAndOverlay)
{
    const JudgeCase& t = GetParam();
    BarGrid grid;
    fillGrid(grid, t.rows, t.cols);
    // First runs before last, so when both name one cell, last's edit wins.
    grid.updateCell(0, t.first);
    grid.updateCell(BarGrid::storageIndex(t.rows - 1, t.cols - 1), t.last);
    // Verdicts and failCount in the snapshot come from this judge call.
    grid.judge();
    const BarGrid::Snapshot s = grid.snapshot();
    EXPECT_EQ(s.verdicts[0], t.firstVerdict);
    EXPECT_EQ(grid.failCount(), t.failCount);
    EXPECT_EQ(s.failCount, t.failCount);
    EXPECT_EQ(s.overlayPass, t.overlay);
}

// Every channel masked; the cases below expect such a cell to judge as Load.
BarCell allMasked()
{
    BarCell c = withinCell();
    c.state.fill(kMasked);
    return c;
}

// Limits are inclusive: 900 and 1100 pass, while 899 and 1101 fail.
const JudgeCase kJudgeCases[] = {
    {"ValueEqualToUpperPasses", 1, 1, [](BarCell& c) { c.value[4] = 1100; }, keep, Verdict::Pass, 0, false},
    {"ValueEqualToLowerPasses", 1, 1, [](BarCell& c) { c.value[4] = 900; }, keep, Verdict::Pass, 0, false},
    {"AboveUpperFails", 1, 1, [](BarCell& c) { c.value[31] = 1101; }, keep, Verdict::Fail, 1, false},
    {"BelowLowerFails", 1, 1, [](BarCell& c) { c.value[0] = 899; }, keep, Verdict::Fail, 1, false},
    {"MaskedChannelIsNotJudged", 1, 1,
     [](BarCell& c) {
         c.state[2] = kMasked;
         // Far outside the limits, yet the cell still passes because masked channels are skipped.
         c.value[2] = 60000;
     },
     keep, Verdict::Pass, 0, false},
    {"ShadedChannelIsNotJudged", 1, 1,
     [](BarCell& c) {
         c.state[2] = kShaded;
         c.value[2] = 0;
     },
     keep, Verdict::Pass, 0, false},
    {"OtherStateIsNotJudged", 1, 1,
     [](BarCell& c) {
         // State 7 is neither active, masked nor shaded; like them, it is not judged.
         c.state[2] = 7;
         c.value[2] = 0;
     },
     keep, Verdict::Pass, 0, false},
    {"CustomOrderJudgesByChannel", 1, 1,
     [](BarCell& c) {
         // Position i now shows channel 31 - i; the verdict still looks at channel 5's own state
         // and value.
         for (int i = 0; i < kChannels; ++i)
             c.order[i] = static_cast<std::uint8_t>(kChannels - 1 - i);
         c.state[5] = kMasked;
         c.value[5] = 5000;  // masked channel shown at position 26: still not judged
     },
     keep, Verdict::Pass, 0, false},
    {"AllMaskedIsLoad", 1, 1, [](BarCell& c) { c = allMasked(); }, keep, Verdict::Load, 0, false},
    {"LoadBeatsCorrelationFail", 1, 1,
     [](BarCell& c) {
         c = allMasked();
         // An all-masked cell correlates at 0, below 0.5, yet Load takes precedence over the
         // correlation failure.
         c.showCorr = true;
         c.corrThreshold = 0.5;
     },
     keep, Verdict::Load, 0, false},
    {"AllLoadGridShowsOverlay", 2, 2, [](BarCell& c) { c = allMasked(); }, [](BarCell& c) { c = allMasked(); },
     Verdict::Load, 0, true},
    {"SingleCellNeverShowsOverlay", 1, 1, keep, keep, Verdict::Pass, 0, false},
    {"SingleColumnNeverShowsOverlay", 3, 1, keep, keep, Verdict::Pass, 0, false},
    {"OneByTwoShowsOverlay", 1, 2, keep, keep, Verdict::Pass, 0, true},
    {"OneFailingCellHidesOverlay", 1, 2, keep, [](BarCell& c) { c.value[9] = 2000; }, Verdict::Pass, 1, false},
    {"FailCountCountsCells", 2, 2, [](BarCell& c) { c.value[1] = 1; }, [](BarCell& c) { c.value.fill(0); },
     Verdict::Fail, 2, false},
    {"LimitFailDespiteGoodCorrelation", 1, 1,
     [](BarCell& c) {
         // A threshold of -1 cannot be undercut, so only the limit check below can fail the cell.
         c.showCorr = true;
         c.corrThreshold = -1;
         c.value[3] = 1200;
     },
     keep, Verdict::Fail, 1, false},
    {"CorrelationBelowThresholdFails", 1, 1,
     [](BarCell& c) {
         // Values alternate 1050 and 950 against a base of 1000, except base[0]=1050. That gives a
         // covariance sum of 2500 over sqrt(2421.875 * 80000), so r is about 0.18, which is under
         // 0.5.
         for (int ch = 0; ch < kChannels; ++ch)
             c.value[ch] = static_cast<std::uint16_t>(ch % 2 ? 950 : 1050);  // within, uncorrelated
         // A flat base has no variance and correlates at 0; this one raised channel gives the base
         // some variation.
         c.base[0] = 1050;
         c.showCorr = true;
         c.corrThreshold = 0.5;
     },
     keep, Verdict::Fail, 1, false},
    {"CorrelationEqualToThresholdPasses", 1, 1,
     [](BarCell& c) {
         for (int ch = 0; ch < kChannels; ++ch) {
             c.base[ch] = static_cast<std::uint16_t>(950 + 3 * ch);
             c.value[ch] = static_cast<std::uint16_t>(950 + 3 * ch + (ch % 3));
         }
         c.showCorr = true;
         // The threshold equals the cell's own coefficient, so a coefficient equal to the
         // threshold passes; only one strictly below it fails.
         c.corrThreshold = Correlation(c);
     },
     keep, Verdict::Pass, 0, false},
};

// Test names come from the case names, so each name must be unique and usable as an identifier.
INSTANTIATE_TEST_SUITE_P(Cases, Judge, testing::ValuesIn(kJudgeCases),
                         [](const testing::TestParamInfo<JudgeCase>& info) { return info.param.name; });

// With judge(false), the verdicts and failCount from the earlier judge stay, even though the value
// is back within limits.
TEST(JudgeGrid, WithoutFooterKeepsVerdictsAndFailCount)
{
    BarGrid grid;
    fillGrid(grid, 1, 1);
    grid.updateCell(0, [](BarCell& c) { c.value[0] = 5000; });
    grid.judge();
    ASSERT_EQ(grid.failCount(), 1);
    grid.updateCell(0, [](BarCell& c) { c.value[0] = 1000; });
    grid.judge(false);
    EXPECT_EQ(grid.failCount(), 1);
    EXPECT_EQ(grid.snapshot().verdicts[0], Verdict::Fail);
}

TEST(JudgeGrid, HiddenCellsAreNotJudged)
{
    BarGrid grid;
    fillGrid(grid, 1, 1);
    // Row 1 lies outside the 1x1 grid, so this cell is stored but never judged.
    grid.updateCell(BarGrid::storageIndex(1, 0), [](BarCell& c) { c.value.fill(9000); });
    grid.judge();
    EXPECT_EQ(grid.failCount(), 0);
}

TEST(JudgeGrid, VersionMovesOnlyWhenSomethingShownChanges)
{
    BarGrid grid;
    fillGrid(grid, 1, 2);
    const auto v1 = grid.judge();
    EXPECT_EQ(grid.judge(), v1);  // nothing changed
    // Writing the same values again still advances the version.
    grid.setValues(0, withinCell().value);
    const auto v2 = grid.version();
    EXPECT_GT(v2, v1);
    // Judging that yields the same verdicts returns the version unchanged.
    EXPECT_EQ(grid.judge(), v2);  // same verdicts: judging adds nothing
    grid.updateCell(0, [](BarCell& c) { c.value[0] = 1; });
    const auto v3 = grid.version();
    EXPECT_GT(v3, v2);
    // A changed verdict makes judge advance the version beyond the write's version.
    EXPECT_GT(grid.judge(), v3);  // the verdict changed
    EXPECT_EQ(grid.snapshot().verdicts[0], Verdict::Fail);
}

// Excess latches: a latch shows on the bars from the judging after the one that set
// it; once every active channel is latched and nothing fails, all latches clear, and
// the bars show that one judging later as well.
TEST(ExcessLatch, SetShownLateAndClearedWhenEveryActiveChannelLatched)
{
    BarGrid grid;
    fillGrid(grid, 1, 2);
    // Turns on the excess indication; latching is expected only with it on.
    grid.setExcessMode(1);
    auto shown = [&](int cell) { return grid.snapshot().shownExcess[cell]; };
    auto latched = [&](int cell, int ch) { return grid.cell(cell).excess[ch] != 0; };

    grid.updateCell(0, [](BarCell& c) { c.value[3] = 1101; });
    grid.judge();
    EXPECT_TRUE(latched(0, 3));
    // The latch set by this judge is not shown until the next one.
    EXPECT_EQ(shown(0), 0u);
    grid.updateCell(0, [](BarCell& c) { c.value[3] = 1000; });  // back within limits
    grid.judge();
    // shownExcess holds one bit per channel, so channel 3 gives 8.
    EXPECT_EQ(shown(0), 1u << 3);
    EXPECT_TRUE(latched(0, 3));

    // Every other active channel goes above once (cell 1 too), then all return.
    const int cell1 = BarGrid::storageIndex(0, 1);
    for (int cell : {0, cell1})
        grid.updateCell(cell, [](BarCell& c) { c.value.fill(1200); });
    // Every channel of both cells is above 1100, so both cells fail, and clearing waits until
    // nothing fails.
    grid.judge();  // fails: no clearing yet
    EXPECT_EQ(grid.failCount(), 2);
    EXPECT_TRUE(latched(cell1, 31));
    for (int cell : {0, cell1})
        grid.updateCell(cell, [](BarCell& c) { c.value.fill(1000); });
    grid.judge();  // nothing fails, all latched: cleared, still shown this time
    EXPECT_FALSE(latched(0, 3));
    // All 32 bits are still shown on the judging that cleared the latches.
    EXPECT_EQ(shown(cell1), 0xffffffffu);
    grid.judge();
    EXPECT_EQ(shown(0), 0u);
    EXPECT_EQ(shown(cell1), 0u);
}

TEST(ExcessLatch, OnlyActiveChannelsLatchAndCount)
{
    BarGrid grid;
    fillGrid(grid, 1, 1);
    grid.updateCell(0, [](BarCell& c) {
        c.state.fill(kMasked);
        c.state[0] = kActive;
        c.state[1] = kActive;
        c.value[5] = 9000;  // masked: never latches
        // Only active channels decide whether everything is latched, and clearing wipes this stale
        // latch too.
        c.excess[7] = 1;    // a latch left over from before channel 7 was masked
        c.value[0] = 2000;
    });
    grid.judge();
    EXPECT_EQ(grid.cell(0).excess[5], 0);
    EXPECT_EQ(grid.cell(0).excess[0], 1);
    // Channel 1 latches and everything returns: the stale latch of the masked channel
    // does not keep the indication from starting over.
    grid.updateCell(0, [](BarCell& c) {
        c.value[0] = 1000;
        c.value[1] = 2000;
    });
    // Channels 0 and 1 are now both latched; the next judge has no failures, so it clears all
    // latches.
    grid.judge();
    grid.updateCell(0, [](BarCell& c) { c.value[1] = 1000; });
    grid.judge();
    const BarCell c = grid.cell(0);
    EXPECT_EQ(c.excess[0] + c.excess[1] + c.excess[7], 0);
}

TEST(ExcessLatch, ClearExcessClearsShownCellsOnly)
{
    BarGrid grid;
    fillGrid(grid, 1, 1);
    // Index (2,2) lies outside the 1x1 grid.
    for (int cell : {0, BarGrid::storageIndex(2, 2)})
        grid.updateCell(cell, [](BarCell& c) { c.excess.fill(1); });
    grid.clearExcess();
    EXPECT_EQ(grid.cell(0).excess[0], 0);
    EXPECT_EQ(grid.cell(BarGrid::storageIndex(2, 2)).excess[0], 1);
}

struct CorrCase {
    const char* name;
    Edit edit;
    double expected;
};

// An all-zero or flat series has no variance, and the coefficient comes out as 0 instead of
// dividing by zero.
const CorrCase kCorrCases[] = {
    {"AllMaskedIsZero", [](BarCell& c) { c.state.fill(kMasked); }, 0.0},
    {"FlatValuesAreZero", [](BarCell& c) { c.value.fill(500); }, 0.0},
    {"LinearIsOne",
     [](BarCell& c) {
         for (int ch = 0; ch < kChannels; ++ch) {
             c.base[ch] = static_cast<std::uint16_t>(100 + ch);
             // value = 2 * base + 100, an exact linear relation.
             c.value[ch] = static_cast<std::uint16_t>(300 + 2 * ch);
         }
     },
     1.0},
    {"MirroredIsMinusOne",
     [](BarCell& c) {
         for (int ch = 0; ch < kChannels; ++ch) {
             c.base[ch] = static_cast<std::uint16_t>(100 + ch);
             c.value[ch] = static_cast<std::uint16_t>(300 - ch);
         }
     },
     -1.0},
    // Masked channels count as zeros in both series (the count stays 32): three
    // active channels that alone correlate at -0.5 come out positive.
    {"MaskedCountAsZeros",
     [](BarCell& c) {
         c.state.fill(kShaded);
         c.state[0] = c.state[1] = c.state[2] = kActive;
         c.value[0] = 10, c.value[1] = 20, c.value[2] = 30;
         // Over 32 entries: sum of xy = 1100, sums of x and y = 60, sums of squares = 1400. That
         // gives (1100 - 112.5) / (1400 - 112.5) = 987.5 / 1287.5.
         c.base[0] = 30, c.base[1] = 10, c.base[2] = 20;
     },
     0.7669902912621359},
};

class Corr : public testing::TestWithParam<CorrCase> {};

TEST_P(Corr, Coefficient)
{
    // Edits apply on top of withinCell, so fields a case leaves alone keep base 1000, value 1000
    // and limits 900..1100.
    BarCell cell = withinCell();
    GetParam().edit(cell);
    EXPECT_NEAR(Correlation(cell), GetParam().expected, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Cases, Corr, testing::ValuesIn(kCorrCases),
                         [](const testing::TestParamInfo<CorrCase>& info) { return info.param.name; });

TEST(CycleState, ActiveMaskedShadedActiveThroughOrder)
{
    BarGrid grid;
    fillGrid(grid, 1, 1);
    grid.updateCell(0, [](BarCell& c) {
        // cycleState takes a shown position, and order maps position 0 to channel 9.
        c.order[0] = 9;
        c.state[4] = 5;
    });
    const std::uint8_t expected[] = {kMasked, kShaded, kActive};
    // The cycle runs from active to masked to shaded and back to active.
    for (std::uint8_t state : expected) {
        grid.cycleState(0, 0);
        EXPECT_EQ(grid.cell(0).state[9], state);
    }
    grid.updateCell(0, [](BarCell& c) { c.order[1] = 4; });
    grid.cycleState(0, 1);
    // State 5 is outside the cycle, so cycling leaves it as it is.
    EXPECT_EQ(grid.cell(0).state[4], 5);  // other states stay
    grid.cycleState(-1, 0);               // ignored
    // Position 32 is one past the last channel; like the call above, it is expected to change
    // nothing.
    grid.cycleState(0, 32);
}

TEST(BarGridSize, ClampedToEight)
{
    BarGrid grid;
    // Each dimension is clamped into 0..8: 9 becomes 8 and -1 becomes 0.
    grid.setGrid(9, -1);
    EXPECT_EQ(grid.rows(), 8);
    EXPECT_EQ(grid.cols(), 0);
}

}  // namespace
}  // namespace qm
