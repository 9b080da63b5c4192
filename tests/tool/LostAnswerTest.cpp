// qmtool's tester commands when the tester loses one answer: the virtual tester is served
// on a socket in this process, and for every N its N-th command goes unanswered. A command
// whose read was lost exits 1 with a line on stderr, sends nothing after the lost answer
// and prints no result on stdout.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "ServedTester.h"
#include "tool/ToolCommand.h"

namespace qm::tool {
namespace {

namespace fs = std::filesystem;

using test::ServedTester;

struct LostCase {
    const char* name;
    sim::Model model;
    std::vector<std::string> args;
    bool quietOnFailure;  // prints nothing on stdout unless it succeeds
};

void PrintTo(const LostCase& c, std::ostream* os) { *os << c.name; }

class LostAnswer : public ::testing::TestWithParam<LostCase> {};

TEST_P(LostAnswer, EveryLostReadExitsOneAndNothingFollowsIt)
{
    const LostCase& c = GetParam();
    const fs::path dir = fs::temp_directory_path() / ("qm-lost-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    int reads = 0;
    for (int n = 1;; ++n) {
        ASSERT_LT(n, 200) << "the command never ends";
        SCOPED_TRACE("command " + std::to_string(n));
        ServedTester served(c.model, "qm-lost");
        ASSERT_TRUE(served.started()) << served.error();
        ASSERT_EQ(served.tester->control("fail any " + std::to_string(n) + " noanswer").rfind("ok", 0), 0u);
        std::vector<std::string> argv = {"--device", served.uri()};
        for (const std::string& a : c.args)
            argv.push_back(a == "FILE" ? (dir / "f.ini").string() : a);
        std::ostringstream out, err;
        const int code = runTool(argv, out, err);
        const auto failure = served.tester->lastFailure();
        if (!failure) {  // fewer than n commands
            EXPECT_EQ(code, 0) << err.str();
            break;
        }
        if (!sim::VirtualTester::answers(failure->code))
            continue;  // a swallowed write: no station can tell
        ++reads;
        EXPECT_EQ(code, kExitFailure) << out.str();
        EXPECT_EQ(err.str().rfind("qmtool: ", 0), 0u) << err.str();
        EXPECT_EQ(served.tester->commandCount(), failure->at);
        if (c.quietOnFailure) {
            EXPECT_EQ(out.str(), "");
        }
    }
    EXPECT_GE(reads, 1);
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, LostAnswer,
    ::testing::Values(LostCase{"read_page", sim::Model::Single, {"read-page", "250"}, true},
                      LostCase{"info", sim::Model::Multi, {"info"}, true},
                      LostCase{"raw", sim::Model::Single, {"raw", "--count", "2"}, false},
                      LostCase{"save_profile", sim::Model::Single, {"save-profile", "FILE"}, false},
                      LostCase{"delay", sim::Model::Single, {"delay", "on", "5"}, false},
                      LostCase{"expand_show", sim::Model::Multi, {"expand", "show"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// write-page stores the 64 bytes its 128 hex digits give, each byte from its two digits.
TEST(WritePage, StoresTheBytesTheHexDigitsGive)
{
    ServedTester served(sim::Model::Single, "qm-lost");
    ASSERT_TRUE(served.started()) << served.error();
    std::string hex;
    Block64 expected{};
    for (int i = 0; i < 64; ++i) {
        expected[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0x11 * (i % 16) + i / 16);
        const char* digits = "0123456789abcdef";
        hex += digits[(0x11 * (i % 16) + i / 16) >> 4 & 0xF];
        hex += digits[(0x11 * (i % 16) + i / 16) & 0xF];
    }
    std::ostringstream out, err;
    ASSERT_EQ(runTool({"--device", served.uri(), "write-page", "250", hex}, out, err), 0) << err.str();
    // The write has no answer: the server may take it a moment after qmtool ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (*served.tester->config().page(250) != expected && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(*served.tester->config().page(250), expected);
}

}  // namespace
}  // namespace qm::tool
