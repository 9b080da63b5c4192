#pragma once
// Limits learned from a population of good panels (no Qt): per cell and active channel
// the count, mean, standard deviation, minimum and maximum of the raw values, the
// proposed baseline and limits (mean ± K·σ, rounded to whole counts and kept inside
// 0..65535), and the process capability Cpk of the limits in force and of the proposed
// ones. Also a noise limit proposed from the population's peak-to-peak noise.
//
// The learner takes the units one after the other, newest first: the limits in force
// for a cell are the first ones it is given (those stored with the newest unit), unless
// the caller sets the tester's own. Plain data, one thread.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "display/BarCell.h"
#include "engine/CellSetting.h"

namespace qm::record {

using ChannelValues = std::array<std::uint16_t, kChannels>;

struct ChannelStats {
    int units = 0;
    double mean = 0.0;
    double sd = 0.0;  // sample standard deviation (n − 1); 0 with fewer than two units
    std::uint16_t min = 0;
    std::uint16_t max = 0;
};

// Mean and standard deviation in one pass (Welford's update: no cancellation when the
// values sit far from 0 with a small spread).
class RunningStats {
public:
    void add(std::uint16_t value);
    ChannelStats stats() const;

private:
    int n_ = 0;
    double mean_ = 0.0;
    double m2_ = 0.0;
    std::uint16_t min_ = 0;
    std::uint16_t max_ = 0;
};

struct LimitProposal {
    std::uint16_t base = 0;
    std::uint16_t lower = 0;
    std::uint16_t upper = 0;
};

// baseline = mean, lower = mean − k·σ, upper = mean + k·σ, each rounded to the nearest
// count and clamped to 0..65535 (never wrapped: a wrapped limit would fail every panel).
LimitProposal proposeLimits(double mean, double sd, double k);

// Cpk = min(upper − mean, mean − lower) / (3σ). With σ = 0: +infinity when the mean lies
// inside the window, −infinity when outside.
double processCapability(double mean, double sd, double lower, double upper);

// Capability below this is shown as a warning.
inline constexpr double kCapableCpk = 1.33;

// Exact quantiles of 16-bit values without keeping them: a count per value.
class CountHistogram {
public:
    void add(std::uint16_t value);
    std::int64_t count() const { return count_; }
    // Nearest rank: the smallest value v with at least ⌈q·n⌉ values ≤ v; nothing when empty.
    std::optional<std::uint16_t> quantile(double q) const;

private:
    std::vector<std::int64_t> counts_ = std::vector<std::int64_t>(65536, 0);
    std::int64_t count_ = 0;
};

// The proposed noise limit: this quantile of each unit's largest active-channel noise, so
// that about one good unit in a thousand would fail by noise.
inline constexpr double kNoiseQuantile = 0.999;

struct LearnedChannel {
    int channel = 0;
    ChannelStats stats;
    std::uint16_t currentLower = 0;
    std::uint16_t currentUpper = 0;
    double cpkCurrent = 0.0;
    LimitProposal proposed;
    double cpkProposed = 0.0;
};

struct LearnedCell {
    int row = 0;
    int col = 0;
    std::vector<LearnedChannel> channels;  // active channels only, ascending
    // Replaces the limits in force (the tester's own) and their Cpk.
    void setCurrent(const ChannelValues& lower, const ChannelValues& upper);
    const LearnedChannel* find(int channel) const;
};

struct LearnedLimits {
    int units = 0;  // units taken
    double k = 6.0;
    std::vector<LearnedCell> cells;  // row by row
    // Largest active-channel noise per unit: its quantile and how many units had noise.
    std::optional<std::uint16_t> noiseLimit;
    double noiseQuantile = kNoiseQuantile;
    std::int64_t noiseUnits = 0;
    const LearnedCell* find(int row, int col) const;
    // Recomputes the proposal and its Cpk for another K.
    void setK(double k);
};

// One cell of one unit as it is fed to the learner. Empty noise: not recorded; empty
// states: every channel active; empty limits: none stored.
struct CellSample {
    int row = 0;
    int col = 0;
    std::span<const std::uint16_t> raw;
    std::span<const std::uint16_t> noise;
    std::span<const std::uint8_t> state;
    std::span<const std::uint16_t> lower;
    std::span<const std::uint16_t> upper;
};

class LimitLearner {
public:
    explicit LimitLearner(double k = 6.0) : k_(k) {}
    void beginUnit();
    void addCell(const CellSample& cell);
    // Whether the cell already has its limits in force (later units' limits are not needed).
    bool hasLimits(int row, int col) const;
    void endUnit();
    int units() const { return units_; }
    LearnedLimits result() const;

private:
    struct CellAccumulator {
        std::array<RunningStats, kChannels> channels;
        std::array<bool, kChannels> seen{};
        ChannelValues lower{};
        ChannelValues upper{};
        bool limitsSet = false;
    };
    double k_;
    int units_ = 0;
    bool unitHasNoise_ = false;
    std::uint16_t unitNoise_ = 0;
    std::map<std::pair<int, int>, CellAccumulator> cells_;
    CountHistogram noise_;
};

// The table `qmtool limits learn --csv` writes and `limits apply --from` reads: a header
// line, then row,col,channel,units,mean,sd,min,max,current_lower,current_upper,
// cpk_current,baseline,lower,upper,cpk_proposed per active channel; lines starting with
// '#' are comments (the noise proposal).
std::string formatLimitsCsv(const LearnedLimits& limits);
std::string formatLimitsJson(const LearnedLimits& limits);
std::string formatNumber(double v, int decimals);  // "inf" / "-inf" for infinities

// What apply takes from the table: per cell, the channels it names with their new
// baseline and limits.
struct CellLimits {
    int row = 0;
    int col = 0;
    ChannelLimits values;
};
// Parses the table; on a malformed line returns nothing and names it in `error`.
std::optional<std::vector<CellLimits>> parseLimitsCsv(const std::string& text, std::string& error);
// The proposal of a learned population in the same form.
std::vector<CellLimits> proposedLimits(const LearnedLimits& limits);

}  // namespace qm::record
