// Threads against the virtual tester: exchanges stay whole, hotplug events arrive in
// order on the backend's thread, and everything shuts down joined.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "sim/SimBackend.h"
#include "sim/StateFile.h"
#include "sim/StateSaver.h"
#include "WireHelpers.h"

namespace qm::sim {
namespace {

using namespace qm::sim::test;
using namespace std::chrono_literals;

// Each test drives a VirtualTester through a Wire, a SimBackend or a StateSaver from several
// threads and checks the result once all of them are joined. The first test runs readers that hold
// one mutex for each whole exchange, while a controller thread changes faults and status without
// that mutex. EventLog gathers watcher callbacks under its own mutex, so the test thread can wait
// for a given count. The later tests check that an unplug wakes a blocked read, that saving and
// writing can overlap, and that StateSaver writes after a quiet spell or reports a failed write.
TEST(SimConcurrency, ExchangesFromSeveralThreadsEachGetTheirOwnAnswer)
{
    auto tester = std::make_shared<VirtualTester>(Model::Multi);
    Wire wire(tester);
    // Taken before any thread starts; the controller's fault and status lines must leave page 249
    // alone, so every read has to match this copy.
    const Block64 global = *tester->config().page(249);
    std::mutex linkLock;  // the station serializes whole exchanges, as its link lock does
    std::atomic<int> wrong{0};
    std::atomic<bool> stop{false};

    auto pageReader = [&] {
        for (int i = 0; i < 300; ++i) {
            // The lock covers the request and its answer, so no other thread's reports can land in
            // between.
            std::lock_guard lock(linkLock);
            if (wire.ask(readPage(249)) != global)
                ++wrong;
        }
    };
    auto rawReader = [&] {
        for (int i = 0; i < 300; ++i) {
            std::lock_guard lock(linkLock);
            // Selecting, reading and deselecting all happen under one lock, so the raw value comes
            // from this selection while the controller toggles the fault on and off.
            wire.send(select(0x70, 1));
            const RawValues v = wire.raw();
            if (v[0] < 1000 || v[0] > 4000)
                ++wrong;
            wire.send(select(0x70, 0));
        }
    };
    std::thread controller([&] {
        // No linkLock here: the tester itself has to keep these control lines apart from the
        // exchanges running alongside them.
        for (int i = 0; !stop; ++i) {
            tester->control(i % 2 ? "fault open 9 cell 0" : "fault clear");
            // i % 3 cycles the status input through 0, 1 and 2.
            tester->control("status input " + std::to_string(i % 3));
            (void)tester->control("status");
            (void)tester->outputBlock();
        }
    });
    std::thread a(pageReader), b(pageReader), c(rawReader);
    a.join();
    b.join();
    c.join();
    // Set only after the readers are joined, so the controller contends with them for their whole
    // run.
    stop = true;
    controller.join();
    EXPECT_EQ(wrong, 0);
}

class EventLog {
public:
    void add(const DeviceEvent& e)
    {
        std::lock_guard lock(mutex_);
        events_.push_back(e);
        changed_.notify_all();
    }
    std::vector<DeviceEvent> waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        // The predicate guards against spurious wakeups; on timeout a copy is still returned,
        // possibly short, and the size assertion in the test then fails.
        changed_.wait_for(lock, 5s, [&] { return events_.size() >= count; });
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<DeviceEvent> events_;
};

TEST(SimConcurrency, UnplugAndPlugReachTheWatcherInOrder)
{
    std::string error;
    auto backend = makeSimBackend(":single", &error);
    ASSERT_TRUE(backend) << error;
    VirtualTester& tester = *virtualTesterOf(*backend);
    EventLog log;
    backend->startWatching([&](const DeviceEvent& e) { log.add(e); });

    FindResult found = backend->findTester();
    ASSERT_TRUE(found.transport);
    std::thread plugger([&] {
        // i = 0 unplugs and i = 19 plugs, so the 20 events alternate starting with Removal and the
        // tester ends up plugged.
        for (int i = 0; i < 20; ++i)
            tester.control(i % 2 ? "plug" : "unplug");
    });
    plugger.join();
    const std::vector<DeviceEvent> events = log.waitFor(20);
    ASSERT_EQ(events.size(), 20u);
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, i % 2 ? DeviceEvent::Kind::Arrival : DeviceEvent::Kind::Removal) << i;
        EXPECT_TRUE(events[i].isTester);
    }
    backend->stopWatching();

