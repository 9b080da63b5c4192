/*
 * Watches for hidraw devices coming and going. start builds a libudev context and a netlink
 * monitor filtered to the hidraw subsystem, then runs run on a thread of its own, which polls the
 * monitor's descriptor alongside an eventfd. Each add or remove event with a device node becomes a
 * HotplugEvent holding the node path and, when the parent hid device gives them, the vendor and
 * product IDs. stop writes to the eventfd and joins the thread before it frees the udev handles,
 * which the thread uses until it returns.
 */
#include "link/UdevHotplug.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace qm {

struct UdevHotplug::Handles {
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    ~Handles()
    {
        if (monitor)
            udev_monitor_unref(monitor);
        if (context)
            udev_unref(context);
    }
};

namespace {

// HID_ID of the parent hid device reads "bus:vendor:product" in hex, e.g. "0003:000004B4:0000E006".
bool readIds(udev_device* device, HotplugEvent& event)
{
    // A hidraw node carries no IDs itself; the hid device above it holds them in its HID_ID
    // property.
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr);
    const char* id = hid ? udev_device_get_property_value(hid, "HID_ID") : nullptr;
    unsigned bus = 0, vendor = 0, product = 0;
    // Unless all three hex fields parse, the event keeps idsKnown false.
    if (!id || std::sscanf(id, "%x:%x:%x", &bus, &vendor, &product) != 3)
        return false;
    // The fields are eight hex digits wide; the cast keeps the low 16 bits, where USB IDs fit.
    event.vendorId = static_cast<std::uint16_t>(vendor);
    event.productId = static_cast<std::uint16_t>(product);
    return true;
}

}  // namespace

UdevHotplug::UdevHotplug() = default;

UdevHotplug::~UdevHotplug()
{
    stop();
}

bool UdevHotplug::start(std::function<void(const HotplugEvent&)> onEvent, std::string* error)
{
    // A second start first tears down the running thread and handles.
    stop();
    auto handles = std::make_unique<Handles>();
    handles->context = udev_new();
    if (handles->context)
        handles->monitor = udev_monitor_new_from_netlink(handles->context, "udev");
    // On failure the handles are still local, so their destructor frees what was made and the
    // object stays stopped.
    if (!handles->monitor || udev_monitor_filter_add_match_subsystem_devtype(handles->monitor, "hidraw", nullptr) < 0
        || udev_monitor_enable_receiving(handles->monitor) < 0) {
        if (error)
            *error = "cannot watch for tester arrival and removal (libudev monitor unavailable)";
        return false;
    }
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    if (stopFd_ < 0) {
        if (error)
            *error = std::string("cannot watch for tester arrival and removal: ") + std::strerror(errno);
        return false;
    }
    // Stored before the thread starts, because run reads handles_.
    handles_ = std::move(handles);
    thread_ = std::thread([this, cb = std::move(onEvent)]() mutable { run(std::move(cb)); });
    return true;
}

void UdevHotplug::stop()
{
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        // Makes the eventfd readable; run returns on any event on it.
        [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    if (stopFd_ >= 0) {
        ::close(stopFd_);
        stopFd_ = -1;
    }
    // Freed only after the join, when nothing polls the monitor any more.
    handles_.reset();
}

void UdevHotplug::run(std::function<void(const HotplugEvent&)> onEvent)
{
    pollfd fds[2] = {{udev_monitor_get_fd(handles_->monitor), POLLIN, 0}, {stopFd_, POLLIN, 0}};
    for (;;) {
        // A timeout of -1: only a udev event or the stop eventfd wakes the thread.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // A stop request wins over a pending udev event.
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        udev_device* device = udev_monitor_receive_device(handles_->monitor);
        if (!device)
            continue;
        const char* action = udev_device_get_action(device);
        const char* node = udev_device_get_devnode(device);
        HotplugEvent event;
        const bool add = action && std::strcmp(action, "add") == 0;
        const bool remove = action && std::strcmp(action, "remove") == 0;
        // Other actions such as change, and events without a device node, are dropped.
        if ((add || remove) && node) {
            event.kind = add ? HotplugEvent::Kind::Arrival : HotplugEvent::Kind::Removal;
            event.path = node;
            event.idsKnown = readIds(device, event);
            onEvent(event);
        }
        // Released after the event was handed on, and also for dropped events.
        udev_device_unref(device);
    }
}

}  // namespace qm
