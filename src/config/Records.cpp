/*
 * Implements the decode/encode pairs for the tester's records. Each decoder copies named fields
 * out of a byte span at offsets from the layout namespaces. Each encoder writes those same fields
 * into a caller-supplied span and leaves other bytes as they were. Before touching a span, each of
 * them checks it through need, which throws std::out_of_range when it is shorter than the record.
 * Multi-byte values go through the bytes:: helpers. Small helpers for identity text, model names,
 * version text and cell indices sit alongside.
 */
#include "config/Records.h"

#include <cstdio>
#include <stdexcept>

#include "config/ByteOrder.h"

namespace qm {

namespace {

namespace g = layout::global;
namespace bp = layout::boardparams;
namespace di = layout::devinfo;

// Returns the span unchanged, but every caller here ignores the result and relies only on the
// throw.
template <typename Span>
Span need(Span bytes, std::size_t size, const char* what)
{
    if (bytes.size() < size)
        throw std::out_of_range(std::string(what) + ": record too short");
    return bytes;
}

// ASCII only: bytes outside 'a'..'z', high bytes included, pass through unchanged, so the result
// does not depend on the C locale.
char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

GlobalParameters decodeGlobal(std::span<const std::uint8_t> page)
{
    // flags is copied whole, so bits the station does not interpret survive a decode-then-encode
    // round trip.
    need(page, g::kCopySize, "page 249");
    GlobalParameters r;
    r.flags = page[g::kFlags];
    r.viewMax = bytes::getU16(page, g::kViewMax);
    r.viewMin = bytes::getU16(page, g::kViewMin);
    r.type = page[g::kType];
    r.percentage = bytes::getU16(page, g::kPercentage);
    r.thresHigh = bytes::getU16(page, g::kThresHigh);
    r.thresLow = bytes::getU16(page, g::kThresLow);
    r.guiOverd = page[g::kGuiOverd];
    r.expandBoardNum = page[g::kExpandBoardNum];
    for (std::size_t i = 0; i < r.expandBoardAddress.size(); ++i)
        r.expandBoardAddress[i] = page[g::kExpandBoardAddress + i];
    r.expandBoardCol = page[g::kExpandBoardCol];
    r.expandBoardRow = page[g::kExpandBoardRow];
    r.pearsonThres = bytes::getDouble(page, g::kPearsonThres);
    return r;
}

void encodeGlobal(const GlobalParameters& r, std::span<std::uint8_t> page)
{
    need(page, g::kCopySize, "page 249");
    // Writes the whole flags byte, so the caller's struct must come from a decoded page to keep
    // bits the station never sets.
    page[g::kFlags] = r.flags;
    bytes::putU16(page, g::kViewMax, r.viewMax);
    bytes::putU16(page, g::kViewMin, r.viewMin);
    page[g::kType] = r.type;
    bytes::putU16(page, g::kPercentage, r.percentage);
    bytes::putU16(page, g::kThresHigh, r.thresHigh);
    bytes::putU16(page, g::kThresLow, r.thresLow);
    page[g::kGuiOverd] = r.guiOverd;
    page[g::kExpandBoardNum] = r.expandBoardNum;
    for (std::size_t i = 0; i < r.expandBoardAddress.size(); ++i)
        page[g::kExpandBoardAddress + i] = r.expandBoardAddress[i];
    page[g::kExpandBoardCol] = r.expandBoardCol;
    page[g::kExpandBoardRow] = r.expandBoardRow;
    bytes::putDouble(page, g::kPearsonThres, r.pearsonThres);
}

Language languageOf(std::uint8_t globalFlags)
{
    // Any flag byte with the English bit set gives English; with the bit clear, a zero byte
    // included, it gives Chinese.
    return (globalFlags & g::kEnglishUi) ? Language::English : Language::Chinese;
}

ChannelValues decodeValues(std::span<const std::uint8_t> area)
{
    // Channel i sits at byte 2·i, e.g. channel 31 at bytes 62 and 63, in whatever byte order
    // bytes::getU16 uses.
    need(area, 2 * kCellChannels, "channel values");
    ChannelValues v{};
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = bytes::getU16(area, 2 * i);
    return v;
}

void encodeValues(const ChannelValues& values, std::span<std::uint8_t> area)
{
    need(area, 2 * kCellChannels, "channel values");
    for (std::size_t i = 0; i < values.size(); ++i)
        bytes::putU16(area, 2 * i, values[i]);
}

// Copies raw bytes; values outside the documented states are kept, not clamped.
ChannelStates decodeStates(std::span<const std::uint8_t> area)
{
    need(area, kCellChannels, "channel states");
    ChannelStates s{};
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = area[i];
    return s;
}

void encodeStates(const ChannelStates& states, std::span<std::uint8_t> area)
{
    need(area, kCellChannels, "channel states");
    for (std::size_t i = 0; i < states.size(); ++i)
        area[i] = states[i];
}

// Stops at the first zero byte; without one, all kTextSize bytes are taken. Upper-casing lets
// mixed-case text stored on the tester compare equal to upper-case constants.
std::string readTextField(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    need(bytes, offset + layout::identity::kTextSize, "text field");
    std::string text;
    for (std::size_t i = 0; i < static_cast<std::size_t>(layout::identity::kTextSize); ++i) {
        const auto c = static_cast<char>(bytes[offset + i]);
        if (c == '\0')
            break;
        text.push_back(upper(c));
    }
    return text;
}

// Characters past kTextSize are dropped and the rest of the field is zero-filled. A text exactly
// kTextSize long therefore has no terminator, which readTextField handles through its length
// limit.
void writeTextField(std::span<std::uint8_t> bytes, std::size_t offset, std::string_view text)
{
    need(bytes, offset + layout::identity::kTextSize, "text field");
    for (std::size_t i = 0; i < static_cast<std::size_t>(layout::identity::kTextSize); ++i)
        bytes[offset + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
}

Identity decodeIdentity(std::span<const std::uint8_t> page)
{
    return {readTextField(page, layout::identity::kDistributorCode),
            readTextField(page, layout::identity::kDeviceType)};
}

void encodeDeviceType(std::string_view deviceType, std::span<std::uint8_t> page)
{
    writeTextField(page, layout::identity::kDeviceType, deviceType);
}

// Exact, case-sensitive comparison. Text from readTextField is already upper case, but a profile's
// DEVICETYPE reaches here as written.
Model modelOf(std::string_view deviceType)
{
    if (deviceType == layout::kModelSingle)
        return Model::Single;
    if (deviceType == layout::kModelMulti)
        return Model::Multi;
    return Model::Unknown;
}

std::string_view modelName(Model model)
{
    switch (model) {
    case Model::Single: return layout::kModelSingle;
    case Model::Multi: return layout::kModelMulti;
    case Model::Unknown: break;
    }
    return {};
}

StatusPage decodeStatus(std::span<const std::uint8_t> page)
{
    need(page, layout::status::kDelayCount + 1, "page 255");
    return {page[layout::status::kDelayEnable], page[layout::status::kDelayCount]};
}

void encodeStatus(const StatusPage& s, std::span<std::uint8_t> page)
{
    need(page, layout::status::kDelayCount + 1, "page 255");
    page[layout::status::kDelayEnable] = s.delayEnable;
    page[layout::status::kDelayCount] = s.delayCount;
}

// Each entry is four bytes (row, col, address, channel), so entry 5 starts at byte 20. Indices
// outside 0..kExpandEntries − 1 throw rather than being clamped.
static std::size_t expandEntryOffset(int entry)
{
    if (entry < 0 || entry >= layout::memory::kExpandEntries)
        throw std::out_of_range("expand table entry " + std::to_string(entry));
    return static_cast<std::size_t>(4 * entry);
}

ExpandEntry decodeExpandEntry(std::span<const std::uint8_t> table, int entry)
{
    need(table, layout::memory::kExpandTableSize, "expand table");
    const auto at = expandEntryOffset(entry);
    // The byte order matches ExpandEntry's member order, so the brace list fills row, col, address
    // and channel in turn.
    return {table[at], table[at + 1], table[at + 2], table[at + 3]};
}

void encodeExpandEntry(const ExpandEntry& e, std::span<std::uint8_t> table, int entry)
{
    need(table, layout::memory::kExpandTableSize, "expand table");
    const auto at = expandEntryOffset(entry);
    table[at] = e.row;
    table[at + 1] = e.col;
    table[at + 2] = e.address;
    table[at + 3] = e.channel;
}

BoardParameters decodeBoardParameters(std::span<const std::uint8_t> record)
{
    need(record, layout::memory::kBoardParamsSize, "board parameters");
    BoardParameters p;
    // flags keeps every bit, so setPearsonEnabled followed by encodeBoardParameters changes only
    // the Pearson bit.
    p.flags = record[bp::kFlags];
    p.viewMax = bytes::getU16(record, bp::kViewMax);
    p.viewMin = bytes::getU16(record, bp::kViewMin);
    p.offsetType = record[bp::kOffsetType];
    p.percentage = bytes::getU16(record, bp::kPercentage);
    p.offsetUpper = bytes::getU16(record, bp::kOffsetUpper);
    p.offsetLower = bytes::getU16(record, bp::kOffsetLower);
    p.pearsonThres = bytes::getDouble(record, bp::kPearsonThres);
    return p;
}

void encodeBoardParameters(const BoardParameters& p, std::span<std::uint8_t> record)
{
    need(record, layout::memory::kBoardParamsSize, "board parameters");
    record[bp::kFlags] = p.flags;
    bytes::putU16(record, bp::kViewMax, p.viewMax);
    bytes::putU16(record, bp::kViewMin, p.viewMin);
    record[bp::kOffsetType] = p.offsetType;
    bytes::putU16(record, bp::kPercentage, p.percentage);
    bytes::putU16(record, bp::kOffsetUpper, p.offsetUpper);
    bytes::putU16(record, bp::kOffsetLower, p.offsetLower);
    bytes::putDouble(record, bp::kPearsonThres, p.pearsonThres);
}

ChannelOrder decodeChannelOrder(std::span<const std::uint8_t> record)
{
    need(record, layout::memory::kChannelOrderSize, "channel order");
    ChannelOrder o;
    for (std::size_t i = 0; i < o.order.size(); ++i)
        o.order[i] = record[i];
    // The marker is the byte right after the 32 order bytes, at offset kCellChannels.
    o.marker = record[kCellChannels];
    return o;
}

void encodeChannelOrder(const ChannelOrder& o, std::span<std::uint8_t> record)
{
    need(record, layout::memory::kChannelOrderSize, "channel order");
    for (std::size_t i = 0; i < o.order.size(); ++i)
        record[i] = o.order[i];
    record[kCellChannels] = o.marker;
}

// Duplicates are not checked: an order that lists channel 0 thirty-two times is accepted.
bool isValidOrder(const ChannelOrderTable& order)
{
    for (auto channel : order)
        if (channel >= kCellChannels)
            return false;
    return true;
}

DeviceInfo decodeDeviceInfo(std::span<const std::uint8_t> block)
{
    need(block, di::kSize, "device information");
    DeviceInfo d;
    d.fwType = block[di::kFwType];
    d.fwVersion = bytes::getU16(block, di::kFwVersion);
    d.mfdYear = bytes::getU16(block, di::kMfdYear);
    d.mfdMonth = block[di::kMfdMonth];
    d.mfdDay = block[di::kMfdDay];
    d.bootVersion = bytes::getU16(block, di::kBootVersion);
    return d;
}

void encodeDeviceInfo(const DeviceInfo& d, std::span<std::uint8_t> block)
{
    need(block, di::kSize, "device information");
    block[di::kFwType] = d.fwType;
    bytes::putU16(block, di::kFwVersion, d.fwVersion);
    bytes::putU16(block, di::kMfdYear, d.mfdYear);
    block[di::kMfdMonth] = d.mfdMonth;
    block[di::kMfdDay] = d.mfdDay;
    bytes::putU16(block, di::kBootVersion, d.bootVersion);
}

std::string formatFwType(std::uint8_t fwType)
{
    char text[8];
    // Prints the upper and lower nibbles in hex, e.g. 0x1A gives "1.a"; a nibble never needs more
    // than one digit.
    std::snprintf(text, sizeof text, "%01x.%01x", fwType >> 4, fwType & 0xF);
    return text;
}

std::string formatVersion(std::uint16_t v)
{
    char text[16];
    // Prints four nibbles, most significant first: 0xA10F gives "a.1.0.f".
    std::snprintf(text, sizeof text, "%01x.%01x.%01x.%01x", (v >> 12) & 0xF, (v >> 8) & 0xF,
                  (v >> 4) & 0xF, v & 0xF);
    return text;
}

int cellIndex(int cols, int row, int col)
{
    // The mask keeps the low eight bits: cols 8, row 7, col 7 gives 63, while cols 20, row 12, col
    // 17 gives 257, reduced to 1.
    return (cols * row + col) & 0xFF;
}

}  // namespace qm
