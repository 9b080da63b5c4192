// The expand board set-up's tester work on the virtual tester: default mapping,
// grid storage, table save, the eleven field writes of OK and the opener's part.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "DialogRig.h"
#include "config/ExpandGrid.h"
#include "dialogs/ExpandSetup.h"
#include "engine/Station.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::Rig;

struct MappingCase {
    int rows, cols, row;
    ExpandEntry expected;  // (row, col, index, channel)
};

TEST(DefaultMapping, RowsFollowRowMajorCellsAndEightPortsPerBoard)
{
    const MappingCase cases[] = {
        {2, 3, 0, {0, 0, 0, 0}}, {2, 3, 1, {0, 1, 0, 1}}, {2, 3, 2, {0, 2, 0, 2}},
        {2, 3, 3, {1, 0, 0, 3}}, {2, 3, 4, {1, 1, 0, 4}}, {2, 3, 5, {1, 2, 0, 5}},
        {3, 4, 8, {2, 0, 1, 0}},  // the ninth cell starts the second expand board
        {8, 8, 9, {1, 1, 1, 1}}, {8, 8, 63, {7, 7, 7, 7}}, {1, 5, 4, {0, 4, 0, 4}},
    };
    for (const MappingCase& c : cases) {
        const auto rows = defaultExpandMapping(c.rows, c.cols);
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.rows * c.cols));
        EXPECT_EQ(rows[static_cast<std::size_t>(c.row)], c.expected) << c.rows << "x" << c.cols << " row " << c.row;
    }
    EXPECT_TRUE(defaultExpandMapping(0, 5).empty());
    EXPECT_TRUE(defaultExpandMapping(3, 0).empty());
}

TEST(TypedNumbers, ReadAsDecimalUpToTheFirstOtherCharacter)
{
    const std::pair<const char*, long long> cases[] = {
        {"12", 12}, {"-1", -1}, {"+7", 7}, {"  3", 3}, {"4x9", 4}, {"", 0}, {"abc", 0}, {"-", 0}, {"300", 300},
        {"99999999999999999999999", 2147483647}, {"-99999999999", -2147483648LL},  // saturate
    };
    for (const auto& [typed, value] : cases)
        EXPECT_EQ(parseTypedNumber(typed), value) << '"' << typed << '"';
    EXPECT_EQ(lowByte(300), 44);
    EXPECT_EQ(lowByte(-1), 255);
}

TEST(ExpandSetup, SaveAndApplyStoresTheGridButLeavesTheTableUntilSave)
{
    Rig rig(sim::Model::Multi);
    setTesterGrid(rig, 1, 1);
    fillTesterExpandTable(rig, 0xEE);
    const Block64 before = test::testerPage(rig, layout::kPageGlobal);

    ExpandSetup setup(rig.channel);
    ASSERT_EQ(setup.storeGrid(2, 3), SetupResult::Done);

    Block64 expected = before;
    expected[25] = 3;  // columns
    expected[26] = 2;  // rows
    EXPECT_EQ(test::testerPage(rig, layout::kPageGlobal), expected);
    for (std::uint8_t b : test::testerExpandTable(rig))
        ASSERT_EQ(b, 0xEE);

    // Save then writes the six list rows, and only them.
    ASSERT_EQ(setup.saveTable(defaultExpandMapping(2, 3)), SetupResult::Done);
    const auto table = test::testerExpandTable(rig);
    const std::uint8_t six[24] = {0, 0, 0, 0, 0, 1, 0, 1, 0, 2, 0, 2, 1, 0, 0, 3, 1, 1, 0, 4, 1, 2, 0, 5};
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(table[static_cast<std::size_t>(i)], i < 24 ? six[i] : 0xEE) << "byte " << i;
}

TEST(ExpandSetup, GridsTheDisplayCannotHoldAreRefusedWithNothingWritten)
{
    const std::pair<long long, long long> grids[] = {{9, 1}, {1, 9}, {-1, 2}, {2, -3}, {8, 9}, {264, 1}};
    for (const auto& [rows, cols] : grids) {
        Rig rig(sim::Model::Multi);
        rig.transcript.clear();
        ExpandSetup setup(rig.channel);
        EXPECT_EQ(setup.storeGrid(rows, cols), SetupResult::Refused) << rows << "x" << cols;
        ExpandFieldsTyped typed;
        typed.rows = rows;
        typed.cols = cols;
        EXPECT_EQ(setup.storeFields(typed), SetupResult::Refused) << rows << "x" << cols;
        EXPECT_FALSE(test::transcriptWrites(rig.transcript)) << rig.transcript.text();
    }
    EXPECT_TRUE(gridFits(8, 8));
    EXPECT_TRUE(gridFits(0, 0));
}

