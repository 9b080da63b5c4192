/*
 * Learns per-cell, per-channel statistics and turns them into proposed limits with their Cpk, and
 * writes and reads them as tables. LimitLearner takes beginUnit, then addCell for each of the
 * unit's cells, then endUnit, for every unit in turn. Each cell keeps a RunningStats per channel
 * and the first limits it is given. A CountHistogram holds each unit's largest noise. result()
 * builds a LearnedLimits through learned(), and setK() can rebuild its proposals. formatLimitsCsv
 * and parseLimitsCsv share one header, and proposedLimits yields the same CellLimits form that the
 * parser returns.
 */
#include "record/LimitStats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

namespace qm::record {
namespace {

// Rounds half up and clamps. For example, 12.5 gives 13, -7 gives 0 and 70000 gives 65535.
std::uint16_t clampedCount(double v)
{
    if (!(v > 0.0))  // negative or NaN
        return 0;
    if (v >= 65535.0)
        return 65535;
    return static_cast<std::uint16_t>(std::floor(v + 0.5));
}

ChannelStats emptyStats()
{
    return {};
}

// Combines a channel's statistics with the limits in force. It rates both those limits and the new
// proposal by Cpk against the same mean and sd.
LearnedChannel learned(int channel, const ChannelStats& s, std::uint16_t lower, std::uint16_t upper, double k)
{
    LearnedChannel c;
    c.channel = channel;
    c.stats = s;
    c.currentLower = lower;
    c.currentUpper = upper;
    c.cpkCurrent = processCapability(s.mean, s.sd, lower, upper);
    c.proposed = proposeLimits(s.mean, s.sd, k);
    c.cpkProposed = processCapability(s.mean, s.sd, c.proposed.lower, c.proposed.upper);
    return c;
}

}  // namespace

// Welford's update: delta uses the old mean and m2 uses the new one. For the values 10 and 14:
// mean 10, m2 0, then delta 4, mean 12, m2 8. That gives sd sqrt(8/1) ≈ 2.83.
void RunningStats::add(std::uint16_t value)
{
    ++n_;
    const double delta = value - mean_;
    mean_ += delta / n_;
    m2_ += delta * (value - mean_);
    // min_ and max_ start at 0, so the first value must set both; otherwise min would stay 0.
    if (n_ == 1 || value < min_)
        min_ = value;
    if (n_ == 1 || value > max_)
        max_ = value;
}

ChannelStats RunningStats::stats() const
{
    // No values gives all zeros, including units = 0.
    if (n_ == 0)
        return emptyStats();
    ChannelStats s;
    s.units = n_;
    s.mean = mean_;
    s.sd = n_ > 1 ? std::sqrt(m2_ / (n_ - 1)) : 0.0;
    s.min = min_;
    s.max = max_;
    return s;
}

// For mean 1000, sd 10 and k 6, the result is base 1000, lower 940, upper 1060. For mean 5 and sd
// 2, the lower limit is clamped from -7 to 0.
LimitProposal proposeLimits(double mean, double sd, double k)
{
    return {clampedCount(mean), clampedCount(mean - k * sd), clampedCount(mean + k * sd)};
}

double processCapability(double mean, double sd, double lower, double upper)
{
    // The nearer limit decides. For mean 1000, sd 10 and limits 940..1060, the margin is 60 and
    // Cpk is 60/30 = 2.0. A mean outside the window gives a negative margin.
    const double margin = std::min(upper - mean, mean - lower);
    if (sd > 0.0)
        return margin / (3.0 * sd);
    return margin >= 0.0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
}

void CountHistogram::add(std::uint16_t value)
{
    // A 16-bit value always indexes within the 65536 counters.
    ++counts_[value];
    ++count_;
}

std::optional<std::uint16_t> CountHistogram::quantile(double q) const
{
    if (count_ == 0)
        return std::nullopt;
    // For q 0.999 and 2000 values, the rank is 1998. For 500 values, the rank is ceil(499.5) =
    // 500, which is the largest value. The floor of 1 makes q 0 give the smallest value.
    const auto rank = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(q * static_cast<double>(count_))));
    std::int64_t seen = 0;
    for (std::size_t v = 0; v < counts_.size(); ++v) {
        seen += counts_[v];
        if (seen >= rank)
            return static_cast<std::uint16_t>(v);
    }
    // Reached only when the rank exceeds the count, that is when q > 1.
    return static_cast<std::uint16_t>(65535);
}

