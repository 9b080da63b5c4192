/*
 * Sends the connection greeting to the tester through read-modify-write output bytes, with every
 * wait going through the injected clock. The status query takes the page lock before the link
 * lock, the same order the output stage uses.
 */
#include "engine/Greeting.h"

#include <chrono>
#include <mutex>

#include "config/Layout.h"
#include "link/CUSBChannel.h"
#include "link/Clock.h"

namespace qm {

bool greetTester(CUSBChannel& channel, IClock& clock)
{
    using namespace layout::output;
    using std::chrono::milliseconds;
    // set returns the channel's success, so each step can end the greeting at once.
    auto set = [&channel](int index, std::uint8_t value) { return channel.SetOutputByte(index, value); };
    if (!set(kControl9, 1) || !set(kBuzzer, 1))
        return false;
    clock.sleepFor(milliseconds(200));
    {
        std::lock_guard page(channel.pageLock());
        std::lock_guard link(channel.linkLock());
        clock.sleepFor(milliseconds(10));
        int status = 0;
        if (!channel.QueryStatus(status))
            return false;
    }
    if (!set(kControl1, 1) || !set(kControl9, 1) || !set(kBuzzer, 0))
        return false;
    clock.sleepFor(milliseconds(200));
    return true;
}

}  // namespace qm
