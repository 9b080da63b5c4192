#pragma once
// One cycle of each acquisition loop: the bridge-board loop (single-board model, the
// 32 channels of the bridge board into cell (0, 0)) and the expand-board loop (every
// expand table entry into the cell it names), both ending with the output stage.
#include <atomic>
#include <cstdint>
#include <functional>

#include "engine/EngineParts.h"
#include "engine/Outputs.h"

namespace qm {

// All active channels of a cell read exactly 0: the tester has stalled. A cell
// without active channels never stalls.
bool isStalled(const std::array<std::uint8_t, kChannels>& state, const RawValues& values);

class AcquisitionCycle {
public:
    enum class Result {
        Done,
        Stalled,  // the stall rule fired: the tester was told to restart; the cycle completed
        Failed,   // an exchange did not happen; the cycle was abandoned before the outputs
    };

    // `onStall` is called when the stall rule fires, before the restart is sent; the
    // loop ends after the cycle.
    AcquisitionCycle(EngineParts parts, std::atomic<std::uint64_t>& cycleCount, std::function<void()> onStall);

    Result bridgeCycle();
    Result expandCycle();

    // What the output stage of the last cycle wrote.
    const OutputResult& outputs() const { return outputs_; }

private:
    // Stall check of one cell, then its new values. Returns true when the stall rule fired.
    bool storeValues(int index, const RawValues& values);
    Result finish(bool stalled);

    EngineParts p_;
    std::atomic<std::uint64_t>& cycleCount_;
    std::function<void()> onStall_;
    OutputResult outputs_;
};

}  // namespace qm
