#pragma once
// Little-endian integers and doubles inside tester records (pages, board memory).
#include <cstdint>
#include <cstring>
#include <span>

namespace qm::sim {

inline std::uint16_t getU16(std::span<const std::uint8_t> bytes, int offset)
{
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline void putU16(std::span<std::uint8_t> bytes, int offset, std::uint16_t value)
{
    bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void putDouble(std::span<std::uint8_t> bytes, int offset, double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

}  // namespace qm::sim
