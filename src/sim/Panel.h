#pragma once
// The panel under test as the tester's front ends see it: every 32-channel source (the
// bridge board's own channels, or one channel group of one expand board) has a fixed
// per-channel baseline derived from the seed, plus a little noise on every reading.
// Injected faults change what single channels read.
#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace qm::sim {

inline constexpr int kChannels = 32;
using Values32 = std::array<std::uint16_t, kChannels>;

// Where 32 channels come from: the bridge board (bus < 0) or group `group` (0..7) of the
// expand board at bus address `bus`.
struct Source {
    int bus = -1;
    int group = 0;
    static Source bridge() { return {}; }
    bool isBridge() const { return bus < 0; }
    friend auto operator<=>(const Source&, const Source&) = default;
};
std::string describe(const Source& source);

enum class FaultKind { Open, Short, Drift, Noise };

struct Fault {
    FaultKind kind = FaultKind::Open;
    int driftPerReading = 0;  // Drift only: counts added per reading (signed)
    long long drifted = 0;    // Drift only: accumulated offset so far
    // Noise only: the channel swings between base − ⌊A/2⌋ and base + ⌈A/2⌉ on alternate
    // readings, so any two readings in a row are A apart (plus the usual small noise).
    int amplitude = 0;
    bool swingHigh = false;
};

class Panel {
public:
    explicit Panel(std::uint64_t seed);

    std::uint64_t seed() const { return seed_; }

    // The nominal count of a channel (1500..3500), without noise or faults.
    std::uint16_t baseline(const Source& source, int channel) const;
    Values32 baselines(const Source& source) const;

    // One reading of a source: baseline + noise, with faults applied. Advances the
    // noise generator and every drift of that source.
    Values32 read(const Source& source);
    // What a front end reads with no channel group connected: open-circuit counts.
    Values32 readDisconnected();

    void setFault(const Source& source, int channel, const Fault& fault);
    void clearFault(const Source& source, int channel);
    void clearFaults();
    // One line: "none" or "open bridge ch3; drift 0x70/2 ch5 +4/reading".
    std::string describeFaults() const;

private:
    std::uint16_t noisy(std::uint16_t level);

    std::uint64_t seed_;
    std::uint64_t noiseState_;
    std::map<std::pair<Source, int>, Fault> faults_;
};

}  // namespace qm::sim
