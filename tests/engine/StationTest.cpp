// The engine's threads on the virtual tester: verdicts driving the outputs, removal,
// unplug and silence mid-cycle, the stall rule, the one-key setting and the commands.
#include "engine/Station.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <future>
#include <thread>

#include "EngineHarness.h"
#include "engine/OneKey.h"
#include "engine/Thresholds.h"
#include "link/DeviceBackend.h"
#include "sim/SimTransport.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
constexpr auto kWait = 10s;  // generous bound for a condition that normally holds in ms

int countLines(const std::string& text, const std::string& line)
{
    int n = 0;
    for (std::size_t at = 0; (at = text.find("\n" + line + "\n", at)) != std::string::npos; at += line.size())
        ++n;
    return n;
}

// A station on the virtual tester. Each cycle's report is kept; the display data are
// judged after every cycle (standing in for the display's tick), so the next output
// stage follows the latest values.
struct StationRig : test::Rig {
    explicit StationRig(sim::Model model) : test::Rig(model)
    {
        station.setCycleObserver([this](const CycleReport& report) {
            grid.judge();
            {
                std::lock_guard lock(mutex);
                reports.push_back(report);
            }
            changed.notify_all();
            if (afterCycle)
                afterCycle(report);
        });
    }
    ~StationRig() { transcript.setHook(nullptr); }

    std::size_t reportCount()
    {
        std::lock_guard lock(mutex);
        return reports.size();
    }
    // Waits until a cycle report satisfies `pred` (reports from now on, or from the
    // report numbered `from`).
    bool waitForCycle(const std::function<bool(const CycleReport&)>& pred, std::size_t from = SIZE_MAX)
    {
        std::unique_lock lock(mutex);
        std::size_t seen = from == SIZE_MAX ? reports.size() : from;
        return changed.wait_for(lock, kWait, [&] {
            for (; seen < reports.size(); ++seen)
                if (pred(reports[seen]))
                    return true;
            return false;
        });
    }
    bool acquiring() { return waitForCycle([](const CycleReport&) { return true; }); }
    std::string text() const { return "\n" + transcript.text(); }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<CycleReport> reports;
    // Called on the acquisition thread at the end of every cycle, no lock held (set it
    // before connecting); it may hold the loop there.
    std::function<void(const CycleReport&)> afterCycle;
    Station station{channel, grid, view, clock};
};

Block64 testerPage(test::Rig& rig, std::uint8_t page)
{
    return rig.tester->config().page(page) ? *rig.tester->config().page(page) : Block64{};
}

// ---- verdicts drive the outputs ---------------------------------------------------------------

struct FaultCase {
    const char* name;
    sim::Model model;
    const char* fault;
    int faultedCell;  // in the report's row-by-row verdict list
};

class OutputsFollowVerdict : public ::testing::TestWithParam<FaultCase> {};

TEST_P(OutputsFollowVerdict, FaultSoundsBuzzerAndLightsFailLine)
{
    StationRig rig(GetParam().model);
    ASSERT_TRUE(rig.station.startConnection(true));
    auto passing = [](const CycleReport& r) {
        return r.failCount == 0 && r.buzzer == 0 && r.ledFail == 0 && r.ledPass == 1;
    };
    ASSERT_TRUE(rig.waitForCycle(passing));

    ASSERT_EQ(rig.control(GetParam().fault).rfind("ok", 0), 0u);
    const int cell = GetParam().faultedCell;
    ASSERT_TRUE(rig.waitForCycle([cell](const CycleReport& r) {
        return r.failCount == 1 && r.buzzer == 1 && r.ledFail == 1 && r.ledPass == 0 &&
               r.verdicts.at(static_cast<std::size_t>(cell)) == Verdict::Fail;
    }));
    const Block64 out = rig.tester->outputBlock();
    EXPECT_EQ(out[layout::output::kBuzzer], 1);
    EXPECT_EQ(out[layout::output::kLedFail], 1);

    rig.control("fault clear");
    EXPECT_TRUE(rig.waitForCycle(passing));
    rig.station.shutdown();
    const Block64 rest = rig.tester->outputBlock();
    EXPECT_EQ(rest[layout::output::kBuzzer] | rest[layout::output::kLedFail] | rest[layout::output::kLedPass], 0);
}

