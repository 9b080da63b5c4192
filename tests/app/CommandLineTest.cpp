/*
 * Checks parseCommandLine on argument lists. A parameterised table covers the device URI, the
 * reserved word "recover", unknown arguments and a missing value. Plain tests cover help, version
 * and the hidden options, the virtual-camera rule, and the optional file after --record. Each test
 * passes a list of strings and compares fields of the resulting CommandLine.
 */
#include <gtest/gtest.h>

#include "app/CommandLine.h"

namespace qm::app {
namespace {

// One table row: the arguments, then the expected deviceUri, recover flag, unknownArgument and
// error. An empty string means the field stays empty.
struct Case {
    std::vector<std::string> args;
    std::string device;
    bool recover;
    std::string unknown;
    std::string error;
};

class CommandLineCases : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineCases, Parses)
{
    const Case& c = GetParam();
    const CommandLine cl = parseCommandLine(c.args);
    EXPECT_EQ(cl.deviceUri, c.device);
    EXPECT_EQ(cl.recover, c.recover);
    EXPECT_EQ(cl.unknownArgument, c.unknown);
    EXPECT_EQ(cl.error, c.error);
}

// From the rows: "--device VALUE" and "--device=VALUE" both set the URI, and "--simulate" means
// "sim". An unknown argument is recorded without stopping the parse: "--bogus" then "--simulate"
// still gives "sim". "--device" without a value sets the error.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineCases,
    ::testing::Values(Case{{}, "", false, "", ""},
                      Case{{"--device", "socket:/tmp/t"}, "socket:/tmp/t", false, "", ""},
                      Case{{"--device=sim:multi"}, "sim:multi", false, "", ""},
                      Case{{"--simulate"}, "sim", false, "", ""},
                      Case{{"recover"}, "", true, "", ""},
                      // Case-sensitive: "Recover" is unknown and the station starts anyway.
                      Case{{"Recover"}, "", false, "Recover", ""},
                      // Only the first plain word may be "recover".
                      Case{{"x", "recover"}, "", false, "x", ""},
                      Case{{"--bogus", "--simulate"}, "sim", false, "--bogus", ""},
                      Case{{"--device"}, "", false, "", "--device needs a value"}));

// All four options go in one call; the hidden ones set screenshotFile and messagesOnStderr, and
// none of them counts as unknown.
TEST(CommandLine, HelpVersionAndHiddenOptions)
{
    const CommandLine cl = parseCommandLine({"--help", "--version", "--screenshot", "/tmp/a.png", "--no-message-boxes"});
    EXPECT_TRUE(cl.help);
    EXPECT_TRUE(cl.version);
    EXPECT_EQ(cl.screenshotFile, "/tmp/a.png");
    EXPECT_TRUE(cl.messagesOnStderr);
    EXPECT_TRUE(cl.unknownArgument.empty());
}

// Without --virtual-camera, only "sim" and "sim:"-prefixed URIs list the camera; "simulator" does
// not, so a bare prefix is not enough. With the option, even "hid" lists it.
TEST(CommandLine, VirtualCameraOnTheVirtualTesterOrWhenAskedFor)
{
    const CommandLine plain = parseCommandLine({});
    const CommandLine asked = parseCommandLine({"--virtual-camera", "--camera-screenshot", "/tmp/c.png"});
    EXPECT_TRUE(asked.virtualCamera);
    EXPECT_EQ(asked.cameraScreenshotFile, "/tmp/c.png");
    EXPECT_TRUE(asked.unknownArgument.empty());
    for (const char* uri : {"sim", "sim:single", "sim:multi,state=/tmp/s.bin"})
        EXPECT_TRUE(listsVirtualCamera(plain, uri)) << uri;
    for (const char* uri : {"hid", "socket:/tmp/sim", "simulator"})
        EXPECT_FALSE(listsVirtualCamera(plain, uri)) << uri;
    EXPECT_TRUE(listsVirtualCamera(asked, "hid"));
}

TEST(CommandLine, RecordTakesAnOptionalFile)
{
    struct RecordCase {
        std::vector<std::string> args;
        bool record;
        std::string file;
        bool recover;
        std::string device;
    };
    // From the rows: the word after --record is taken as its file unless it is an option or
    // "recover". "--record=recover" does take "recover" as the file and leaves recover false.
    const RecordCase cases[] = {
        {{"--record"}, true, "", false, ""},
        {{"--record", "line3.sqlite"}, true, "line3.sqlite", false, ""},
        {{"--record=line3.sqlite", "--simulate"}, true, "line3.sqlite", false, "sim"},
        // An option or the reserved word after it is not a file name.
        {{"--record", "--device", "sim:multi"}, true, "", false, "sim:multi"},
        {{"--record", "recover"}, true, "", true, ""},
        {{"--record=recover"}, true, "recover", false, ""},
    };
    for (const auto& c : cases) {
        const CommandLine cl = parseCommandLine(c.args);
        // Each failure is labelled with its row's first argument.
        EXPECT_EQ(cl.record, c.record) << c.args.front();
        EXPECT_EQ(cl.recordFile, c.file) << c.args.front();
        EXPECT_EQ(cl.recover, c.recover) << c.args.front();
        EXPECT_EQ(cl.deviceUri, c.device) << c.args.front();
        EXPECT_TRUE(cl.unknownArgument.empty()) << c.args.front();
    }
    // --no-record sets noRecord on its own.
    EXPECT_TRUE(parseCommandLine({"--no-record"}).noRecord);
}

}  // namespace
}  // namespace qm::app
