/*
 * Drives the virtual tester through the test Wire helper, which sends command reports and collects
 * answers, to check its firmware behaviour one command at a time. It covers which commands answer,
 * how pages, memory and outputs change, and what raw values read back from the bridge or a
 * selected expand-board group. Further tests cover restarts and plug events, injected channel
 * faults, and misbehaviour modes: no answer, late answers, stall and unplug. They also cover
 * failures armed for the N-th command of a code, and the text control interface, which answers
 * each line with "ok" or "error: ". Each test builds its own tester, so no state carries between
 * tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>
#include <cstring>
#include <functional>

#include "sim/Bytes.h"
#include "sim/FactoryDefaults.h"
#include "sim/VirtualTester.h"
#include "WireHelpers.h"

namespace qm::sim {
namespace {

using namespace qm::sim::test;
namespace L = qm::layout;

bool nearBaseline(std::uint16_t value, std::uint16_t base)
{
    // Accepts readings within 40 counts either side of the base, inclusive. For a base of 2000
    // that is 1960 to 2040.
    return value + 40 >= base && value <= base + 40;
}

// ---------------------------------------------------------------- command table

struct CommandCase {
    // Used by PrintTo and by the instantiation as the test's parameter name.
    const char* name;
    std::function<Reports()> reports;
    // Whether exactly one answer must come back; the test also checks that no second one follows.
    bool answered;
    // May be null. An unanswered command's check gets an all-zero block, so write commands inspect
    // the tester instead of the answer.
    std::function<void(const Block64& answer, VirtualTester& tester)> check;
};

// Lets gtest show a failing case by its name rather than by dumping its function objects.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class CommandTable : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandTable, AnswersExactlyTheCommandsThatAreAnswered)
{
    const CommandCase& c = GetParam();
    auto tester = std::make_shared<VirtualTester>(Model::Single, 3);
    Wire wire(tester);
    ASSERT_TRUE(wire.send(c.reports()));
    const std::optional<Block64> answer = wire.answer();
    ASSERT_EQ(answer.has_value(), c.answered);
    if (c.check)
        c.check(answer.value_or(Block64{}), *tester);
    // One answer per answered command, never a second one.
    EXPECT_FALSE(wire.answer().has_value());
}

Block64 pattern()
{
    Block64 b{};
    // Bytes count down from 0xAA to 0x6B, all different, so a shifted or misplaced byte shows up
    // in a comparison.
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<std::uint8_t>(0xAA - i);
    return b;
}

// QueryStatus at rest reports 1 in bits 2..3. Page 17 reads zeros. A read of 33 bytes from 0x6FC0
// returns only those 33 and zeros after. A 64-byte read from 0xFFF0 has real bytes only up to
// 0xFFFF. A six-byte write at 0xFFFC keeps its first four bytes, so 0xFFFF gets 4. Malformed or
// unknown headers produce nothing.
const CommandCase kCommands[] = {
    {"QueryStatus", [] { return Reports{header(cmd::QueryStatus), payload({0x01})}; }, true,
     [](const Block64& a, VirtualTester&) { EXPECT_EQ((a[0] >> 2) & 3, 1); }},
    {"ReadPageGlobal", [] { return readPage(249); }, true,
     [](const Block64& a, VirtualTester& t) { EXPECT_EQ(a, *t.config().page(249)); }},
    {"ReadPageOutsideRangeAnswersZeros", [] { return readPage(17); }, true,
     [](const Block64& a, VirtualTester&) { EXPECT_EQ(a, Block64{}); }},
    {"WritePage", [] { return writePage(252, pattern()); }, false,
     [](const Block64&, VirtualTester& t) { EXPECT_EQ(*t.config().page(252), pattern()); }},
    {"WriteMemory", [] { return writeMemory(0x1E0, {1, 2, 3}); }, false,
     [](const Block64&, VirtualTester& t) {
         const auto m = t.config().memory;
         // Bytes 0x1E0..0x1E3 are the three written values plus the untouched zero after them.
         EXPECT_EQ(std::vector<std::uint8_t>(m.begin() + 0x1E0, m.begin() + 0x1E4), (std::vector<std::uint8_t>{1, 2, 3, 0}));
     }},
    {"ReadMemoryOrderRecordGivesMarkerAndZeroTail", [] { return readMemory(0x6FC0, 33); }, true,
     [](const Block64& a, VirtualTester&) {
         EXPECT_EQ(a[5], 5);
         // Answer byte 32 is address 0x6FE0, which holds the not-in-force marker.
         EXPECT_EQ(a[32], L::memory::kOrderNotInForce);
         // The read asked for 33 bytes, so byte 33 is zero although the block has 64.
         EXPECT_EQ(a[33], 0);
     }},
    {"ReadMemoryPastTheTopReadsZeros", [] { return readMemory(0xFFF0, 64); }, true,
     [](const Block64& a, VirtualTester&) { EXPECT_TRUE(std::all_of(a.begin() + 16, a.end(), [](auto b) { return b == 0; })); }},
    {"WriteMemoryPastTheTopIsClipped", [] { return writeMemory(0xFFFC, {1, 2, 3, 4, 5, 6}); }, false,
     [](const Block64&, VirtualTester& t) { EXPECT_EQ(t.config().memory[0xFFFF], 4); }},
    {"ReadOutputBlock", [] { return Reports{header(cmd::ReadOutputBlock)}; }, true, nullptr},
    {"WriteOutputBlockAnswersAndKeepsStatusInput",
     [] {
         Block64 b{};
         b[L::output::kBuzzer] = 1;
         // The status input is sent as 9, but the check below shows the tester keeps its own
         // value, 0.
         b[L::output::kStatusInput] = 9;
         return Reports{header(cmd::WriteOutputBlock), dataReport(b)};
     },
     true,
     [](const Block64& a, VirtualTester& t) {
         EXPECT_EQ(a[L::output::kBuzzer], 1);
         EXPECT_EQ(t.outputBlock()[L::output::kBuzzer], 1);
         EXPECT_EQ(t.outputBlock()[L::output::kStatusInput], 0);
     }},
    {"ReadRawDataBigEndianNearBaseline", [] { return readRaw(); }, true,
     [](const Block64& a, VirtualTester& t) {
         const RawValues v = Wire::decodeRaw(a);
         for (int ch = 0; ch < 32; ++ch)
             EXPECT_TRUE(nearBaseline(v[static_cast<std::size_t>(ch)], t.nominalBaseline(Source::bridge(), ch))) << ch;
     }},
    {"WriteMaskedByte", [] { return Reports{maskedWrite(249, 0, 0x08, 0x08)}; }, false,
     [](const Block64&, VirtualTester& t) { EXPECT_EQ((*t.config().page(249))[0] & 0x08, 0x08); }},
    {"SelectExpandBoard", [] { return select(0x70, 1); }, false, nullptr},
    {"RestartTester", [] { return Reports{header(cmd::RestartTester)}; }, false, nullptr},
    {"ReadDeviceInfo", [] { return Reports{header(cmd::ReadDeviceInfo)}; }, true,
     [](const Block64& a, VirtualTester&) {
         EXPECT_EQ(a[L::devinfo::kFwType], 0x21);
         // The year spans two bytes, low byte first: 2024 needs both.
         EXPECT_EQ(a[L::devinfo::kMfdYear] | a[L::devinfo::kMfdYear + 1] << 8, 2024);
         EXPECT_EQ(a[L::devinfo::kMfdMonth], 5);
     }},
    {"MalformedHeaderIgnored", [] { return Reports{payload({0xAA, 0x54, cmd::ReadPage}), payload({249, 0x40})}; }, false,
     nullptr},
    {"UnknownCodeIgnored", [] { return Reports{header(0x99), payload({0xAA, 0x55, 0x99})}; }, false, nullptr},
};

// Names each instantiated case after its CommandCase name.
INSTANTIATE_TEST_SUITE_P(Firmware, CommandTable, ::testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Firmware, FurtherReportsAreDataEvenWhenTheyLookLikeAHeader)
{
    auto tester = std::make_shared<VirtualTester>();
    Wire wire(tester);
    Block64 data{};
    data[0] = 0xAA;
    data[1] = 0x55;
    data[2] = cmd::ReadOutputBlock;
    // The first data report begins like a ReadOutputBlock header but must be stored as page data.
    wire.send(writePage(250, data));
    // The embedded header was not executed, so nothing answers.
    EXPECT_FALSE(wire.answer());
    EXPECT_EQ(*tester->config().page(250), data);
    // The firmware is back to waiting for a header: the next command is answered rightly.
    EXPECT_EQ(wire.ask(readPage(250)), data);
}

TEST(Firmware, FactoryConfigurationMatchesThePanel)
{
    for (Model model : {Model::Single, Model::Multi}) {
        auto tester = std::make_shared<VirtualTester>(model, 11);
        Wire wire(tester);
        const Block64 identity = *wire.ask(readPage(254));
        // The type text sits in bytes 48..63 of page 254; both models start with the same 13
        // characters.
        const std::string type(identity.begin() + 48, identity.begin() + 64);
        EXPECT_EQ(runsMultiBoardFirmware(tester->config()), model == Model::Multi);
        EXPECT_EQ(type.substr(0, 13), "Quillometrics");
        const Block64 global = *wire.ask(readPage(249));
        // The factory global byte sets exactly the buzzer, LED and English UI bits.
        EXPECT_EQ(global[0], L::global::kBuzzerEnable | L::global::kLedEnable | L::global::kEnglishUi);
        // Reference and ±10 % limits of the bridge board in pages 250..252.
        const Block64 ref = *wire.ask(readPage(250)), up = *wire.ask(readPage(251)), lo = *wire.ask(readPage(252));
        for (int ch = 0; ch < 32; ++ch) {
            const int b = getU16(ref, 2 * ch);
            EXPECT_EQ(b, tester->nominalBaseline(Source::bridge(), ch));
            EXPECT_GE(b, 1500);
            EXPECT_LE(b, 3500);
            // Limits use integer division. For a base of 2015 the upper limit is 2015 + 201 = 2216
            // and the lower is 1814.
            EXPECT_EQ(getU16(up, 2 * ch), b + b / 10);
            EXPECT_EQ(getU16(lo, 2 * ch), b - b / 10);
        }
    }
}

TEST(Firmware, MultiFactoryBoardBlocksMatchTheGroupsTheExpandTableFeedsThem)
{
    auto tester = std::make_shared<VirtualTester>(Model::Multi, 5);
    Wire wire(tester);
    const Block64 global = *wire.ask(readPage(249));
    const int rows = global[L::global::kExpandBoardRow], cols = global[L::global::kExpandBoardCol];
    EXPECT_EQ(rows * cols, 6);
    for (int n = 0; n < rows * cols; ++n) {
        // Each expand table entry is four bytes at memory offset 4 × n: row, column, an index into
        // the board address list of page 249, and a group.
        const Block64 entry = *wire.ask(readMemory(4 * n, 4));
        // The entry for cell n must sit at row-major position n. With 3 columns, row 1 column 1 is
        // cell 4.
        EXPECT_EQ(entry[0] * cols + entry[1], n);
        const Source group{global[static_cast<std::size_t>(L::global::kExpandBoardAddress + entry[2])], entry[3]};
        // The cell's factory base block; the checks read it as 32 16-bit values matching the
        // nominal baseline of its group.
        const Block64 base = *wire.ask(readMemory(L::memory::boardBlock(n), 64));
        // Selects only the entry's group; one bit per group.
        wire.send(select(group.bus, 1 << group.group));
        const RawValues raw = wire.raw();
        for (int ch = 0; ch < 32; ++ch) {
            EXPECT_EQ(getU16(base, 2 * ch), tester->nominalBaseline(group, ch));
            EXPECT_TRUE(nearBaseline(raw[static_cast<std::size_t>(ch)], getU16(base, 2 * ch))) << n << "/" << ch;
        }
    }
}

TEST(Firmware, RawDataFollowsTheDeviceTypeInPage254)
{
    struct Case {
        Model hardware;
        const char* type;
        bool expectBridge;  // else: the selected group (0x70/1)
    };
    // The recovery tool rewrites the type; the hardware stays what it is.
    const Case cases[] = {{Model::Multi, "Quillometrics", true}, {Model::Multi, "quillometricsmax", false},
                          {Model::Single, "QUILLOMETRICSMAX", false}, {Model::Single, "SOMETHINGELSE", true}};
    for (const Case& c : cases) {
        auto tester = std::make_shared<VirtualTester>(c.hardware, 6);
        Wire wire(tester);
        // Rewrites only the type text from byte 48 on, zero-padded, and leaves the hardware model
        // unchanged.
        Block64 identity = *tester->config().page(254);
        std::fill(identity.begin() + 48, identity.end(), 0);
        std::copy_n(c.type, std::strlen(c.type), identity.begin() + 48);
        wire.send(writePage(254, identity));
        // Group 1 of board 0x70 is selected in every case, so only the type text decides which
        // source the raw data follows.
        wire.send(select(0x70, 1 << 1));
        const RawValues v = wire.raw();
        // The type text is matched regardless of case, as both spellings of the longer name show.
        // The hardware decides whether a board answers: single hardware reading a group gets
        // 0xFFFF.
        const bool fitted = c.hardware == Model::Multi;
        for (int ch = 0; ch < 32; ++ch) {
            const std::uint16_t value = v[static_cast<std::size_t>(ch)];
            if (c.expectBridge)
                EXPECT_TRUE(nearBaseline(value, tester->nominalBaseline(Source::bridge(), ch))) << c.type;
            else if (fitted)
                EXPECT_TRUE(nearBaseline(value, tester->nominalBaseline({0x70, 1}, ch))) << c.type;
            else
                EXPECT_EQ(value, 0xFFFF) << c.type;  // no expand board fitted
        }
    }
}

// ---------------------------------------------------------------- masked write

TEST(Firmware, MaskedWriteReplacesOnlyTheMaskedBits)
{
    auto tester = std::make_shared<VirtualTester>();
    Wire wire(tester);
    Block64 page = *tester->config().page(249);
    // Starts from 0xA5 so set and clear bits are both present.
    page[0] = 0b1010'0101;
    wire.send(writePage(249, page));

    struct Case {
        int value, mask, expect;
    };
    // Each case starts from the previous result. 0xA5 with value 0x08, mask 0x08 sets bit 3,
    // giving 0xAD. Value 0, mask 1 clears bit 0, giving 0xAC. Mask 0 changes nothing. Value 0x53,
    // mask 0xF0 replaces the top nibble with 5, giving 0x5C.
    const Case cases[] = {{0x08, 0x08, 0b1010'1101}, {0x00, 0x01, 0b1010'1100}, {0xFF, 0x00, 0b1010'1100},
                          {0x53, 0xF0, 0b0101'1100}};
    for (const Case& c : cases) {
        wire.send({maskedWrite(249, 0, c.value, c.mask)});
        EXPECT_EQ((*tester->config().page(249))[0], c.expect) << c.value << "/" << c.mask;
    }
    // Masked writes never answer, whatever their mask.
    EXPECT_FALSE(wire.answer());
}

TEST(Firmware, MaskedWriteWithoutTheSignatureOrOutsideAPageChangesNothing)
{
    auto tester = std::make_shared<VirtualTester>();
    Wire wire(tester);
    const TesterConfig before = tester->config();
    // In turn: no signature, page 248 outside the writable pages, and offset 64 past the end of a
    // 64-byte page.
    wire.send({maskedWrite(249, 0, 0xFF, 0xFF, false)});
    wire.send({maskedWrite(248, 0, 0xFF, 0xFF)});
    wire.send({maskedWrite(249, 64, 0xFF, 0xFF)});
    EXPECT_EQ(tester->config(), before);
    // Each of the three refusals is counted in the status line.
    EXPECT_NE(tester->control("status").find("rejected-masked-writes=3"), std::string::npos);
    // Rejected writes are still whole commands: the next one is understood.
    EXPECT_TRUE(wire.ask({header(cmd::ReadOutputBlock)}));
}

// ---------------------------------------------------------------- restart and stall

TEST(Firmware, RestartClearsStallSelectionAndOutputsButKeepsConfiguration)
{
    auto tester = std::make_shared<VirtualTester>(Model::Multi);
    // A zero pause keeps the tester on the bus through the restart, so this Wire stays usable.
    ASSERT_EQ(tester->control("restart pause 0"), "ok restart pause 0 ms");  // stays on the bus
    Wire wire(tester);
    Block64 out{};
    out.fill(1);
    wire.ask({header(cmd::WriteOutputBlock), dataReport(out)});
    tester->control("status input 4");
    wire.send(writeMemory(0x2000, {7, 7}));
    wire.send(select(0x70, 1));
    tester->control("stall");
    // A stalled tester reads all zeros.
    EXPECT_EQ(wire.raw(), RawValues{});

    wire.send({header(cmd::RestartTester)});
    EXPECT_FALSE(tester->stalled());
    // Outputs are cleared, but the status input set through control survives the restart, as does
    // memory.
    EXPECT_EQ(tester->control("outputs"), "ok 1=0 5=0 6=0 7=0 8=0 9=0");
    EXPECT_EQ(tester->outputBlock()[L::output::kStatusInput], 4);
    EXPECT_EQ(tester->config().memory[0x2001], 7);
    // Nothing selected after the restart: the front end reads an open circuit.
    for (std::uint16_t v : wire.raw())
        EXPECT_LT(v, 200);
    wire.send(select(0x70, 1));
    // The selection must be made again after the restart before the panel reads.
    EXPECT_GT(wire.raw()[0], 1000);
}

TEST(Firmware, APanelTakenOutReadsOpenUntilOneIsSeated)
{
    for (const Model model : {Model::Single, Model::Multi}) {
        auto tester = std::make_shared<VirtualTester>(model);
        Wire wire(tester);
        // The multi tester needs a group selected before a panel is read.
        if (model == Model::Multi)
            wire.send(select(0x70, 1));
        EXPECT_GT(wire.raw()[0], 1000);
        EXPECT_EQ(tester->control("panel out"), "ok panel out");
        for (std::uint16_t v : wire.raw())
            EXPECT_LT(v, 200);  // what an empty fixture reads: far below any limit
        EXPECT_EQ(tester->control("panel in"), "ok panel in");
        EXPECT_GT(wire.raw()[0], 1000);
        // Only "in" and "out" are accepted.
        EXPECT_EQ(tester->control("panel sideways").rfind("error", 0), 0u);
    }
}

// Records the plug events in order and waits for them with a bound.
class PlugEvents {
public:
    explicit PlugEvents(VirtualTester& tester) : tester_(tester)
    {
        // Records each plug state with its time, under the lock, and wakes any waiter.
        id_ = tester.addPlugListener([this](bool plugged) {
            std::lock_guard lock(mutex_);
            events_.push_back(plugged);
            times_.push_back(std::chrono::steady_clock::now());
            changed_.notify_all();
        });
    }
    // Unregisters with the id that addPlugListener returned.
    ~PlugEvents() { tester_.removePlugListener(id_); }
    // True once at least count events are recorded; false if the bound passes first.
    bool waitFor(std::size_t count, std::chrono::milliseconds bound = std::chrono::seconds(5))
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return events_.size() >= count; });
    }
    std::vector<bool> events()
    {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::chrono::steady_clock::time_point time(std::size_t i)
    {
        std::lock_guard lock(mutex_);
        // Throws if event i was never recorded.
        return times_.at(i);
    }

private:
    VirtualTester& tester_;
    int id_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<bool> events_;
    std::vector<std::chrono::steady_clock::time_point> times_;
};

// A restart makes the tester leave the bus and arrive again after the restart pause, as
// a USB device does when its firmware restarts; whether the restart came over the wire
// or as a control command.
TEST(Firmware, RestartLeavesTheBusAndArrivesAfterThePause)
{
    using namespace std::chrono_literals;
    for (const bool overTheWire : {true, false}) {
        SCOPED_TRACE(overTheWire ? "command 0xFD" : "control restart");
        auto tester = std::make_shared<VirtualTester>(Model::Single);
        EXPECT_EQ(tester->control("restart pause 150"), "ok restart pause 150 ms");
        PlugEvents plugs(*tester);
        Wire wire(tester);
        tester->control("stall");
        // Taken before the restart is issued, so the measured pause cannot come out shorter than
        // the real one.
        const auto restartedAt = std::chrono::steady_clock::now();
        if (overTheWire)
            EXPECT_TRUE(wire.send({header(cmd::RestartTester)}));
        else
            EXPECT_EQ(tester->control("restart"), "ok restarted, back on the bus in 150 ms");
        ASSERT_TRUE(plugs.waitFor(1));
        EXPECT_EQ(plugs.events(), std::vector<bool>{false});
        EXPECT_FALSE(tester->plugged());
        // Writes through an opening made before the restart fail, and the tester reports itself
        // not open.
        EXPECT_FALSE(wire.send(readRaw()));  // the opening before the restart is stale
        EXPECT_FALSE(tester->open());

        ASSERT_TRUE(plugs.waitFor(2));
        EXPECT_EQ(plugs.events(), (std::vector<bool>{false, true}));
        // The arrival comes no earlier than the 150 ms pause after the restart.
        EXPECT_GE(plugs.time(1) - restartedAt, 150ms);
        // Only a new opening made after the arrival works.
        Wire fresh(tester);
        EXPECT_GT(fresh.raw()[0], 1000);  // the stall is over
        EXPECT_EQ(tester->control("status").find("restarts=1") != std::string::npos, true);
    }
}

// A plug or unplug during the absence takes over: no second arrival, and an unplugged
// tester stays away.
TEST(Firmware, PlugOrUnplugDuringTheRestartPauseTakesOver)
{
    using namespace std::chrono_literals;
    auto tester = std::make_shared<VirtualTester>(Model::Single);
    tester->control("restart pause 200");
    PlugEvents plugs(*tester);
    tester->control("restart");
    // The plug ends the first absence at once, with an arrival. The second restart's removal is
    // then ended by the unplug, so no arrival follows either pause.
    EXPECT_EQ(tester->control("plug"), "ok plugged");
    tester->control("restart");
    EXPECT_EQ(tester->control("unplug"), "ok unplugged");
    std::this_thread::sleep_for(400ms);  // past both pauses: nothing more may come
    EXPECT_EQ(plugs.events(), (std::vector<bool>{false, true, false}));
    EXPECT_FALSE(tester->plugged());
}

// ---------------------------------------------------------------- raw values

TEST(RawValues, MultiBoardReadsTheSelectedGroup)
{
    auto tester = std::make_shared<VirtualTester>(Model::Multi, 9);
    Wire wire(tester);
    struct Case {
        int address, bits;
        Source expect;
    };
    // Several bits: the lowest one counts.
    const Case cases[] = {{0x70, 1 << 2, {0x70, 2}}, {0x71, 1 << 0, {0x71, 0}}, {0x71, 1 << 7, {0x71, 7}},
                          {0x70, 0b0110, {0x70, 1}}};
    for (const Case& c : cases) {
        wire.send(select(c.address, c.bits));
        const RawValues v = wire.raw();
        for (int ch = 0; ch < 32; ++ch)
            EXPECT_TRUE(nearBaseline(v[static_cast<std::size_t>(ch)], tester->nominalBaseline(c.expect, ch)))
                << c.address << "/" << c.bits << " ch" << ch;
    }
    // A bus address with no board behind it reads all ones.
    wire.send(select(0x33, 1));
    for (std::uint16_t v : wire.raw())
        EXPECT_EQ(v, 0xFFFF);
    // Deselected: open-circuit counts, low but not the stall pattern.
    wire.send(select(0x70, 0));
    for (std::uint16_t v : wire.raw()) {
        EXPECT_GT(v, 0);
        // Open-circuit readings stay above zero, which sets them apart from the all-zero stall
        // reading.
        EXPECT_LT(v, 200);
    }
}

TEST(RawValues, SameSeedSameReadingsOtherSeedOtherPanel)
{
    auto a = std::make_shared<VirtualTester>(Model::Single, 42), b = std::make_shared<VirtualTester>(Model::Single, 42),
         c = std::make_shared<VirtualTester>(Model::Single, 43);
    Wire wa(a), wb(b), wc(c);
    bool noisy = false;
    // Equal seeds give equal sequences reading by reading, yet successive readings differ, so the
    // noise is seeded, not absent.
    RawValues first = wa.raw();
    EXPECT_EQ(first, wb.raw());
    for (int i = 0; i < 5; ++i) {
        const RawValues v = wa.raw();
        EXPECT_EQ(v, wb.raw());
        noisy = noisy || v != first;
    }
    EXPECT_TRUE(noisy);
    // Seed 43 gives a different panel.
    EXPECT_NE(wa.raw(), wc.raw());
}

struct FaultCase {
    const char* line;
    Model model;
    Source source;  // the group to select and read (bridge for single)
    int channel;
    std::function<bool(std::uint16_t value, std::uint16_t base)> expect;
};

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, ShowInTheRawValuesOfTheirChannelOnly)
{
    const FaultCase& c = GetParam();
    auto tester = std::make_shared<VirtualTester>(c.model, 21);
    Wire wire(tester);
    // The fault must be accepted; a refusal's text is shown on failure.
    EXPECT_EQ(tester->control(c.line).rfind("ok", 0), 0u) << tester->control(c.line);
    if (!c.source.isBridge())
        wire.send(select(c.source.bus, 1 << c.source.group));
    RawValues v{};
    // Ten readings let a drift build up: ten steps of 50 counts land about 500 above the base.
    for (int i = 0; i < 10; ++i)
        v = wire.raw();
    for (int ch = 0; ch < 32; ++ch) {
        const std::uint16_t base = tester->nominalBaseline(c.source, ch);
        if (ch == c.channel)
            EXPECT_TRUE(c.expect(v[static_cast<std::size_t>(ch)], base)) << v[static_cast<std::size_t>(ch)] << " vs " << base;
        else
            EXPECT_TRUE(nearBaseline(v[static_cast<std::size_t>(ch)], base)) << ch;
    }
    tester->control("fault clear");
    // After "fault clear" the faulted channel reads near its baseline again.
    EXPECT_TRUE(nearBaseline(wire.raw()[static_cast<std::size_t>(c.channel)], tester->nominalBaseline(c.source, c.channel)));
}

const auto farLow = [](std::uint16_t v, std::uint16_t) { return v < 200; };
const auto farHigh = [](std::uint16_t v, std::uint16_t) { return v > 60000; };

// A drift of −1000 for ten readings must end under 10, not wrap to a high value. The noise window
// of 35..65 allows for the ordinary noise around the 50-count swing.
const FaultCase kFaults[] = {
    {"fault open 3", Model::Single, Source::bridge(), 3, farLow},
    {"fault short 31", Model::Single, Source::bridge(), 31, farHigh},
    // Ten readings creeping 50 counts each.
    {"fault drift 7 50", Model::Single, Source::bridge(), 7,
     [](std::uint16_t v, std::uint16_t b) { return v > b + 460 && v < b + 540; }},
    {"fault drift 0 -1000", Model::Single, Source::bridge(), 0, [](std::uint16_t v, std::uint16_t) { return v < 10; }},
    // Every reading swings 50 counts off the base, up or down (± the small noise of about 10).
    {"fault noise 9 100", Model::Single, Source::bridge(), 9,
     [](std::uint16_t v, std::uint16_t b) { return std::abs(v - b) > 35 && std::abs(v - b) < 65; }},
    // Cell 4 of the 2 × 3 factory grid is row 1, column 1: board 0x71, group 1.
    {"fault short 5 cell 4", Model::Multi, Source{0x71, 1}, 5, farHigh},
    {"fault open 6 board 0x70 group 7", Model::Multi, Source{0x70, 7}, 6, farLow},
};

INSTANTIATE_TEST_SUITE_P(RawValues, Faults, ::testing::ValuesIn(kFaults));

// ---------------------------------------------------------------- misbehaviour

TEST(Misbehaviour, NoAnswerSwallowsWholeCommands)
{
    auto tester = std::make_shared<VirtualTester>();
    Wire wire(tester);
    tester->control("noanswer on");
    EXPECT_TRUE(wire.send(writePage(250, pattern())));
    EXPECT_TRUE(wire.send(readPage(250)));
    EXPECT_FALSE(wire.answer());
    // The swallowed write did not change the page either.
    EXPECT_NE(*tester->config().page(250), pattern());
    tester->control("noanswer off");
    EXPECT_TRUE(wire.ask(readPage(250)));
}

TEST(Misbehaviour, LateAnswerArrivesAfterTheReadBoundAndStaysInOrder)
{
    auto tester = std::make_shared<VirtualTester>();
    Wire wire(tester);
    tester->control("late on 60");
    wire.send({header(cmd::ReadDeviceInfo)});
    // The 60 ms delay is well past this 5 ms bound.
    EXPECT_FALSE(wire.answer(std::chrono::milliseconds(5)));  // the station's bound passes
    tester->control("late off");
    wire.send(readPage(249));
    // The late answer arrives before the page read's, so answers stay in command order.
    const std::optional<Block64> first = wire.answer(std::chrono::milliseconds(2000));
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)[0], 0x21);  // the device information, first
    EXPECT_EQ(wire.answer(), *tester->config().page(249));
}

TEST(Misbehaviour, DiscardDropsDeliveredAnswersButNotOnesStillUnderWay)
{
    auto tester = std::make_shared<VirtualTester>();
    Wire wire(tester);
    wire.send(readPage(249));
    wire.send({header(cmd::ReadDeviceInfo)});
    // Both answers have been delivered, so discarding leaves nothing queued and nothing due.
    wire.link().discardPending();
    EXPECT_FALSE(wire.answer());
    EXPECT_FALSE(tester->nextAnswerDue());

    // With a 60 s delay the answer is still under way, and discardPending leaves it due.
    tester->control("late on 60000");
    wire.send(readPage(249));
    wire.link().discardPending();
    EXPECT_TRUE(tester->nextAnswerDue());
}

TEST(Misbehaviour, UnplugMakesTheOpeningStaleAndPlugNeedsANewOne)
{
    auto tester = std::make_shared<VirtualTester>();
    Wire old(tester);
    old.send(readPage(249));  // an answer left unread
    tester->control("fault open 1");
    EXPECT_EQ(tester->control("unplug"), "ok unplugged");
    EXPECT_FALSE(old.link().write(header(cmd::ReadOutputBlock)));
    Report r{};
    // Reads on the stale opening fail with Error even with a zero timeout.
    EXPECT_EQ(old.link().read(r, std::chrono::milliseconds(0)), ReadStatus::Error);
    EXPECT_FALSE(tester->open());

    tester->control("plug");
    // Plugging back in does not revive the old opening.
    EXPECT_FALSE(old.link().write(header(cmd::ReadOutputBlock)));
    Wire fresh(tester);
    EXPECT_FALSE(fresh.answer());  // nothing from before the unplug
    EXPECT_LT(fresh.raw()[1], 200);  // a physical fault survives the power cycle
}

// ---------------------------------------------------------------- the N-th command fails

TEST(FailOn, OnlyTheNthCommandOfThatCodeGoesUnanswered)
{
    auto tester = std::make_shared<VirtualTester>();
    Wire wire(tester);
    // Only commands of code 0x21, the page reads here, count toward the armed number.
    EXPECT_EQ(tester->control("fail 0x21 2 noanswer"), "ok command 0x21 number 2 from now: noanswer");
    EXPECT_TRUE(wire.ask(readPage(249)));               // page read 1
    EXPECT_TRUE(wire.ask({header(cmd::ReadDeviceInfo)}));  // another code does not count
    EXPECT_FALSE(wire.ask(readPage(250)));              // page read 2: swallowed
    EXPECT_TRUE(wire.ask(readPage(251)));               // the failure happens once
    // The failure is recorded as command 3 overall, the third command sent. commandCount includes
    // the page read after it, making 4.
    EXPECT_NE(tester->control("status").find(" failed=1 armed-failures=0 last-failure=0x21@3 "), std::string::npos)
        << tester->control("status");
    ASSERT_TRUE(tester->lastFailure());
    EXPECT_EQ(tester->lastFailure()->code, 0x21);
    EXPECT_EQ(tester->lastFailure()->at, 3u);
    EXPECT_EQ(tester->commandCount(), 4u);
}

TEST(FailOn, ARangeSwallowsEveryCommandInIt)
{
    auto tester = std::make_shared<VirtualTester>();
    Wire wire(tester);
    // The range is inclusive: both the 2nd and 3rd page reads are swallowed.
    EXPECT_EQ(tester->control("fail 0x21 2..3 noanswer"), "ok command 0x21 numbers 2..3 from now: noanswer");
    EXPECT_TRUE(wire.ask(readPage(249)));
    EXPECT_FALSE(wire.ask(readPage(250)));
    EXPECT_FALSE(wire.ask(readPage(251)));
    EXPECT_TRUE(wire.ask(readPage(252)));
    EXPECT_NE(tester->control("status").find(" failed=2 armed-failures=0 "), std::string::npos)
        << tester->control("status");
}

TEST(FailOn, ASwallowedWriteChangesNothingAndAnyCountsEveryCode)
{
    auto tester = std::make_shared<VirtualTester>();
    Wire wire(tester);
    const Block64 before = *tester->config().page(250);
    tester->control("fail any 2 noanswer");
    EXPECT_TRUE(wire.ask(readPage(249)));
    // "any" counts every code, so this first page write is command 2 and is lost.
    wire.send(writePage(250, pattern()));  // command 2 of any code
    EXPECT_EQ(*tester->config().page(250), before);
    wire.send(writePage(250, pattern()));
    EXPECT_EQ(*tester->config().page(250), pattern());
}

TEST(FailOn, LateAnswerComesAfterItsDelayAndTheOthersWaitBehindIt)
{
    auto tester = std::make_shared<VirtualTester>();
    Wire wire(tester);
    // The armed command is still acted on, but its answer waits 80 ms, and the page read's answer
    // queues behind it.
    tester->control("fail 0xFF 1 late 80");
    wire.send({header(cmd::ReadDeviceInfo)});
    wire.send(readPage(249));
    EXPECT_FALSE(wire.answer(std::chrono::milliseconds(5)));
    const std::optional<Block64> late = wire.answer(std::chrono::milliseconds(5000));
    ASSERT_TRUE(late);
    EXPECT_EQ((*late)[0], 0x21);  // the device information, acted on and answered late
    EXPECT_EQ(wire.answer(), *tester->config().page(249));
}

TEST(FailOn, UnplugAtTheNthCommandLosesItAndTellsTheRemoval)
{
    auto tester = std::make_shared<VirtualTester>();
    std::vector<bool> events;
    tester->addPlugListener([&events](bool plugged) { events.push_back(plugged); });
    Wire wire(tester);
    const Block64 before = *tester->config().page(251);
    tester->control("fail 0x20 1 unplug");
    // The answered read is not the first command of code 0x20; the page write after it is.
    EXPECT_TRUE(wire.ask(readPage(251)));
    wire.send(writePage(251, pattern()));  // its last report completes the command, which unplugs
    EXPECT_FALSE(tester->plugged());
    // The command that triggered the unplug is lost, so page 251 is unchanged and one removal is
    // reported.
    EXPECT_EQ(*tester->config().page(251), before);
    EXPECT_EQ(events, std::vector<bool>{false});
    tester->control("plug");
    Wire fresh(tester);
    // The armed failure fires once; after plugging back in, the same write goes through.
    fresh.send(writePage(251, pattern()));  // the failure was used up
    EXPECT_EQ(*tester->config().page(251), pattern());
}

TEST(FailOn, ClearDisarmsAndBadLinesAreRefused)
{
    auto tester = std::make_shared<VirtualTester>();
    Wire wire(tester);
    tester->control("fail any 1 unplug");
    tester->control("fail 0x21 1 noanswer");
    EXPECT_EQ(tester->control("fail clear"), "ok failures cleared");
    // Neither cleared failure fires: the read is answered and the tester stays plugged.
    EXPECT_TRUE(wire.ask(readPage(249)));
    EXPECT_TRUE(tester->plugged());
    // Refused: missing arguments, unknown code 0x99, code 256, count 0, an unknown action, late 0,
    // an extra argument, a reversed range, a range reaching 1001, open-ended ranges, and arguments
    // after "clear".
    for (const char* line : {"fail", "fail 0x21", "fail 0x21 1", "fail 0x99 1 noanswer", "fail 256 1 noanswer",
                             "fail any 0 noanswer", "fail any 1 explode", "fail any 1 late 0", "fail any 1 noanswer 5", "fail any 3..2 noanswer", "fail any 1..1001 noanswer", "fail any 1.. noanswer",
                             "fail any ..2 noanswer",
                             "fail clear now"})
        EXPECT_EQ(tester->control(line).rfind("error: ", 0), 0u) << line;
}

TEST(Control, AnswersEveryLineWithOkOrAClearError)
{
    auto tester = std::make_shared<VirtualTester>(Model::Multi);
    // "model single" switches the model, checked below, so the bad lines run against a
    // single-board tester.
    const char* good[] = {"help", "status", "outputs", "status input 0x10", "late on", "late on 250", "late off",
                          "noanswer off", "stall", "stall off", "fault clear 2 cell 0", "restart", "restart pause 0",
                          "factory",
                          "model single", "fault drift 4 -3 bridge"};
    for (const char* line : good)
        EXPECT_EQ(tester->control(line).rfind("ok", 0), 0u) << line << ": " << tester->control(line);
    EXPECT_EQ(tester->model(), Model::Single);

    // Refused: blank lines, channel 32, an unknown fault kind, drift without an amount, cell or
    // board targets on this single-board tester, group 8, status input 256, late on 0, and missing
    // or excess arguments.
    const char* bad[] = {"", "   ", "bogus", "fault", "fault open", "fault open 32", "fault open x", "fault melt 1",
                         "fault drift 3", "fault open 1 cell 1", "fault open 1 board 0x70", "fault open 1 board 0x70 group 8",
                         "status input 256", "late on 0", "noanswer maybe", "model huge", "stall twice", "outputs 1",
                         "restart pause", "restart pause 60001", "restart now"};
    for (const char* line : bad)
        EXPECT_EQ(tester->control(line).rfind("error: ", 0), 0u) << "'" << line << "': " << tester->control(line);
}

TEST(Control, CellTargetsFollowTheExpandTable)
{
    auto tester = std::make_shared<VirtualTester>(Model::Multi);
    Wire wire(tester);
    // Move cell 0 to board 0x71 group 5, as an expand board dialog would.
    wire.send(writeMemory(0, {0, 0, 1, 5}));
    EXPECT_EQ(tester->control("fault open 2 cell 0"), "ok open on 0x71/5 ch2");
    // A grid cell no entry feeds.
    wire.send(writeMemory(4 * 5, {7, 7, 0, 0}));
    EXPECT_EQ(tester->control("fault open 2 cell 5").rfind("error: no expand table entry", 0), 0u);
}

}  // namespace
}  // namespace qm::sim
