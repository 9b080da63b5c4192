/*
 * Supports grid set-up and the recovery switch. Operator text becomes a clamped number whose low
 * byte is stored, and grids are checked against kMaxGridSide. Cell indices map to expand table
 * entries, and the recovery set-up fills page-249 fields and the expand table for a chosen cell
 * count.
 */
#include "config/ExpandGrid.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace qm {

long long parseTypedNumber(std::string_view text)
{
    constexpr long long kIntMax = std::numeric_limits<int>::max();
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = std::min(value * 10 + (text[i] - '0'), kIntMax + 1);
    return negative ? -value : std::min(value, kIntMax);
}

std::uint8_t lowByte(long long value)
{
    // Two's-complement truncation: −1 gives 255 and 300 gives 44.
    return static_cast<std::uint8_t>(static_cast<unsigned long long>(value) & 0xFFu);
}

ExpandEntry defaultExpandEntry(int n, int cols)
{
    ExpandEntry e;
    if (cols > 0) {
        // Example: n = 10 with cols = 3 gives row 3, column 1, address 1, channel 2; with cols ≤
        // 0, row and column keep ExpandEntry's defaults.
        e.row = static_cast<std::uint8_t>(n / cols);
        e.col = static_cast<std::uint8_t>(n % cols);
    }
    e.address = static_cast<std::uint8_t>(n / 8);
    e.channel = static_cast<std::uint8_t>(n % 8);
    return e;
}

std::vector<ExpandEntry> defaultExpandMapping(int rows, int cols)
{
    std::vector<ExpandEntry> entries;
    if (rows <= 0 || cols <= 0)
        return entries;
    for (int n = 0; n < rows * cols; ++n)
        entries.push_back(defaultExpandEntry(n, cols));
    return entries;
}

bool gridFits(long long rows, long long cols)
{
    return rows >= 0 && rows <= kMaxGridSide && cols >= 0 && cols <= kMaxGridSide;
}

bool validRecoveryCells(int cells)
{
    return cells >= 1 && cells <= kRecoveryMaxCells;
}

std::string_view recoveryModelName(int cells)
{
    return cells == 1 ? "Quillometrics" : "QuillometricsMax";
}

void applyRecoveryDefaults(GlobalParameters& g, int cells)
{
    g.viewMax = 2000;
    g.viewMin = 0;
    g.type = 1;  // by percentage
    g.percentage = 10;
    g.thresHigh = 100;
    g.thresLow = 100;
    g.guiOverd = 0;
    g.expandBoardNum = 1;
    g.expandBoardAddress = {0x70, 0, 0, 0, 0, 0, 0, 0};
    // One cell writes 0 columns and 0 rows; four cells write 4 columns in 1 row.
    const bool oneToN = cells > 1;
    g.expandBoardCol = static_cast<std::uint8_t>(oneToN ? cells : 0);
    g.expandBoardRow = static_cast<std::uint8_t>(oneToN ? 1 : 0);
}

std::string storedModelName(std::span<const std::uint8_t> page)
{
    // The page must hold at least bytes 48..63; sixteen non-zero bytes give a 16-character name.
    const auto field = page.subspan(layout::identity::kDeviceType, 16);
    std::string name;
    for (std::uint8_t b : field) {
        if (b == 0)
            break;
        name.push_back(static_cast<char>(b));
    }
    return name;
}

std::vector<ExpandEntry> recoveryExpandEntries(int cells)
{
    if (cells <= 1)
        return {};
    return defaultExpandMapping(1, cells);
}

}  // namespace qm
