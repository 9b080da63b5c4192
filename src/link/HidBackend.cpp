/*
 * Finds the tester by running hiddata's search over the injected enumeration, and turns the
 * hotplug monitor's raw events into DeviceEvents. The search thread and the monitor thread share
 * the opened path and the set of known tester paths under mutex_. startWatching fills that set
 * from the interfaces present before the monitor starts, so a removal whose event carries no IDs
 * is still recognised by its path.
 */
#include "link/HidBackend.h"

#include "link/TesterIdentity.h"
#include "link/hiddata.h"

#ifdef QM_HAVE_HIDAPI
#include "link/HidapiEnumeration.h"
#endif
#if defined(__linux__)
#include "link/UdevHotplug.h"
#elif defined(_WIN32)
#include "link/DeviceNotificationHotplug.h"
#endif

namespace qm {

namespace {

bool hasTesterIds(std::uint16_t vendorId, std::uint16_t productId)
{
    return vendorId == kTesterVendorId && productId == kTesterProductId;
}

}  // namespace

HidBackend::HidBackend(std::unique_ptr<IHidEnumeration> enumeration, std::unique_ptr<IHotplugMonitor> hotplug)
    : enumeration_(std::move(enumeration)), hotplug_(std::move(hotplug))
{
}

HidBackend::~HidBackend()
{
    stopWatching();
}

FindResult HidBackend::findTester()
{
    hiddata search(*enumeration_);
    hiddata::SearchResult found = search.FindTester();
    FindResult result;
    // The lock is taken only after the search, which opens devices, so classify on the monitor
    // thread does not wait for a slow search.
    std::lock_guard lock(mutex_);
    if (found.code == hiddata::kFound) {
        openedPath_ = found.path;
        testerPaths_.insert(found.path);
        result.transport = std::move(found.device);
        return result;
    }
    openedPath_.clear();
    if (found.accessDenied) {
        // A tester that cannot be opened is still remembered, so its later removal counts as the
        // tester's.
        testerPaths_.insert(found.deniedPath);
        result.presentButInaccessible = true;
        result.detail = "tester at " + found.deniedPath
            + " cannot be opened (permission denied); install the udev rule 70-quillometricsmaxi.rules"
              " (cmake --install or the package) and plug the tester in again";
    } else if (found.code == hiddata::kStringUnreadable) {
        result.detail = "a device with the tester's USB IDs did not report its name";
    } else {
        result.detail = "no HID device with the tester's USB IDs (04b4:e006) and name";
    }
    return result;
}

std::vector<TesterDescription> HidBackend::listTesters()
{
    std::vector<TesterDescription> testers;
    for (const HidInterfaceInfo& info : enumeration_->listInterfaces()) {
        if (hiddata::isTester(info))
            testers.push_back({info.path, hiddata::narrow(info.manufacturer), hiddata::narrow(info.product)});
    }
    return testers;
}

DeviceEvent HidBackend::classify(const HotplugEvent& event)
{
    DeviceEvent out;
    out.kind = event.kind == HotplugEvent::Kind::Arrival ? DeviceEvent::Kind::Arrival : DeviceEvent::Kind::Removal;
    out.path = event.path;
    std::lock_guard lock(mutex_);
    // A path counts as the tester's when it was seen before (search, arrival or the startup scan)
    // or when it carries the tester's IDs. Removals usually bring no IDs, so for them the first
    // test decides.
    const bool known = testerPaths_.count(event.path) > 0 || event.path == openedPath_;
    out.isTester = known || (event.idsKnown && hasTesterIds(event.vendorId, event.productId));
    if (out.kind == DeviceEvent::Kind::Arrival && out.isTester)
        testerPaths_.insert(event.path);
    // A removed path is forgotten, so a different device arriving later at the same path is judged
    // by its own IDs.
    if (out.kind == DeviceEvent::Kind::Removal) {
        testerPaths_.erase(event.path);
        if (event.path == openedPath_)
            openedPath_.clear();
    }
    return out;
}

void HidBackend::startWatching(std::function<void(const DeviceEvent&)> onEvent)
{
    // Stopping first means a restart never leaves two monitor threads feeding callbacks.
    stopWatching();
    if (!hotplug_)
        return;
    {
        // Learn which present devices are testers, so that their removal is recognised.
        std::lock_guard lock(mutex_);
        for (const HidInterfaceInfo& info : enumeration_->listInterfaces())
            if (hasTesterIds(info.vendorId, info.productId))
                testerPaths_.insert(info.path);
    }
    std::string error;
    const bool started = hotplug_->start(
        [this, cb = std::move(onEvent)](const HotplugEvent& e) { cb(classify(e)); }, &error);
    std::lock_guard lock(mutex_);
    // An empty string records that watching runs.
    watchError_ = started ? std::string() : error;
}

void HidBackend::stopWatching()
{
    if (hotplug_)
        hotplug_->stop();
}

std::string HidBackend::watchError() const
{
    std::lock_guard lock(mutex_);
    return watchError_;
}

std::unique_ptr<IDeviceBackend> makeHidBackend()
{
#ifndef QM_HAVE_HIDAPI
    return nullptr;  // a build without hidapi (the Windows cross-build of the tests)
#else
#if defined(__linux__)
    std::unique_ptr<IHotplugMonitor> hotplug = std::make_unique<UdevHotplug>();
#elif defined(_WIN32)
    // Fed by the window's device notifications (app/DeviceNotificationsWindows.cpp).
    std::unique_ptr<IHotplugMonitor> hotplug = std::make_unique<DeviceNotificationHotplug>();
#else
    std::unique_ptr<IHotplugMonitor> hotplug;
#endif
    return std::make_unique<HidBackend>(std::make_unique<HidapiEnumeration>(), std::move(hotplug));
#endif
}

}  // namespace qm
