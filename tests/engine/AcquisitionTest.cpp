// One acquisition cycle at a time on the virtual tester, on the test's own thread.
#include "engine/Acquisition.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "EngineHarness.h"

namespace qm {
namespace {

int countLines(const std::string& text, const std::string& line)
{
    int n = 0;
    std::size_t at = 0;
    while ((at = text.find(line + "\n", at)) != std::string::npos) {
        if (at == 0 || text[at - 1] == '\n')
            ++n;
        at += line.size();
    }
    return n;
}

// ---- stall rule ---------------------------------------------------------------------------

struct StallCase {
    const char* name;
    std::array<std::uint8_t, kChannels> state;
    RawValues values;
    bool stalled;
};

std::array<std::uint8_t, kChannels> states(std::uint8_t all, int channel = -1, std::uint8_t other = 0)
{
    std::array<std::uint8_t, kChannels> s{};
    s.fill(all);
    if (channel >= 0)
        s[static_cast<std::size_t>(channel)] = other;
    return s;
}

RawValues values(std::uint16_t all, int channel = -1, std::uint16_t other = 0)
{
    RawValues v{};
    v.fill(all);
    if (channel >= 0)
        v[static_cast<std::size_t>(channel)] = other;
    return v;
}

class StallRule : public ::testing::TestWithParam<StallCase> {};

TEST_P(StallRule, OnlyActiveChannelsCount)
{
    EXPECT_EQ(isStalled(GetParam().state, GetParam().values), GetParam().stalled);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StallRule,
    ::testing::Values(StallCase{"all_active_zero", states(kActive), values(0), true},
                      StallCase{"one_active_one", states(kActive), values(0, 5, 1), false},
                      StallCase{"masked_nonzero_ignored", states(kMasked, 4, kActive), values(900, 4, 0), true},
                      StallCase{"all_masked_never", states(kMasked), values(0), false},
                      StallCase{"shaded_and_unknown_not_active", states(kShaded, 0, 7), values(0), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BridgeCycle, StallRestartsTesterOnceAndStillDrivesOutputs)
{
    test::Rig rig(sim::Model::Single);
    rig.control("restart pause 0");  // the restarted tester stays on the bus and answers
    rig.grid.setGrid(1, 1);
    std::atomic<std::uint64_t> cycles{0};
    int stalls = 0;
    AcquisitionCycle cycle({rig.channel, rig.grid, rig.view, rig.clock}, cycles, [&stalls] { ++stalls; });
    ASSERT_EQ(cycle.bridgeCycle(), AcquisitionCycle::Result::Done);

    rig.control("stall on");
    rig.transcript.clear();
    EXPECT_EQ(cycle.bridgeCycle(), AcquisitionCycle::Result::Stalled);
    EXPECT_EQ(stalls, 1);
    const std::string t = rig.transcript.text();
    EXPECT_EQ(countLines(t, "RestartTester"), 1) << t;
    // The restart comes right after the reading; the output stage of the cycle follows.
    EXPECT_EQ(t.find("ReadRawData\nRestartTester\npause 10\nReadOutputBlock\nReadPage 255\nSetOutputByte"), 0u) << t;
    EXPECT_EQ(rig.grid.cell(0).value, values(0));
}

// A reading that did not arrive: the cycle ends there, so no output-block or page-255
// read follows and the display keeps its values; the next cycle is whole again.
class FailedReading : public ::testing::TestWithParam<const char*> {};

TEST_P(FailedReading, LeavesDisplayAndOutputsAlone)
{
    const std::string fault = GetParam();
    test::Rig rig(sim::Model::Single);
    rig.grid.setGrid(1, 1);
    rig.grid.setValues(0, values(1234));
    std::atomic<std::uint64_t> cycles{0};
    AcquisitionCycle cycle({rig.channel, rig.grid, rig.view, rig.clock}, cycles, nullptr);
    if (fault == "unplug") {
        rig.control("unplug");
    } else {
        // Only the raw-data command is swallowed; the tester answers again right after.
        rig.control("noanswer on");
        rig.transcript.setHook([&rig](const std::string& line) {
            if (line == "ReadRawData")
                rig.control("noanswer off");
        });
    }
    rig.transcript.clear();
    EXPECT_EQ(cycle.bridgeCycle(), AcquisitionCycle::Result::Failed);
    rig.transcript.setHook(nullptr);
    EXPECT_EQ(rig.grid.cell(0).value, values(1234));  // no stale answer shown as a reading
    const std::string t = rig.transcript.text();
    EXPECT_EQ(t.find("WriteOutputBlock"), std::string::npos) << t;
    EXPECT_EQ(t.find("ReadOutputBlock"), std::string::npos) << t;
    EXPECT_EQ(t.find("ReadPage 255"), std::string::npos) << t;
    EXPECT_EQ(t.find("SetOutputByte"), std::string::npos) << t;

    if (fault != "unplug") {
        rig.transcript.clear();
        EXPECT_EQ(cycle.bridgeCycle(), AcquisitionCycle::Result::Done);
        EXPECT_NE(rig.grid.cell(0).value, values(1234));
        EXPECT_EQ(countLines(rig.transcript.text(), "ReadPage 255"), 1) << rig.transcript.text();
        EXPECT_TRUE(cycle.outputs().buzzer && cycle.outputs().ledFail && cycle.outputs().ledPass);  // driven
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedReading, ::testing::Values("unplug", "lost_answer"),
                         [](const auto& info) { return std::string(info.param); });

// Every command of one cycle, one at a time, goes unanswered: the cycle fails and nothing
// is sent after the lost answer (no output byte from a half-done cycle) but the
// deselection of an expand board.
class LostAnswerInACycle : public ::testing::TestWithParam<sim::Model> {};

TEST_P(LostAnswerInACycle, FailsTheCycleAndNothingFollowsIt)
{
    const bool multi = GetParam() == sim::Model::Multi;
    struct CycleRig : test::Rig {
        explicit CycleRig(sim::Model model) : test::Rig(model)
        {
            EXPECT_TRUE(channel.ReadPage249Copy());
            EXPECT_TRUE(channel.ReadExpandTable());
            if (model == sim::Model::Multi)
                grid.setGrid(2, 3);
            else
                grid.setGrid(1, 1);
        }
        AcquisitionCycle::Result run(bool multi)
        {
            AcquisitionCycle cycle({channel, grid, view, clock}, cycles, nullptr);
            return multi ? cycle.expandCycle() : cycle.bridgeCycle();
        }
        std::atomic<std::uint64_t> cycles{0};
    };
    std::uint64_t length = 0;
    {
        CycleRig rig(GetParam());
        const std::uint64_t before = rig.tester->commandCount();
        ASSERT_EQ(rig.run(multi), AcquisitionCycle::Result::Done);
        length = rig.tester->commandCount() - before;
    }
    int answered = 0;
    for (std::uint64_t n = 1; n <= length; ++n) {
        SCOPED_TRACE("command " + std::to_string(n) + " of " + std::to_string(length));
        CycleRig rig(GetParam());
        ASSERT_EQ(rig.control("fail any " + std::to_string(n) + " noanswer").rfind("ok", 0), 0u);
        const AcquisitionCycle::Result result = rig.run(multi);
        const auto failure = rig.tester->lastFailure();
        ASSERT_TRUE(failure);
        if (!sim::VirtualTester::answers(failure->code))
            continue;  // a board selection that was swallowed: no station can tell
        ++answered;
        EXPECT_EQ(result, AcquisitionCycle::Result::Failed);
        // An expand board whose reading was lost is still deselected (one command, no answer).
        EXPECT_LE(rig.tester->commandCount() - failure->at, multi ? 1u : 0u) << rig.transcript.text();
        if (HasFailure())
            break;
    }
    // Answered: the raw readings (1 or 6), the output block and page 255, and a read and a
    // write for each of the three output bytes.
    EXPECT_EQ(answered, multi ? 14 : 9);
}

INSTANTIATE_TEST_SUITE_P(Models, LostAnswerInACycle, ::testing::Values(sim::Model::Single, sim::Model::Multi),
                         [](const auto& info) { return info.param == sim::Model::Single ? "single" : "multi"; });

// ---- expand-board loop ----------------------------------------------------------------------

struct ExpandRig : test::Rig {
    ExpandRig() : test::Rig(sim::Model::Multi) {}

    // Page-249 copy with the grid R × C and the bus addresses; an expand table copy
    // with the given entries (row, col, address index, port) and zeros elsewhere.
    void configure(int rows, int cols, const std::vector<std::array<std::uint8_t, 4>>& entries)
    {
        Page249Copy copy = channel.page249Copy();
        GlobalParameters g = decodeGlobal(copy);
        g.expandBoardRow = static_cast<std::uint8_t>(rows);
        g.expandBoardCol = static_cast<std::uint8_t>(cols);
        g.expandBoardAddress = {0x70, 0x71, 0x75, 0, 0, 0, 0, 0};  // 0x75 is not fitted
        encodeGlobal(g, copy);
        channel.setPage249Copy(copy);
        ExpandTable table{};
        for (std::size_t i = 0; i < entries.size(); ++i)
            std::copy(entries[i].begin(), entries[i].end(), table.begin() + static_cast<long>(4 * i));
        channel.setExpandTable(table);
        grid.setGrid(std::min(rows, 8), std::min(cols, 8));
    }

    AcquisitionCycle::Result sweep()
    {
        AcquisitionCycle cycle({channel, grid, view, clock}, cycles, nullptr);
        transcript.clear();
        return cycle.expandCycle();
    }

    // Whether every channel of display cell (row, col) reads what `source` delivers.
    bool cellShows(int row, int col, const sim::Source& source) const
    {
        const BarCell cell = grid.cell(BarGrid::storageIndex(row, col));
        for (int ch = 0; ch < kChannels; ++ch)
            if (std::abs(int(cell.value[static_cast<std::size_t>(ch)]) - int(tester->nominalBaseline(source, ch))) > 30)
                return false;
        return true;
    }
    bool cellEmpty(int row, int col) const { return grid.cell(BarGrid::storageIndex(row, col)).value == values(0); }

    std::atomic<std::uint64_t> cycles{0};
};

TEST(ExpandCycle, EntriesFeedTheCellsTheyName)
{
    ExpandRig rig;
    rig.configure(2, 2, {{0, 0, 0, 1},     // board 0x70 group 1 -> cell (0,0)
                         {1, 1, 1, 0},     // board 0x71 group 0 -> cell (1,1)
                         {2, 0, 0, 0},     // row = R: polled, not stored
                         {0, 1, 2, 0}});   // board 0x75 is missing
    ASSERT_EQ(rig.sweep(), AcquisitionCycle::Result::Done);

    EXPECT_TRUE(rig.cellShows(0, 0, {0x70, 1}));
    EXPECT_TRUE(rig.cellShows(1, 1, {0x71, 0}));
    EXPECT_TRUE(rig.cellEmpty(1, 0));
    EXPECT_EQ(rig.grid.cell(BarGrid::storageIndex(0, 1)).value, values(0xFFFF));  // nobody drives the bus

    const std::string expected =
        "SelectExpandBoard 0x70 0x02\nReadRawData\nSelectExpandBoard 0x70 0x00\n"
        "SelectExpandBoard 0x71 0x01\nReadRawData\nSelectExpandBoard 0x71 0x00\n"
        "SelectExpandBoard 0x70 0x01\nReadRawData\nSelectExpandBoard 0x70 0x00\n"
        "SelectExpandBoard 0x75 0x01\nReadRawData\nSelectExpandBoard 0x75 0x00\n"
        "pause 10\nReadOutputBlock\nReadPage 255\n";
    EXPECT_EQ(rig.transcript.text().substr(0, expected.size()), expected);
}

TEST(ExpandCycle, GridLimitsAndUnaddressableEntries)
{
    ExpandRig rig;
    // 9 × 8 asks for 72 entries: at most 64 are walked. Entry 0 names row 8, outside
    // the 8 × 8 cells; entry 1 the last cell; entry 2 an address slot that does not
    // exist, entry 3 a port beyond the eight-bit mask: neither is selected.
    std::vector<std::array<std::uint8_t, 4>> entries(64, {0, 0, 0, 0});
    entries[0] = {8, 0, 0, 2};
    entries[1] = {7, 7, 1, 3};
    entries[2] = {1, 1, 8, 0};
    entries[3] = {1, 2, 0, 8};
    rig.configure(9, 8, entries);
    ASSERT_EQ(rig.sweep(), AcquisitionCycle::Result::Done);

    const std::string t = rig.transcript.text();
    EXPECT_EQ(countLines(t, "ReadRawData"), 62);
    EXPECT_EQ(t.find("SelectExpandBoard 0x70 0x04\nReadRawData\nSelectExpandBoard 0x70 0x00\n"), 0u);
    EXPECT_TRUE(rig.cellShows(7, 7, {0x71, 3}));
    EXPECT_TRUE(rig.cellShows(0, 0, {0x70, 0}));  // the zero entries
    EXPECT_TRUE(rig.cellEmpty(1, 1));
    EXPECT_TRUE(rig.cellEmpty(1, 2));
}

TEST(ExpandCycle, OpenDialogFreezesValuesNotThePolling)
{
    ExpandRig rig;
    rig.configure(1, 3, {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 2, 0, 2}});
    rig.view.expandDialogOpen_ = true;
    ASSERT_EQ(rig.sweep(), AcquisitionCycle::Result::Done);
    EXPECT_EQ(countLines(rig.transcript.text(), "ReadRawData"), 3);
    EXPECT_TRUE(rig.cellEmpty(0, 0) && rig.cellEmpty(0, 1) && rig.cellEmpty(0, 2));

    rig.view.expandDialogOpen_ = false;
    ASSERT_EQ(rig.sweep(), AcquisitionCycle::Result::Done);
    EXPECT_TRUE(rig.cellShows(0, 0, {0x70, 0}) && rig.cellShows(0, 1, {0x70, 1}) && rig.cellShows(0, 2, {0x70, 2}));
}

TEST(ExpandCycle, EmptyGridRunsOnlyTheOutputStage)
{
    ExpandRig rig;
    rig.configure(0, 3, {{0, 0, 0, 0}});
    ASSERT_EQ(rig.sweep(), AcquisitionCycle::Result::Done);
    EXPECT_EQ(rig.transcript.text().rfind("pause 10\nReadOutputBlock\nReadPage 255\n", 0), 0u)
        << rig.transcript.text();
}

TEST(ExpandCycle, StallOnOneCellEndsTheLoop)
{
    ExpandRig rig;
    rig.configure(1, 2, {{0, 0, 0, 0}, {0, 1, 0, 1}});
    rig.grid.updateCell(BarGrid::storageIndex(0, 1), [](BarCell& c) { c.state = states(kMasked, 9, kActive); });
    rig.control("fault open 9 board 112 group 1");  // reads about 80, not 0: no stall
    rig.control("restart pause 0");                   // the restarted tester stays on the bus
    int stalls = 0;
    AcquisitionCycle cycle({rig.channel, rig.grid, rig.view, rig.clock}, rig.cycles, [&stalls] { ++stalls; });
    EXPECT_EQ(cycle.expandCycle(), AcquisitionCycle::Result::Done);
    rig.control("stall on");
    EXPECT_EQ(cycle.expandCycle(), AcquisitionCycle::Result::Stalled);
    EXPECT_EQ(stalls, 1);  // the first cell stalls; the restarted tester answers the second
}

}  // namespace
}  // namespace qm
