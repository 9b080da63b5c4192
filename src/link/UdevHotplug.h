#pragma once
// Hotplug of hidraw devices from a libudev monitor, read on a thread of its own.
#include <memory>
#include <thread>

#include "link/Hotplug.h"

namespace qm {

class UdevHotplug final : public IHotplugMonitor {
public:
    UdevHotplug();
    ~UdevHotplug() override;
    bool start(std::function<void(const HotplugEvent&)> onEvent, std::string* error) override;
    void stop() override;

private:
    void run(std::function<void(const HotplugEvent&)> onEvent);

    struct Handles;
    std::unique_ptr<Handles> handles_;
    int stopFd_ = -1;  // eventfd that wakes the thread for shutdown
    std::thread thread_;
};

}  // namespace qm
