/*
 * Takes the device URI from QM_DEVICE, falling back to hid when it is unset or empty.
 */
#include "link/DeviceBackend.h"

#include <cstdlib>

namespace qm {

std::string defaultDeviceUri()
{
    const char* env = std::getenv("QM_DEVICE");
    return env && *env ? std::string(env) : std::string("hid");
}

}  // namespace qm
