/*
 * Checks TaskQueue from the outside. Tasks posted from the test thread run on another thread in
 * posting order. stop() lets the running task finish, drops tasks still waiting or posted later,
 * and returns once that task is done. Promises act as barriers, so each check runs only after the
 * worker has reached a known point.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

#include "engine/TaskQueue.h"

namespace qm {
namespace {

TEST(TaskQueue, RunsTasksInPostingOrderOffTheCallersThread)
{
    TaskQueue queue;
    std::vector<int> order;  // written by the worker only
    std::promise<std::thread::id> worker;
    queue.post([&] { worker.set_value(std::this_thread::get_id()); });
    for (int i = 0; i < 100; ++i)
        queue.post([&order, i] { order.push_back(i); });
    std::promise<void> done;
    // The last task fulfils done, so once the wait returns every earlier task has run and order
    // can be read without racing the worker.
    queue.post([&] { done.set_value(); });
    done.get_future().wait();
    EXPECT_NE(worker.get_future().get(), std::this_thread::get_id());
    queue.stop();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(TaskQueue, StopFinishesTheRunningTaskDropsTheRestAndJoins)
{
    std::atomic<int> ran{0};
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    TaskQueue queue;
    queue.post([&] {
        started.set_value();
        released.wait();
        ++ran;
    });
    queue.post([&] { ran += 100; });  // waiting when stop() comes: dropped
    started.get_future().wait();
    EXPECT_TRUE(queue.busy());
    // The releaser frees the first task only after stop() has been requested, so the second task
    // is still queued at that moment and must be dropped; freed earlier, it could run and ran
    // would read 101.
    std::thread releaser([&] {
        while (!queue.stopRequested())
            std::this_thread::yield();
        release.set_value();
    });
    queue.stop();  // returns once the running task has finished
    releaser.join();
    EXPECT_EQ(ran.load(), 1);
    EXPECT_FALSE(queue.busy());
    queue.post([&] { ran += 1000; });  // after stop: dropped, not run
    queue.stop();
    EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace qm
