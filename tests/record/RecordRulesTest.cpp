// The Qt-free rules of the production record: when a unit has settled, what a unit
// record holds for a cell, and the operator's result line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record/ResultText.h"
#include "record/Settle.h"
#include "record/UnitRecord.h"

using namespace qm;
using namespace qm::record;

namespace {

constexpr Verdict P = Verdict::Pass;
constexpr Verdict F = Verdict::Fail;

struct SettleCase {
    const char* name;
    std::vector<std::vector<Verdict>> cycles;  // 1 × 2 grid
    int settlesAt;                             // cycle index (0-based) of the first true, -1: never
};

TEST(SettleWatch, ThreeEqualCyclesInARow)
{
    const SettleCase cases[] = {
        {"steady", {{P, P}, {P, P}, {P, P}}, 2},
        {"two are not enough", {{P, P}, {P, P}}, -1},
        {"a flicker starts the count again", {{P, P}, {P, P}, {P, F}, {P, P}, {P, P}, {P, P}}, 5},
        {"one cell flickering is enough to wait", {{F, P}, {F, F}, {F, P}, {F, F}, {F, F}, {F, F}}, 5},
        {"a steady FAIL settles too", {{F, F}, {F, F}, {F, F}}, 2},
    };
    for (const auto& c : cases) {
        SettleWatch watch(3);
        int settled = -1;
        for (int i = 0; i < static_cast<int>(c.cycles.size()) && settled < 0; ++i)
            if (watch.feed(1, 2, c.cycles[static_cast<std::size_t>(i)]))
                settled = i;
        EXPECT_EQ(settled, c.settlesAt) << c.name;
    }
}

TEST(SettleWatch, GridChangesAndResetsStartAgain)
{
    SettleWatch watch(3);
    EXPECT_FALSE(watch.feed(1, 2, {P, P}));
    EXPECT_FALSE(watch.feed(1, 2, {P, P}));
    EXPECT_FALSE(watch.feed(2, 1, {P, P}));  // same verdicts, other grid
    EXPECT_FALSE(watch.feed(2, 1, {P, P}));
    watch.reset();
    EXPECT_FALSE(watch.feed(2, 1, {P, P}));
    EXPECT_FALSE(watch.feed(2, 1, {P, P}));
    EXPECT_TRUE(watch.feed(2, 1, {P, P}));
    // Without a tester the grid is empty: nothing to judge, never settled.
    SettleWatch empty;
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(empty.feed(0, 0, {}));
}

TEST(SettleWatch, TheDefaultWindowIsEightCycles)
{
    SettleWatch watch;
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE(watch.feed(1, 2, {P, P})) << i;
    EXPECT_TRUE(watch.feed(1, 2, {P, P}));
}

TEST(NoiseWindow, PeakToPeakPerCellAndChannelOverTheCyclesFed)
{
    NoiseWindow noise;
    NoiseWindow::Values a{}, b{};
    a.fill(1000);
    b.fill(2000);
    // Cell 0 channel 0 reads 1000, 1012, 995; channel 31 stays; cell 1 channel 4 reads 2000, 1990, 2030.
    const int cell0ch0[] = {1000, 1012, 995};
    const int cell1ch4[] = {2000, 1990, 2030};
    for (int i = 0; i < 3; ++i) {
        a[0] = static_cast<std::uint16_t>(cell0ch0[i]);
        b[4] = static_cast<std::uint16_t>(cell1ch4[i]);
        noise.feed({a, b});
    }
    auto p2p = noise.peakToPeak();
    ASSERT_EQ(p2p.size(), 2u);
    EXPECT_EQ(p2p[0][0], 17);
    EXPECT_EQ(p2p[0][31], 0);
    EXPECT_EQ(p2p[1][4], 40);
    EXPECT_EQ(p2p[1][0], 0);
    // Another grid size starts afresh; so does reset().
    noise.feed({a});
    EXPECT_EQ(noise.peakToPeak().size(), 1u);
    EXPECT_EQ(noise.peakToPeak()[0][0], 0);
    noise.reset();
    EXPECT_TRUE(noise.peakToPeak().empty());
}

// One 1 × 2 grid: cell (0,0) with a low channel 3, a high channel 7, a masked channel 9
// far out and limits 100..200 elsewhere; cell (0,1) passing with the correlation checked.
BarGrid::Snapshot fixture()
{
    BarGrid::Snapshot s;
    s.rows = 1;
    s.cols = 2;
    for (int col = 0; col < 2; ++col) {
        BarCell& cell = s.cells[static_cast<std::size_t>(BarGrid::storageIndex(0, col))];
        cell.lower.fill(100);
        cell.upper.fill(200);
        for (int ch = 0; ch < kChannels; ++ch) {
            cell.value[static_cast<std::size_t>(ch)] = static_cast<std::uint16_t>(120 + 2 * ch);
            cell.base[static_cast<std::size_t>(ch)] = static_cast<std::uint16_t>(120 + 2 * ch);
        }
    }
    BarCell& bad = s.cells[static_cast<std::size_t>(BarGrid::storageIndex(0, 0))];
    bad.value[3] = 99;    // one below the lower limit
    bad.value[7] = 201;   // one above the upper limit
    bad.value[9] = 5000;  // masked: not judged
    bad.state[9] = kMasked;
    bad.value[10] = 200;  // equal to a limit is within
    BarCell& good = s.cells[static_cast<std::size_t>(BarGrid::storageIndex(0, 1))];
    good.showCorr = true;
    good.corrThreshold = 0.9;
    return s;
}

TEST(UnitRecord, HoldsTheFailingChannelsWithTheirLimits)
{
    BarGrid::Snapshot s = fixture();
    const std::vector<Verdict> verdicts = judgeShownCells(s);
    ASSERT_EQ(verdicts, (std::vector<Verdict>{F, P}));
    const UnitRecord unit = makeUnitRecord(s, verdicts);
    ASSERT_EQ(unit.cells.size(), 2u);
    EXPECT_EQ(unit.verdict(), F);
    const CellRecord& bad = unit.cells[0];
    EXPECT_EQ(bad.failing, (std::vector<FailingChannel>{{3, 99, 100, 200, false}, {7, 201, 100, 200, true}}));
    EXPECT_FALSE(bad.correlation.has_value());
    EXPECT_EQ(bad.values[9], 5000);
    const CellRecord& good = unit.cells[1];
    EXPECT_EQ(good.col, 1);
    EXPECT_TRUE(good.failing.empty());
    ASSERT_TRUE(good.correlation.has_value());
    EXPECT_NEAR(*good.correlation, 1.0, 1e-9);  // values equal to the baselines
    EXPECT_DOUBLE_EQ(*good.corrThreshold, 0.9);
}

TEST(ResultLine, NamesTheFirstFailureInBothLanguages)
{
    BarGrid::Snapshot s = fixture();
    UnitRecord failing = makeUnitRecord(s, judgeShownCells(s));
    failing.serial = "12345";
    UnitRecord passing = failing;
    for (CellRecord& c : passing.cells) {
        c.verdict = P;
        c.failing.clear();
    }
    UnitRecord corr = passing;
    corr.cells[1].verdict = F;
    corr.cells[1].correlation = 0.5;
    UnitRecord noSerial = passing;
    noSerial.serial.clear();
    UnitRecord oneLow = failing;
    oneLow.cells[0].failing.pop_back();

    struct Case {
        const UnitRecord* unit;
        StoredUnit stored;
        Language language;
        const char* line;
    };
    const Case cases[] = {
        {&passing, {1, false}, Language::English, "12345: PASS"},
        {&oneLow, {2, false}, Language::English, "12345: FAIL cell 0,0 ch 3 (low)"},
        {&failing, {2, true}, Language::English, "12345: FAIL cell 0,0 ch 3 (low) +1 more (retest)"},
        {&corr, {3, false}, Language::English, "12345: FAIL cell 0,1 correlation 0.500 < 0.900"},
        {&noSerial, {17, false}, Language::English, "#17: PASS"},
        {&oneLow, {2, true}, Language::Chinese, "12345：FAIL 单元 0,0 通道 3（偏低）（复测）"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resultLine(c.language, *c.unit, c.stored).toStdString(), c.line);
}

TEST(ResultLine, PlaceholdersInASerialStayAsTyped)
{
    BarGrid::Snapshot s = fixture();
    UnitRecord unit = makeUnitRecord(s, judgeShownCells(s));
    unit.serial = "A%2B%5";
    unit.cells[0].failing.pop_back();
    EXPECT_EQ(resultLine(Language::English, unit, {1, false}).toStdString(), "A%2B%5: FAIL cell 0,0 ch 3 (low)");
}

// The lot's line in the status bar and its shorter forms for a narrow window: the yield
// leads every short form, the counts come before the lot's name, and the units waiting
// for the server are never dropped.
TEST(YieldForms, ShortenByPriorityInBothLanguages)
{
    Lot lot;
    lot.name = QStringLiteral("night");
    lot.station = QStringLiteral("op-1");
    YieldStats stats;
    stats.units = 41;
    stats.passed = 38;
    stats.failed = 2;
    stats.load = 1;
    stats.retests = 3;
    stats.firstTests = 40;
    stats.firstPassed = 39;
    struct Case {
        Language language;
        int waiting;
        std::vector<std::string> forms;
    };
    const Case cases[] = {
        {Language::English, 0,
         {"Station op-1 | Lot night | units 41 | passed 38 | failed 2 | load 1 | retests 3 | first-pass yield 97.5 %",
          "FPY 97.5 % | passed 38 | failed 2 | load 1 | retests 3 | units 41 | Lot night",
          "FPY 97.5 % | passed 38 | failed 2 | load 1 | retests 3 | units 41",
          "FPY 97.5 % | pass 38 fail 2 load 1 retest 3", "FPY 97.5 % | 38/2/1"}},
        {Language::English, 4,
         {"Station op-1 | Lot night | units 41 | passed 38 | failed 2 | load 1 | retests 3 | first-pass yield 97.5 % | "
          "record: 4 waiting",
          "FPY 97.5 % | passed 38 | failed 2 | load 1 | retests 3 | units 41 | Lot night | 4 to send",
          "FPY 97.5 % | passed 38 | failed 2 | load 1 | retests 3 | units 41 | 4 to send",
          "FPY 97.5 % | pass 38 fail 2 load 1 retest 3 | 4 to send", "FPY 97.5 % | 38/2/1 | 4 to send"}},
        {Language::Chinese, 4,
         {"工位 op-1 | 批次 night | 数量 41 | 合格 38 | 不合格 2 | LOAD 1 | 复测 3 | 直通率 97.5 % | 记录：4 待发送",
          "直通率 97.5 % | 合格 38 | 不合格 2 | LOAD 1 | 复测 3 | 数量 41 | 批次 night | 4 待发送",
          "直通率 97.5 % | 合格 38 | 不合格 2 | LOAD 1 | 复测 3 | 数量 41 | 4 待发送",
          "直通率 97.5 % | 合格 38 不合格 2 LOAD 1 复测 3 | 4 待发送", "直通率 97.5 % | 38/2/1 | 4 待发送"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> forms;
        for (const QString& form : yieldForms(c.language, lot, stats, c.waiting))
            forms.push_back(form.toStdString());
        EXPECT_EQ(forms, c.forms);
    }
    // Without a station name the full line starts with the lot.
    lot.station.clear();
    EXPECT_EQ(yieldForms(Language::English, lot, {}, 0).first().toStdString(),
              "Lot night | units 0 | passed 0 | failed 0 | load 0 | retests 0 | first-pass yield -");
}

}  // namespace

TEST(Serial, CountsCharactersAndShowsControlCharactersEscaped)
{
    struct Case {
        std::string serial;
        int length;
        std::string shown;
    };
    const Case cases[] = {
        {"12345", 5, "12345"},
        {" A B ", 5, " A B "},
        {"0104012345\x1D" "21AB", 15, "0104012345\\x1D21AB"},
        {"a\tb\r\n", 5, "a\\x09b\\x0D\\x0A"},
        {"C:\\x1D", 6, "C:\\\\x1D"},  // a typed backslash is told apart from an escape
        {"\x7F", 1, "\\x7F"},
        {"\xE4\xB8\xAD\xE6\x96\x87", 2, "\xE4\xB8\xAD\xE6\x96\x87"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(serialLength(c.serial), c.length) << c.shown;
        EXPECT_EQ(escapedSerial(c.serial), c.shown);
    }
}
