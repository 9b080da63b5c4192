#pragma once
// Little-endian field access at any byte offset. The tester stores every multi-byte
// integer and every double low byte first and without alignment; these helpers are the
// only place that assembles or splits such values.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qm::bytes {

inline std::uint16_t getU16(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

inline void putU16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline double getDouble(std::span<const std::uint8_t> b, std::size_t at)
{
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | b[at + static_cast<std::size_t>(i)];
    return std::bit_cast<double>(bits);
}

inline void putDouble(std::span<std::uint8_t> b, std::size_t at, double v)
{
    auto bits = std::bit_cast<std::uint64_t>(v);
    for (std::size_t i = 0; i < 8; ++i, bits >>= 8)
        b[at + i] = static_cast<std::uint8_t>(bits & 0xFF);
}

}  // namespace qm::bytes
