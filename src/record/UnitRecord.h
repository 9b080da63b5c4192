#pragma once
// One tested unit (panel) as the production record keeps it: who, when, on which
// station and tester, and per shown cell the verdict, the channels outside their
// limits, the 32 raw values, the limits in force and the noise over the settled
// frames. Plain data, built from one snapshot of the display data.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "display/BarCell.h"
#include "display/BarGrid.h"

namespace qm::record {

// A channel outside its limits when the unit was recorded.
struct FailingChannel {
    int channel = 0;  // 0..31, as the display numbers it
    std::uint16_t value = 0;
    std::uint16_t lower = 0;
    std::uint16_t upper = 0;
    bool high = false;  // above the upper limit; otherwise below the lower one
    // Failing by noise instead: `value` is the channel's peak-to-peak over the settled
    // frames, `upper` the noise limit, `lower` 0.
    bool noise = false;
    // "low", "high" or "noise", as stored.
    const char* side() const { return noise ? "noise" : high ? "high" : "low"; }
    friend bool operator==(const FailingChannel&, const FailingChannel&) = default;
};

struct CellRecord {
    int row = 0;
    int col = 0;
    Verdict verdict = Verdict::Load;
    // Only when the cell checks the correlation.
    std::optional<double> correlation;
    std::optional<double> corrThreshold;
    std::vector<FailingChannel> failing;  // ascending channel
    std::array<std::uint16_t, kChannels> values{};
    std::array<std::uint16_t, kChannels> lower{};  // the limits in force when measured
    std::array<std::uint16_t, kChannels> upper{};
    std::array<std::uint8_t, kChannels> states{};  // kActive, kMasked, kShaded when measured
    // Peak-to-peak of each channel over the frames the unit settled on; nothing when
    // the unit was not watched over several frames (or the record predates it).
    std::optional<std::array<std::uint16_t, kChannels>> noise;
    bool correlationFailed() const { return correlation && corrThreshold && *corrThreshold > *correlation; }
    friend bool operator==(const CellRecord&, const CellRecord&) = default;
};

// The tester the unit was measured on, as read at connection.
struct TesterInfo {
    std::string model;        // device type text, e.g. "QUILLOMETRICSMAX"
    std::string firmware;     // "0.1.0.5"
    std::string distributor;  // distributor code
    friend bool operator==(const TesterInfo&, const TesterInfo&) = default;
};

// A serial is kept exactly as scanned (spaces, GS1 separators and all), up to this many
// characters; a longer one is refused, never cut.
inline constexpr int kMaxSerialLength = 128;

// Characters (code points) of a UTF-8 serial.
int serialLength(const std::string& serial);
// The serial for showing: control characters (such as GS, 0x1D) as "\x1D" and a
// backslash as "\\", so that what was scanned can be read back exactly.
std::string escapedSerial(const std::string& serial);

// The lot a unit was measured in, as its station knew it.
struct LotRef {
    std::string name;
    std::int64_t startedMs = 0;
    friend bool operator==(const LotRef&, const LotRef&) = default;
};

struct UnitRecord {
    std::string serial;   // UTF-8, as scanned; may be empty: the store then names the unit by its number
    std::int64_t timeMs = 0;  // UTC, milliseconds since 1970, by the station's clock
    std::string host;
    // The station that measured it (empty: the store's own station name).
    std::string station;
    // Names this unit wherever it travels (outbox, server): a second store of the same
    // uid is the first one again. Empty: the store makes one.
    std::string uid;
    // The lot it was measured in; nothing: the store's current lot of the station.
    std::optional<LotRef> lot;
    TesterInfo tester;
    int rows = 0;
    int cols = 0;
    std::vector<CellRecord> cells;  // row by row

    // FAIL when a cell fails; otherwise PASS when a cell passes; LOAD when no cell had
    // an active channel (nothing was tested).
    Verdict verdict() const;
    friend bool operator==(const UnitRecord&, const UnitRecord&) = default;
};

// Judges every shown cell of `snapshot` from its own values (correlation, then the
// verdict), row by row. The display's verdicts may come from an older judging; these
// belong to exactly the values that get recorded.
std::vector<Verdict> judgeShownCells(BarGrid::Snapshot& snapshot);

// True when the snapshot shows an empty fixture: every active channel of every shown
// cell reads below its lower limit (there is at least one), and not all of them read 0
// (what a stalled tester sends).
bool showsEmptyFixture(const BarGrid::Snapshot& snapshot);
// True when every active channel of every shown cell reads 0: a stalled tester.
bool showsStall(const BarGrid::Snapshot& snapshot);

// The record of the shown cells of a snapshot judged by judgeShownCells().
UnitRecord makeUnitRecord(const BarGrid::Snapshot& snapshot, const std::vector<Verdict>& verdicts);

// The station's noise judgement (limit 0: off). Every active channel whose noise over
// the settled frames exceeds `limit` fails by noise and makes its cell FAIL; a channel
// already outside its limits keeps that failure. Cells without noise are left alone.
// Only the record is judged so: the tester's outputs follow the per-cycle verdicts.
void judgeNoise(UnitRecord& unit, std::uint16_t limit);

}  // namespace qm::record
