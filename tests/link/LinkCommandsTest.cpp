// qmtool's link commands, run in-process on the virtual tester.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tool/ToolCommand.h"

namespace qm::test {
namespace {

// Exit code plus everything the command wrote to its output and error streams; `return {}` in run
// leaves code 0 and both texts empty.
struct Outcome {
    int code;
    std::string out, err;
};

// Builds a fresh command list for each call and looks the command up by name. It copies that
// command's usage into the context before running, so usage errors can quote it. An unknown name
// records a test failure and returns the empty Outcome.
Outcome run(const std::string& device, const std::string& name, std::vector<std::string> args)
{
    tool::CommandList commands;
    tool::addLinkCommands(commands);
    std::ostringstream out, err;
    tool::Context ctx{device, std::move(args), out, err};
    for (const auto& c : commands)
        if (c.name == name) {
            ctx.usage = c.usage;
            return {c.run(ctx), out.str(), err.str()};
        }
    ADD_FAILURE() << "no command " << name;
    return {};
}

// A trailing newline adds no empty last element, since getline stops at end of input.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        v.push_back(l);
    return v;
}

TEST(LinkCommands, ReadsPagesAndRawValuesFromTheTester)
{
    const Outcome list = run("sim", "list", {});
    ASSERT_EQ(list.code, 0) << list.err;
    EXPECT_NE(list.out.find("KavrinLinkerV4"), std::string::npos);

    const Outcome page = run("sim", "read-page", {"254"});
    ASSERT_EQ(page.code, 0) << page.err;
    // 128 hex digits plus one newline make 129 characters, and the first non-hex character must be
    // that newline at index 128.
    ASSERT_EQ(page.out.size(), 129u);
    EXPECT_EQ(page.out.find_first_not_of("0123456789abcdef"), 128u);

    const Outcome raw = run("sim", "raw", {"--count", "3"});
    ASSERT_EQ(raw.code, 0) << raw.err;
    const auto rows = lines(raw.out);
    // One header line plus the three requested rows; 31 commas per line means 32 fields, ch0 to
    // ch31.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].rfind("ch0,ch1,", 0), 0u);
    EXPECT_EQ(rows[0].substr(rows[0].size() - 5), ",ch31");
    for (const auto& row : rows)
        EXPECT_EQ(std::count(row.begin(), row.end(), ','), 31);

    // A full page of 128 hex digits, written to page 255.
    const std::string hex(128, 'a');
    EXPECT_EQ(run("sim", "write-page", {"255", hex}).code, 0);
}

TEST(LinkCommands, BadInputFailsWithOneLine)
{
    const std::string good(128, '0');
    // Each case must fail with a nonzero code, print nothing to stdout, and put exactly one line
    // on stderr that contains `mentions`.
    const struct {
        std::string device, name;
        std::vector<std::string> args;
        std::string mentions;
    } cases[] = {
        {"sim", "read-page", {"248"}, "249 to 255"},
        {"sim", "read-page", {"256"}, "249 to 255"},
        {"sim", "read-page", {"25x"}, "249 to 255"},
        {"sim", "read-page", {}, "usage"},
        {"sim", "write-page", {"250", good.substr(2)}, "128 hex digits"},
        {"sim", "write-page", {"250", good.substr(2) + "0g"}, "character 128 is not"},
        {"sim", "raw", {"--count", "0"}, "usage"},
        {"sim", "raw", {"--count"}, "usage"},
        {"sim", "list", {"extra"}, "no arguments"},
        {"bogus", "list", {}, "unknown device"},
        {"socket:/nonexistent-dir/t.sock", "read-page", {"249"}, "no tester"},
        {"socket:/nonexistent-dir/t.sock", "list", {}, "no tester"},
    };
    // For example, `good.substr(2) + "0g"` is 126 zeros, then "0g": 128 characters with 'g' as
    // character 128 counted from 1.
    for (const auto& c : cases) {
        const Outcome r = run(c.device, c.name, c.args);
        EXPECT_NE(r.code, 0) << c.name;
        EXPECT_TRUE(r.out.empty()) << c.name;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << c.name << " said: " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace
}  // namespace qm::test
