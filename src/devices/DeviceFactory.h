#pragma once
// The device URI: which backend a program talks to ("hid", "sim[:single|:multi][,...]",
// "socket:PATH"). Above both the link and the virtual tester, so that neither knows the
// other; the programs and the tests that choose a device link this.
#include <memory>
#include <string>

#include "link/DeviceBackend.h"

namespace qm {

// Builds the backend for a device URI. On a malformed URI returns null and sets `error`
// to one clear line.
std::unique_ptr<IDeviceBackend> makeDeviceBackend(const std::string& uri, std::string* error);

// The URI to use when none is given: $QM_DEVICE, else "hid".
std::string defaultDeviceUri();

}  // namespace qm