// Only the limits in force and their Cpk change; the proposals stay as they were.
void LearnedCell::setCurrent(const ChannelValues& lower, const ChannelValues& upper)
{
    for (LearnedChannel& c : channels) {
        const auto i = static_cast<std::size_t>(c.channel);
        c.currentLower = lower[i];
        c.currentUpper = upper[i];
        c.cpkCurrent = processCapability(c.stats.mean, c.stats.sd, lower[i], upper[i]);
    }
}

const LearnedChannel* LearnedCell::find(int channel) const
{
    for (const LearnedChannel& c : channels)
        if (c.channel == channel)
            return &c;
    return nullptr;
}

const LearnedCell* LearnedLimits::find(int row, int col) const
{
    for (const LearnedCell& c : cells)
        if (c.row == row && c.col == col)
            return &c;
    return nullptr;
}

// Each channel is rebuilt from its stored statistics and current limits. The noise proposal does
// not depend on K and is left alone.
void LearnedLimits::setK(double newK)
{
    k = newK;
    for (LearnedCell& cell : cells)
        for (LearnedChannel& c : cell.channels)
            c = learned(c.channel, c.stats, c.currentLower, c.currentUpper, k);
}

void LimitLearner::beginUnit()
{
    // The noise maximum is per unit, so it starts again for every unit.
    unitHasNoise_ = false;
    unitNoise_ = 0;
}

void LimitLearner::addCell(const CellSample& s)
{
    // operator[] creates the accumulator at a cell's first sample. A cell whose channels are all
    // closed still appears in result(), with no channels.
    CellAccumulator& acc = cells_[{s.row, s.col}];
    const std::size_t n = std::min<std::size_t>(s.raw.size(), kChannels);
    for (std::size_t c = 0; c < n; ++c) {
        // A state list shorter than the channel index leaves that channel counted as active.
        if (c < s.state.size() && s.state[c] != kActive)
            continue;  // a closed channel is not judged, so it teaches nothing
        acc.channels[c].add(s.raw[c]);
        acc.seen[c] = true;
        // The skip above runs first, so only active channels' noise enters the unit's maximum.
        if (c < s.noise.size()) {
            unitHasNoise_ = true;
            unitNoise_ = std::max(unitNoise_, s.noise[c]);
        }
    }
    // The newest unit's limits (the first given) are the ones in force.
    if (!acc.limitsSet && s.lower.size() >= kChannels && s.upper.size() >= kChannels) {
        acc.limitsSet = true;
        std::copy_n(s.lower.begin(), kChannels, acc.lower.begin());
        std::copy_n(s.upper.begin(), kChannels, acc.upper.begin());
    }
}

bool LimitLearner::hasLimits(int row, int col) const
{
    const auto it = cells_.find({row, col});
    return it != cells_.end() && it->second.limitsSet;
}

void LimitLearner::endUnit()
{
    // Every unit is counted, but only a unit that recorded some noise enters the histogram.
    // noiseUnits can therefore be smaller than units.
    ++units_;
    if (unitHasNoise_)
        noise_.add(unitNoise_);
}

