#include "app/DeviceNotifications.h"

namespace qm::app {

// The hid backend's own monitor watches; the window has nothing to add.
struct DeviceNotifications::Filter {};

DeviceNotifications::DeviceNotifications() = default;
DeviceNotifications::~DeviceNotifications() = default;

bool DeviceNotifications::watch(QWidget&, std::string*)
{
    return true;
}

}  // namespace qm::app
