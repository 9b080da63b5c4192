#pragma once
// One cell of the channel display: the 32 channels of one board. Plain data.
#include <array>
#include <cstdint>

namespace qm {

inline constexpr int kChannels = 32;

// Channel states as the tester stores them.
enum ChannelState : std::uint8_t { kActive = 0, kMasked = 1, kShaded = 2 };

struct BarCell {
    std::array<std::uint16_t, kChannels> upper{};
    std::array<std::uint16_t, kChannels> lower{};
    std::array<std::uint8_t, kChannels> state{};
    std::array<std::uint16_t, kChannels> value{};
    std::array<std::uint16_t, kChannels> base{};
    std::array<std::uint8_t, kChannels> order = identityOrder();  // display position -> channel
    double viewMax = 8000.0;
    double viewMin = 0.0;
    std::array<std::uint8_t, kChannels> excess{};  // latched "seen above upper"
    bool showCorr = false;
    double corr = 0.0;
    double corrThreshold = 0.0;

    static constexpr std::array<std::uint8_t, kChannels> identityOrder()
    {
        std::array<std::uint8_t, kChannels> o{};
        for (int i = 0; i < kChannels; ++i)
            o[i] = static_cast<std::uint8_t>(i);
        return o;
    }
};

enum class Verdict : std::uint8_t { Pass, Fail, Load };

}  // namespace qm
