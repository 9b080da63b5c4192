#pragma once
// The tester's records decoded into named fields and encoded back: the configuration
// pages 249..255, the board block areas, the board parameter record, the channel order
// record, the expand table and the device information block. Addresses and offsets come
// from Layout.h; byte order from ByteOrder.h.
//
// Encoding is always a read-modify-write: encodeX(fields, bytes) writes the fields it
// knows into `bytes` (a record as read from the tester) and leaves every other byte
// as it was, so bytes the station does not interpret are carried unchanged.
//
// The spans must hold at least the record's size; a shorter span throws
// std::out_of_range (a programming error, never a property of tester data).
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "config/Layout.h"
#include "resources/Texts.h"

namespace qm {

inline constexpr int kCellChannels = 32;
inline constexpr int kMaxGridSide = 8;  // the display holds at most 8 × 8 cells

using ChannelValues = std::array<std::uint16_t, kCellChannels>;  // baselines or limits
using ChannelStates = std::array<std::uint8_t, kCellChannels>;   // 0 active, 1 masked, 2 shaded
using ChannelOrderTable = std::array<std::uint8_t, kCellChannels>;

// ---- page 249: global parameters (bytes 0..34; the station's page-249 copy) ----------
struct GlobalParameters {
    std::uint8_t flags = 0;  // layout::global::kBuzzerEnable ...; unused bit 4 kept as read
    std::uint16_t viewMax = 0;
    std::uint16_t viewMin = 0;
    std::uint8_t type = 0;  // 1 = percentage, any other value = fixed offsets
    std::uint16_t percentage = 0;
    std::uint16_t thresHigh = 0;
    std::uint16_t thresLow = 0;
    std::uint8_t guiOverd = 0;
    std::uint8_t expandBoardNum = 0;
    std::array<std::uint8_t, 8> expandBoardAddress{};
    std::uint8_t expandBoardCol = 0;
    std::uint8_t expandBoardRow = 0;
    double pearsonThres = 0.0;

    bool flag(std::uint8_t bit) const { return (flags & bit) != 0; }
    void setFlag(std::uint8_t bit, bool on)
    {
        flags = static_cast<std::uint8_t>(on ? (flags | bit) : (flags & ~bit));
    }
};

GlobalParameters decodeGlobal(std::span<const std::uint8_t> page);   // >= 35 bytes
void encodeGlobal(const GlobalParameters& g, std::span<std::uint8_t> page);  // keeps 1..3, 35..

// The interface language chosen by bit 6 of page 249 byte 0 (1 = English).
Language languageOf(std::uint8_t globalFlags);

// ---- pages 250..253 and the board block areas ---------------------------------------
ChannelValues decodeValues(std::span<const std::uint8_t> area);  // >= 64 bytes
void encodeValues(const ChannelValues& values, std::span<std::uint8_t> area);
ChannelStates decodeStates(std::span<const std::uint8_t> area);  // >= 32 bytes
void encodeStates(const ChannelStates& states, std::span<std::uint8_t> area);

// ---- page 254: identity --------------------------------------------------------------
enum class Model { Single, Multi, Unknown };

// A 16-byte text field read with an added terminator and upper-cased (ASCII).
std::string readTextField(std::span<const std::uint8_t> bytes, std::size_t offset);
// Writes `text` (at most 16 characters kept) zero-padded into the field.
void writeTextField(std::span<std::uint8_t> bytes, std::size_t offset, std::string_view text);

struct Identity {
    std::string distributorCode;  // upper case
    std::string deviceType;       // upper case
};
Identity decodeIdentity(std::span<const std::uint8_t> page);  // >= 64 bytes
void encodeDeviceType(std::string_view deviceType, std::span<std::uint8_t> page);

// "QUILLOMETRICS" -> Single, "QUILLOMETRICSMAX" -> Multi, anything else -> Unknown.
// Expects the upper-cased text; the comparison is exact.
Model modelOf(std::string_view deviceType);
std::string_view modelName(Model model);  // the device type text, or "" for Unknown

// ---- page 255: status ----------------------------------------------------------------
struct StatusPage {
    std::uint8_t delayEnable = layout::status::kDelayOff;
    std::uint8_t delayCount = 0;
    bool delayOn() const { return delayEnable == layout::status::kDelayOn; }
};
StatusPage decodeStatus(std::span<const std::uint8_t> page);  // >= 64 bytes
void encodeStatus(const StatusPage& s, std::span<std::uint8_t> page);

// ---- expand table (board memory 0x000..0x0FF) ----------------------------------------
struct ExpandEntry {
    std::uint8_t row = 0;
    std::uint8_t col = 0;
    std::uint8_t address = 0;  // index into EXPANDBOARDADDRESS
    std::uint8_t channel = 0;  // port on that expand board
    friend bool operator==(const ExpandEntry&, const ExpandEntry&) = default;
};
// Entries 0..63; the table span holds >= 256 bytes.
ExpandEntry decodeExpandEntry(std::span<const std::uint8_t> table, int entry);
void encodeExpandEntry(const ExpandEntry& e, std::span<std::uint8_t> table, int entry);

// ---- board parameter record (23 bytes at board block + 0xE0) -------------------------
struct BoardParameters {
    std::uint8_t flags = 0;  // bit 0 PEARSONEN; other bits kept as read
    std::uint16_t viewMax = 0;
    std::uint16_t viewMin = 0;
    std::uint8_t offsetType = 0;
    std::uint16_t percentage = 0;
    std::uint16_t offsetUpper = 0;
    std::uint16_t offsetLower = 0;
    double pearsonThres = 0.0;

