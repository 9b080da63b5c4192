// The device-notification monitor without a device: paths as Windows writes them, the
// order of events and the hold after the tester's removal. Runs on every system.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "link/DeviceNotificationHotplug.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using Kind = HotplugEvent::Kind;
using Time = DeviceNotificationSequence::Clock::time_point;

// A notification path and what hidapi lists for the same interface.
constexpr const char* kTesterNotified = R"(\\?\HID#VID_04B4&PID_E006#7&2C3D9A1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
constexpr const char* kTesterListed = R"(\\?\hid#vid_04b4&pid_e006#7&2c3d9a1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
constexpr const char* kMouse = R"(\\?\HID#VID_046D&PID_C077#6&1f0b2a&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";

TEST(DeviceNotificationPath, ReadsTheIdsInAnyCaseAndRefusesWhatIsNoId)
{
    struct Case {
        const char* path;
        bool found;
        std::uint16_t vendor, product;
    };
    const Case cases[] = {
        {kTesterNotified, true, 0x04B4, 0xE006},
        {kTesterListed, true, 0x04B4, 0xE006},
        {R"(\\?\HID#VID_04B4&PID_E006&MI_01#8&aa&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})", true, 0x04B4, 0xE006},
        {kMouse, true, 0x046D, 0xC077},
        {R"(\\?\HID#ACPI0C50&Col01#3&1&0#{4d1e55b2-f16f-11cf-88cb-001111000030})", false, 0, 0},  // no USB IDs
        {R"(\\?\HID#VID_04B4&PID_E0)", false, 0, 0},                                               // cut short
        {R"(\\?\HID#VID_04G4&PID_E006#x)", false, 0, 0},                                           // not hex
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        std::uint16_t vendor = 0, product = 0;
        EXPECT_EQ(idsFromDevicePath(c.path, vendor, product), c.found) << c.path;
        if (c.found) {
            EXPECT_EQ(vendor, c.vendor) << c.path;
            EXPECT_EQ(product, c.product) << c.path;
        }
    }
    EXPECT_EQ(comparableDevicePath(kTesterNotified), kTesterListed);
}

std::vector<std::pair<Kind, std::string>> summary(const std::vector<HotplugEvent>& events)
{
    std::vector<std::pair<Kind, std::string>> out;
    for (const HotplugEvent& e : events)
        out.emplace_back(e.kind, e.path);
    return out;
}

TEST(DeviceNotificationSequence, RemovalGoesAtOnceWithTheTestersIds)
{
    DeviceNotificationSequence sequence;
    const Time t0{};
    sequence.add(Kind::Removal, kTesterNotified, t0);
    const std::vector<HotplugEvent> due = sequence.take(t0);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].kind, Kind::Removal);
    EXPECT_EQ(due[0].path, kTesterListed);  // compares equal to what the search opened
    EXPECT_TRUE(due[0].idsKnown);
    EXPECT_EQ(due[0].vendorId, 0x04B4);
    EXPECT_EQ(due[0].productId, 0xE006);
    EXPECT_FALSE(sequence.nextDue());
}

// The tester comes back 300 ms after it left (a restart): its arrival waits until 2 s
// after the removal, and a mouse that arrives meanwhile waits behind it.
TEST(DeviceNotificationSequence, TesterArrivalWithinTwoSecondsOfItsRemovalWaitsAndKeepsTheOrder)
{
    DeviceNotificationSequence sequence;
    const Time t0 = Time{} + 10s;
    sequence.add(Kind::Arrival, kMouse, t0 - 5s);
    sequence.add(Kind::Removal, kTesterNotified, t0);
    sequence.add(Kind::Arrival, kTesterNotified, t0 + 300ms);
    sequence.add(Kind::Arrival, kMouse, t0 + 400ms);

    EXPECT_EQ(summary(sequence.take(t0 + 400ms)),
              (std::vector<std::pair<Kind, std::string>>{{Kind::Arrival, comparableDevicePath(kMouse)},
                                                         {Kind::Removal, kTesterListed}}));
    ASSERT_TRUE(sequence.nextDue());
    EXPECT_EQ(*sequence.nextDue(), t0 + 2s);
    EXPECT_TRUE(sequence.take(t0 + 1999ms).empty());
    EXPECT_EQ(summary(sequence.take(t0 + 2s)),
              (std::vector<std::pair<Kind, std::string>>{{Kind::Arrival, kTesterListed},
                                                         {Kind::Arrival, comparableDevicePath(kMouse)}}));
}

TEST(DeviceNotificationSequence, ArrivalsGoAtOnceWithoutARecentRemovalOfTheTester)
{
    DeviceNotificationSequence sequence;
    const Time t0 = Time{} + 10s;
    sequence.add(Kind::Arrival, kTesterNotified, t0);      // never removed before
    sequence.add(Kind::Removal, kMouse, t0 + 1s);           // not the tester: no hold
    sequence.add(Kind::Arrival, kMouse, t0 + 1100ms);
    EXPECT_EQ(sequence.take(t0 + 1100ms).size(), 3u);
    sequence.add(Kind::Removal, kTesterNotified, t0 + 2s);
    sequence.add(Kind::Arrival, kTesterNotified, t0 + 4s);  // 2 s later: at once
    EXPECT_EQ(sequence.take(t0 + 4s).size(), 2u);
}

// The monitor as HidBackend runs it, fed the way the window's event filter feeds it.
class Collector {
public:
    void operator()(const HotplugEvent& e)
    {
        std::lock_guard lock(mutex_);
        events_.push_back(e);
        changed_.notify_all();
    }
    std::vector<HotplugEvent> waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 5s, [&] { return events_.size() >= count; });
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<HotplugEvent> events_;
};

TEST(DeviceNotificationHotplug, PassesNotificationsOnWhileRunningAndOnlyThen)
{
    Collector collected;
    notifyDeviceInterface(Kind::Arrival, kMouse);  // nobody watches yet: dropped
    DeviceNotificationHotplug monitor;
    std::string error;
    ASSERT_TRUE(monitor.start([&](const HotplugEvent& e) { collected(e); }, &error)) << error;

    DeviceNotificationHotplug second;
    EXPECT_FALSE(second.start([](const HotplugEvent&) {}, &error));
    EXPECT_FALSE(error.empty());

    notifyDeviceInterface(Kind::Arrival, kTesterNotified);
    notifyDeviceInterface(Kind::Removal, kMouse);
    const std::vector<HotplugEvent> events = collected.waitFor(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Kind::Arrival);
    EXPECT_EQ(events[0].path, kTesterListed);
    EXPECT_EQ(events[1].kind, Kind::Removal);
    EXPECT_EQ(events[1].productId, 0xC077);

    monitor.stop();
    notifyDeviceInterface(Kind::Arrival, kTesterNotified);  // after stop: dropped
    EXPECT_EQ(collected.waitFor(0).size(), 2u);  // stop() joined the thread: nothing is on its way
    EXPECT_TRUE(second.start([](const HotplugEvent&) {}, &error)) << "the first monitor let go";
}

}  // namespace
}  // namespace qm