    // The handle found before is stale for good; a new search finds the tester again.
    EXPECT_FALSE(found.transport->write(header(cmd::ReadOutputBlock)));
    // Once unplugged, neither a search nor a listing finds any tester.
    tester.control("unplug");
    EXPECT_FALSE(backend->findTester().transport);
    EXPECT_TRUE(backend->listTesters().empty());
    tester.control("plug");
    EXPECT_TRUE(backend->findTester().transport);
    ASSERT_EQ(backend->listTesters().size(), 1u);
    EXPECT_EQ(backend->listTesters()[0].product, "KavrinLinkerV4");
    EXPECT_EQ(backend->name(), "sim:single");
}

TEST(SimConcurrency, ReadWaitingForALateAnswerEndsAtUnplug)
{
    auto tester = std::make_shared<VirtualTester>();
    Wire wire(tester);
    // The answer is held back far longer than the read's 10 s bound, so only the unplug can end
    // the read early.
    tester->control("late on 60000");
    wire.send(readPage(249));
    std::atomic<int> status{-1};
    // Stored as a raw tick count so that it fits in a std::atomic shared with the reader thread.
    std::atomic<std::chrono::steady_clock::duration::rep> waited{0};
    std::thread reader([&] {
        Report r{};
        const auto start = std::chrono::steady_clock::now();
        status = static_cast<int>(wire.link().read(r, 10s));
        waited = (std::chrono::steady_clock::now() - start).count();
    });
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Unplugging before the read is blocked would not show that an unplug wakes a read that is
    // already waiting.
    while (tester->waitingReads() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(tester->waitingReads(), 1) << "the read never started waiting";
    tester->control("unplug");
    reader.join();
    EXPECT_EQ(status, static_cast<int>(ReadStatus::Error));
    // The unplug wakes the read: it ends long before its 10 s bound.
    EXPECT_LT(std::chrono::steady_clock::duration(waited.load()), 2s);
}

TEST(SimConcurrency, StateIsSavedWhileTheStationWrites)
{
    const std::string path = ::testing::TempDir() + "qm-sim-concurrent-" + std::to_string(::getpid()) + ".bin";
    {
        std::string error;
        auto backend = makeSimBackend(",state=" + path, &error);
        ASSERT_TRUE(backend) << error;
        auto& sim = static_cast<SimBackend&>(*backend);
        Wire wire(sim.sharedTester());
        std::thread saver([&] {
            for (int i = 0; i < 20; ++i)
                EXPECT_TRUE(sim.saveState());
        });
        // The 200 writes go to consecutive addresses from 0x3000 and race with the 20 saves above.
        for (int i = 0; i < 200; ++i)
            wire.send(writeMemory(0x3000 + i, {static_cast<std::uint8_t>(i)}));
        saver.join();
    }
    std::string error;
    auto again = makeSimBackend(",state=" + path, &error);
    ASSERT_TRUE(again) << error;
    // The check can pass only if the state after the last write, address 0x3000 + 199, reached the
    // file by the time the backend was destroyed.
    EXPECT_EQ(virtualTesterOf(*again)->config().memory[0x3000 + 199], 199);
    std::remove(path.c_str());
}

TEST(SimConcurrency, SaverWritesOnItsOwnAfterAQuietSpell)
{
    const std::string path = ::testing::TempDir() + "qm-sim-saver-" + std::to_string(::getpid()) + ".bin";
    std::remove(path.c_str());
    auto tester = std::make_shared<VirtualTester>(Model::Single);
    // A 5 ms quiet spell; the listener below marks the saver dirty on each config change, so the
    // single masked write should reach the file without any flush call.
    StateSaver saver(path, [tester] { return tester->config(); }, 5ms);
    tester->setConfigListener([&saver] { saver.markDirty(); });
    Wire wire(tester);
    wire.send({maskedWrite(249, 0, 0x80, 0x80)});

    TesterConfig saved;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Polls until a complete file loads, bounded at 5 s.
    while (loadState(path, saved, nullptr) != LoadResult::Loaded && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    EXPECT_EQ(saved, tester->config());
    // The listener holds a reference to saver, so it is cleared before the saver stops and goes
    // away.
    tester->setConfigListener({});
    saver.stop();
    std::remove(path.c_str());
}

TEST(SimConcurrency, FailedSaveIsReportedNotFatal)
{
    auto tester = std::make_shared<VirtualTester>();
    // The directory does not exist, so the flush must fail, and the same message must be kept as
    // lastError.
    StateSaver saver("/nonexistent-dir/qm/state.bin", [tester] { return tester->config(); });
    saver.markDirty();
    std::string error;
    EXPECT_FALSE(saver.flush(&error));
    EXPECT_NE(error.find("cannot write state file"), std::string::npos) << error;
    EXPECT_EQ(saver.lastError(), error);
}

}  // namespace
}  // namespace qm::sim