TEST(ExpandSetup, SaveWithAStoredGridOfNoCellsWritesNothing)
{
    Rig rig(sim::Model::Multi);
    setTesterGrid(rig, 0, 3);
    rig.transcript.clear();
    ExpandSetup setup(rig.channel);
    int total = -1;
    EXPECT_EQ(setup.saveTable(defaultExpandMapping(2, 3), [&](int, int t) { total = t; }), SetupResult::Done);
    EXPECT_EQ(total, 0);
    EXPECT_FALSE(test::transcriptWrites(rig.transcript)) << rig.transcript.text();
}

TEST(ExpandSetup, ReadTableGivesTheStoredGridsEntries)
{
    Rig rig(sim::Model::Multi);  // factory: 2 × 3, entry n = (r, c, r, c)
    ExpandSetup setup(rig.channel);
    const auto entries = setup.readTable();
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 6u);
    EXPECT_EQ((*entries)[4], (ExpandEntry{1, 1, 1, 1}));
    const auto defaults = setup.storedDefaultMapping();
    ASSERT_TRUE(defaults);
    EXPECT_EQ((*defaults)[4], (ExpandEntry{1, 1, 0, 4}));
}

// OK's eleven read-modify-writes of page 249, then the opener's part: every byte
// written, by index, against the page as read just before.
TEST(ExpandSetup, OkAndTheOpenersPartMatchTheReviewedTranscript)
{
    Rig rig(sim::Model::Multi);
    rig.transcript.clear();
    rig.transcript.setWriteDetail(true);
    ExpandSetup setup(rig.channel);
    ExpandFieldsTyped typed;
    typed.boardCount = 3;
    typed.addresses = {0x72, 0x73, 300, -1, 5, 6, 7, 8};  // 300 stores 44, -1 stores 255
    typed.rows = 1;
    typed.cols = 4;
    ASSERT_EQ(setup.storeFields(typed), SetupResult::Done);
    rig.transcript.add("-- opener");
    ASSERT_EQ(setup.applyToStation(rig.grid), SetupResult::Done);
    EXPECT_EQ(rig.grid.rows(), 1);
    EXPECT_EQ(rig.grid.cols(), 4);
    test::expectTranscript(rig.transcript, "expand_ok");
}

// Saving the table while the expand-board loop polls with the dialog open: the save
// and the polls take turns entry by entry (forced: each entry waits for a cycle), the
// loop keeps selecting groups, the display keeps its values, and the table ends as saved.
TEST(ExpandSetup, SaveInterleavesWithTheLoopWhileTheDisplayKeepsItsValues)
{
    Rig rig(sim::Model::Multi);
    Station station(rig.channel, rig.grid, rig.view, rig.clock);
    std::mutex m;
    std::condition_variable cycled;
    std::uint64_t cycles = 0;
    station.setCycleObserver([&](const CycleReport&) {
        std::lock_guard lock(m);
        ++cycles;
        cycled.notify_all();
    });
    const auto waitCycles = [&](std::uint64_t atLeast) {
        std::unique_lock lock(m);
        return cycled.wait_for(lock, 5s, [&] { return cycles >= atLeast; });
    };
    ASSERT_TRUE(station.startConnection(true));
    ASSERT_TRUE(waitCycles(1));
    rig.view.expandDialogOpen_ = true;
    {
        std::unique_lock lock(m);
        const std::uint64_t now = cycles;
        lock.unlock();
        ASSERT_TRUE(waitCycles(now + 1));  // a cycle that started after the dialog opened
    }
    const BarGrid::Snapshot frozen = rig.grid.snapshot();
    rig.transcript.clear();

    ExpandSetup setup(rig.channel);
    std::vector<ExpandEntry> list = defaultExpandMapping(2, 3);
    list[5] = {1, 2, 1, 7};
    const auto oneCycleEach = [&](int, int) {
        std::unique_lock lock(m);
        const std::uint64_t now = cycles;
        lock.unlock();
        EXPECT_TRUE(waitCycles(now + 1));
    };
    ASSERT_EQ(setup.saveTable(list, oneCycleEach), SetupResult::Done);
    station.shutdown();

    // Between the first and the last entry write the loop selected groups.
    const auto lines = rig.transcript.lines();
    int writes = 0, selectsBetween = 0;
    for (const std::string& l : lines) {
        if (l.rfind("WriteMemory 0x00C0", 0) == 0)
            ++writes;
        else if (writes > 0 && writes < 6 && l.rfind("SelectExpandBoard", 0) == 0)
            ++selectsBetween;
    }
    EXPECT_EQ(writes, 6);
    EXPECT_GT(selectsBetween, 0);
    for (int index : {BarGrid::storageIndex(0, 0), BarGrid::storageIndex(1, 2)})
        EXPECT_EQ(rig.grid.cell(index).value, frozen.cells[static_cast<std::size_t>(index)].value);
    const auto table = test::testerExpandTable(rig);
    EXPECT_EQ(decodeExpandEntry(table, 5), (ExpandEntry{1, 2, 1, 7}));
    EXPECT_EQ(decodeExpandEntry(table, 3), (ExpandEntry{1, 0, 0, 3}));
}

}  // namespace
}  // namespace qm
