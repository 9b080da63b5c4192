#pragma once
// Baselines, limits and channel orders computed from what the operator recorded or
// typed. Plain functions over 32-channel arrays; nothing here talks to the tester.
//
// Every baseline and limit keeps the low 16 bits of its integer result, without
// clamping: a lower limit below 0 wraps to a large count and an upper limit above
// 65535 to a small one. Testers and profile files hold exactly these values.
#include <array>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "display/BarCell.h"

namespace qm {

using Counts = std::array<std::uint16_t, kChannels>;
using OrderBytes = std::array<std::uint8_t, kChannels>;

struct Limits {
    Counts upper{};
    Counts lower{};
    friend bool operator==(const Limits&, const Limits&) = default;
};

// One recorded row of the raw-data table: 32 values as typed (decimal text) and
// whether the operator checked it.
struct RecordedRow {
    std::array<std::string, kChannels> values;
    bool checked = false;
};

struct AverageResult {
    bool computed = false;  // false when the table has no rows: keep the previous baseline
    Counts base{};
    // Channels whose mean could not be formed (rows exist, none checked); their
    // baseline is 65535. The caller shows "ERR" for each.
    int meanErrors = 0;
};

// Mean of the checked rows per channel (integer division toward zero, low 16 bits).
AverageResult AverageCheckedRows(const std::vector<RecordedRow>& rows);

// Dialog rounding: lower = trunc(b − b·p/100), upper = trunc(b + b·p/100).
Limits LimitsByPercentage(const Counts& base, int percent);
// One-key rounding: d = trunc(b·p/100); upper = b + d, lower = b − d.
Limits LimitsByPercentageOneKey(const Counts& base, int percent);
// upper = b + H, lower = b − L.
Limits LimitsByOffsets(const Counts& base, int high, int low);
// Changes channel `channel`'s two limits only (lower = base − L, upper = base + H).
// A channel outside 0..31 changes nothing and returns false.
bool SetChannelLimits(BarCell& cell, int channel, int high, int low);

// The threshold parameters of one cell, as the tester stores them.
struct ThresholdParameters {
    int mode = 0;  // 1 = percentage, any other value = offsets
    int percentage = 0;
    int high = 0;
    int low = 0;
};
// The limits the one-key setting derives from a baseline.
Limits OneKeyLimits(const Counts& base, const ThresholdParameters& params);

// "00,01,...,31": each byte as two decimal digits, joined by commas.
std::string FormatChannelOrder(const OrderBytes& order);

struct ParsedOrder {
    OrderBytes order{};
    int pieces = 0;        // how many two-character pieces parsed as numbers
    int invalid = 0;       // bytes above 31 (one validation message each)
    bool valid() const { return invalid == 0; }
};
// Drops the separators and cuts the first 64 characters into 32 two-character pieces;
// each piece that parses as a decimal number becomes the next order byte (its low
// byte), a piece that does not parse is skipped. Positions no piece reached keep the
// byte of `previous`. Only a number outside 0..31 makes the order invalid.
ParsedOrder ParseChannelOrder(std::string_view text, const OrderBytes& previous = BarCell::identityOrder());

// Numbers the operator types. A whole number: optional blanks around an optional sign
// and digits; empty text reads 0; anything else, or a value outside [min, max], is not
// a number (nullopt).
std::optional<long> ParseTypedInteger(std::string_view text, long min, long max);
// A real number (decimal or exponent form, blanks around it allowed); empty text,
// trailing characters, infinities and NaN are not a number.
std::optional<double> ParseTypedReal(std::string_view text);

}  // namespace qm
