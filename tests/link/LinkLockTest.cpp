// The locks under load: reports of concurrent commands never interleave, and compound
// operations stay whole against each other.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <latch>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "LinkRig.h"
#include "link/FairMutex.h"

namespace qm::test {
namespace {

struct Command {
    std::uint8_t code;
    std::thread::id thread;
};

// The command headers of a transcript, in order.
std::vector<Command> commandsOf(const std::vector<Entry>& entries)
{
    std::vector<Command> out;
    for (const Entry& e : entries)
        if (e.kind == Entry::Kind::Write && e.report[1] == 0xAA && e.report[2] == 0x55)
            out.push_back({e.report[3], e.thread});
    return out;
}

// A thread that releases the lock and takes it again at once must not overtake one that
// already waits: the acquisition loop does exactly that between its cycles, and a dialog's
// task waiting for the same lock would otherwise lose every race on a busy machine.
TEST(FairLock, AWaiterGoesBeforeTheHolderTakesItAgain)
{
    FairRecursiveMutex lock;
    constexpr int kRounds = 50;
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<bool> waiterHadIt{false};
        lock.lock();
        lock.lock();  // recursive: the holder may take it again while holding it
        std::thread waiter([&] {
            std::lock_guard guard(lock);
            waiterHadIt = true;
        });
        while (lock.waiting() == 0)
            std::this_thread::yield();
        EXPECT_FALSE(waiterHadIt);
        lock.unlock();
        EXPECT_FALSE(waiterHadIt) << "still held once";
        lock.unlock();
        lock.lock();  // the loop's next cycle: only after the waiter's turn
        EXPECT_TRUE(waiterHadIt) << "round " << round;
        lock.unlock();
        waiter.join();
        if (HasFailure())
            break;
    }
}

TEST(FairLock, TryLockTakesOnlyAFreeLockWithNobodyInLine)
{
    FairRecursiveMutex lock;
    ASSERT_TRUE(lock.try_lock());
    EXPECT_TRUE(lock.try_lock());  // the holder again
    std::thread other([&] { EXPECT_FALSE(lock.try_lock()); });
    other.join();
    std::thread waiter([&] { std::lock_guard guard(lock); });
    while (lock.waiting() == 0)
        std::this_thread::yield();
    lock.unlock();
    lock.unlock();
    // Free now, but the waiter is next (or already has it): no jumping the line.
    std::thread late([&] {
        if (lock.try_lock()) {
            EXPECT_EQ(lock.waiting(), 0);
            lock.unlock();
        }
    });
    late.join();
    waiter.join();
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

TEST(LinkLocks, ConcurrentCommandsAndCompoundOperationsStayWhole)
{
    LinkRig rig;
    auto& [transcript, clock, link, tester] = rig;
    tester->yieldInside = true;

    constexpr int kRounds = 150;
    std::atomic<int> failures{0};
    auto check = [&](bool ok) {
        if (!ok)
            ++failures;
    };
    // Each worker runs one kind of operation; the non-raw commands of one operation
    // form a run of this many commands.
    std::map<std::thread::id, std::size_t> runSize;
    std::mutex runMutex;
    std::latch start(4);  // all four workers begin together
    auto worker = [&](std::size_t commandsPerOp, auto op) {
        return std::thread([&, commandsPerOp, op] {
            {
                std::lock_guard lock(runMutex);
                runSize[std::this_thread::get_id()] = commandsPerOp;
            }
            start.arrive_and_wait();
            for (int i = 0; i < kRounds; ++i)
                op(i);
        });
    };
    std::vector<std::thread> threads;
    threads.push_back(worker(2, [&](int i) { check(link.SetOutputByte(6 + i % 3, static_cast<std::uint8_t>(i))); }));
    threads.push_back(worker(8, [&](int i) { check(link.SetExpandTableEntry(i % 64, 1, 2, 3, 4)); }));
    threads.push_back(worker(2, [&](int) { check(link.WritePage249Copy()); }));
    threads.push_back(worker(0, [&](int) {
        RawValues v;
        check(link.ReadRawValues(v));
        (void)link.page249Copy();  // accessors from another thread
    }));
    for (auto& t : threads)
        t.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(tester->violations(), 0) << "reports of two commands interleaved";

    const std::vector<Command> commands = commandsOf(transcript.entries());
    // Nothing comes between the read and the write of the output block.
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (commands[i].code == 0x24) {
            ASSERT_LT(i + 1, commands.size());
            EXPECT_EQ(commands[i + 1].code, 0x25);
            EXPECT_EQ(commands[i + 1].thread, commands[i].thread);
        }
    }
    // Leaving out raw reads (they take the raw-data lock, not the page lock), every
    // thread's commands come in whole operations.
    std::thread::id runThread{};
    std::size_t runLength = 0;
    auto closeRun = [&] {
        if (runLength) {
            EXPECT_EQ(runLength % runSize[runThread], 0u) << "a compound operation was interrupted";
        }
    };
    for (const Command& c : commands) {
        if (c.code == 0x30)
            continue;
        if (c.thread != runThread) {
            closeRun();
            runThread = c.thread;
            runLength = 0;
        }
        ++runLength;
    }
    closeRun();
}

// The output byte's read-modify-write holds the link lock from the block read to the
// block write: at the pause between them, another thread finds the link lock taken, and
// a raw read started there cannot end before the block is written.
TEST(LinkLocks, RawReadCannotComeBetweenTheBlockReadAndItsWrite)
{
    using namespace std::chrono_literals;
    Transcript transcript;
    RecordingClock clock(transcript);
    CUSBChannel link(clock);
    link.setTransport(std::make_unique<FakeTester>(transcript));

    std::mutex mutex;
    std::condition_variable changed;
    bool rawDone = false;
    std::optional<bool> linkLockFree;
    bool rawEndedInTheGap = false;
    std::thread raw;
    int pauses = 0;
    clock.onPause = [&](long long) {
        if (++pauses != 2)
            return;  // the first pause comes before the block read
        linkLockFree = std::async(std::launch::async, [&] {
                           if (!link.linkLock().try_lock())
                               return false;
                           link.linkLock().unlock();
                           return true;
                       }).get();
        raw = std::thread([&] {
            RawValues v;
            (void)link.ReadRawValues(v);
            std::lock_guard lock(mutex);
            rawDone = true;
            changed.notify_all();
        });
        // Bounded: a raw read that can get in is done in well under a millisecond.
        std::unique_lock lock(mutex);
        rawEndedInTheGap = changed.wait_for(lock, 100ms, [&] { return rawDone; });
    };
    ASSERT_TRUE(link.SetOutputByte(6, 1));
    raw.join();

    ASSERT_TRUE(linkLockFree.has_value());
    EXPECT_FALSE(*linkLockFree) << "the link lock was free between the block read and its write";
    EXPECT_FALSE(rawEndedInTheGap);
    std::vector<std::uint8_t> codes;
    for (const Command& c : commandsOf(transcript.entries()))
        codes.push_back(c.code);
    EXPECT_EQ(codes, (std::vector<std::uint8_t>{0x24, 0x25, 0x30}));
}

}  // namespace
}  // namespace qm::test
