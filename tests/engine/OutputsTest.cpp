/*
 * Checks the three output bytes computed from the four buzzer and LED flag bits and a fail count,
 * and the delay counter that decides each cycle whether the outputs are driven or held. Both are
 * table-driven. Each parameter row is fed to the functions and their results are compared. The
 * counter rows step one shared atomic count through a sequence of status inputs.
 */
#include "engine/Outputs.h"

#include <gtest/gtest.h>

#include <vector>

#include "config/Layout.h"

namespace qm {
namespace {

struct FlagCase {
    std::uint8_t flags;  // page 249 byte 0 bits 0..3
    // Number of failing cells; 0 means the grid passed.
    int failCount;
    // Expected bytes. With the buzzer enabled and not inverted, a fail count of 3 gives 3 and a
    // pass gives 0. Inverting makes a pass give 1 and a failure give 0.
    std::uint8_t buzzer, ledFail, ledPass;
};

class OutputBytes : public ::testing::TestWithParam<FlagCase> {};

TEST_P(OutputBytes, FollowFailCountAndFlags)
{
    const FlagCase& c = GetParam();
    const OutputFlags flags = OutputFlags::fromByte(c.flags);
    EXPECT_EQ(buzzerByte(flags, c.failCount), c.buzzer);
    EXPECT_EQ(ledFailByte(flags, c.failCount), c.ledFail);
    EXPECT_EQ(ledPassByte(flags, c.failCount), c.ledPass);
}

using namespace layout::global;
constexpr std::uint8_t kBoth = kBuzzerEnable | kLedEnable;

// Every combination of the four flags with a pass (F = 0) and a failing grid (F = 3).
INSTANTIATE_TEST_SUITE_P(
    AllFlags, OutputBytes,
    ::testing::Values(
        FlagCase{0, 0, 0, 0, 0}, FlagCase{0, 3, 0, 0, 0},
        FlagCase{kBuzzerInvert | kLedInvert, 3, 0, 0, 0},           // invert alone does nothing
        FlagCase{kBuzzerEnable, 0, 0, 0, 0}, FlagCase{kBuzzerEnable, 3, 3, 0, 0},
        FlagCase{kBuzzerEnable | kBuzzerInvert, 0, 1, 0, 0},
        FlagCase{kBuzzerEnable | kBuzzerInvert, 3, 0, 0, 0},
        FlagCase{kLedEnable, 0, 0, 0, 1}, FlagCase{kLedEnable, 3, 0, 3, 0},
        FlagCase{kLedEnable | kLedInvert, 0, 0, 1, 0},
        FlagCase{kLedEnable | kLedInvert, 3, 0, 0, 3},
        FlagCase{kBoth, 0, 0, 0, 1}, FlagCase{kBoth, 3, 3, 3, 0},
        FlagCase{kBoth | kBuzzerInvert | kLedInvert, 0, 1, 1, 0},
        FlagCase{kBoth | kBuzzerInvert | kLedInvert, 3, 0, 0, 3},
        FlagCase{kBoth | kLedInvert, 1, 1, 0, 1},
        FlagCase{0xF0 | kBoth, 1, 1, 1, 0}));  // other bits of the byte play no part

// The delay counter over a run of cycles: status input per cycle, and whether each
// cycle drives (D) or holds (H) the outputs.
struct DelayCase {
    const char* name;
    bool delayOn;
    std::uint8_t delayCount;
    std::vector<std::uint8_t> statusInputs;
    std::string expected;
    // Count left after the last step: each quiet cycle adds one, and a nonzero input resets it to
    // zero.
    std::uint64_t countAfter;
};

class DelayCounter : public ::testing::TestWithParam<DelayCase> {};

TEST_P(DelayCounter, HoldsUntilCountExceeded)
{
    const DelayCase& c = GetParam();
    // Starts at zero for each row; delayCounterStep reads and updates it in place.
    std::atomic<std::uint64_t> count{0};
    std::string got;
    for (const std::uint8_t input : c.statusInputs)
        got += delayCounterStep(c.delayOn, c.delayCount, input, count) ? 'D' : 'H';
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(count.load(), c.countAfter);
}

// For n3 with five quiet cycles the count runs 1, 2, 3 (held) and then 4 and 5 (driven), because a
// cycle drives only once the count exceeds delayCount.
INSTANTIATE_TEST_SUITE_P(
    Cases, DelayCounter,
    ::testing::Values(DelayCase{"off_always_drives", false, 3, {0, 1, 0}, "DDD", 0},
                      DelayCase{"n0_drives_first_quiet_cycle", true, 0, {1, 0, 0}, "HDD", 2},
                      DelayCase{"n3_fourth_cycle_drives", true, 3, {0, 0, 0, 0, 0}, "HHHDD", 5},
                      DelayCase{"input_restarts_count", true, 3, {0, 0, 7, 0, 0, 0, 0}, "HHHHHHD", 4},
                      DelayCase{"n255", true, 255, std::vector<std::uint8_t>(256, 0),
                                std::string(255, 'H') + "D", 256}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm
