#pragma once
// One HID report as it crosses the wire: byte 0 is the report number (0 on output,
// ignored on input), bytes 1..64 the payload.
#include <array>
#include <cstddef>
#include <cstdint>

namespace qm {

inline constexpr std::size_t kReportSize = 65;
inline constexpr std::size_t kPayloadSize = 64;

using Report = std::array<std::uint8_t, kReportSize>;
// The 64 payload bytes of an answer (report bytes 1..64), or a 64-byte page / block.
using Block64 = std::array<std::uint8_t, kPayloadSize>;

}  // namespace qm
