/*
 * Tests the threshold helpers as plain functions over per-channel arrays: limits derived from a
 * baseline, per-channel limit edits, baselines averaged from recorded rows, the text form of
 * channel orders, and the typed-number parsers. Table-driven suites hold hand-worked cases.
 * Expected limits are 16-bit values, so a result past either end shows up as a wrap rather than a
 * clamp.
 */
#include "engine/Thresholds.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// Every channel holds v, so whole arrays can be compared at once and a single wrong channel fails
// the equality.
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
    // The expected upper and lower value, the same on every channel.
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
    // The parameter record is built as mode, a, a, b. The two mode cases below show mode 1
    // following the one-key percentage rule (1357 and 1111), and mode 2 following offsets (1234 +
    // 10 = 1244 and 1234 - 7 = 1227).
    case Rule::OneKeyParams: l = OneKeyLimits(base, {c.mode, c.a, c.a, c.b}); break;
    }
    EXPECT_EQ(l.upper, filled(c.upper));
    EXPECT_EQ(l.lower, filled(c.lower));
}

// Worked values: 1234 at 10% is 123.4, so upper is 1357 under both rules while lower is 1110 for
// the dialog rule and 1111 for the one-key rule; 1000 at 150% gives 2500 and -500, stored as
// 65036; 60000 plus 6000 is 66000, stored as 464; the offset case 50 minus 100 is -50, stored as
// 65486.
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
    // Channel 7 gets base plus 30 = 1030 and base minus 1200 = -200, kept as 65336. The other
    // channels keep their old 1 and 2, and the baseline is not touched.
    ASSERT_TRUE(SetChannelLimits(cell, 7, 30, 1200));
    for (int ch = 0; ch < kChannels; ++ch) {
        const auto i = static_cast<std::size_t>(ch);
        EXPECT_EQ(cell.upper[i], ch == 7 ? 1030 : 1) << ch;
        EXPECT_EQ(cell.lower[i], ch == 7 ? 65536 - 200 : 2) << ch;
    }
    EXPECT_EQ(cell.base, filled(1000));
    // Channel numbers outside 0..31 are refused with false.
    EXPECT_FALSE(SetChannelLimits(cell, 32, 1, 1));
    EXPECT_FALSE(SetChannelLimits(cell, -1, 1, 1));
}

// ---- baselines from recorded rows ---------------------------------------------------------

RecordedRow row(const std::string& value, bool checked)
{
    // Every channel gets the same text, so the averaged baseline is the same on every channel.
    RecordedRow r;
    r.values.fill(value);
    r.checked = checked;
    return r;
}

TEST(AverageCheckedRows, MeanOfCheckedRowsTruncated)
{
    // Only checked rows count: (100 + 101 + 101) / 3 = 100.67, truncated to 100; the unchecked
    // 9999 would pull the mean far up.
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
    // With no rows, computed is false and the caller's baseline stays as it was. Rows that are all
    // unchecked still compute, reporting one mean error per channel and 65535 as each channel's
    // base.
    EXPECT_FALSE(AverageCheckedRows({}).computed);

    const AverageResult r = AverageCheckedRows({row("100", false), row("200", false)});
    EXPECT_TRUE(r.computed);
    EXPECT_EQ(r.meanErrors, kChannels);
    EXPECT_EQ(r.base, filled(65535));
}

// ---- channel orders -----------------------------------------------------------------------

OrderBytes reversed()
{
    // Holds 31 down to 0, the previous order in the parse cases; since 31 - i never equals i, a
    // kept byte always differs from the identity byte at the same place.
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
    // 32 two-digit pieces plus 31 commas make 95 characters.
    EXPECT_EQ(identity.size(), 32u * 3 - 1);
}

OrderBytes identityWith(std::initializer_list<std::pair<int, int>> changes)
{
    OrderBytes o = BarCell::identityOrder();
    for (auto [at, v] : changes)
        o[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(v);
    return o;
}

// Positions no piece reaches keep the previous order's byte; here the previous order
// is 31, 30, ..., 0 so that a kept byte is told apart from a parsed one.
struct ParseCase {
    const char* name;
    std::string text;
    int invalid;      // numbers outside 0..31: one validation message each, nothing stored
    OrderBytes order; // the order taken when valid
};

class ParseOrder : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseOrder, SkipsUnparsablePiecesRejectsOnlyNumbersOutside0To31)
{
    const ParseCase& c = GetParam();
    // The second argument is the order whose bytes fill the places that no parsed piece reaches.
    const ParsedOrder p = ParseChannelOrder(c.text, reversed());
    EXPECT_EQ(p.invalid, c.invalid);
    EXPECT_EQ(p.valid(), c.invalid == 0);
    if (c.invalid == 0) {
        EXPECT_EQ(p.order, c.order);
    }
}

