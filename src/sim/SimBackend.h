#pragma once
// The virtual tester as a device backend (URI "sim", "sim:single", "sim:multi"): the
// search finds it while it is plugged in, and its unplug and plug show up as removal and
// arrival events, exactly as a real tester's would.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "link/DeviceBackend.h"
#include "sim/StateSaver.h"
#include "sim/VirtualTester.h"

namespace qm::sim {

// What follows "sim" in a device URI: "" | ":single" | ":multi", then optionally
// ",state=FILE" and ",seed=N" in any order.
struct SimOptions {
    std::optional<Model> model;  // unset: the state file's model, else single
    std::uint64_t seed = 1;
    std::string statePath;
};
std::optional<SimOptions> parseSimOptions(const std::string& options, std::string* error);

// A virtual tester built from the options: loaded from the state file when there is
// one (its model must agree with an explicit model), else fresh from the factory.
// Null and one clear line in `error` when the state file cannot be used.
std::shared_ptr<VirtualTester> createVirtualTester(const SimOptions& options, std::string* error);

// Saves the tester's configuration to `path` whenever it changes (see StateSaver). The
// tester's config listener points at the saver: clear it (setConfigListener({})) before
// the saver goes.
std::unique_ptr<StateSaver> keepStateOf(const std::shared_ptr<VirtualTester>& tester, const std::string& path);

class SimBackend final : public IDeviceBackend {
public:
    // `statePath` empty: nothing is saved.
    explicit SimBackend(std::shared_ptr<VirtualTester> tester, const std::string& statePath = {});
    ~SimBackend() override;

    FindResult findTester() override;
    std::vector<TesterDescription> listTesters() override;
    void startWatching(std::function<void(const DeviceEvent&)> onEvent) override;
    void stopWatching() override;
    std::string name() const override;

    VirtualTester& tester() { return *tester_; }
    std::shared_ptr<VirtualTester> sharedTester() const { return tester_; }
    // Saves the state file now (true when there is none). A clean shutdown saves anyway.
    bool saveState(std::string* error = nullptr);

private:
    void deliverEvents();

    std::shared_ptr<VirtualTester> tester_;
    std::unique_ptr<StateSaver> saver_;

    std::mutex eventMutex_;
    std::condition_variable eventReady_;
    std::deque<DeviceEvent> events_;
    bool watching_ = false;
    int listenerId_ = 0;
    std::function<void(const DeviceEvent&)> onEvent_;
    std::thread eventThread_;
};

// The factory behind the "sim" device URI; `options` is the text after "sim".
std::unique_ptr<IDeviceBackend> makeSimBackend(const std::string& options, std::string* error);

// The virtual tester behind a backend made by makeSimBackend (for the demo and tests);
// null for any other backend.
VirtualTester* virtualTesterOf(IDeviceBackend& backend);

}  // namespace qm::sim
