// qmtool expand, delay and switch on a virtual tester whose state lives in a file, so
// that one command sees what the previous one wrote.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include <unistd.h>

#include "tool/ToolCommand.h"

namespace qm::tool {
namespace {

// The exit code a command returned, with what it wrote to stdout and to stderr, kept apart so a
// test can check each one.
struct Outcome {
    int rc;
    std::string out, err;
};

// Each test gets its own folder, and every run() in that test points its sim device at the same
// tester.bin there, so a later command reads the state an earlier one stored.
class SetupCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pid and the test's name both go into the folder name, so concurrent runs and the
        // tests of this fixture never share a state file.
        dir_ = std::filesystem::temp_directory_path() /
               ("qm-setup-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        // addSetupCommands fills commands_, and run() looks commands up in it by name.
        addSetupCommands(commands_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The first word picks the command and the rest become its arguments. If no command has that
    // name, the test fails and -1 comes back with empty output.
    Outcome run(const std::string& model, std::vector<std::string> words)
    {
        const std::string name = words.front();
        words.erase(words.begin());
        std::ostringstream out, err;
        Context ctx{"sim:" + model + ",state=" + (dir_ / "tester.bin").string(), words, out, err};
        for (const Command& c : commands_)
            if (c.name == name)
                return {c.run(ctx), out.str(), err.str()};
        ADD_FAILURE() << "no command " << name;
        return {-1, {}, {}};
    }

    std::filesystem::path dir_;
    CommandList commands_;
};

TEST_F(SetupCommands, UsageErrorsAndRefusalsChangeNothing)
{
    struct Case {
        std::vector<std::string> words;
        int rc;
        const char* err;
    };
    // Exit 1 means the command refused a value and says nothing was written, such as set-grid 9 1.
    // Exit 2 means the words themselves were wrong, such as set-grid x 1 or switch 9.
    const Case cases[] = {
        {{"expand", "set-grid", "9", "1"}, 1, "Nothing was written"},
        {{"expand", "set-grid", "2", "-1"}, 1, "Nothing was written"},
        {{"expand", "set-grid", "x", "1"}, 2, "two whole numbers"},
        {{"expand", "set-grid", "1", "1", "--map"}, 2, "two whole numbers"},
        {{"expand"}, 2, "expand takes"},
        {{"delay", "on"}, 2, "delay takes"},
        {{"delay", "off", "3"}, 2, "delay takes"},
        {{"switch", "9"}, 2, "2 to 8"},
        {{"switch", "0"}, 2, "2 to 8"},
    };
    for (const Case& c : cases) {
        const Outcome r = run("multi", c.words);
        EXPECT_EQ(r.rc, c.rc) << c.words[0] << " " << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // After every refusal above, show still reports the 2 x 3 grid, so none of them changed the
    // stored state.
    EXPECT_NE(run("multi", {"expand", "show"}).out.find("grid: 2 rows x 3 cols"), std::string::npos);
}

TEST_F(SetupCommands, SetGridWithTheDefaultMapThenShow)
{
    // A 1 x 4 grid with the default map. Show then reports two boards and four entries.
    ASSERT_EQ(run("multi", {"expand", "set-grid", "1", "4", "--default-map"}).rc, 0);
    const Outcome shown = run("multi", {"expand", "show"});
    ASSERT_EQ(shown.rc, 0) << shown.err;
    EXPECT_NE(shown.out.find("boards: 2\naddresses: 0x70 0x71 0x00"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("grid: 1 rows x 4 cols"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("    3   0   3     0       3\n"), std::string::npos) << shown.out;
    EXPECT_EQ(shown.out.find("\n    4 "), std::string::npos) << shown.out;  // four entries only
}

TEST_F(SetupCommands, DelayStoresTheLowByteAndOffKeepsTheCount)
{
    // A fresh state file reads delay off with count 3.
    EXPECT_EQ(run("single", {"delay"}).out, "delay off, count 3\n");
    // 300 does not fit in a byte, so its low byte 300 - 256 = 44 is stored. Turning the delay off
    // keeps that 44, and -1 stores 255, the low byte of all ones.
    EXPECT_EQ(run("single", {"delay", "on", "300"}).out, "delay on, count 44\n");
    EXPECT_EQ(run("single", {"delay", "off"}).out, "delay off, count 44\n");
    EXPECT_EQ(run("single", {"delay", "on", "-1"}).out, "delay on, count 255\n");
}

TEST_F(SetupCommands, SwitchTellsEveryMessageOnStderr)
{
    // switch 3 exits 0 and writes both messages on stderr, one per line. The expand show that
    // follows sees a 1 x 3 grid.
    const Outcome toThree = run("single", {"switch", "3"});
    EXPECT_EQ(toThree.rc, 0);
    EXPECT_EQ(toThree.err, "切换一拖N需插入扩展板，并且测试头数量必须与设置的测头数量一致！\n切换成功!\n");
    EXPECT_NE(run("single", {"expand", "show"}).out.find("grid: 1 rows x 3 cols"), std::string::npos);
    const Outcome toOne = run("single", {"switch", "1"});
    EXPECT_EQ(toOne.rc, 0);
    EXPECT_EQ(toOne.err, "切换一拖一无需插入扩展板！\n切换成功!\n");
}

}  // namespace
}  // namespace qm::tool
