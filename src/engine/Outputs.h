#pragma once
// The output stage: after every acquisition cycle the tester's buzzer and its two LED
// lines follow the display's fail count, shaped by the enable and invert flags of
// page 249 and held back by the delay counter of page 255.
#include <atomic>
#include <cstdint>
#include <optional>

namespace qm {

class BarGrid;
class CUSBChannel;
class IClock;

// The four output flags (bits 0..3 of page 249 byte 0).
struct OutputFlags {
    bool buzzerEnable = false;
    bool buzzerInvert = false;
    bool ledEnable = false;
    bool ledInvert = false;
    static OutputFlags fromByte(std::uint8_t flags);
};

// Byte values for a fail count F (0 means PASS). The fail count is a small number of
// cells (at most 64), so it fits the byte as it is.
std::uint8_t buzzerByte(const OutputFlags& flags, int failCount);
std::uint8_t ledFailByte(const OutputFlags& flags, int failCount);  // output byte 6
std::uint8_t ledPassByte(const OutputFlags& flags, int failCount);  // output byte 7

// One step of the delay counter. With delay mode on, a non-zero status input restarts
// the count; otherwise the count grows and the outputs are driven only once it exceeds
// `delayCount`. Returns true when the outputs are to be driven, false to hold.
bool delayCounterStep(bool delayOn, std::uint8_t delayCount, std::uint8_t statusInput,
                      std::atomic<std::uint64_t>& cycleCount);

// What one run of the stage wrote.
struct OutputResult {
    bool ok = true;     // every exchange happened
    bool held = false;  // the delay counter held the LED lines off
    int failCount = 0;  // as read for the buzzer byte
    std::optional<std::uint8_t> buzzer;
    std::optional<std::uint8_t> ledFail;
    std::optional<std::uint8_t> ledPass;
};

// Reads the output block and page 255, then drives or holds the outputs. Stops at
// the first exchange that did not happen (the tester is gone) and says so.
OutputResult runOutputStage(CUSBChannel& channel, const BarGrid& grid, IClock& clock,
                            std::atomic<std::uint64_t>& cycleCount);

}  // namespace qm
