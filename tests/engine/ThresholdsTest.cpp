#include "engine/Thresholds.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

Counts filled(std::uint16_t v)
{
    Counts c{};
    c.fill(v);
    return c;
}

// ---- limits -------------------------------------------------------------------------------

enum class Rule { DialogPercent, OneKeyPercent, Offsets, OneKeyParams };

struct LimitCase {
    const char* name;
    Rule rule;
    std::uint16_t base;
    int a;  // percentage, or H
    int b;  // L (offsets)
    int mode;  // OneKeyParams: the stored threshold mode
    std::uint16_t upper;
    std::uint16_t lower;
};

class LimitRules : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LimitRules, KeepLowSixteenBits)
{
    const LimitCase& c = GetParam();
    const Counts base = filled(c.base);
    Limits l;
    switch (c.rule) {
    case Rule::DialogPercent: l = LimitsByPercentage(base, c.a); break;
    case Rule::OneKeyPercent: l = LimitsByPercentageOneKey(base, c.a); break;
    case Rule::Offsets: l = LimitsByOffsets(base, c.a, c.b); break;
    case Rule::OneKeyParams: l = OneKeyLimits(base, {c.mode, c.a, c.a, c.b}); break;
    }
    EXPECT_EQ(l.upper, filled(c.upper));
    EXPECT_EQ(l.lower, filled(c.lower));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LimitRules,
    ::testing::Values(
        // The two roundings differ in the lower limit when b·p/100 is not whole.
        LimitCase{"dialog_1234_10", Rule::DialogPercent, 1234, 10, 0, 0, 1357, 1110},
        LimitCase{"onekey_1234_10", Rule::OneKeyPercent, 1234, 10, 0, 0, 1357, 1111},
        LimitCase{"dialog_whole", Rule::DialogPercent, 1000, 10, 0, 0, 1100, 900},
        // Below zero and above 65535 wrap instead of clamping.
        LimitCase{"dialog_150_wraps_low", Rule::DialogPercent, 1000, 150, 0, 0, 2500, 65536 - 500},
        LimitCase{"onekey_150_wraps_low", Rule::OneKeyPercent, 1000, 150, 0, 0, 2500, 65536 - 500},
        LimitCase{"dialog_wraps_high", Rule::DialogPercent, 60000, 10, 0, 0, 66000 - 65536, 54000},
        LimitCase{"offsets", Rule::Offsets, 2000, 150, 80, 0, 2150, 1920},
        LimitCase{"offsets_wrap_low", Rule::Offsets, 50, 10, 100, 0, 60, 65536 - 50},
        LimitCase{"offsets_wrap_high", Rule::Offsets, 65000, 1000, 0, 0, 464, 65000},
        LimitCase{"params_mode1_percent", Rule::OneKeyParams, 1234, 10, 7, 1, 1357, 1111},
        LimitCase{"params_other_mode_offsets", Rule::OneKeyParams, 1234, 10, 7, 2, 1244, 1227}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SetChannelLimits, ChangesOneChannelOnly)
{
    BarCell cell;
    cell.base = filled(1000);
    cell.upper = filled(1);
    cell.lower = filled(2);
    ASSERT_TRUE(SetChannelLimits(cell, 7, 30, 1200));
    for (int ch = 0; ch < kChannels; ++ch) {
        const auto i = static_cast<std::size_t>(ch);
        EXPECT_EQ(cell.upper[i], ch == 7 ? 1030 : 1) << ch;
        EXPECT_EQ(cell.lower[i], ch == 7 ? 65536 - 200 : 2) << ch;
    }
    EXPECT_EQ(cell.base, filled(1000));
    EXPECT_FALSE(SetChannelLimits(cell, 32, 1, 1));
    EXPECT_FALSE(SetChannelLimits(cell, -1, 1, 1));
}

// ---- baselines from recorded rows ---------------------------------------------------------

RecordedRow row(const std::string& value, bool checked)
{
    RecordedRow r;
    r.values.fill(value);
    r.checked = checked;
    return r;
}

TEST(AverageCheckedRows, MeanOfCheckedRowsTruncated)
{
    const AverageResult r =
        AverageCheckedRows({row("100", true), row("9999", false), row("101", true), row("101", true)});
    EXPECT_TRUE(r.computed);
    EXPECT_EQ(r.meanErrors, 0);
    EXPECT_EQ(r.base, filled(100));

    // Negative means keep their low 16 bits; typed text stops at the first non-digit.
    const AverageResult neg = AverageCheckedRows({row("-7", true), row("-2x", true)});
    EXPECT_EQ(neg.base, filled(static_cast<std::uint16_t>(-4)));  // -9 / 2 = -4 toward zero
}

TEST(AverageCheckedRows, NoRowsKeepsBaselineNoCheckedRowGivesErrors)
{
    EXPECT_FALSE(AverageCheckedRows({}).computed);

    const AverageResult r = AverageCheckedRows({row("100", false), row("200", false)});
    EXPECT_TRUE(r.computed);
    EXPECT_EQ(r.meanErrors, kChannels);
    EXPECT_EQ(r.base, filled(65535));
}

// ---- channel orders -----------------------------------------------------------------------

OrderBytes reversed()
{
    OrderBytes o{};
    for (int i = 0; i < kChannels; ++i)
        o[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(31 - i);
    return o;
}

TEST(ChannelOrder, FormatsTwoDigitsJoinedByCommas)
{
    const std::string identity = FormatChannelOrder(BarCell::identityOrder());
    EXPECT_EQ(identity.substr(0, 12), "00,01,02,03,");
    EXPECT_EQ(identity.substr(identity.size() - 6), ",30,31");
    EXPECT_EQ(identity.size(), 32u * 3 - 1);
}

struct ParseCase {
    const char* name;
    std::string text;
    bool valid;
    int invalid;
};

class ParseOrder : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseOrder, ValidatesEveryNumber)
{
    const ParsedOrder p = ParseChannelOrder(GetParam().text);
    EXPECT_EQ(p.valid(), GetParam().valid);
    EXPECT_EQ(p.invalid, GetParam().invalid);
}

std::string withPiece(int index, const std::string& piece)
{
    std::string text = FormatChannelOrder(BarCell::identityOrder());
    text.replace(static_cast<std::size_t>(index) * 3, 2, piece);
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseOrder,
    ::testing::Values(ParseCase{"identity", FormatChannelOrder(BarCell::identityOrder()), true, 0},
                      ParseCase{"reversed", FormatChannelOrder(reversed()), true, 0},
                      ParseCase{"without_commas", "00010203040506070809101112131415161718192021222324252627282930"
                                                  "31",
                                true, 0},
                      ParseCase{"duplicates_accepted", withPiece(5, "00"), true, 0},
                      ParseCase{"one_32", withPiece(3, "32"), false, 1},
                      ParseCase{"two_too_large", withPiece(3, "32").replace(30, 2, "99"), false, 2},
                      ParseCase{"negative", withPiece(0, "-1"), false, 1},
                      ParseCase{"unparsable_piece_skipped", withPiece(4, "ab"), false, 0},
                      ParseCase{"too_short", "00,01,02", false, 0},
                      ParseCase{"too_long", FormatChannelOrder(BarCell::identityOrder()) + ",00", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChannelOrder, ParsedReverseOrderRoundTrips)
{
    const ParsedOrder p = ParseChannelOrder(FormatChannelOrder(reversed()));
    ASSERT_TRUE(p.valid());
    EXPECT_EQ(p.order, reversed());
}

}  // namespace
}  // namespace qm
