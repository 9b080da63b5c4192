#pragma once
// Arrival and removal of HID interfaces as the window system tells a window of them. On
// Windows the window registers for the device-interface notifications of the HID class
// and a native event filter hands each WM_DEVICECHANGE arrival and removal to the hid
// backend's monitor (link/DeviceNotificationHotplug.h). Elsewhere the backend watches by
// itself (udev on Linux) and this does nothing.
#include <memory>
#include <string>

class QWidget;

namespace qm::app {

class DeviceNotifications {
public:
    DeviceNotifications();
    ~DeviceNotifications();
    DeviceNotifications(const DeviceNotifications&) = delete;
    DeviceNotifications& operator=(const DeviceNotifications&) = delete;

    // Makes `window` the one that receives the notifications (instead of the previous
    // one); false with the reason when the system refuses.
    bool watch(QWidget& window, std::string* error);

private:
    struct Filter;
    std::unique_ptr<Filter> filter_;
};

}  // namespace qm::app
