#pragma once
// Hotplug from device-interface notifications, as Windows sends them to a window
// (WM_DEVICECHANGE for the HID interface class): the station's native event filter hands
// every arrival and removal to notifyDeviceInterface(), on its UI thread; the monitor
// passes them on from a thread of its own, like the udev monitor on Linux.
//
// What a notification brings is a device path, e.g.
//   \\?\HID#VID_04B4&PID_E006#7&2c3d9a1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}
// It names the USB IDs even on removal, so a removal is recognised as the tester's by its
// path alone. hidapi lists the same interface with the path in lower case, so paths are
// compared in lower case (they name the same interface in any case).
//
// The removal rule: for 2 s after the tester left, its arrival is held back and passed on
// when the 2 s are over. The session the removal stopped ends its cycle in that time, so
// the arrival finds the station disconnected and connects again, instead of being taken
// for a second arrival beside the running session. Events are passed on in the order
// they came: what follows a held arrival waits behind it.
//
// Nothing here calls the system: it builds and is tested on every platform.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "link/Hotplug.h"

namespace qm {

// The IDs in a device path ("VID_xxxx&PID_xxxx", any case); false when it names none.
bool idsFromDevicePath(std::string_view path, std::uint16_t& vendorId, std::uint16_t& productId);

// The path as the station compares it (lower case).
std::string comparableDevicePath(std::string_view path);

// The order and the timing of the events, without threads: tests drive it with a clock
// of their own.
class DeviceNotificationSequence {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kRemovalHold{2000};

    void add(HotplugEvent::Kind kind, std::string_view path, Clock::time_point now);
    // The events that are due at `now`, oldest first.
    std::vector<HotplugEvent> take(Clock::time_point now);
    // When the first held event becomes due; empty when nothing is held.
    std::optional<Clock::time_point> nextDue() const;

private:
    struct Pending {
        HotplugEvent event;
        Clock::time_point due;
    };
    std::deque<Pending> queue_;
    std::optional<Clock::time_point> testerLeft_;  // the tester's last removal
};

// The monitor behind HidBackend on Windows. One runs at a time: start() makes it the one
// notifyDeviceInterface() feeds.
class DeviceNotificationHotplug final : public IHotplugMonitor {
public:
    DeviceNotificationHotplug() = default;
    ~DeviceNotificationHotplug() override;
    bool start(std::function<void(const HotplugEvent&)> onEvent, std::string* error) override;
    void stop() override;

    // Called by the event filter for a device-interface arrival or removal (any thread).
    void notify(HotplugEvent::Kind kind, std::string_view path);

private:
    void run(std::function<void(const HotplugEvent&)> onEvent);

    std::mutex mutex_;
    std::condition_variable wake_;
    DeviceNotificationSequence sequence_;
    bool stop_ = false;
    std::thread thread_;
};

// Hands a notification to the running monitor; without one it is dropped (nobody watches).
void notifyDeviceInterface(HotplugEvent::Kind kind, std::string_view path);

}  // namespace qm
