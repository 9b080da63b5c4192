/*
 * Turns a sim device option string into a virtual tester and serves it through the device backend
 * interface. parseSimOptions reads an optional model plus state= and seed= settings, and
 * createVirtualTester builds a fresh tester or restores one from the state file. SimBackend opens
 * transports to the tester, lists it while it is plugged, and turns its plug notifications into
 * device events delivered on a thread of their own. When a state path is given, a StateSaver is
 * told of every configuration change and writes the file.
 */
#include "sim/SimBackend.h"

#include <charconv>

#include "link/TesterIdentity.h"
#include "sim/SimTransport.h"
#include "sim/StateFile.h"

namespace qm::sim {

namespace {

constexpr const char* kDevicePath = "sim";

bool fail(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return false;
}

bool parseSetting(const std::string& item, SimOptions& out, bool& seenState, bool& seenSeed, std::string* error)
{
    const std::size_t eq = item.find('=');
    const std::string key = item.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
    // An item without '=' or with any other key is rejected. A stray or trailing comma yields an
    // empty item, which fails here.
    if (eq == std::string::npos || (key != "state" && key != "seed"))
        return fail(error, "sim device: unknown option '" + item + "' (state=FILE, seed=N)");
    bool& seen = key == "state" ? seenState : seenSeed;
    if (seen)
        return fail(error, "sim device: option '" + key + "' given twice");
    seen = true;
    if (key == "state") {
        if (value.empty())
            return fail(error, "sim device: state= needs a file name");
        out.statePath = value;
        return true;
    }
    // from_chars must consume the whole value. "12x" stops early and fails, "-1" is not accepted
    // for the unsigned seed, and a number above UINT64_MAX gives an out-of-range error.
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), out.seed);
    if (value.empty() || ec != std::errc() || end != value.data() + value.size())
        return fail(error, "sim device: seed must be a whole number 0.." + std::to_string(UINT64_MAX) + ", not '" + value + "'");
    return true;
}

}  // namespace

std::optional<SimOptions> parseSimOptions(const std::string& options, std::string* error)
{
    SimOptions out;
    std::string rest = options;
    if (!rest.empty() && rest[0] == ':') {
        const std::size_t comma = rest.find(',');
        // For ":multi,seed=7" the word is "multi" and rest becomes ",seed=7", which keeps the
        // comma the loop below expects before every item.
        const std::string word = rest.substr(1, comma == std::string::npos ? std::string::npos : comma - 1);
        out.model = parseModel(word);
        if (!out.model) {
            fail(error, "sim device: unknown model '" + word + "' (single or multi)");
            return std::nullopt;
        }
        rest = comma == std::string::npos ? std::string() : rest.substr(comma);
    }
    if (!rest.empty() && rest[0] != ',') {
        fail(error, "sim device: expected ':single', ':multi' or ',option' after 'sim', not '" + rest + "'");
        return std::nullopt;
    }
    bool seenState = false, seenSeed = false;
    std::size_t at = 0;
    while (at < rest.size()) {
        // Each item runs from just after one comma to the next. For ",seed=7,state=a.ini" the
        // items are "seed=7" and "state=a.ini".
        const std::size_t next = rest.find(',', at + 1);
        const std::string item = rest.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        if (!parseSetting(item, out, seenState, seenSeed, error))
            return std::nullopt;
        at = next == std::string::npos ? rest.size() : next;
    }
    return out;
}

std::shared_ptr<VirtualTester> createVirtualTester(const SimOptions& options, std::string* error)
{
    if (options.statePath.empty())
        return std::make_shared<VirtualTester>(options.model.value_or(Model::Single), options.seed);
    TesterConfig config;
    std::string why;
    switch (loadState(options.statePath, config, &why)) {
    case LoadResult::Missing:
        // A state file that does not exist yet is not an error; the tester simply starts fresh.
        return std::make_shared<VirtualTester>(options.model.value_or(Model::Single), options.seed);
    case LoadResult::Failed:
        fail(error, "sim device: " + why);
        return nullptr;
    case LoadResult::Loaded:
        break;
    }
    // Without a model option, the tester takes the model stored in the file; with one, the two
    // models must match.
    if (options.model && *options.model != config.model) {
        fail(error, "sim device: state file '" + options.statePath + "' holds a " + modelName(config.model) +
                        "-board tester, not a " + modelName(*options.model) + "-board one");
        return nullptr;
    }
    return std::make_shared<VirtualTester>(config, options.seed);
}

