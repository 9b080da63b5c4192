#pragma once
// Where testers come from: a backend finds the tester, opens it as a transport and
// reports arrivals and removals. Chosen by a device URI:
//   hid                       real testers through hidapi, hotplug through libudev (default)
//   sim | sim:single | sim:multi[,state=FILE][,seed=N]   the in-process virtual tester
//   socket:PATH               65-byte reports over a Unix stream socket
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/Transport.h"

namespace qm {

struct TesterDescription {
    std::string path;          // how the backend names the device (hidraw node, socket path, "sim")
    std::string manufacturer;  // narrowed to 8 bits as the search compares it
    std::string product;
};

struct DeviceEvent {
    enum class Kind { Arrival, Removal };
    Kind kind = Kind::Arrival;
    // True when the event is about the tester (its IDs match, or it is the device the
    // station opened). An unrelated HID device (mouse, keyboard) gives false.
    bool isTester = false;
    std::string path;
};

// Result of a search, with the reason when nothing usable was found.
struct FindResult {
    std::unique_ptr<ITransport> transport;  // null when no tester could be opened
    // Set when a tester is present but could not be opened (permission denied): the
    // station tells this apart from "not connected" and hints at the udev rule.
    bool presentButInaccessible = false;
    std::string detail;
};

class IDeviceBackend {
public:
    virtual ~IDeviceBackend() = default;

    // The search: opens the first device that is the tester.
    virtual FindResult findTester() = 0;

    // Testers present now (for listing; opens nothing it does not close again).
    virtual std::vector<TesterDescription> listTesters() = 0;

    // Starts delivering arrival and removal events. The callback runs on a backend
    // thread; the receiver forwards it to its own thread. stopWatching() joins that
    // thread; the destructor stops watching too.
    virtual void startWatching(std::function<void(const DeviceEvent&)> onEvent) = 0;
    virtual void stopWatching() = 0;
    // Why watching could not start (empty while it runs, or for backends that cannot
    // fail to watch). Without it the station never learns of an unplug or a re-plug.
    virtual std::string watchError() const { return {}; }

    // A short name for messages ("hid", "sim:multi", "socket:/tmp/x").
    virtual std::string name() const = 0;
};

}  // namespace qm
