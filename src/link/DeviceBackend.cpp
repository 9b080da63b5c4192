#include "link/DeviceBackend.h"

#include <cstdlib>

namespace qm {

std::string defaultDeviceUri()
{
    const char* env = std::getenv("QM_DEVICE");
    return env && *env ? std::string(env) : std::string("hid");
}

std::unique_ptr<IDeviceBackend> makeDeviceBackend(const std::string& uri, std::string* error)
{
    if (error)
        *error = "device '" + uri + "' is not available in this build";
    return nullptr;
}

}  // namespace qm
