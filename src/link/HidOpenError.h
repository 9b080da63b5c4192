#pragma once
// Why a HID device could not be opened: hidapi does not say, so the system is asked directly.
#include <string>

#include "link/HidEnumeration.h"

namespace qm {

// AccessDenied when the system refuses this user the device at `path` (a missing udev
// rule on Linux, a device held exclusively on Windows); Other for anything else.
OpenError explainOpenFailure(const std::string& path);

}  // namespace qm
