// The station's noise judgement on hand-made units: which channels fail by noise, the
// result line, and how the record keeps and counts them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "RecordFixture.h"
#include "record/RecordStore.h"
#include "record/ResultText.h"
#include "record/UnitRecord.h"

using namespace qm;
using namespace qm::record;

namespace {

// A 2 × 3 unit whose cell (1,2) has quiet channels (noise 4) but channel 7 at `noise7`.
UnitRecord noisyUnit(std::uint16_t noise7, std::uint8_t state7 = kActive)
{
    // makeUnit without failures fills six cells in row-major order (row outer, column inner), so
    // cell (1,2) is index 1 × 3 + 2 = 5. The 500..1500 limits set below contain every value
    // makeUnit writes (1000..1031), so only noise can fail a channel.
    UnitRecord u = test::makeUnit("12345", false, 1000, 2, 3);
    for (CellRecord& c : u.cells) {
        c.lower.fill(500);
        c.upper.fill(1500);
        // Each cell gets its own noise array, filled with 4, which is below every limit the tests
        // use.
        std::array<std::uint16_t, kChannels> n{};
        n.fill(4);
        if (c.row == 1 && c.col == 2) {
            n[7] = noise7;
            // Only the noisy cell's channel 7 takes a different state, so the masked and shaded
            // cases change nothing else.
            c.states[7] = state7;
        }
        // Assigning engages the optional noise on every cell; the second test resets one to see a
        // cell without noise.
        c.noise = n;
    }
    return u;
}

}  // namespace

// A limit of 0 turns judging off, a value equal to the limit passes (35 > 20 fails, 20 = 20 does
// not), and masked or shaded channels are never judged.
TEST(NoiseJudgement, OnlyActiveChannelsAboveTheLimitFailAndOnlyWhenALimitIsSet)
{
    struct Case {
        const char* what;
        std::uint16_t noise7;
        std::uint8_t state7;
        std::uint16_t limit;
        bool fails;
    } cases[] = {
        {"off: no limit", 35, kActive, 0, false},
        {"above the limit", 35, kActive, 20, true},
        {"at the limit", 20, kActive, 20, false},
        {"masked channel", 35, kMasked, 20, false},
        {"shaded channel", 35, kShaded, 20, false},
    };
    for (const Case& c : cases) {
        UnitRecord u = noisyUnit(c.noise7, c.state7);
        judgeNoise(u, c.limit);
        EXPECT_EQ(u.verdict(), c.fails ? Verdict::Fail : Verdict::Pass) << c.what;
        // 5 is row 1 × 3 columns + column 2.
        const CellRecord& cell = u.cells[5];  // row 1, col 2
        ASSERT_EQ(cell.failing.size(), c.fails ? 1u : 0u) << c.what;
        if (c.fails) {
            // A noise failure records the noise as the value, 0 as the lower bound, the limit as
            // the upper bound and the last field true, which side() reports as "noise".
            EXPECT_EQ(cell.failing[0], (FailingChannel{7, 35, 0, 20, false, true})) << c.what;
            EXPECT_STREQ(cell.failing[0].side(), "noise");
        }
    }
}

TEST(NoiseJudgement, AChannelOutsideItsLimitsKeepsThatFailureAndCellsWithoutNoiseAreLeftAlone)
{
    UnitRecord u = noisyUnit(35);
    CellRecord& cell = u.cells[5];
    // Channel 7 already fails its limits, so judgeNoise must keep that failure and not add a noise
    // failure for its noise of 35.
    cell.failing.push_back({7, 400, 500, 1500, false});
    cell.failing.push_back({9, 1600, 500, 1500, true});
    // The verdict is set by hand to match the limit failures pushed above.
    cell.verdict = Verdict::Fail;
    (*cell.noise)[3] = 50;
    // Cell (0,0) has no noise at all and must stay Pass with nothing added.
    u.cells[0].noise.reset();
    judgeNoise(u, 20);
    // Three failures: channel 3's new noise failure (50 > 20), plus the two limit failures, with
    // channel 7 present once.
    ASSERT_EQ(cell.failing.size(), 3u);
    EXPECT_EQ(cell.failing[0], (FailingChannel{3, 50, 0, 20, false, true}));  // in channel order
    EXPECT_EQ(cell.failing[1], (FailingChannel{7, 400, 500, 1500, false}));
    EXPECT_EQ(cell.failing[2].channel, 9);
    EXPECT_EQ(u.cells[0].verdict, Verdict::Pass);
}

TEST(NoiseJudgement, TheResultLineSaysNoiseInBothLanguages)
{
    UnitRecord u = noisyUnit(35);
    judgeNoise(u, 20);
    // The English line names the serial, the cell as row,col, the channel and "noise value >
    // limit".
    EXPECT_EQ(resultLine(Language::English, u, {1, false}).toStdString(), "12345: FAIL cell 1,2 ch 7 (noise 35 > 20)");
    // The Chinese line is checked only for the noise part, by substring.
    EXPECT_EQ(resultLine(Language::Chinese, u, {1, false}).toStdString().find("噪声 35 > 20") != std::string::npos,
              true);
}

// Stored with side "noise", read back as such, and counted apart in the fail map.
TEST(NoiseJudgement, TheRecordKeepsNoiseFailuresApart)
{
    // QCoreApplication keeps references to argc and argv, so both live in locals that outlast it.
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    RecordStore store;
    QString error;
    // The SQLite file sits in the temporary directory and goes away with it.
    ASSERT_TRUE(store.open(dir.filePath(QStringLiteral("r.sqlite")), false, error)) << error.toStdString();
    UnitRecord noisy = noisyUnit(35);
    judgeNoise(noisy, 20);
    ASSERT_TRUE(store.store(noisy, error)) << error.toStdString();
    // Unit B fails cell (0,0) channel 7 low and cell (0,1) channel 20 high, both limit failures.
    ASSERT_TRUE(store.store(test::makeUnit("B", true, 2000, 2, 3), error)) << error.toStdString();

    // An empty selection counts every stored unit.
    const auto counted = store.failMap({}, error);
    ASSERT_TRUE(counted) << error.toStdString();
    const FailMap& map = *counted;
    EXPECT_EQ(map.units, 2);
    ASSERT_EQ(map.noise.size(), 1u);
    // Noise failures are counted per cell (row, col) and per channel, apart from limit failures.
    EXPECT_EQ(map.noise.at({1, 2})[7], 1);
    EXPECT_EQ(map.cells.count({1, 2}), 0u);  // the noise failure is not a limit failure
    EXPECT_EQ(map.cells.at({0, 0})[7], 1);   // unit B's low channel

    std::vector<FailingChannel> read;
    // Only the noisy cell's row of unit 12345 is kept; returning true lets the export go on.
    ASSERT_TRUE(store.exportRows({}, [&](const ExportRow& r) {
        if (r.serial == QLatin1String("12345") && r.row == 1 && r.col == 2)
            read = r.failing;
        return true;
    }, error));
    ASSERT_EQ(read.size(), 1u);
    // The noise flag and the 0..20 bounds survive storing and reading back.
    EXPECT_EQ(read[0], (FailingChannel{7, 35, 0, 20, false, true}));
}