std::unique_ptr<StateSaver> keepStateOf(const std::shared_ptr<VirtualTester>& tester, const std::string& path)
{
    // The saver keeps the tester alive until its last save; the tester only points back.
    auto saver = std::make_unique<StateSaver>(path, [tester] { return tester->config(); });
    // The listener holds a raw pointer, which is why the destructor clears the listener before the
    // saver goes away.
    StateSaver* raw = saver.get();
    tester->setConfigListener([raw] { raw->markDirty(); });
    saver->markDirty();  // a new tester gets its file at once
    return saver;
}

// ---------------------------------------------------------------- SimBackend

SimBackend::SimBackend(std::shared_ptr<VirtualTester> tester, const std::string& statePath)
    : tester_(std::move(tester))
{
    if (!statePath.empty())
        saver_ = keepStateOf(tester_, statePath);
}

SimBackend::~SimBackend()
{
    // Event delivery is stopped first. The saver's listener is then detached before the saver
    // stops, so the tester no longer calls markDirty on a saver that is shutting down.
    stopWatching();
    if (saver_) {
        tester_->setConfigListener({});
        saver_->stop();
    }
}

FindResult SimBackend::findTester()
{
    FindResult result;
    result.transport = openSimTransport(tester_);
    if (!result.transport)
        result.detail = "the virtual tester is unplugged";
    return result;
}

std::vector<TesterDescription> SimBackend::listTesters()
{
    if (!tester_->plugged())
        return {};
    return {TesterDescription{kDevicePath, kTesterManufacturer, kTesterProduct}};
}

void SimBackend::startWatching(std::function<void(const DeviceEvent&)> onEvent)
{
    // Ends any earlier watch and joins its thread, so a second call never leaves two delivery
    // threads.
    stopWatching();
    {
        std::lock_guard lock(eventMutex_);
        watching_ = true;
        onEvent_ = std::move(onEvent);
        events_.clear();
    }
    // The listener only queues the event under the mutex. The callback runs later on the delivery
    // thread, without the lock held.
    listenerId_ = tester_->addPlugListener([this](bool plugged) {
        std::lock_guard lock(eventMutex_);
        DeviceEvent e;
        e.kind = plugged ? DeviceEvent::Kind::Arrival : DeviceEvent::Kind::Removal;
        e.isTester = true;
        e.path = kDevicePath;
        events_.push_back(e);
        eventReady_.notify_all();
    });
    eventThread_ = std::thread([this] { deliverEvents(); });
}

void SimBackend::stopWatching()
{
    if (listenerId_ != 0) {
        tester_->removePlugListener(listenerId_);  // no listener call is running after this
        listenerId_ = 0;
    }
    {
        std::lock_guard lock(eventMutex_);
        watching_ = false;
        eventReady_.notify_all();
    }
    if (eventThread_.joinable())
        eventThread_.join();
}

void SimBackend::deliverEvents()
{
    std::unique_lock lock(eventMutex_);
    for (;;) {
        eventReady_.wait(lock, [this] { return !watching_ || !events_.empty(); });
        // Stopping wins over queued events, so any events still waiting are dropped.
        if (!watching_)
            return;
        const DeviceEvent e = events_.front();
        events_.pop_front();
        lock.unlock();
        onEvent_(e);  // only this thread touches onEvent_ while watching
        lock.lock();
    }
}

std::string SimBackend::name() const
{
    return std::string(kDevicePath) + ":" + modelName(tester_->model());
}

bool SimBackend::saveState(std::string* error)
{
    // With no state file there is nothing to save, and that counts as success.
    return !saver_ || saver_->flush(error);
}

std::unique_ptr<IDeviceBackend> makeSimBackend(const std::string& options, std::string* error)
{
    const std::optional<SimOptions> parsed = parseSimOptions(options, error);
    if (!parsed)
        return nullptr;
    std::shared_ptr<VirtualTester> tester = createVirtualTester(*parsed, error);
    if (!tester)
        return nullptr;
    return std::make_unique<SimBackend>(std::move(tester), parsed->statePath);
}

VirtualTester* virtualTesterOf(IDeviceBackend& backend)
{
    auto* sim = dynamic_cast<SimBackend*>(&backend);
    // dynamic_cast yields null for any other backend type, so callers get nullptr for those
    // backends.
    return sim ? &sim->tester() : nullptr;
}

}  // namespace qm::sim
