/*
 * Turns recorded rows and typed text into baselines, limits and channel orders. Every integer
 * result passes through low16, which masks the two's-complement value to 16 bits, so results wrap
 * instead of clamping. The two percentage helpers differ only in where truncation happens, and
 * OneKeyLimits chooses between percentage and offsets by the mode field. Recorded values and order
 * pieces are read leniently by parseDecimal; typed numbers are read strictly by ParseTypedInteger
 * and ParseTypedReal.
 */
#include "engine/Thresholds.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace qm {
namespace {

// Example: −5 becomes 65531 and 65543 becomes 7.
std::uint16_t low16(long long value)
{
    return static_cast<std::uint16_t>(static_cast<unsigned long long>(value) & 0xFFFFu);
}

// Reads a decimal integer the way typed numbers are read everywhere in the station:
// optional blanks, optional sign, digits; reading stops at the first other character.
// Returns false when there is no digit at all.
bool parseDecimal(std::string_view text, long long& value)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long v = 0;
    bool any = false;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        any = true;
        // Digits past the cap are still consumed but no longer added, so a very long number keeps
        // a value below 10^13 instead of overflowing.
        if (v < 1'000'000'000'000LL)  // large enough for any count; stops overflow
            v = v * 10 + (text[i] - '0');
    }
    value = negative ? -v : v;
    return any;
}

}  // namespace

AverageResult AverageCheckedRows(const std::vector<RecordedRow>& rows)
{
    AverageResult result;
    if (rows.empty())
        return result;
    result.computed = true;
    for (int c = 0; c < kChannels; ++c) {
        long long sum = 0;
        long long count = 0;
        for (const auto& row : rows) {
            if (!row.checked)
                continue;
            long long v = 0;
            // The parse result is ignored: a blank or non-numeric cell counts as a checked row
            // holding 0.
            parseDecimal(row.values[static_cast<std::size_t>(c)], v);  // empty reads 0
            sum += v;
            ++count;
        }
        // count is the number of checked rows, the same for every channel, so with none checked
        // all 32 channels report an error.
        if (count == 0) {
            ++result.meanErrors;
            result.base[static_cast<std::size_t>(c)] = 0xFFFF;
        } else {
            // Example: values 4 and 3 sum to 7, and 7 / 2 gives 3.
            result.base[static_cast<std::size_t>(c)] = low16(sum / count);  // toward zero
        }
    }
    return result;
}

Limits LimitsByPercentage(const Counts& base, int percent)
{
    Limits l;
    for (std::size_t i = 0; i < base.size(); ++i) {
        const double b = base[i];
        // Example: b = 1001 and p = 10 give delta 100.1, lower trunc(900.9) = 900 and upper
        // trunc(1101.1) = 1101.
        const double delta = b * percent / 100.0;
        l.lower[i] = low16(static_cast<long long>(std::trunc(b - delta)));
        l.upper[i] = low16(static_cast<long long>(std::trunc(b + delta)));
    }
    return l;
}

Limits LimitsByPercentageOneKey(const Counts& base, int percent)
{
    Limits l;
    for (std::size_t i = 0; i < base.size(); ++i) {
        const long long b = base[i];
        // For the same b = 1001 and p = 10, d = 100, so lower is 901, one above the dialog
        // rounding.
        const auto d = static_cast<long long>(std::trunc(static_cast<double>(b) * percent / 100.0));
        l.upper[i] = low16(b + d);
        l.lower[i] = low16(b - d);
    }
    return l;
}

Limits LimitsByOffsets(const Counts& base, int high, int low)
{
    Limits l;
    for (std::size_t i = 0; i < base.size(); ++i) {
        // A negative offset moves a limit the other way; out-of-range results wrap like every
        // limit.
        l.upper[i] = low16(static_cast<long long>(base[i]) + high);
        l.lower[i] = low16(static_cast<long long>(base[i]) - low);
    }
    return l;
}

