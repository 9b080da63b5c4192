#pragma once
// How a virtual tester leaves the factory: a configuration that matches its panel, so
// that the station shows a passing panel at once, and its fixed firmware data.
#include <array>
#include <cstdint>
#include <vector>

#include "link/Report.h"
#include "sim/Panel.h"
#include "sim/TesterConfig.h"

namespace qm::sim {

// Bus addresses of the expand boards fitted to the multi-board hardware; each offers
// eight channel groups. The single-board hardware has none.
std::vector<int> expandBoardsFitted(Model model);
inline constexpr int kGroupsPerExpandBoard = 8;

// Grid of the multi-board factory set-up: 2 rows × 3 columns; row r is fed by expand
// board r, column c by its group c.
inline constexpr int kFactoryRows = 2;
inline constexpr int kFactoryCols = 3;

TesterConfig factoryConfig(Model model, const Panel& panel);

// The 64-byte answer to the device information command (first 41 bytes meaningful).
Block64 deviceInformation();

}  // namespace qm::sim
