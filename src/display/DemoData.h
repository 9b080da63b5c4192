#pragma once
// Plausible cell contents for pictures, demos and benchmarks: a baseline around
// 3000 counts with limits ±600, values near the baseline. Deterministic.
#include <cstdint>

#include "display/BarCell.h"

namespace qm::demo {

// A cell whose every channel is active and within its limits; `seed` varies the shape.
BarCell typicalCell(int seed);
// New values near the baseline for frame `frame`, all within the limits.
void jiggle(BarCell& cell, std::uint32_t frame);

}  // namespace qm::demo