    bool pearsonEnabled() const { return (flags & layout::boardparams::kPearsonEnable) != 0; }
    void setPearsonEnabled(bool on)
    {
        const auto bit = layout::boardparams::kPearsonEnable;
        flags = static_cast<std::uint8_t>(on ? (flags | bit) : (flags & ~bit));
    }
};
BoardParameters decodeBoardParameters(std::span<const std::uint8_t> record);  // >= 23 bytes
void encodeBoardParameters(const BoardParameters& p, std::span<std::uint8_t> record);

// ---- channel order record (33 bytes at 0x6FC0 + 0x40·cell) ---------------------------
struct ChannelOrder {
    ChannelOrderTable order = identityOrder();
    std::uint8_t marker = layout::memory::kOrderNotInForce;

    bool inForce() const { return marker == layout::memory::kOrderInForce; }
    // What the display uses: the table when the marker is 0x55, else 0, 1, ..., 31.
    ChannelOrderTable displayOrder() const { return inForce() ? order : identityOrder(); }
    static constexpr ChannelOrderTable identityOrder()
    {
        ChannelOrderTable o{};
        for (int i = 0; i < kCellChannels; ++i)
            o[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        return o;
    }
};
ChannelOrder decodeChannelOrder(std::span<const std::uint8_t> record);  // >= 33 bytes
void encodeChannelOrder(const ChannelOrder& o, std::span<std::uint8_t> record);
// Writers accept an order only when every entry names a channel 0..31.
bool isValidOrder(const ChannelOrderTable& order);

// ---- device information block (41 bytes of the 0xFF answer) -------------------------
struct DeviceInfo {
    std::uint8_t fwType = 0;
    std::uint16_t fwVersion = 0;
    std::uint16_t mfdYear = 0;
    std::uint8_t mfdMonth = 0;
    std::uint8_t mfdDay = 0;
    std::uint16_t bootVersion = 0;
};
DeviceInfo decodeDeviceInfo(std::span<const std::uint8_t> block);  // >= 41 bytes
void encodeDeviceInfo(const DeviceInfo& info, std::span<std::uint8_t> block);
std::string formatFwType(std::uint8_t fwType);    // 0x12 -> "1.2"
std::string formatVersion(std::uint16_t version);  // 0x0105 -> "0.1.0.5"

// ---- cells ----------------------------------------------------------------------------
// Board-side index of the grid cell (row, col): (cols · row + col) modulo 256.
int cellIndex(int cols, int row, int col);

}  // namespace qm