INSTANTIATE_TEST_SUITE_P(Models, OutputsFollowVerdict,
                         ::testing::Values(FaultCase{"single", sim::Model::Single, "fault open 3 bridge", 0},
                                           FaultCase{"multi", sim::Model::Multi, "fault open 3 cell 4", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- one loop, stopping, losing the tester --------------------------------------------------

TEST(Station, SecondConnectionWhileAcquiringStartsNoSecondLoop)
{
    StationRig rig(sim::Model::Single);
    ASSERT_TRUE(rig.station.startConnection(true));
    ASSERT_TRUE(rig.acquiring());
    EXPECT_FALSE(rig.station.startConnection(false));
    ASSERT_TRUE(rig.acquiring());
    EXPECT_EQ(countLines(rig.text(), "QueryStatus"), 1);  // one greeting, one session
    EXPECT_EQ(rig.station.state(), ConnectionState::Acquiring);
}

TEST(Station, RemovalMidCycleFinishesThatCycleOnly)
{
    StationRig rig(sim::Model::Multi);
    int queries = 0;
    rig.view.onExpandDialogQuery = [&] {
        if (++queries == 2 * 6 + 2)
            rig.station.testerRemoved();  // the second entry of the third sweep
    };
    ASSERT_TRUE(rig.station.startConnection(true));
    ASSERT_TRUE(rig.station.waitSessionEnd(kWait));
    const std::string t = rig.text();
    EXPECT_EQ(countLines(t, "ReadRawData"), 3 * 6);  // the third sweep ran to its end
    const std::string lastSweep = t.substr(t.rfind("\nReadRawData\n"));
    EXPECT_EQ(countLines(lastSweep, "ReadPage 255"), 1) << lastSweep;  // and its output stage
    EXPECT_EQ(rig.station.state(), ConnectionState::Disconnected);
    EXPECT_EQ(rig.view.title(), "Disconnected");
    EXPECT_EQ(rig.grid.rows() + rig.grid.cols(), 0);
    EXPECT_FALSE(rig.view.topMenusEnabled());
}

// The tester leaves or falls silent in the middle of a cycle: the session ends in the
// disconnected state on its own, and a later connection works again.
class TesterLost : public ::testing::TestWithParam<const char*> {};

TEST_P(TesterLost, MidCycleEndsDisconnectedAndReconnects)
{
    StationRig rig(sim::Model::Multi);
    int selects = 0;
    rig.transcript.setHook([&](const std::string& line) {
        if (line == "SelectExpandBoard 0x71 0x02" && ++selects == 2)  // in the second sweep
            rig.control(GetParam());
    });
    ASSERT_TRUE(rig.station.startConnection(true));
    ASSERT_TRUE(rig.station.waitSessionEnd(kWait));
    EXPECT_EQ(rig.station.state(), ConnectionState::Disconnected);
    EXPECT_EQ(rig.view.title(), "Disconnected");
    EXPECT_EQ(rig.grid.rows(), 0);

    rig.transcript.setHook(nullptr);
    rig.control("plug");
    rig.control("noanswer off");
    rig.reopen();
    ASSERT_TRUE(rig.station.startConnection(false));
    EXPECT_TRUE(rig.acquiring());
    EXPECT_EQ(rig.grid.rows() * rig.grid.cols(), 6);
}

INSTANTIATE_TEST_SUITE_P(Faults, TesterLost, ::testing::Values("unplug", "noanswer on"),
                         [](const auto& info) { return std::string(info.param).substr(0, 7); });

// A stall ends the loop and restarts the tester, and changes nothing the operator sees:
// title, menus and status panes stay, and the display keeps the zeros it read. (This
// tester restarts without leaving the bus; its removal and arrival are the window's.)
TEST(Station, StallRestartsTesterAndEndsSessionKeepingTheLook)
{
    StationRig rig(sim::Model::Single);
    rig.control("restart pause 0");
    int readings = 0;
    rig.transcript.setHook([&](const std::string& line) {
        if (line == "ReadRawData" && ++readings == 2)
            rig.control("stall on");  // the next reading is all zeros
    });
    ASSERT_TRUE(rig.station.startConnection(true));
    ASSERT_TRUE(rig.station.waitSessionEnd(kWait));
    const std::string t = rig.text();
    EXPECT_EQ(countLines(t, "RestartTester"), 1);
    const std::string after = t.substr(t.find("\nRestartTester\n"));
    EXPECT_EQ(countLines(after, "ReadRawData"), 0) << after;
    EXPECT_EQ(countLines(after, "ReadPage 255"), 1) << after;  // that cycle's output stage ran
    EXPECT_EQ(after.find("view:"), std::string::npos) << after;  // nothing shown differently
    EXPECT_EQ(rig.station.state(), ConnectionState::Stalled);
    EXPECT_EQ(rig.view.title(), "USB Connected");
    EXPECT_TRUE(rig.view.topMenusEnabled());
    EXPECT_EQ(rig.view.pane(0).text, "Connected");
    EXPECT_EQ(rig.grid.rows(), 1);
    EXPECT_EQ(rig.grid.cell(0).value, RawValues{});  // the stalled reading stays on show
    {
        std::lock_guard lock(rig.mutex);
        ASSERT_FALSE(rig.reports.empty());
        EXPECT_TRUE(rig.reports.back().stalled);
    }

    // The restarted tester's removal shows the disconnected look; a new connection measures.
    rig.station.testerRemoved();
    EXPECT_EQ(rig.view.title(), "Disconnected");
    EXPECT_EQ(rig.station.state(), ConnectionState::Disconnected);
    ASSERT_TRUE(rig.station.startConnection(false));
    EXPECT_TRUE(rig.waitForCycle([](const CycleReport& r) { return !r.stalled; }));
}

// ---- a tester that stops answering for a while ----------------------------------------------

// Searches find the rig's tester (while it is plugged in) through a new recording
// transport, as a real search opens a new handle.
struct RigBackend final : IDeviceBackend {
    explicit RigBackend(test::Rig& r) : rig(r) {}
    FindResult findTester() override
    {
        ++searches;
        FindResult found;
        if (auto sim = sim::openSimTransport(rig.tester))
            found.transport = std::make_unique<test::RecordingTransport>(std::move(sim), rig.transcript);
        return found;
    }
    std::vector<TesterDescription> listTesters() override { return {}; }
    void startWatching(std::function<void(const DeviceEvent&)>) override {}
    void stopWatching() override {}
    std::string name() const override { return "rig"; }

    test::Rig& rig;
    std::atomic<int> searches{0};
};

// The wait between reconnect attempts, passed by hand.
class ManualRetryTimer final : public IRetryTimer {
public:
    bool wait(std::chrono::milliseconds duration) override
    {
        std::unique_lock lock(mutex_);
        asked_.push_back(duration);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return passes_ > 0 || cancelled_; });
        --waiting_;
        const bool passed = !cancelled_;
        cancelled_ = false;
        if (passed)
            --passes_;
        changed_.notify_all();
        return passed;
    }
    void cancel() override
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        changed_.notify_all();
    }
    // Whether the station starts (or is in) a wait within `bound`.
    bool waitingWithin(std::chrono::milliseconds bound)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [this] { return waiting_ > 0; });
    }
    // Lets the time of the wait in progress pass; false when the station does not wait.
    bool pass()
    {
        if (!waitingWithin(kWait))
            return false;
        std::unique_lock lock(mutex_);
        ++passes_;
        changed_.notify_all();
        return changed_.wait_for(lock, kWait, [this] { return passes_ == 0; });
    }
    std::vector<std::chrono::milliseconds> asked() const
    {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::chrono::milliseconds> asked_;
    int waiting_ = 0;
    int passes_ = 0;
    bool cancelled_ = false;
};