std::string withPiece(int index, const std::string& piece)
{
    std::string text = FormatChannelOrder(BarCell::identityOrder());
    // Piece i starts at character 3·i, two digits and a comma each. Replacing exactly two
    // characters keeps every later piece in its place, so a two-character piece such as "-1" or
    // "ab" swaps in cleanly.
    text.replace(static_cast<std::size_t>(index) * 3, 2, piece);
    return text;
}

// Identity with the piece at `at` skipped: later numbers move up one place and the last
// place keeps the previous order's byte (0, since the previous order is reversed).
OrderBytes identitySkipping(int at)
{
    OrderBytes o{};
    int next = 0;
    for (int i = 0; i < kChannels; ++i) {
        if (next == at)
            ++next;
        // Trace for at = 4: places 0..3 get 0..3, place 4 skips to 5, place 30 gets 31, and place
        // 31 finds next = 32 and takes 0.
        o[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(next < kChannels ? next++ : 0);
    }
    o[kChannels - 1] = 0;
    return o;
}

// "without_commas" shows that 64 bare digits are still read as 32 pairs; "two_too_large" puts 99
// at character 30, piece 10, as a second out-of-range number; in "only_32_pieces_taken" the 33rd
// piece, 99, is ignored rather than counted invalid.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseOrder,
    ::testing::Values(
        ParseCase{"identity", FormatChannelOrder(BarCell::identityOrder()), 0, BarCell::identityOrder()},
        ParseCase{"reversed", FormatChannelOrder(reversed()), 0, reversed()},
        ParseCase{"without_commas", "0001020304050607080910111213141516171819202122232425262728293031", 0,
                  BarCell::identityOrder()},
        ParseCase{"duplicates_accepted", withPiece(5, "00"), 0, identityWith({{5, 0}})},
        ParseCase{"one_32", withPiece(3, "32"), 1, {}},
        ParseCase{"two_too_large", withPiece(3, "32").replace(30, 2, "99"), 2, {}},
        ParseCase{"negative", withPiece(0, "-1"), 1, {}},
        ParseCase{"unparsable_piece_skipped", withPiece(4, "ab"), 0, identitySkipping(4)},
        ParseCase{"short_text_keeps_the_rest", "05,06", 0, [] {
                      // Only places 0 and 1 are reached by "05,06"; the other 30 keep the reversed
                      // bytes.
                      OrderBytes o = reversed();
                      o[0] = 5;
                      o[1] = 6;
                      return o;
                  }()},
        ParseCase{"only_32_pieces_taken", FormatChannelOrder(BarCell::identityOrder()) + ",99", 0,
                  BarCell::identityOrder()}),
    [](const auto& info) { return std::string(info.param.name); });

// Typed numbers: whole numbers with blanks and a sign; empty reads 0; nothing else.
TEST(TypedNumbers, IntegersAndReals)
{
    // The bounds are inclusive: 65535 passes while 65536 and -32769 fail. So do a blank inside the
    // number, a lone sign, and a value too large for any integer.
    EXPECT_EQ(ParseTypedInteger("", -32768, 65535), 0);
    EXPECT_EQ(ParseTypedInteger(" -12 ", -32768, 65535), -12);
    EXPECT_EQ(ParseTypedInteger("65535", -32768, 65535), 65535);
    for (const char* bad : {"abc", "12abc", "1 2", "-", "65536", "-32769", "99999999999999999999"})
        EXPECT_FALSE(ParseTypedInteger(bad, -32768, 65535)) << bad;

    // Reals take blanks, a sign and an exponent. They refuse empty or blank text, words, a percent
    // sign, inf, nan, hex, and 1e999, which overflows a double.
    EXPECT_EQ(ParseTypedReal("97.5"), 97.5);
    EXPECT_EQ(ParseTypedReal(" +95 "), 95.0);
    EXPECT_EQ(ParseTypedReal("1e1"), 10.0);
    for (const char* bad : {"", "  ", "abc", "95%", "inf", "nan", "0x10", "1e999"})
        EXPECT_FALSE(ParseTypedReal(bad)) << bad;
}

TEST(ChannelOrder, ParsedReverseOrderRoundTrips)
{
    // Given only the text, the order parses as valid and reproduces the reversed order it was
    // formatted from.
    const ParsedOrder p = ParseChannelOrder(FormatChannelOrder(reversed()));
    ASSERT_TRUE(p.valid());
    EXPECT_EQ(p.order, reversed());
}

}  // namespace
}  // namespace qm
