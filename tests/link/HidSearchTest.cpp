// The tester search and hotplug classification over a fake HID enumeration.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <mutex>
#include <vector>

#include "link/HidBackend.h"
#include "link/TesterIdentity.h"
#include "link/hiddata.h"

namespace qm::test {
namespace {

struct FakeDeviceSpec {
    std::string path;
    std::uint16_t vid = kTesterVendorId;
    std::uint16_t pid = kTesterProductId;
    std::optional<std::wstring> manufacturer;  // nullopt: reading it fails
    std::optional<std::wstring> product;
    OpenError openError = OpenError::None;
};

const std::wstring kMaker = L"Tessoluxa Instruments";
const std::wstring kProduct = L"KavrinLinkerV4";

// Builds an interface that the search should accept: the tester's vendor and product IDs, both
// expected texts, and an open that succeeds.
FakeDeviceSpec tester(std::string path)
{
    return {std::move(path), kTesterVendorId, kTesterProductId, kMaker, kProduct, OpenError::None};
}

// opened counts every FakeDevice constructed, and alive drops again in its destructor. After a
// search, alive must be 1 if a device was returned and 0 otherwise, which exposes any interface
// left open.
struct Counters {
    int opened = 0;
    int alive = 0;
};

// Answers identity queries from its spec. Its I/O does nothing: writes succeed and reads always
// time out.
class FakeDevice final : public IHidDevice {
public:
    FakeDevice(const FakeDeviceSpec& spec, Counters& counters) : spec_(spec), counters_(counters)
    {
        ++counters_.opened;
        ++counters_.alive;
    }
    ~FakeDevice() override { --counters_.alive; }
    bool attributes(std::uint16_t& v, std::uint16_t& p) override
    {
        v = spec_.vid;
        p = spec_.pid;
        return true;
    }
    bool manufacturerString(std::wstring& out) override { return get(spec_.manufacturer, out); }
    bool productString(std::wstring& out) override { return get(spec_.product, out); }
    bool write(const Report&) override { return true; }
    ReadStatus read(Report&, std::chrono::milliseconds) override { return ReadStatus::Timeout; }
    void discardPending() override {}

private:
    // A nullopt text becomes a failed read, and out is left untouched.
    static bool get(const std::optional<std::wstring>& s, std::wstring& out)
    {
        if (!s)
            return false;
        out = *s;
        return true;
    }
    FakeDeviceSpec spec_;
    Counters& counters_;
};

// listInterfaces reports every spec without opening it, listing unreadable texts as empty strings.
// open looks up the first spec with the given path.
class FakeEnumeration final : public IHidEnumeration {
public:
    FakeEnumeration(std::vector<FakeDeviceSpec> devices, Counters& counters)
        : devices_(std::move(devices)), counters_(counters)
    {
    }
    std::vector<HidInterfaceInfo> listInterfaces() override
    {
        std::vector<HidInterfaceInfo> list;
        for (const auto& d : devices_)
            list.push_back({d.path, d.vid, d.pid, d.manufacturer.value_or(L""), d.product.value_or(L"")});
        return list;
    }
    // A spec with an openError returns no device, so it constructs nothing and leaves Counters
    // unchanged.
    std::unique_ptr<IHidDevice> open(const std::string& path, OpenError& error) override
    {
        for (const auto& d : devices_) {
            if (d.path != path)
                continue;
            error = d.openError;
            if (d.openError != OpenError::None)
                return nullptr;
            return std::make_unique<FakeDevice>(d, counters_);
        }
        // An unknown path fails with OpenError::Other.
        error = OpenError::Other;
        return nullptr;
    }

private:
    std::vector<FakeDeviceSpec> devices_;
    Counters& counters_;
};

// Characters up to U+00FF become single bytes and higher ones become '?'. An embedded null ends
// the result: the five characters a, b, NUL, c, d give "ab".
TEST(Narrow, KeepsLatin1AndMarksTheRest)
{
    EXPECT_EQ(hiddata::narrow(L"abc"), "abc");
    EXPECT_EQ(hiddata::narrow(std::wstring(L"K\u00FF\u0100x")), "K\xFF?x");
    EXPECT_EQ(hiddata::narrow(std::wstring(L"ab\0cd", 5)), "ab");
    EXPECT_EQ(hiddata::narrow(L""), "");
}

// opened counts only successful opens, and in these cases the mouse counts too. In AccessDenied
// the 1 is the mouse, because the denied open constructs nothing. In TwoTestersFirstWins the 2 is
// the mouse plus /dev/a, and /dev/b is never opened.
struct SearchCase {
    const char* name;
    std::vector<FakeDeviceSpec> devices;
    int code;
    std::string path;  // accepted device
    int opened;        // devices opened in all (later ones are not examined)
    bool accessDenied = false;
};

// gtest calls this to print a failing parameter, so messages show the case name.
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

// Returns a copy with both texts replaced; nullopt makes that text unreadable.
FakeDeviceSpec with(FakeDeviceSpec d, std::optional<std::wstring> maker, std::optional<std::wstring> product)
{
    d.manufacturer = std::move(maker);
    d.product = std::move(product);
    return d;
}

// Carries other IDs and is listed ahead of testers, so the search must pass over it.
const FakeDeviceSpec kMouse{"/dev/mouse", 0x046D, 0xC077, L"Logi", L"Mouse", OpenError::None};

std::vector<SearchCase> searchCases()
{
    // Both specs share the tester's identity and differ only in how open fails. Only the
    // AccessDenied case expects r.accessDenied to be set.
    FakeDeviceSpec denied = tester("/dev/denied");
    denied.openError = OpenError::AccessDenied;
    FakeDeviceSpec busy = tester("/dev/busy");
    busy.openError = OpenError::Other;
    return {
        {"NoDevices", {}, hiddata::kNotFound, "", 0},
        {"TwoTestersFirstWins", {kMouse, tester("/dev/a"), tester("/dev/b")}, hiddata::kFound, "/dev/a", 2},
        {"WrongProductSkipped", {with(tester("/dev/x"), kMaker, L"KavrinLinkerV3"), tester("/dev/t")},
         hiddata::kFound, "/dev/t", 2},
        {"WrongMakerSkipped", {with(tester("/dev/x"), L"tessoluxa instruments", kProduct)}, hiddata::kNotFound, "", 1},
        {"CharAboveLatin1Differs", {with(tester("/dev/x"), kMaker, L"KavrinLinker\u0141" L"4")}, hiddata::kNotFound,
         "", 1},
        {"UnreadableString", {with(tester("/dev/x"), std::nullopt, kProduct)}, hiddata::kStringUnreadable, "", 1},
        {"UnreadableThenOtherIdMatch",
         {with(tester("/dev/x"), kMaker, std::nullopt), with(tester("/dev/y"), kMaker, L"other")}, hiddata::kNotFound,
         "", 2},
        {"OpenFailureSkipped", {busy, tester("/dev/t")}, hiddata::kFound, "/dev/t", 1},
        {"AccessDenied", {kMouse, denied}, hiddata::kNotFound, "", 1, true},
    };
}

class Search : public testing::TestWithParam<SearchCase> {};

// r.device must be non-null exactly when the code is kFound. The alive counter then shows that
// every rejected device was destroyed.
TEST_P(Search, FindsFirstMatchAndClosesTheRest)
{
    const SearchCase& c = GetParam();
    Counters counters;
    FakeEnumeration enumeration(c.devices, counters);
    hiddata search(enumeration);
    hiddata::SearchResult r = search.FindTester();
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.device != nullptr, c.code == hiddata::kFound);
    EXPECT_EQ(counters.opened, c.opened);
    EXPECT_EQ(counters.alive, r.device ? 1 : 0) << "a device that was not accepted stayed open";
    EXPECT_EQ(r.accessDenied, c.accessDenied);
}

// Uses each case's name as the test name.
INSTANTIATE_TEST_SUITE_P(Cases, Search, testing::ValuesIn(searchCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The tester-like interface has both texts unreadable and is still accepted when the expected
// manufacturer is nullopt. The product text passed here does not stop it.
TEST(Search, WithoutExpectedTextsTheFirstIdMatchIsAccepted)
{
    Counters counters;
    FakeEnumeration enumeration({kMouse, with(tester("/dev/x"), std::nullopt, std::nullopt)}, counters);
    hiddata search(enumeration);
    auto r = search.Search(kTesterVendorId, kTesterProductId, std::nullopt, std::string_view("ignored"));
    EXPECT_EQ(r.code, hiddata::kFound);
    EXPECT_EQ(r.path, "/dev/x");
}

// A hotplug monitor the test drives by hand.
class ManualHotplug final : public IHotplugMonitor {
public:
    // Fails with failure when it is set; otherwise it keeps cb, so the test can call onEvent
    // directly on its own thread.
    bool start(std::function<void(const HotplugEvent&)> cb, std::string* error) override
    {
        if (!failure.empty()) {
            *error = failure;
            return false;
        }
        onEvent = std::move(cb);
        return true;
    }
    void stop() override {}
    std::function<void(const HotplugEvent&)> onEvent;
    std::string failure;  // when set, start() fails with this reason
};

// A monitor that cannot start is reported through the backend interface, so the
// station can tell the operator that unplugs and re-plugs will go unnoticed.
TEST(HidBackend, ReportsWhyWatchingCouldNotStart)
{
    Counters counters;
    auto hotplug = std::make_unique<ManualHotplug>();
    hotplug->failure = "no udev monitor";
    // The backend takes ownership of both fakes; the test keeps no handle to the monitor.
    HidBackend backend(std::make_unique<FakeEnumeration>(std::vector{kMouse}, counters), std::move(hotplug));
    const IDeviceBackend& generic = backend;
    // watchError stays empty until startWatching is called. Afterwards it carries the monitor's
    // reason, read through the generic interface.
    EXPECT_EQ(generic.watchError(), "");
    backend.startWatching([](const DeviceEvent&) {});
    EXPECT_EQ(generic.watchError(), "no udev monitor");
}

TEST(HidBackend, TellsTesterEventsFromOtherDevicesAndHintsAtPermissions)
{
    Counters counters;
    FakeDeviceSpec denied = tester("/dev/denied");
    denied.openError = OpenError::AccessDenied;
    auto hotplug = std::make_unique<ManualHotplug>();
    ManualHotplug* monitor = hotplug.get();
    HidBackend backend(std::make_unique<FakeEnumeration>(std::vector{kMouse, denied}, counters), std::move(hotplug));

    // The denied tester yields no transport but is marked presentButInaccessible. The detail text
    // must mention a udev rule, while listTesters still lists it from the enumeration without an
    // open.
    FindResult found = backend.findTester();
    EXPECT_FALSE(found.transport);
    EXPECT_TRUE(found.presentButInaccessible);
    EXPECT_NE(found.detail.find("udev rule"), std::string::npos);
    EXPECT_EQ(backend.listTesters().size(), 1u);  // listed without opening

    std::vector<DeviceEvent> events;
    backend.startWatching([&](const DeviceEvent& e) { events.push_back(e); });
    using K = HotplugEvent::Kind;
    // Arrivals are classified by their IDs. Removals carry no IDs, so they count as the tester
    // only by path: either a path that arrived with tester IDs or one the search saw. The second
    // removal of /dev/hidraw8 is false because the first removal already forgot that path.
    const struct {
        HotplugEvent event;
        bool isTester;
    } cases[] = {
        {{K::Arrival, "/dev/hidraw7", true, 0x046D, 0xC077}, false},  // a mouse
        {{K::Removal, "/dev/hidraw7", false, 0, 0}, false},           // the mouse leaves
        {{K::Arrival, "/dev/hidraw8", true, kTesterVendorId, kTesterProductId}, true},
        {{K::Removal, "/dev/hidraw8", false, 0, 0}, true},             // known by its path
        {{K::Removal, "/dev/denied", false, 0, 0}, true},              // seen by the search
        {{K::Removal, "/dev/hidraw8", false, 0, 0}, false},            // already gone
    };
    // onEvent runs synchronously, so events arrive in case order and can be compared by index.
    for (const auto& c : cases)
        monitor->onEvent(c.event);
    ASSERT_EQ(events.size(), std::size(cases));
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].isTester, cases[i].isTester) << "event " << i;
        EXPECT_EQ(events[i].path, cases[i].event.path);
    }
}

// The real backend on this machine: whatever is plugged in, nothing unknown is listed as a
// tester, and watching starts and stops (its monitor thread is joined; a second stop is
// harmless). What the monitor tells is classified as the fake monitor's events above
// show: on a machine where no device arrives or leaves, a check of the real monitor's
// events could never fail, so there is none here.
TEST(HidBackend, RealMonitorStartsAndStops)
{
    // A null backend means the build has no hidapi, and the test is skipped.
    auto backend = makeHidBackend();
    if (!backend)
        GTEST_SKIP() << "built without hidapi";
    // Each listed entry is checked, so the test also passes when no tester is plugged in.
    for (const auto& t : backend->listTesters())
        EXPECT_EQ(t.product, "KavrinLinkerV4");
    backend->startWatching([](const DeviceEvent&) {});
    backend->stopWatching();
    // A second stopWatching must not fail after the monitor thread has been joined.
    backend->stopWatching();
}

}  // namespace
}  // namespace qm::test