bool SetChannelLimits(BarCell& cell, int channel, int high, int low)
{
    if (channel < 0 || channel >= kChannels)
        return false;
    const auto c = static_cast<std::size_t>(channel);
    cell.lower[c] = low16(static_cast<long long>(cell.base[c]) - low);
    cell.upper[c] = low16(static_cast<long long>(cell.base[c]) + high);
    return true;
}

Limits OneKeyLimits(const Counts& base, const ThresholdParameters& params)
{
    // Any mode but 1, including 0, uses offsets.
    if (params.mode == 1)
        return LimitsByPercentageOneKey(base, params.percentage);
    return LimitsByOffsets(base, params.high, params.low);
}

std::string FormatChannelOrder(const OrderBytes& order)
{
    std::string text;
    text.reserve(order.size() * 3);
    char piece[8];
    for (std::size_t i = 0; i < order.size(); ++i) {
        std::snprintf(piece, sizeof piece, "%02d", order[i]);
        if (i > 0)
            text += ',';
        text += piece;
    }
    return text;
}

ParsedOrder ParseChannelOrder(std::string_view text, const OrderBytes& previous)
{
    std::string digits;
    for (char ch : text)
        if (ch != ',')
            digits += ch;
    // Commas are removed before cutting, so "00,01" and "0001" read the same; at most 64
    // characters give at most 32 pieces, which keeps the index below in range.
    digits.resize(std::min<std::size_t>(digits.size(), 2 * kChannels));
    ParsedOrder parsed;
    parsed.order = previous;
    for (std::size_t at = 0; at < digits.size(); at += 2) {
        long long v = 0;
        // A piece without a leading digit is skipped and takes no position, so later bytes shift
        // forward; a piece like "3a" reads as 3.
        if (!parseDecimal(std::string_view(digits).substr(at, 2), v))
            continue;
        // Only the low byte is kept: "-1" becomes 255 and counts as invalid.
        const auto byte = static_cast<std::uint8_t>(static_cast<unsigned long long>(v) & 0xFFu);
        if (byte > 31)
            ++parsed.invalid;
        parsed.order[static_cast<std::size_t>(parsed.pieces)] = byte;
        ++parsed.pieces;
    }
    return parsed;
}

std::optional<long> ParseTypedInteger(std::string_view text, long min, long max)
{
    std::size_t i = 0;
    auto blank = [&] { return i < text.size() && std::isspace(static_cast<unsigned char>(text[i])); };
    while (blank())
        ++i;
    if (i == text.size())
        return 0 >= min && 0 <= max ? std::optional<long>(0) : std::nullopt;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-')
        negative = text[i++] == '-';
    long value = 0;
    bool any = false;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        any = true;
        if (value > 1'000'000'000L)
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    while (blank())
        ++i;
    // Trailing blanks are allowed; any other trailing character, or a sign with no digit, rejects
    // the text.
    if (!any || i != text.size())
        return std::nullopt;
    value = negative ? -value : value;
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

std::optional<double> ParseTypedReal(std::string_view text)
{
    std::string s(text);
    std::size_t begin = 0;
    while (begin < s.size() && std::isspace(static_cast<unsigned char>(s[begin])))
        ++begin;
    std::size_t end = s.size();
    while (end > begin && std::isspace(static_cast<unsigned char>(s[end - 1])))
        --end;
    s = s.substr(begin, end - begin);
    if (s.empty())
        return std::nullopt;
    // Only digits, a sign, a point and an exponent ("inf", "nan" and hexadecimal forms
    // are not typed numbers); from_chars reads them whatever the process locale says.
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E')
            return std::nullopt;
    // std::from_chars accepts a leading '-' but not a '+', so a '+' is skipped.
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    double v = 0;
    const auto [ptr, ec] = std::from_chars(first, s.data() + s.size(), v);
    // Rejects partial reads such as "1e" or "1-2", and values outside a double's range.
    if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

}  // namespace qm