LearnedLimits LimitLearner::result() const
{
    LearnedLimits out;
    out.units = units_;
    out.k = k_;
    // Channels never seen are left out, so each cell's list holds only judged channels in
    // ascending order.
    for (const auto& [key, acc] : cells_) {  // the map's order is row by row
        LearnedCell cell;
        cell.row = key.first;
        cell.col = key.second;
        for (int c = 0; c < kChannels; ++c) {
            const auto i = static_cast<std::size_t>(c);
            if (acc.seen[i])
                cell.channels.push_back(learned(c, acc.channels[i].stats(), acc.lower[i], acc.upper[i], k_));
        }
        out.cells.push_back(std::move(cell));
    }
    out.noiseUnits = noise_.count();
    // Stays empty when no unit recorded noise.
    out.noiseLimit = noise_.quantile(kNoiseQuantile);
    return out;
}

// "%.*f" takes the precision as an argument: (2.3456, 2) gives "2.35".
std::string formatNumber(double v, int decimals)
{
    if (std::isinf(v))
        return v > 0 ? "inf" : "-inf";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

namespace {

// parseLimitsCsv compares whole lines against this text, so changing it makes tables written
// before the change unreadable.
constexpr const char* kCsvHeader = "row,col,channel,units,mean,sd,min,max,current_lower,current_upper,cpk_current,"
                                   "baseline,lower,upper,cpk_proposed";

std::string noiseText(const LearnedLimits& l)
{
    std::ostringstream out;
    out << "noise limit " << (l.noiseLimit ? std::to_string(*l.noiseLimit) : std::string("none"))
        << " (the " << formatNumber(l.noiseQuantile * 100, 1) << " % quantile of each unit's largest channel noise, "
        << l.noiseUnits << " units)";
    return out.str();
}

std::string jsonNumber(double v, int decimals)
{
    // JSON has no infinity, so a Cpk with sd 0 is written as null.
    return std::isinf(v) ? std::string("null") : formatNumber(v, decimals);
}

}  // namespace

std::string formatLimitsCsv(const LearnedLimits& l)
{
    std::ostringstream out;
    out << kCsvHeader << "\n";
    for (const LearnedCell& cell : l.cells)
        for (const LearnedChannel& c : cell.channels)
            out << cell.row << ',' << cell.col << ',' << c.channel << ',' << c.stats.units << ','
                << formatNumber(c.stats.mean, 2) << ',' << formatNumber(c.stats.sd, 2) << ',' << c.stats.min << ','
                << c.stats.max << ',' << c.currentLower << ',' << c.currentUpper << ','
                << formatNumber(c.cpkCurrent, 2) << ',' << c.proposed.base << ',' << c.proposed.lower << ','
                << c.proposed.upper << ',' << formatNumber(c.cpkProposed, 2) << "\n";
    // Starts with '#', so parseLimitsCsv skips this summary line.
    out << "# k " << formatNumber(l.k, 2) << ", " << l.units << " units; " << noiseText(l) << "\n";
    return out.str();
}

std::string formatLimitsJson(const LearnedLimits& l)
{
    std::ostringstream out;
    out << "{\"units\":" << l.units << ",\"k\":" << formatNumber(l.k, 2) << ",\"noise\":{\"limit\":"
        << (l.noiseLimit ? std::to_string(*l.noiseLimit) : std::string("null"))
        << ",\"quantile\":" << formatNumber(l.noiseQuantile, 3) << ",\"units\":" << l.noiseUnits
        << ",\"of\":\"largest active-channel peak-to-peak noise per unit\"},\"channels\":[";
    // Puts a comma before every object except the first.
    bool first = true;
    for (const LearnedCell& cell : l.cells)
        for (const LearnedChannel& c : cell.channels) {
            out << (first ? "" : ",") << "{\"row\":" << cell.row << ",\"col\":" << cell.col
                << ",\"channel\":" << c.channel << ",\"units\":" << c.stats.units
                << ",\"mean\":" << formatNumber(c.stats.mean, 2) << ",\"sd\":" << formatNumber(c.stats.sd, 2)
                << ",\"min\":" << c.stats.min << ",\"max\":" << c.stats.max
                << ",\"current\":{\"lower\":" << c.currentLower << ",\"upper\":" << c.currentUpper
                << ",\"cpk\":" << jsonNumber(c.cpkCurrent, 2) << "},\"proposed\":{\"baseline\":" << c.proposed.base
                << ",\"lower\":" << c.proposed.lower << ",\"upper\":" << c.proposed.upper
                << ",\"cpk\":" << jsonNumber(c.cpkProposed, 2) << "}}";
            first = false;
        }
    out << "]}\n";
    return out.str();
}

// Blank lines and '#' lines are skipped anywhere, and the first other line must be the header.
// Each row must have 15 fields. Only row, col, channel, baseline, lower and upper are read; the
// statistics columns are not checked. Cells keep their order of first appearance.
std::optional<std::vector<CellLimits>> parseLimitsCsv(const std::string& text, std::string& error)
{
    std::vector<CellLimits> cells;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    bool header = false;
    while (std::getline(in, line)) {
        ++number;
        // Accepts tables saved with CRLF line ends.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (!header) {
            if (line != kCsvHeader) {
                error = "line " + std::to_string(number) + " is not the header of a limits table";
                return std::nullopt;
            }
            header = true;
            continue;
        }
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string f; std::getline(parts, f, ',');)
            fields.push_back(f);
        auto whole = [&](std::size_t i, long max, long& v) {
            const std::string& f = fields[i];
            // from_chars accepts a leading '-', which the range test rejects. It does not accept
            // '+'. The end-pointer test rejects trailing text such as "3x".
            const auto [ptr, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
            return !f.empty() && ec == std::errc() && ptr == f.data() + f.size() && v >= 0 && v <= max;
        };
        long row = 0, col = 0, ch = 0, base = 0, lower = 0, upper = 0;
        // Rows and columns run 0..7 and channels 0..kChannels-1; the three counts must fit in 16
        // bits.
        if (fields.size() != 15 || !whole(0, 7, row) || !whole(1, 7, col) || !whole(2, kChannels - 1, ch) ||
            !whole(11, 65535, base) || !whole(12, 65535, lower) || !whole(13, 65535, upper)) {
            error = "line " + std::to_string(number) + " is not a row of a limits table";
            return std::nullopt;
        }
        auto it = std::find_if(cells.begin(), cells.end(),
                               [&](const CellLimits& c) { return c.row == row && c.col == col; });
        if (it == cells.end()) {
            cells.push_back({});
            it = cells.end() - 1;
            it->row = static_cast<int>(row);
            it->col = static_cast<int>(col);
        }
        const auto i = static_cast<std::size_t>(ch);
        ChannelLimits& v = it->values;
        // A channel named twice for one cell is an error rather than a silent overwrite.
        if (v.set[i]) {
            error = "line " + std::to_string(number) + " names channel " + std::to_string(ch) + " of cell " +
                    std::to_string(row) + "," + std::to_string(col) + " a second time";
            return std::nullopt;
        }
        v.set[i] = true;
        v.base[i] = static_cast<std::uint16_t>(base);
        v.lower[i] = static_cast<std::uint16_t>(lower);
        v.upper[i] = static_cast<std::uint16_t>(upper);
    }
    // Also catches an empty text or one made only of comments.
    if (!header) {
        error = "no limits table (its header line is missing)";
        return std::nullopt;
    }
    return cells;
}

std::vector<CellLimits> proposedLimits(const LearnedLimits& l)
{
    std::vector<CellLimits> out;
    for (const LearnedCell& cell : l.cells) {
        CellLimits c;
        c.row = cell.row;
        c.col = cell.col;
        for (const LearnedChannel& ch : cell.channels) {
            const auto i = static_cast<std::size_t>(ch.channel);
            // Channels the cell never saw keep set false, so they are left as they are.
            c.values.set[i] = true;
            c.values.base[i] = ch.proposed.base;
            c.values.lower[i] = ch.proposed.lower;
            c.values.upper[i] = ch.proposed.upper;
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace qm::record
