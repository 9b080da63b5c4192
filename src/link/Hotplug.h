#pragma once
// Arrival and removal of HID interfaces, as the platform reports them, on a thread of
// the monitor's own. The libudev implementation lives in UdevHotplug.h, the one fed by
// Windows's device notifications in DeviceNotificationHotplug.h.
#include <cstdint>
#include <functional>
#include <string>

namespace qm {

struct HotplugEvent {
    enum class Kind { Arrival, Removal };
    Kind kind = Kind::Arrival;
    std::string path;
    bool idsKnown = false;  // removals usually cannot tell the IDs any more
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

class IHotplugMonitor {
public:
    virtual ~IHotplugMonitor() = default;
    // Starts the monitor thread; false (with a reason) when the platform refuses.
    virtual bool start(std::function<void(const HotplugEvent&)> onEvent, std::string* error) = 0;
    // Stops and joins the monitor thread. Safe to call when not started.
    virtual void stop() = 0;
};

}  // namespace qm
