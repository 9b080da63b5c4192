#pragma once
// Real testers: the search over the platform's HID interfaces and its hotplug monitor.
#include <memory>
#include <mutex>
#include <set>

#include "link/DeviceBackend.h"
#include "link/HidEnumeration.h"
#include "link/Hotplug.h"

namespace qm {

class HidBackend final : public IDeviceBackend {
public:
    HidBackend(std::unique_ptr<IHidEnumeration> enumeration, std::unique_ptr<IHotplugMonitor> hotplug);
    ~HidBackend() override;

    FindResult findTester() override;
    std::vector<TesterDescription> listTesters() override;
    void startWatching(std::function<void(const DeviceEvent&)> onEvent) override;
    void stopWatching() override;
    std::string name() const override { return "hid"; }

    // Why watching could not start (empty when it runs).
    std::string watchError() const override;

private:
    DeviceEvent classify(const HotplugEvent& event);

    std::unique_ptr<IHidEnumeration> enumeration_;
    std::unique_ptr<IHotplugMonitor> hotplug_;
    mutable std::mutex mutex_;         // guards the members below (search thread vs. monitor thread)
    std::string openedPath_;           // the device the last search opened
    std::set<std::string> testerPaths_;  // paths seen with the tester's IDs
    std::string watchError_;
};

// The hid backend over hidapi and its hotplug monitor: libudev on Linux, the window's
// device notifications on Windows. Null in a build without hidapi.
std::unique_ptr<IDeviceBackend> makeHidBackend();

}  // namespace qm
