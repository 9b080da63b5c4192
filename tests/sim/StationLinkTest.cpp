// The station's own link object talking to the virtual tester, in process and over the
// socket that serve-sim offers: the two sides agree on every byte.
#include <gtest/gtest.h>

#include <condition_variable>
#include <sstream>
#include <thread>

#include "config/Layout.h"
#include "link/CUSBChannel.h"
#include "devices/DeviceFactory.h"
#include "link/DeviceBackend.h"
#include "sim/Bytes.h"
#include "sim/SimBackend.h"
#if defined(__unix__)  // serve-sim and the socket backend are POSIX only
#include <unistd.h>

#include "link/SocketBackend.h"
#include "sim/SimSocketServer.h"
#endif

namespace qm::sim {
namespace {

using namespace std::chrono_literals;
namespace L = qm::layout;

bool nearBaseline(std::uint16_t value, std::uint16_t base)
{
    return value + 40 >= base && value <= base + 40;
}

struct Station {
    explicit Station(const std::string& uri)
    {
        std::string error;
        backend = makeDeviceBackend(uri, &error);
        EXPECT_TRUE(backend) << error;
    }
    std::unique_ptr<IDeviceBackend> backend;
    CUSBChannel link{NoPauseClock::instance()};
};

TEST(StationLink, SingleBoardConnectionSequenceSeesTheFactoryTester)
{
    Station s("sim:single,seed=3");
    ASSERT_TRUE(s.link.OpenTester(*s.backend));
    VirtualTester& tester = *virtualTesterOf(*s.backend);

    // Greeting, as the connect thread does it.
    for (auto [index, value] : {std::pair{9, 1}, {8, 1}, {1, 1}, {9, 1}, {8, 0}})
        ASSERT_TRUE(s.link.SetOutputByte(index, static_cast<std::uint8_t>(value)));
    EXPECT_EQ(tester.control("outputs"), "ok 1=1 5=0 6=0 7=0 8=0 9=1");

    ASSERT_TRUE(s.link.ReadPage249Copy());
    EXPECT_TRUE(s.link.page249Copy()[0] & L::global::kEnglishUi);
    ASSERT_TRUE(s.link.ReadDeviceInfo());
    EXPECT_EQ(s.link.deviceInfo()[L::devinfo::kFwType], 0x21);
    Block64 identity{};
    ASSERT_TRUE(s.link.ReadPageLocked(L::kPageIdentity, identity));
    EXPECT_EQ(std::string(identity.begin() + 48, identity.begin() + 61), "Quillometrics");

    RawValues raw{};
    ASSERT_TRUE(s.link.ReadRawValues(raw));
    for (int ch = 0; ch < 32; ++ch)
        EXPECT_TRUE(nearBaseline(raw[static_cast<std::size_t>(ch)], tester.nominalBaseline(Source::bridge(), ch)));

    // LED Invert from the menu: masked write, then the whole page-249 copy.
    Page249Copy copy = s.link.page249Copy();
    copy[0] ^= L::global::kLedInvert;
    s.link.setPage249Copy(copy);
    ASSERT_TRUE(s.link.WriteMaskedByte(L::kPageGlobal, 0, L::global::kLedInvert, L::global::kLedInvert));
    ASSERT_TRUE(s.link.WritePage249Copy());
    EXPECT_TRUE((*tester.config().page(L::kPageGlobal))[0] & L::global::kLedInvert);
    EXPECT_NE(tester.control("status").find("rejected-masked-writes=0"), std::string::npos);
}

// The status the tester reports in bits 2..3 of its answer: 1 while it measures, 2 once
// it stalled.
TEST(StationLink, QueryStatusTellsMeasuringFromStalled)
{
    Station s("sim:single");
    ASSERT_TRUE(s.link.OpenTester(*s.backend));
    int status = -1;
    ASSERT_TRUE(s.link.QueryStatus(status));
    EXPECT_EQ(status, 1);
    virtualTesterOf(*s.backend)->control("stall on");
    ASSERT_TRUE(s.link.QueryStatus(status));
    EXPECT_EQ(status, 2);
}

TEST(StationLink, MultiBoardGroupsAndStallRecovery)
{
    Station s("sim:multi,seed=4");
    ASSERT_TRUE(s.link.OpenTester(*s.backend));
    VirtualTester& tester = *virtualTesterOf(*s.backend);
    ASSERT_TRUE(s.link.ReadPage249Copy());
    ASSERT_TRUE(s.link.ReadExpandTable());
    const Page249Copy global = s.link.page249Copy();
    const ExpandTable table = s.link.expandTable();
    const int cells = global[L::global::kExpandBoardRow] * global[L::global::kExpandBoardCol];
    ASSERT_EQ(cells, 6);
    for (int i = 0; i < cells; ++i) {
        const std::uint8_t address = global[static_cast<std::size_t>(L::global::kExpandBoardAddress + table[4 * i + 2])];
        const int group = table[4 * i + 3];
        ASSERT_TRUE(s.link.SelectExpandBoard(address, static_cast<std::uint8_t>(1 << group)));
        RawValues raw{};
        ASSERT_TRUE(s.link.ReadRawValues(raw));
        ASSERT_TRUE(s.link.SelectExpandBoard(address, 0));
        Block64 base{};
        ASSERT_TRUE(s.link.ReadCellArea(i, CellArea::Base, base));
        for (int ch = 0; ch < 32; ++ch)
            EXPECT_TRUE(nearBaseline(raw[static_cast<std::size_t>(ch)], getU16(base, 2 * ch))) << i << "/" << ch;
    }

    tester.control("stall");
    RawValues raw{};
    ASSERT_TRUE(s.link.ReadRawValues(raw));
    EXPECT_EQ(raw, RawValues{});
    // The restarted tester leaves the bus and comes back; the station opens it anew.
    tester.control("restart pause 20");
    ASSERT_TRUE(s.link.RestartTester());
    for (int i = 0; i < 500 && !tester.plugged(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(s.link.OpenTester(*s.backend));
    ASSERT_TRUE(s.link.SelectExpandBoard(0x70, 1));
    ASSERT_TRUE(s.link.ReadRawValues(raw));
    EXPECT_GT(raw[0], 1000);
}

TEST(StationLink, SilentAndLateTesterKeepsLaterAnswersAligned)
{
    Station s("sim");
    ASSERT_TRUE(s.link.OpenTester(*s.backend));
    VirtualTester& tester = *virtualTesterOf(*s.backend);
    s.link.setReadTimeout(20ms);
    Block64 page{};
    ASSERT_TRUE(s.link.ReadPage(250, page));
    const Block64 reference = page;

    tester.control("noanswer on");
    EXPECT_FALSE(s.link.ReadPage(249, page));
    EXPECT_EQ(page, reference);  // the previous answer, as the protocol hands it
    tester.control("noanswer off");

    tester.control("late on 150");  // far beyond the read bound, even on a busy machine
    EXPECT_FALSE(s.link.ReadDeviceInfoCommand(page));
    tester.control("late off");
    // Once the late answer has come in, the link throws it away before the next command.
    while (tester.nextAnswerDue() && *tester.nextAnswerDue() > VirtualTester::Clock::now())
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(s.link.ReadPage(250, page));
    EXPECT_EQ(page, reference);
}

#if defined(__unix__)
// serve-sim's server on its own thread; ends it ("quit") and joins it however the test
// leaves.
class ServedTester {
public:
    explicit ServedTester(std::shared_ptr<VirtualTester> tester)
        : path_(::testing::TempDir() + "qm-sim-link-" + std::to_string(::getpid()) + ".sock")
    {
        if (::pipe(control_) != 0)
            return;
        server_ = std::make_unique<SimSocketServer>(std::move(tester), ServeOptions{path_, control_[0], -1}, out_, log_);
        std::string error;
        if (server_->start(&error))
            thread_ = std::thread([this] { server_->run(); });
        else
            ADD_FAILURE() << error;
    }
    ~ServedTester()
    {
        control("quit");
        ::close(control_[1]);
        if (thread_.joinable())
            thread_.join();
        ::close(control_[0]);
    }
    const std::string& path() const { return path_; }
    void control(const std::string& line)
    {
        const std::string text = line + "\n";
        ASSERT_EQ(::write(control_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

private:
    std::string path_;
    int control_[2] = {-1, -1};
    std::ostringstream out_, log_;
    std::unique_ptr<SimSocketServer> server_;
    std::thread thread_;
};

class EventLog {
public:
    void add(const DeviceEvent& e)
    {
        std::lock_guard lock(mutex_);
        kinds_.push_back(e.kind);
        changed_.notify_all();
    }
    std::size_t size()
    {
        std::lock_guard lock(mutex_);
        return kinds_.size();
    }
    // The events from `from` on, once there are `count` of them (or after 5 s).
    std::vector<DeviceEvent::Kind> waitFor(std::size_t from, std::size_t count)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 5s, [&] { return kinds_.size() >= from + count; });
        return {kinds_.begin() + static_cast<std::ptrdiff_t>(std::min(from, kinds_.size())), kinds_.end()};
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<DeviceEvent::Kind> kinds_;
};

TEST(StationLink, ServeSimOverTheSocketBackend)
{
    auto tester = std::make_shared<VirtualTester>(Model::Multi, 8);
    ServedTester served(tester);
    EventLog events;  // outlives the backend, whose watch thread writes it
    SocketBackend backend(served.path());
    backend.setRetryInterval(10ms);
    CUSBChannel link{NoPauseClock::instance()};

    // Open first, then watch: the watcher adopts the open connection.
    ASSERT_TRUE(link.OpenTester(backend));
    backend.startWatching([&](const DeviceEvent& e) { events.add(e); });
    ASSERT_TRUE(link.ReadDeviceInfo());
    EXPECT_EQ(link.deviceInfo()[L::devinfo::kMfdMonth], 5);
    ASSERT_TRUE(link.SelectExpandBoard(0x71, 1 << 2));
    RawValues raw{};
    ASSERT_TRUE(link.ReadRawValues(raw));
    EXPECT_TRUE(nearBaseline(raw[9], tester->nominalBaseline({0x71, 2}, 9)));
    ASSERT_TRUE(link.SetOutputByte(L::output::kLedPass, 1));
    EXPECT_EQ(tester->outputBlock()[L::output::kLedPass], 1);

    const std::size_t before = events.size();
    served.control("unplug");
    EXPECT_EQ(events.waitFor(before, 1), std::vector{DeviceEvent::Kind::Removal});
    EXPECT_FALSE(link.ReadDeviceInfo());
    served.control("plug");
    EXPECT_EQ(events.waitFor(before, 2), (std::vector{DeviceEvent::Kind::Removal, DeviceEvent::Kind::Arrival}));
    ASSERT_TRUE(link.OpenTester(backend));  // the arrival's search
    EXPECT_TRUE(link.ReadDeviceInfo());
    backend.stopWatching();
}

#endif  // __unix__

}  // namespace
}  // namespace qm::sim
