/*
 * Runs the output stage once per cycle. It reads the output block under both locks after a 10 ms
 * wait, then the status page. The delay counter, in a counter the caller owns and keeps across
 * calls, decides whether to drive the outputs from the grid's fail count or hold them. The
 * page-249 flags then shape each byte through the helper functions. Writes stop at the first
 * failed exchange, and the result records only the bytes that were written.
 */
#include "engine/Outputs.h"

#include <mutex>

#include "config/Layout.h"
#include "config/Records.h"
#include "display/BarGrid.h"
#include "link/CUSBChannel.h"

namespace qm {
namespace {

// Reports the fail count itself. A count above 255 would wrap when cast.
std::uint8_t asByte(int failCount)
{
    return static_cast<std::uint8_t>(failCount);
}

// 1 for PASS (no fails), 0 otherwise.
std::uint8_t passByte(int failCount)
{
    return failCount == 0 ? 1 : 0;
}

}  // namespace

OutputFlags OutputFlags::fromByte(std::uint8_t flags)
{
    using namespace layout::global;
    return {(flags & kBuzzerEnable) != 0, (flags & kBuzzerInvert) != 0, (flags & kLedEnable) != 0,
            (flags & kLedInvert) != 0};
}

std::uint8_t buzzerByte(const OutputFlags& flags, int failCount)
{
    if (!flags.buzzerEnable)
        return 0;
    // With the buzzer enabled and F = 2: not inverted gives 2, inverted gives 0. With F = 0,
    // inverted gives 1.
    return flags.buzzerInvert ? passByte(failCount) : asByte(failCount);
}

std::uint8_t ledFailByte(const OutputFlags& flags, int failCount)
{
    if (!flags.ledEnable)
        return 0;
    return flags.ledInvert ? passByte(failCount) : asByte(failCount);
}

std::uint8_t ledPassByte(const OutputFlags& flags, int failCount)
{
    if (!flags.ledEnable)
        return 0;
    // Mirrors ledFailByte: for the same flags and count, pass takes whichever form fail did not.
    return flags.ledInvert ? asByte(failCount) : passByte(failCount);
}

bool delayCounterStep(bool delayOn, std::uint8_t delayCount, std::uint8_t statusInput,
                      std::atomic<std::uint64_t>& cycleCount)
{
    if (!delayOn)
        return true;
    if (statusInput != 0) {
        // Any non-zero status input restarts the count, so the outputs stay held while it lasts.
        cycleCount.store(0, std::memory_order_release);
        return false;
    }
    // fetch_add returns the old value, so this is the new count. With delayCount 3, counts 1 to 3
    // hold and count 4 drives.
    const std::uint64_t count = cycleCount.fetch_add(1, std::memory_order_acq_rel) + 1;
    return count > delayCount;
}

OutputResult runOutputStage(CUSBChannel& channel, const BarGrid& grid, IClock& clock,
                            std::atomic<std::uint64_t>& cycleCount)
{
    using namespace layout::output;
    OutputResult result;
    Block64 block{};
    {
        std::lock_guard page(channel.pageLock());  // page lock before link lock
        std::lock_guard link(channel.linkLock());
        // The wait happens while both locks are held, so no other user talks to the tester in
        // between.
        clock.sleepFor(std::chrono::milliseconds(10));
        result.ok = channel.ReadOutputBlock(block);
    }
    Block64 statusPage{};
    // The status page is read only if the output block arrived.
    result.ok = result.ok && channel.ReadPageLocked(layout::kPageStatus, statusPage);
    if (!result.ok)
        return result;  // never drive the outputs from answers that did not arrive

    const StatusPage status = decodeStatus(statusPage);
    const bool drive = delayCounterStep(status.delayOn(), status.delayCount, block[kStatusInput], cycleCount);
    // The flags come from the link object's page-249 copy; page 249 is not read again here.
    const OutputFlags flags = OutputFlags::fromByte(channel.page249Copy()[layout::global::kFlags]);

    // After the first failed write, the remaining calls do nothing. A byte is recorded only when
    // its write succeeded.
    auto set = [&](int index, std::uint8_t value, std::optional<std::uint8_t>& written) {
        if (!result.ok)
            return;
        result.ok = channel.SetOutputByte(index, value);
        if (result.ok)
            written = value;
    };
    if (drive) {
        // The fail count is read afresh for each byte: the display judges on its own tick.
        result.failCount = grid.failCount();
        set(kBuzzer, buzzerByte(flags, result.failCount), result.buzzer);
        set(kLedFail, ledFailByte(flags, grid.failCount()), result.ledFail);
        set(kLedPass, ledPassByte(flags, grid.failCount()), result.ledPass);
    } else {
        // On hold the buzzer byte is left as it was and only the two LED lines are set to 0.
        result.held = true;
        result.failCount = grid.failCount();
        set(kLedFail, 0, result.ledFail);
        set(kLedPass, 0, result.ledPass);
    }
    return result;
}

}  // namespace qm
