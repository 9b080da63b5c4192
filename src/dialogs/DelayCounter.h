#pragma once
// The delay counter's two bytes in the status page (page 255): the mode (0x55 on,
// 0x30 off) and the count's low byte. Used by CDelayCounterDlg and `qmtool delay`;
// blocks on the tester (call it off the UI thread). The acquisition loop picks the
// new mode up from its next read of page 255.
#include <optional>

#include "config/Records.h"

namespace qm {

class CUSBChannel;

// Page 255 as the tester holds it (under the page lock).
std::optional<StatusPage> readDelaySetting(CUSBChannel& channel);

// Under the page lock: reads page 255, sets byte 38 to 0x55 (on) or 0x30 (off) and byte
// 39 to the low byte of `typedCount` (300 stores 44, −1 stores 255), writes the page
// with every other byte as read. False when an exchange did not happen.
bool writeDelaySetting(CUSBChannel& channel, bool on, long long typedCount);

}  // namespace qm
