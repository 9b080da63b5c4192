/*
 * Reads the status page and rewrites it for the delay counter, changing only the decoded page's
 * delay mode and delay count.
 */
#include "dialogs/DelayCounter.h"

#include <mutex>

#include "config/ExpandGrid.h"
#include "link/CUSBChannel.h"

namespace qm {

std::optional<StatusPage> readDelaySetting(CUSBChannel& channel)
{
    Block64 page{};
    if (!channel.ReadPageLocked(layout::kPageStatus, page))
        return std::nullopt;
    return decodeStatus(page);
}

bool writeDelaySetting(CUSBChannel& channel, bool on, long long typedCount)
{
    // The lock spans both the read and the write, so no other page access can land between them
    // and have its change overwritten.
    std::lock_guard lock(channel.pageLock());
    Block64 page{};
    if (!channel.ReadPageLocked(layout::kPageStatus, page))
        return false;
    StatusPage status = decodeStatus(page);
    status.delayEnable = on ? layout::status::kDelayOn : layout::status::kDelayOff;
    status.delayCount = lowByte(typedCount);
    encodeStatus(status, page);
    return channel.WritePageLocked(layout::kPageStatus, page);
}

}  // namespace qm
