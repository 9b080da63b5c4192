#pragma once
// Everything the virtual tester keeps across restarts and power cycles: which hardware
// it is (bridge board alone, or with expand boards), its seven configuration pages and
// its board memory. The state file stores exactly this.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/Report.h"

namespace qm::sim {

enum class Model { Single, Multi };

std::string modelName(Model model);                          // "single" / "multi"
std::optional<Model> parseModel(const std::string& word);    // inverse of modelName

inline constexpr int kPageCount = 7;            // pages 249..255
inline constexpr int kBoardMemorySize = 0x10000;  // the whole 16-bit address space

struct TesterConfig {
    Model model = Model::Single;
    std::array<Block64, kPageCount> pages{};
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(kBoardMemorySize, 0);

    // Page 249..255; null for any other number.
    Block64* page(int number);
    const Block64* page(int number) const;

    friend bool operator==(const TesterConfig&, const TesterConfig&) = default;
};

// What the firmware does with raw-data and select commands follows the device type in
// page 254 (upper-cased, as the station compares it): true for the multi-board type.
bool runsMultiBoardFirmware(const TesterConfig& config);

}  // namespace qm::sim
