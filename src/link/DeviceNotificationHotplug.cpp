/*
 * Turns device-interface notifications into HotplugEvents delivered on a worker thread.
 * notifyDeviceInterface forwards to the one monitor registered by start. notify queues into a
 * DeviceNotificationSequence under mutex_ and wakes run, which passes due events to the callback
 * in arrival order with the lock released. The sequence reads vendor and product IDs from the
 * lower-cased path and holds back tester events that follow a tester removal.
 */
#include "link/DeviceNotificationHotplug.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "link/TesterIdentity.h"

namespace qm {

namespace {

std::mutex gCurrentMutex;
// At most one monitor receives notifications; start refuses a second one while this is set.
DeviceNotificationHotplug* gCurrent = nullptr;  // the running monitor, guarded by gCurrentMutex

// The four hex digits after `key` (e.g. "vid_") in the lower-case path.
std::optional<std::uint16_t> hexAfter(std::string_view path, std::string_view key)
{
    const std::size_t at = path.find(key);
    if (at == std::string_view::npos || path.size() - at - key.size() < 4)
        return std::nullopt;
    const char* first = path.data() + at + key.size();
    std::uint16_t value = 0;
    // from_chars must consume exactly four hex digits: "vid_1a2b" gives 0x1A2B, while "vid_1a2g"
    // stops early and gives nothing.
    const auto [end, ec] = std::from_chars(first, first + 4, value, 16);
    if (ec != std::errc() || end != first + 4)
        return std::nullopt;
    return value;
}

}  // namespace

std::string comparableDevicePath(std::string_view path)
{
    std::string out(path);
    // Going through unsigned char keeps std::tolower defined for bytes above 0x7F.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool idsFromDevicePath(std::string_view path, std::uint16_t& vendorId, std::uint16_t& productId)
{
    const std::string lower = comparableDevicePath(path);
    const auto vendor = hexAfter(lower, "vid_");
    const auto product = hexAfter(lower, "pid_");
    if (!vendor || !product)
        return false;
    vendorId = *vendor;
    productId = *product;
    return true;
}

void DeviceNotificationSequence::add(HotplugEvent::Kind kind, std::string_view path, Clock::time_point now)
{
    HotplugEvent event;
    event.kind = kind;
    event.path = comparableDevicePath(path);
    event.idsKnown = idsFromDevicePath(path, event.vendorId, event.productId);
    const bool tester = event.idsKnown && event.vendorId == kTesterVendorId && event.productId == kTesterProductId;
    // A tester removal at time t is due at once and sets testerLeft_. A tester event added at t+50
    // ms is due at t + kRemovalHold, while one added after that point is already due. testerLeft_
    // is not cleared here, so each later tester event is measured from the last removal.
    Clock::time_point due = now;
    if (tester && kind == HotplugEvent::Kind::Removal)
        testerLeft_ = now;
    else if (tester && testerLeft_)
        due = *testerLeft_ + kRemovalHold;
    queue_.push_back({std::move(event), due});
}

// In the order they came: an event that is due waits behind a held one.
std::vector<HotplugEvent> DeviceNotificationSequence::take(Clock::time_point now)
{
    std::vector<HotplugEvent> out;
    while (!queue_.empty() && queue_.front().due <= now) {
        out.push_back(std::move(queue_.front().event));
        queue_.pop_front();
    }
    return out;
}

std::optional<DeviceNotificationSequence::Clock::time_point> DeviceNotificationSequence::nextDue() const
{
    if (queue_.empty())
        return std::nullopt;
    return queue_.front().due;
}

DeviceNotificationHotplug::~DeviceNotificationHotplug()
{
    stop();
}

bool DeviceNotificationHotplug::start(std::function<void(const HotplugEvent&)> onEvent, std::string* error)
{
    // Joins any earlier run of this monitor and unregisters it before registering again.
    stop();
    {
        std::lock_guard lock(gCurrentMutex);
        if (gCurrent) {
            if (error)
                *error = "another monitor already receives the device notifications";
            return false;
        }
        gCurrent = this;
    }
    {
        std::lock_guard lock(mutex_);
        stop_ = false;
        sequence_ = {};
    }
    thread_ = std::thread([this, cb = std::move(onEvent)]() mutable { run(std::move(cb)); });
    return true;
}

void DeviceNotificationHotplug::stop()
{
    {
        std::lock_guard lock(gCurrentMutex);
        // Unregistering first stops notifyDeviceInterface from queuing new events while the thread
        // winds down.
        if (gCurrent == this)
            gCurrent = nullptr;
    }
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        // Because stop_ is set under mutex_, the thread either sees it before waiting or is woken
        // by the notify below.
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void DeviceNotificationHotplug::notify(HotplugEvent::Kind kind, std::string_view path)
{
    {
        std::lock_guard lock(mutex_);
        sequence_.add(kind, path, DeviceNotificationSequence::Clock::now());
    }
    wake_.notify_all();
}

void DeviceNotificationHotplug::run(std::function<void(const HotplugEvent&)> onEvent)
{
    std::unique_lock lock(mutex_);
    while (!stop_) {
        const std::vector<HotplugEvent> due = sequence_.take(DeviceNotificationSequence::Clock::now());
        if (!due.empty()) {
            lock.unlock();  // the callback may take its own locks and may notify again
            for (const HotplugEvent& event : due)
                onEvent(event);
            lock.lock();
            continue;
        }
        // wait_until returns by the earliest due time; the loop checks again after any wake,
        // spurious or not.
        if (const auto next = sequence_.nextDue())
            wake_.wait_until(lock, *next);
        else
            wake_.wait(lock);
    }
}

void notifyDeviceInterface(HotplugEvent::Kind kind, std::string_view path)
{
    // stop takes this mutex to unregister, so a notify that is in progress finishes before the
    // monitor can be stopped and destroyed.
    std::lock_guard lock(gCurrentMutex);
    if (gCurrent)
        gCurrent->notify(kind, path);
}

}  // namespace qm
