/*
 * Simulates what the tester's front ends read from a panel. Baselines come from a pure hash of
 * seed, source and channel, so they never change. read applies any fault set for a channel, then
 * adds noise drawn from one generator state shared by all channels and sources. Readings therefore
 * repeat for the same seed only when the same sequence of read calls is made.
 */
#include "sim/Panel.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

namespace qm::sim {

namespace {

// splitmix64: small, fast and identical on every platform (unlike std distributions).
std::uint64_t mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

std::uint64_t sourceKey(const Source& s)
{
    // Gives every expand board group its own key, with the bus in the high byte and the group in
    // the low byte: bus 0x70, group 2 gives 0x7002. The bridge takes a fixed constant.
    return s.isBridge() ? 0xB1D6Eull : (static_cast<std::uint64_t>(s.bus & 0xFF) << 8) | static_cast<std::uint64_t>(s.group & 0xFF);
}

std::uint16_t clampCount(long long v)
{
    return static_cast<std::uint16_t>(std::clamp<long long>(v, 0, 0xFFFF));
}

constexpr int kOpenLevel = 80;       // an open channel sees almost no capacitance
constexpr int kShortLevel = 62000;   // a shorted channel runs the converter near full scale

}  // namespace

std::string describe(const Source& source)
{
    if (source.isBridge())
        return "bridge";
    std::ostringstream os;
    os << "0x" << std::hex << source.bus << std::dec << "/" << source.group;
    return os.str();
}

Panel::Panel(std::uint64_t seed) : seed_(seed), noiseState_(mix(seed ^ 0x5EED)) {}

std::uint16_t Panel::baseline(const Source& source, int channel) const
{
    // A smooth profile across the panel (sense lines get longer towards one edge) with a
    // small per-channel spread, different for every source and seed.
    const std::uint64_t h = mix(seed_ ^ mix(sourceKey(source)));
    // From the hash come a centre of 2200..2899, an amplitude of 250..599, a phase of 0..6.27
    // radians and a jitter of −60..60. With centre 2500, amplitude 300 and shape 0.5, a channel
    // gets 2650 plus its jitter, and the clamp then keeps it in 1500..3500.
    const double centre = 2200.0 + static_cast<double>(h % 700);
    const double amplitude = 250.0 + static_cast<double>((h >> 12) % 350);
    const double phase = static_cast<double>((h >> 24) % 628) / 100.0;
    const double shape = std::sin(2.0 * std::numbers::pi * channel / kChannels + phase);
    const auto jitter = static_cast<long long>(mix(h + static_cast<std::uint64_t>(channel)) % 121) - 60;
    const auto value = static_cast<long long>(centre + amplitude * shape) + jitter;
    return static_cast<std::uint16_t>(std::clamp<long long>(value, 1500, 3500));
}

Values32 Panel::baselines(const Source& source) const
{
    Values32 v{};
    for (int ch = 0; ch < kChannels; ++ch)
        v[static_cast<std::size_t>(ch)] = baseline(source, ch);
    return v;
}

std::uint16_t Panel::noisy(std::uint16_t level)
{
    // Triangular noise of about ±0.4 % of the level (at least ±2 counts).
    noiseState_ = mix(noiseState_);
    // A level of 2500 gives a span of 10. a and b each take a value in 0..10 from the two halves
    // of one state, so a − b lies in −10..10 and is most likely near 0.
    const long long span = std::max<long long>(2, level / 250);
    const auto a = static_cast<long long>(noiseState_ % static_cast<std::uint64_t>(span + 1));
    const auto b = static_cast<long long>((noiseState_ >> 32) % static_cast<std::uint64_t>(span + 1));
    return clampCount(static_cast<long long>(level) + a - b);
}

Values32 Panel::read(const Source& source)
{
    Values32 v{};
    for (int ch = 0; ch < kChannels; ++ch) {
        long long level = baseline(source, ch);
        const auto it = faults_.find({source, ch});
        if (it != faults_.end()) {
            Fault& f = it->second;
            switch (f.kind) {
            case FaultKind::Open: level = kOpenLevel; break;
            case FaultKind::Short: level = kShortLevel; break;
            case FaultKind::Drift:
                // The offset grows with each read of this source and is clamped to ±0xFFFF, so the
                // sum cannot run away.
                f.drifted = std::clamp<long long>(f.drifted + f.driftPerReading, -0xFFFF, 0xFFFF);
                level += f.drifted;
                break;
            case FaultKind::Noise:
                f.swingHigh = !f.swingHigh;
                // With amplitude 5, a high reading adds 3 and a low one subtracts 2, so
                // consecutive readings differ by 5.
                level += f.swingHigh ? (f.amplitude + 1) / 2 : -(f.amplitude / 2);
                break;
            }
        }
        // Fault levels can leave the 16-bit range, so the level is clamped before noise is added.
        // Faulted channels get noise too.
        v[static_cast<std::size_t>(ch)] = noisy(clampCount(level));
    }
    return v;
}

Values32 Panel::readDisconnected()
{
    Values32 v{};
    for (auto& x : v)
        x = noisy(kOpenLevel);
    return v;
}

void Panel::setFault(const Source& source, int channel, const Fault& fault)
{
    faults_[{source, channel}] = fault;
}

void Panel::clearFault(const Source& source, int channel)
{
    faults_.erase({source, channel});
}

void Panel::clearFaults()
{
    faults_.clear();
}

std::string Panel::describeFaults() const
{
    if (faults_.empty())
        return "none";
    std::ostringstream os;
    bool first = true;
    // The map orders keys by bus, then group, then channel, so bridge faults (bus −1) are listed
    // first.
    for (const auto& [where, f] : faults_) {
        if (!first)
            os << "; ";
        first = false;
        const char* kind = f.kind == FaultKind::Open    ? "open"
                           : f.kind == FaultKind::Short ? "short"
                           : f.kind == FaultKind::Noise ? "noise"
                                                        : "drift";
        os << kind << " " << describe(where.first) << " ch" << where.second;
        if (f.kind == FaultKind::Drift)
            os << " " << (f.driftPerReading >= 0 ? "+" : "") << f.driftPerReading << "/reading";
        if (f.kind == FaultKind::Noise)
            os << " " << f.amplitude << " peak-to-peak";
    }
    return os.str();
}

}  // namespace qm::sim