bool waitForState(Station& station, ConnectionState state)
{
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (station.state() != state) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The tester falls silent without leaving the bus (no removal follows): three failed
// cycles show the disconnected look, then every two seconds the station opens the
// tester again; once it answers, one greeting and one loop, and a removal ends the
// attempts.
TEST(Station, SilentTesterIsWonBackWithOneGreeting)
{
    ManualRetryTimer timer;  // outlives the station
    StationRig rig(sim::Model::Single);
    rig.station.setRetryTimer(timer);
    RigBackend backend(rig);
    ASSERT_TRUE(rig.station.openAndConnect(backend, true));
    ASSERT_TRUE(rig.acquiring());

    rig.control("noanswer on");
    ASSERT_TRUE(waitForState(rig.station, ConnectionState::Disconnected));
    EXPECT_EQ(rig.view.title(), "Disconnected");
    EXPECT_EQ(rig.grid.rows(), 0);

    // Still silent: the attempt opens the tester, greets nobody and changes nothing on
    // the screen; the next attempt is due two seconds later.
    const int titlesBefore = countLines(rig.text(), "view: title \"Disconnected\"");
    ASSERT_TRUE(timer.pass());
    ASSERT_TRUE(timer.waitingWithin(kWait));
    EXPECT_EQ(countLines(rig.text(), "QueryStatus"), 1);
    EXPECT_EQ(countLines(rig.text(), "view: title \"Disconnected\""), titlesBefore);
    EXPECT_EQ(rig.station.state(), ConnectionState::Disconnected);

    rig.control("noanswer off");
    const std::size_t before = rig.reportCount();
    ASSERT_TRUE(timer.pass());
    ASSERT_TRUE(rig.waitForCycle([](const CycleReport& r) { return r.cycle == 3; }, before));
    EXPECT_EQ(rig.station.state(), ConnectionState::Acquiring);
    EXPECT_EQ(countLines(rig.text(), "QueryStatus"), 2);  // one greeting for the new connection
    EXPECT_EQ(rig.grid.rows() * rig.grid.cols(), 1);
    EXPECT_GE(backend.searches.load(), 3);
    for (const auto asked : timer.asked())
        EXPECT_EQ(asked, Station::kReconnectInterval);
    EXPECT_EQ(Station::kReconnectInterval, 2000ms);

    // Silent again, then the tester is seen leaving: no further attempt.
    rig.control("noanswer on");
    ASSERT_TRUE(waitForState(rig.station, ConnectionState::Disconnected));
    ASSERT_TRUE(timer.waitingWithin(kWait));
    rig.station.testerRemoved();
    const int searches = backend.searches.load();
    std::this_thread::sleep_for(100ms);  // room for an attempt that should not come
    EXPECT_FALSE(timer.waitingWithin(0ms));
    EXPECT_EQ(backend.searches.load(), searches);
    EXPECT_EQ(countLines(rig.text(), "QueryStatus"), 2);
}

// One answer comes too late: that cycle is lost with its outputs, the next ones are
// whole, and the station stays connected (one greeting).
TEST(Station, OneLateAnswerLosesThatCyclesOutputsOnly)
{
    StationRig rig(sim::Model::Single);
    rig.afterCycle = [&rig](const CycleReport& r) {
        if (r.cycle == 2)
            rig.control("late on 80");  // the next command is the next cycle's reading
    };
    rig.transcript.setHook([&rig](const std::string& line) {
        if (line == "  (no answer)")
            rig.control("late off");
    });
    ASSERT_TRUE(rig.station.startConnection(true));
    // From the first report: on a busy machine the loop may be past cycle 4 before this
    // thread looks.
    ASSERT_TRUE(rig.waitForCycle([](const CycleReport& r) { return r.cycle == 4 && r.ledPass == 1; }, 0));
    rig.transcript.setHook(nullptr);
    EXPECT_EQ(rig.station.state(), ConnectionState::Acquiring);
    const std::string t = rig.text();
    EXPECT_EQ(countLines(t, "QueryStatus"), 1);
    EXPECT_EQ(t.find("title \"Disconnected\""), std::string::npos);
    const std::size_t lost = t.find("\n  (no answer)\n");
    ASSERT_NE(lost, std::string::npos) << t;
    EXPECT_EQ(t.find("\n  (no answer)\n", lost + 1), std::string::npos) << "more than one answer was lost";
    // Between the lost reading and the next one: no output stage at all.
    const std::size_t next = t.find("\nReadRawData\n", lost);
    ASSERT_NE(next, std::string::npos);
    const std::string gap = t.substr(lost, next - lost);
    EXPECT_EQ(gap.find("ReadOutputBlock"), std::string::npos) << gap;
    EXPECT_EQ(gap.find("ReadPage 255"), std::string::npos) << gap;
    EXPECT_EQ(gap.find("SetOutputByte"), std::string::npos) << gap;
    // The reading after it runs its output stage.
    const std::string after = t.substr(next, t.find("\nReadRawData\n", next + 1) - next);
    EXPECT_EQ(countLines(after, "ReadPage 255"), 1) << after;
}

// ---- delay mode through the output stage ------------------------------------------------------

// A failing panel with the delay counter on (N = 3); a status input arrives midway. The
// tester's output block is looked at after every cycle: H(old) or D(rive), LED fail,
// LED pass and buzzer bytes.
TEST(Station, DelayCounterHoldsTheLedLinesOnTheTester)
{
    StationRig rig(sim::Model::Single);
    Block64 status = testerPage(rig, layout::kPageStatus);
    status[layout::status::kDelayEnable] = layout::status::kDelayOn;
    status[layout::status::kDelayCount] = 3;
    ASSERT_TRUE(rig.channel.WritePageLocked(layout::kPageStatus, status));
    ASSERT_EQ(rig.control("fault open 3").rfind("ok", 0), 0u);

    std::vector<std::string> seen;  // guarded by rig.mutex (written on the loop's thread)
    rig.afterCycle = [&](const CycleReport& r) {
        const Block64 out = rig.tester->outputBlock();
        char line[32];
        std::snprintf(line, sizeof line, "%c 6=%d 7=%d 8=%d", r.held ? 'H' : 'D', out[layout::output::kLedFail],
                      out[layout::output::kLedPass], out[layout::output::kBuzzer]);
        std::lock_guard lock(rig.mutex);
        seen.push_back(line);
        if (r.cycle == 5)
            rig.control("status input 1");  // read by cycle 6
        if (r.cycle == 6)
            rig.control("status input 0");
    };
    ASSERT_TRUE(rig.station.startConnection(true));
    ASSERT_TRUE(rig.waitForCycle([](const CycleReport& r) { return r.cycle == 10; }, 0));  // however far the loop got
    rig.station.shutdown();
    std::lock_guard lock(rig.mutex);
    seen.resize(10);
    const std::vector<std::string> expected = {
        "H 6=0 7=0 8=0", "H 6=0 7=0 8=0", "H 6=0 7=0 8=0",  // cycles 1..3 hold
        "D 6=1 7=0 8=1", "D 6=1 7=0 8=1",                   // cycle N + 1 drives
        "H 6=0 7=0 8=1",                                    // status input: count restarts,
        "H 6=0 7=0 8=1", "H 6=0 7=0 8=1", "H 6=0 7=0 8=1",  // LED lines off, buzzer sounds on
        "D 6=1 7=0 8=1"};
    EXPECT_EQ(seen, expected);
}

// ---- every transfer of the connection sequence, failing ---------------------------------------

// How many commands the connection sequence sends before the first acquisition cycle: the
// count at the end of cycle 1 less the length of a cycle (cycles 1 and 2 send the same).
std::uint64_t connectionLength(sim::Model model)
{
    StationRig rig(model);
    std::promise<std::pair<std::uint64_t, std::uint64_t>> counts;
    std::uint64_t first = 0;
    rig.afterCycle = [&](const CycleReport& r) {
        if (r.cycle == 1)
            first = rig.tester->commandCount();
        else if (r.cycle == 2)
            counts.set_value({first, rig.tester->commandCount()});
    };
    auto done = counts.get_future();
    EXPECT_TRUE(rig.station.startConnection(true));
    EXPECT_EQ(done.wait_for(kWait), std::future_status::ready);
    // The loop is joined here; only then may the observer's locals go (the observer
    // itself is read by the loop on every cycle, so it is not reset while it runs).
    rig.station.shutdown();
    const auto [one, two] = done.get();
    return one - (two - one);
}

// The tester does not answer the N-th command of the connection sequence, for every N:
// the station shows the disconnected look, runs no cycle on a half-read configuration and
// sends nothing after the lost answer.
class ConnectionFailure : public ::testing::TestWithParam<sim::Model> {};

TEST_P(ConnectionFailure, EveryLostAnswerEndsTheSessionAndNothingFollowsIt)
{
    const std::uint64_t length = connectionLength(GetParam());
    ASSERT_GT(length, 10u);
    for (std::uint64_t n = 1; n <= length; ++n) {
        SCOPED_TRACE("command " + std::to_string(n) + " of " + std::to_string(length));
        ManualRetryTimer timer;  // no reconnect attempt runs
        StationRig rig(GetParam());
        rig.station.setRetryTimer(timer);
        ASSERT_EQ(rig.control("fail any " + std::to_string(n) + " noanswer").rfind("ok", 0), 0u);
        ASSERT_TRUE(rig.station.startConnection(true));
        ASSERT_TRUE(rig.station.waitSessionEnd(kWait)) << rig.text();  // the connection went on
        ASSERT_TRUE(rig.tester->lastFailure());
        EXPECT_TRUE(sim::VirtualTester::answers(rig.tester->lastFailure()->code));
        EXPECT_EQ(rig.station.state(), ConnectionState::Disconnected);
        EXPECT_EQ(rig.view.title(), "Disconnected");
        EXPECT_EQ(rig.reportCount(), 0u);
        EXPECT_EQ(rig.tester->commandCount(), n);
        rig.station.shutdown();
        if (HasFailure())
            break;  // one transcript is enough
    }
}

INSTANTIATE_TEST_SUITE_P(Models, ConnectionFailure, ::testing::Values(sim::Model::Single, sim::Model::Multi),
                         [](const auto& info) { return info.param == sim::Model::Single ? "single" : "multi"; });

// Waits until the tester has made `count` armed failures happen in all.
bool waitForFailures(test::Rig& rig, int count)
{
    const std::string mark = " failed=" + std::to_string(count) + " ";
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (rig.control("status").find(mark) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Two lost raw readings in a row are ridden out; the third in a row loses the tester.
TEST(Station, TheThirdFailedCycleInARowShowsTheDisconnectedLook)
{
    ManualRetryTimer timer;  // outlives the station
    StationRig rig(sim::Model::Single);
    rig.station.setRetryTimer(timer);
    ASSERT_TRUE(rig.station.startConnection(true));
    ASSERT_TRUE(rig.acquiring());

    ASSERT_EQ(rig.control("fail 0x30 1..2 noanswer").rfind("ok", 0), 0u);
    ASSERT_TRUE(waitForFailures(rig, 2));
    ASSERT_TRUE(rig.waitForCycle([](const CycleReport&) { return true; }));
    EXPECT_EQ(rig.station.state(), ConnectionState::Acquiring);

    // Armed in one step: a cycle between separate arms would break the row.
    ASSERT_EQ(rig.control("fail 0x30 1..3 noanswer").rfind("ok", 0), 0u);
    ASSERT_TRUE(waitForFailures(rig, 5));
    EXPECT_TRUE(waitForState(rig.station, ConnectionState::Disconnected));
    EXPECT_EQ(rig.view.title(), "Disconnected");
    rig.station.shutdown();
}

// The display's view range comes from the tester: page 249 for the bridge board, each
// cell's parameter record for expand boards (both set here to values of their own).
TEST(Connection, EveryCellShowsTheViewRangeItsTesterHolds)
{
    for (const sim::Model model : {sim::Model::Single, sim::Model::Multi}) {
        SCOPED_TRACE(model == sim::Model::Single ? "single" : "multi");
        StationRig rig(model);
        Block64 page = testerPage(rig, layout::kPageGlobal);
        page[layout::global::kViewMax] = 0xB2;  // 3250, low byte first
        page[layout::global::kViewMax + 1] = 0x0C;
        page[layout::global::kViewMin] = 0x7B;  // 1147
        page[layout::global::kViewMin + 1] = 0x04;
        ASSERT_TRUE(rig.channel.WritePageLocked(layout::kPageGlobal, page));
        for (int k = 0; model == sim::Model::Multi && k < 6; ++k) {
            // Cell k's record: view max 3000 + k, view min 1100 + k.
            const std::uint16_t max = static_cast<std::uint16_t>(3000 + k), min = static_cast<std::uint16_t>(1100 + k);
            const std::uint8_t range[] = {static_cast<std::uint8_t>(max & 0xFF), static_cast<std::uint8_t>(max >> 8),
                                          static_cast<std::uint8_t>(min & 0xFF), static_cast<std::uint8_t>(min >> 8)};
            ASSERT_TRUE(rig.channel.WriteMemory(
                static_cast<std::uint16_t>(layout::memory::boardBlock(k) + layout::memory::kAreaParams +
                                           layout::boardparams::kViewMax),
                range));
        }
        ASSERT_TRUE(rig.station.startConnection(true));
        ASSERT_TRUE(rig.acquiring());
        for (int k = 0; k < (model == sim::Model::Multi ? 6 : 1); ++k) {
            const BarCell cell = rig.grid.cell(BarGrid::storageIndex(k / 3, k % 3));
            EXPECT_EQ(cell.viewMax, model == sim::Model::Single ? 3250 : 3000 + k) << k;
            EXPECT_EQ(cell.viewMin, model == sim::Model::Single ? 1147 : 1100 + k) << k;
        }
        rig.station.shutdown();
    }
}

// ---- quick re-plug ------------------------------------------------------------------------------

struct ReplugCase {
    const char* name;
    const char* line;  // the tester leaves and comes back right after this transcript line
    int occurrence;
};

class QuickReplug : public ::testing::TestWithParam<ReplugCase> {};

// Unplugged and plugged again at once; the window's thread then hears the removal and
// the arrival, in that order. The new connection greets once, runs one loop and shows
// the limits the tester holds.
TEST_P(QuickReplug, OneGreetingAndOneLoopOnTheNewConnection)
{
    StationRig rig(sim::Model::Single);
    RigBackend backend(rig);
    std::promise<void> replugged;
    int seenLines = 0;
    rig.transcript.setHook([&](const std::string& line) {
        if (line == GetParam().line && ++seenLines == GetParam().occurrence) {
            rig.control("unplug");
            rig.control("plug");
            replugged.set_value();
        }
    });
    ASSERT_TRUE(rig.station.openAndConnect(backend, true));
    ASSERT_EQ(replugged.get_future().wait_for(kWait), std::future_status::ready);
    rig.station.testerRemoved();
    rig.transcript.add("-- arrival");
    const std::size_t firstNew = rig.reportCount();  // the old session has no cycle left to report
    ASSERT_TRUE(rig.station.openAndConnect(backend, false));
    ASSERT_TRUE(rig.waitForCycle([](const CycleReport& r) { return r.cycle == 3; }, firstNew));
    rig.transcript.setHook(nullptr);
    EXPECT_EQ(rig.station.state(), ConnectionState::Acquiring);

    const std::string t = rig.text();
    const std::string after = t.substr(t.find("\n-- arrival\n"));
    EXPECT_EQ(countLines(after, "QueryStatus"), 1) << after;
    EXPECT_LE(countLines(t, "QueryStatus"), 2);
    {
        // One loop: the new session's cycles count 1, 2, 3, ... without a second series.
        std::lock_guard lock(rig.mutex);
        for (std::size_t i = firstNew; i < rig.reports.size(); ++i)
            EXPECT_EQ(rig.reports[i].cycle, i - firstNew + 1);
    }
    // The display holds what the tester holds (pages 250..252, read by hand).
    auto counts = [&](std::uint8_t page) {
        const Block64 p = testerPage(rig, page);
        Counts v{};
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<std::uint16_t>(p[2 * i] | p[2 * i + 1] << 8);
        return v;
    };
    const BarCell cell = rig.grid.cell(0);
    EXPECT_EQ(cell.base, counts(layout::kPageReference));
    EXPECT_EQ(cell.upper, counts(layout::kPageUpper));
    EXPECT_EQ(cell.lower, counts(layout::kPageLower));
}

INSTANTIATE_TEST_SUITE_P(Moments, QuickReplug,
                         ::testing::Values(ReplugCase{"in_a_cycle", "ReadRawData", 2},
                                           ReplugCase{"in_the_greeting", "pause 200", 1},
                                           ReplugCase{"in_the_configuration_read", "ReadPage 251", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- one-key setting ------------------------------------------------------------------------

TEST(OneKey, SingleBoardWritesLiveValuesAndLimits)
{
    StationRig rig(sim::Model::Single);
    // The loop is held after its second cycle while a known reading sits in the cell,
    // so the setting can only have taken that reading.
    std::promise<void> parked, release;
    std::shared_future<void> released = release.get_future().share();
    rig.afterCycle = [&, released](const CycleReport& r) {
        if (r.cycle == 2) {
            parked.set_value();
            released.wait();
        }
    };
    ASSERT_TRUE(rig.station.startConnection(true));
    ASSERT_EQ(parked.get_future().wait_for(kWait), std::future_status::ready);
    Counts reading{};
    for (int i = 0; i < kChannels; ++i)
        reading[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(1234 + 37 * i);
    rig.grid.setValues(0, reading);
    const bool started = rig.station.startOneKeySetting();
    if (started)
        rig.station.waitOneKey();
    release.set_value();
    ASSERT_TRUE(started);
    ASSERT_EQ(rig.view.messages(), std::vector<std::string>{"Onekey setting completed!"});

    const BarCell cell = rig.grid.cell(0);
    EXPECT_EQ(decodeValues(testerPage(rig, layout::kPageReference)), cell.base);
    EXPECT_EQ(decodeValues(testerPage(rig, layout::kPageUpper)), cell.upper);
    EXPECT_EQ(decodeValues(testerPage(rig, layout::kPageLower)), cell.lower);
    const Limits expected = OneKeyLimits(cell.base, {1, 10, 100, 100});  // the factory's 10 %
    EXPECT_EQ(cell.upper, expected.upper);
    EXPECT_EQ(cell.lower, expected.lower);

    // By hand: the reading is the new reference; d = trunc(b * 10 / 100), limits b +- d
    // (b = 1234 gives 1111 and 1357).
    Counts upper{}, lower{};
    for (std::size_t i = 0; i < reading.size(); ++i) {
        upper[i] = static_cast<std::uint16_t>(reading[i] + reading[i] / 10);
        lower[i] = static_cast<std::uint16_t>(reading[i] - reading[i] / 10);
    }
    EXPECT_EQ(lower[0], 1111);
    EXPECT_EQ(upper[0], 1357);
    EXPECT_EQ(decodeValues(testerPage(rig, layout::kPageReference)), reading);
    EXPECT_EQ(decodeValues(testerPage(rig, layout::kPageUpper)), upper);
    EXPECT_EQ(decodeValues(testerPage(rig, layout::kPageLower)), lower);
    EXPECT_EQ(cell.base, reading);
}

TEST(OneKey, SecondRequestAndRequestWithoutTesterAreRefused)
{
    StationRig rig(sim::Model::Single);
    EXPECT_FALSE(rig.station.startOneKeySetting());  // nothing connected
    ASSERT_TRUE(rig.station.startConnection(true));
    ASSERT_TRUE(rig.acquiring());

    // A second request while the first is writing (made from inside the exchange, so
    // the test needs no timing).
    std::atomic<int> secondAccepted{-1};
    rig.transcript.setHook([&](const std::string& line) {
        if (line == "WritePage 250" && secondAccepted == -1)
            secondAccepted = rig.station.startOneKeySetting() ? 1 : 0;
    });
    ASSERT_TRUE(rig.station.startOneKeySetting());
    rig.station.waitOneKey();
    EXPECT_EQ(secondAccepted, 0);
    const auto messages = rig.view.messages();  // the first in Chinese: no page 249 read yet
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], text(Language::Chinese, TextId::EngineOneKeyNoTester));
    EXPECT_EQ(messages[1], "A one-key setting is already running.");
    EXPECT_EQ(messages[2], "Onekey setting completed!");
}

// The multi-board one-key setting, run directly: every entry is selected and
// deselected, and each cell's limits follow its own board parameter record.
struct MultiOneKey : ::testing::Test {
    MultiOneKey()
    {
        EXPECT_TRUE(rig.channel.ReadPage249Copy());
        EXPECT_TRUE(rig.channel.ReadExpandTable());
        // Board 4 by offsets (H 5, L 6); the others keep the factory's 10 %.
        EXPECT_TRUE(rig.channel.ReadBoardParameters(4));
        BoardParameters bp = decodeBoardParameters(rig.channel.boardParameters());
        bp.offsetType = 2;
        bp.offsetUpper = 5;
        bp.offsetLower = 6;
        BoardParameterRecord record = rig.channel.boardParameters();
        encodeBoardParameters(bp, record);
        rig.channel.setBoardParameters(record);
        EXPECT_TRUE(rig.channel.WriteBoardParameters(4));
        rig.grid.setGrid(2, 3);
        for (int k = 0; k < 6; ++k) {
            Counts v{};
            v.fill(static_cast<std::uint16_t>(1000 + 100 * k));
            rig.grid.setValues(BarGrid::storageIndex(k / 3, k % 3), v);
        }
        rig.transcript.clear();
    }
    Counts testerArea(int board, int offset) const
    {
        const auto& mem = rig.tester->config().memory;
        Block64 area{};
        std::copy_n(mem.begin() + layout::memory::boardBlock(board) + offset, 64, area.begin());
        return decodeValues(area);
    }
    OneKeySetting setting{{rig.channel, rig.grid, rig.view, rig.clock}, nullptr};
    test::Rig rig{sim::Model::Multi};
};

TEST_F(MultiOneKey, EachCellByItsOwnParameters)
{
    ASSERT_EQ(setting.run(), OneKeySetting::Result::Completed);
    EXPECT_EQ(countLines("\n" + rig.transcript.text(), "SelectExpandBoard 0x70 0x00") +
                  countLines("\n" + rig.transcript.text(), "SelectExpandBoard 0x71 0x00"),
              6);
    EXPECT_EQ(testerArea(1, layout::memory::kAreaBase)[0], 1100);
    EXPECT_EQ(testerArea(1, layout::memory::kAreaUpper)[0], 1210);
    EXPECT_EQ(testerArea(1, layout::memory::kAreaLower)[0], 990);
    EXPECT_EQ(testerArea(4, layout::memory::kAreaUpper)[0], 1405);
    EXPECT_EQ(testerArea(4, layout::memory::kAreaLower)[0], 1394);
    EXPECT_EQ(rig.grid.cell(BarGrid::storageIndex(1, 1)).lower[0], 1394);
}

TEST_F(MultiOneKey, TesterLeavingMidwayStopsAndLeavesLaterCellsAlone)
{
    int selects = 0;
    rig.transcript.setHook([&](const std::string& line) {
        if (line.rfind("SelectExpandBoard", 0) == 0 && ++selects == 3)
            rig.control("unplug");  // entry 1 is selected, nothing of it written yet
    });
    EXPECT_EQ(setting.run(), OneKeySetting::Result::Failed);
    rig.transcript.setHook(nullptr);
    EXPECT_EQ(setting.cellsWritten(), 1);
    EXPECT_EQ(rig.grid.cell(BarGrid::storageIndex(0, 0)).base[0], 1000);
    EXPECT_NE(rig.grid.cell(BarGrid::storageIndex(0, 1)).base[0], 1100);
}

// ---- commands -------------------------------------------------------------------------------

struct ToggleCase {
    int command;
    std::uint8_t bit;
};

class OutputFlagToggle : public ::testing::TestWithParam<ToggleCase> {};

TEST_P(OutputFlagToggle, MaskedWriteThenWholePageAndCheckMark)
{
    StationRig rig(sim::Model::Single);
    ASSERT_TRUE(rig.channel.ReadPage249Copy());
    const ToggleCase c = GetParam();
    for (int round = 0; round < 2; ++round) {
        const bool wasOn = rig.station.commandChecked(c.command);
        rig.transcript.clear();
        ASSERT_TRUE(rig.station.toggleOutputFlag(c.command));
        const int value = wasOn ? 0 : c.bit;
        EXPECT_EQ(rig.transcript.text(), "WriteMaskedByte page 249 byte 0 value " + std::to_string(value) + " mask " +
                                             std::to_string(c.bit) + "\nReadPage 249\nWritePage 249\n");
        EXPECT_EQ(rig.station.commandChecked(c.command), !wasOn);
        EXPECT_EQ((testerPage(rig, layout::kPageGlobal)[0] & c.bit) != 0, !wasOn);
    }
}

INSTANTIATE_TEST_SUITE_P(Flags, OutputFlagToggle,
                         ::testing::Values(ToggleCase{command::BuzzerEnable, 1}, ToggleCase{command::BuzzerInvert, 2},
                                           ToggleCase{command::LedEnable, 4}, ToggleCase{command::LedInvert, 8}));

TEST(Commands, ChangesTheTesterDidNotTakeAreReportedAndUndone)
{
    StationRig rig(sim::Model::Single);
    ASSERT_TRUE(rig.channel.ReadPage249Copy());
    const Page249Copy before = rig.channel.page249Copy();
    rig.control("unplug");
    EXPECT_FALSE(rig.station.toggleOutputFlag(command::LedInvert));
    EXPECT_FALSE(rig.station.commandChecked(command::LedInvert));
    EXPECT_FALSE(rig.station.toggleExcessIndication());
    EXPECT_EQ(rig.grid.excessMode(), 0);
    EXPECT_EQ(rig.channel.page249Copy(), before);
    EXPECT_EQ(rig.view.messages().size(), 2u);

    rig.control("plug");
    rig.reopen();
    EXPECT_TRUE(rig.station.toggleExcessIndication());
    EXPECT_EQ(rig.grid.excessMode(), 1);
    EXPECT_TRUE(rig.station.commandChecked(command::ExcessIndication));
    EXPECT_EQ(testerPage(rig, layout::kPageGlobal)[layout::global::kGuiOverd], 1);
}

// The window asks for check marks when a menu opens and reports removals on its UI
// thread, while an exchange with a slow or silent tester may hold the page lock.
// Neither call waits for it; both answer from the link's page-249 snapshot.
TEST(Commands, WindowCallsDoNotWaitForThePageLock)
{
    StationRig rig(sim::Model::Single);
    ASSERT_TRUE(rig.channel.ReadPage249Copy());
    const bool english = rig.station.commandChecked(command::LanguageEnglish);
    const Language lang = english ? Language::English : Language::Chinese;

    std::promise<void> held;
    std::promise<void> release;
    std::thread exchange([&] {
        std::lock_guard page(rig.channel.pageLock());
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    auto windowCalls = std::async(std::launch::async, [&] {
        const bool checked = rig.station.commandChecked(command::LanguageEnglish);
        rig.station.testerRemoved();
        return checked;
    });
    const bool answered = windowCalls.wait_for(5s) == std::future_status::ready;
    release.set_value();
    exchange.join();
    ASSERT_TRUE(answered) << "waited for the page lock";
    EXPECT_EQ(windowCalls.get(), english);
    EXPECT_EQ(rig.view.pane(0).text, text(lang, TextId::StatusDisconnected));
}

TEST(Commands, LanguageSwitchStoresFlagAndAppliesWhileAcquiring)
{
    StationRig rig(sim::Model::Single);
    EXPECT_FALSE(rig.station.switchLanguage(Language::Chinese));  // not connected
    ASSERT_TRUE(rig.station.startConnection(true));
    ASSERT_TRUE(rig.acquiring());
    rig.transcript.clear();
    ASSERT_TRUE(rig.station.switchLanguage(Language::Chinese));
    EXPECT_EQ(rig.view.title(), "设备已连接");
    EXPECT_EQ(rig.view.pane(0).text, "已连接");
    EXPECT_TRUE(rig.station.commandChecked(command::LanguageChinese));
    EXPECT_EQ(testerPage(rig, layout::kPageGlobal)[0] & layout::global::kEnglishUi, 0);
    EXPECT_NE(rig.text().find("\nview: menu Chinese\n"), std::string::npos);
    EXPECT_TRUE(rig.acquiring());  // the loop kept running
}

}  // namespace
}  // namespace qm
