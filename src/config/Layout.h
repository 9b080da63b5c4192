#pragma once
// Where things live on the tester: page numbers, byte offsets and board memory
// addresses. Shared by the station's record codecs and the virtual tester, so both
// sides read the same map.
#include <cstdint>

namespace qm::layout {

// Configuration pages (64 bytes each).
inline constexpr std::uint8_t kPageGlobal = 249;     // flags, view range, thresholds, expand layout
inline constexpr std::uint8_t kPageReference = 250;  // 32 × u16 baselines
inline constexpr std::uint8_t kPageUpper = 251;      // 32 × u16 upper limits
inline constexpr std::uint8_t kPageLower = 252;      // 32 × u16 lower limits
inline constexpr std::uint8_t kPageMask = 253;       // 32 × u8 channel states
inline constexpr std::uint8_t kPageIdentity = 254;   // distributor code, device type
inline constexpr std::uint8_t kPageStatus = 255;     // delay counter settings
inline constexpr int kFirstPage = 249;
inline constexpr int kLastPage = 255;

// Page 249 (global parameter page).
namespace global {
inline constexpr int kFlags = 0;
inline constexpr std::uint8_t kBuzzerEnable = 1u << 0;
inline constexpr std::uint8_t kBuzzerInvert = 1u << 1;
inline constexpr std::uint8_t kLedEnable = 1u << 2;
inline constexpr std::uint8_t kLedInvert = 1u << 3;
inline constexpr std::uint8_t kPearsonEnable = 1u << 5;
inline constexpr std::uint8_t kEnglishUi = 1u << 6;
inline constexpr std::uint8_t kCertificateHidden = 1u << 7;
inline constexpr int kViewMax = 4;          // u16
inline constexpr int kViewMin = 6;          // u16
inline constexpr int kType = 8;             // u8, 1 = percentage
inline constexpr int kPercentage = 9;       // u16
inline constexpr int kThresHigh = 11;       // u16
inline constexpr int kThresLow = 13;        // u16
inline constexpr int kGuiOverd = 15;        // u8
inline constexpr int kExpandBoardNum = 16;  // u8
inline constexpr int kExpandBoardAddress = 17;  // u8[8]
inline constexpr int kExpandBoardCol = 25;  // u8
inline constexpr int kExpandBoardRow = 26;  // u8
inline constexpr int kPearsonThres = 27;    // double, little-endian, unaligned
inline constexpr int kCopySize = 35;        // bytes 0..34 are the station's copy
}  // namespace global

// Page 254 (identity page).
namespace identity {
inline constexpr int kDistributorCode = 32;  // 16 ASCII bytes
inline constexpr int kDeviceType = 48;       // 16 ASCII bytes
inline constexpr int kTextSize = 16;
}  // namespace identity

// Page 255 (status page).
namespace status {
inline constexpr int kDelayEnable = 38;  // 0x55 = on
inline constexpr int kDelayCount = 39;
inline constexpr std::uint8_t kDelayOn = 0x55;
inline constexpr std::uint8_t kDelayOff = 0x30;
}  // namespace status

inline constexpr const char* kModelSingle = "QUILLOMETRICS";
inline constexpr const char* kModelMulti = "QUILLOMETRICSMAX";

// Board memory.
namespace memory {
inline constexpr std::uint16_t kExpandTable = 0x0000;  // 64 entries × 4 bytes
inline constexpr int kExpandEntries = 64;
inline constexpr int kExpandTableSize = 256;
inline constexpr int kBoardBlockSize = 0x100;
inline constexpr int kAreaBase = 0x00;     // 64 bytes
inline constexpr int kAreaUpper = 0x40;    // 64 bytes
inline constexpr int kAreaLower = 0x80;    // 64 bytes
inline constexpr int kAreaState = 0xC0;    // 32 bytes
inline constexpr int kAreaParams = 0xE0;   // 23-byte board parameter record
inline constexpr int kBoardParamsSize = 23;
inline constexpr std::uint16_t kChannelOrderBase = 0x6FC0;  // + 0x40 · cell
inline constexpr int kChannelOrderStride = 0x40;
inline constexpr int kChannelOrderSize = 33;
inline constexpr std::uint8_t kOrderInForce = 0x55;
inline constexpr std::uint8_t kOrderNotInForce = 0xAA;
// Highest address the station uses: the order record of cell 255 ends below this.
inline constexpr int kMemorySize = 0x6FC0 + 0x40 * 256;

constexpr std::uint16_t boardBlock(int cell) { return static_cast<std::uint16_t>(kBoardBlockSize * (cell + 1)); }
constexpr std::uint16_t channelOrder(int cell) { return static_cast<std::uint16_t>(kChannelOrderBase + kChannelOrderStride * cell); }
}  // namespace memory

// Board parameter record (23 bytes at board block + 0xE0).
namespace boardparams {
inline constexpr int kFlags = 0;                 // bit 0 PEARSONEN
inline constexpr std::uint8_t kPearsonEnable = 1u << 0;
inline constexpr int kViewMax = 4;
inline constexpr int kViewMin = 6;
inline constexpr int kOffsetType = 8;
inline constexpr int kPercentage = 9;
inline constexpr int kOffsetUpper = 11;
inline constexpr int kOffsetLower = 13;
inline constexpr int kPearsonThres = 15;
}  // namespace boardparams

// Output block (64 bytes).
namespace output {
inline constexpr int kControl1 = 1;
inline constexpr int kStatusInput = 2;
inline constexpr int kControl5 = 5;
inline constexpr int kLedFail = 6;
inline constexpr int kLedPass = 7;
inline constexpr int kBuzzer = 8;
inline constexpr int kControl9 = 9;
}  // namespace output

// Device information block (first 41 bytes of the 0xFF answer).
namespace devinfo {
inline constexpr int kFwType = 0;
inline constexpr int kFwVersion = 1;     // u16
inline constexpr int kMfdYear = 3;       // u16
inline constexpr int kMfdMonth = 5;
inline constexpr int kMfdDay = 6;
inline constexpr int kBootVersion = 7;   // u16
inline constexpr int kSize = 41;
}  // namespace devinfo

}  // namespace qm::layout
