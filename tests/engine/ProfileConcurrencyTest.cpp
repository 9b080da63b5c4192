// A profile transfer runs on a worker thread while the acquisition keeps polling the
// same tester through the same link object: both finish and the configuration arrives
// whole. Run under ThreadSanitizer by CI.
#include "engine/ProfileTransfer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ProfileTestSupport.h"

namespace qm {
namespace {

TEST(ProfileConcurrency, LoadOnAWorkerWhileTheTesterIsPolled)
{
    test::TempDir dir;
    test::SimTester from(test::randomConfig(sim::Model::Multi, 3, 3, 21));
    ASSERT_TRUE(saveProfile(from.channel, dir.file("p.ini"), {3, 3}, Language::English).ok);

    test::SimTester to(test::factoryConfig(sim::Model::Multi));
    std::atomic<bool> running{true};
    std::atomic<int> polls{0};
    std::thread acquisition([&] {
        while (running) {
            RawValues values{};
            (void)to.channel.ReadRawValues(values);
            (void)to.channel.SetOutputByte(layout::output::kBuzzer, static_cast<std::uint8_t>(polls & 1));
            ++polls;
        }
    });
    std::atomic<int> progressCalls{0};
    ProfileResult result;
    std::thread worker([&] {
        while (polls == 0)  // start once the acquisition is under way
            std::this_thread::yield();
        result = loadProfile(to.channel, dir.file("p.ini"), Language::English, [&](int, int) { ++progressCalls; });
    });
    worker.join();
    running = false;
    acquisition.join();

    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(progressCalls, 10);
    auto expected = from.config();
    auto actual = to.config();
    EXPECT_TRUE(expected.pages == actual.pages);
    EXPECT_TRUE(expected.memory == actual.memory);
}

}  // namespace
}  // namespace qm
