/*
 * Builds deterministic demo cells: typicalCell spreads baselines over 2600..3499 with limits ±600
 * and hands over to jiggle, which offsets each value by a hash of frame and channel.
 */
#include "display/DemoData.h"

namespace qm::demo {

namespace {
std::uint32_t mixBits(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}
}  // namespace

BarCell typicalCell(int seed)
{
    BarCell cell;
    for (int ch = 0; ch < kChannels; ++ch) {
        // Seed 0, channel 1 gives 2600 + 37 = 2637, with limits 2037..3237.
        const auto base = static_cast<std::uint16_t>(2600 + (ch * 37 + seed * 91) % 900);
        cell.base[ch] = base;
        cell.upper[ch] = static_cast<std::uint16_t>(base + 600);
        cell.lower[ch] = static_cast<std::uint16_t>(base - 600);
    }
    jiggle(cell, static_cast<std::uint32_t>(seed));
    return cell;
}

void jiggle(BarCell& cell, std::uint32_t frame)
{
    for (int ch = 0; ch < kChannels; ++ch) {
        // Modulo 601 minus 300 keeps the noise in -300..300, inside the ±600 limits.
        const int noise = static_cast<int>(mixBits(frame * 131u + static_cast<std::uint32_t>(ch)) % 601) - 300;
        cell.value[ch] = static_cast<std::uint16_t>(cell.base[ch] + noise);
    }
}

}  // namespace qm::demo
