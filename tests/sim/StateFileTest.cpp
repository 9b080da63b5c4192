/*
 * Saves and loads a virtual tester's configuration as a binary state file, and checks how the sim
 * backend uses such a file through the tail of its device URI. Every test works in its own
 * temporary directory, made fresh in SetUp and removed in TearDown. encodeState produces the bytes
 * of a good file, and damaged files are built by altering a copy of them. loadState answers
 * Loaded, Missing or Failed, with an error text. The option parser is checked against a table of
 * accepted and refused URI tails.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sim/SimBackend.h"
#include "sim/StateFile.h"
#include "WireHelpers.h"

namespace qm::sim {
namespace {

using namespace qm::sim::test;
namespace fs = std::filesystem;

class StateFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name together keep concurrent test runs and different tests
        // out of each other's directories. remove_all first clears anything an earlier aborted run
        // left behind.
        dir_ = fs::temp_directory_path() / ("qm-sim-state-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string file(const char* name) const { return (dir_ / name).string(); }

    static std::vector<std::uint8_t> bytesOf(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        // Reads the whole file as raw bytes, with no newline translation.
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
    {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before anything reads it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    fs::path dir_;
};

// Changes one byte of page 255 and the last memory byte, 0xFFFF, of a multi-board tester made with
// seed 4. A round trip must then carry page data and the memory image right up to its top address.
TesterConfig sampleConfig()
{
    VirtualTester tester(Model::Multi, 4);
    TesterConfig c = tester.config();
    (*c.page(255))[38] = 0x55;
    c.memory[0xFFFF] = 0x42;
    return c;
}

TEST_F(StateFileTest, SavedConfigurationLoadsBackExactlyAndLeavesNoTemporaryFile)
{
    const TesterConfig config = sampleConfig();
    std::string error;
    ASSERT_TRUE(saveState(file("t.bin"), config, &error)) << error;
    TesterConfig loaded;
    ASSERT_EQ(loadState(file("t.bin"), loaded, &error), LoadResult::Loaded) << error;
    EXPECT_EQ(loaded, config);
    // Exactly one entry may remain, the saved file itself; any intermediate file used while
    // writing must be gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(StateFileTest, MissingFileIsANewTester)
{
    TesterConfig c;
    // An absent path is not an error but a tester with no saved state; a null error pointer is
    // accepted.
    EXPECT_EQ(loadState(file("none.bin"), c, nullptr), LoadResult::Missing);
}

TEST_F(StateFileTest, DamagedOrForeignFilesAreRefusedWithAReason)
{
    const std::vector<std::uint8_t> good = encodeState(sampleConfig());
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        const char* reason;
    };
    // Empty and foreign contents get the same reason. Half the bytes or one extra byte count as
    // damaged. One flipped bit at offset 5000 trips the checksum. Byte 8 set to 2 is reported as
    // format 2.
    const Case cases[] = {
        {"empty", [](auto& b) { b.clear(); }, "not a virtual tester state file"},
        {"foreign", [](auto& b) { b.assign({'[', 'G', 'L', 'O', 'B', 'A', 'L', ']', '\n'}); }, "not a virtual tester state file"},
        {"truncated", [](auto& b) { b.resize(b.size() / 2); }, "damaged"},
        {"flipped", [](auto& b) { b[5000] ^= 0x10; }, "checksum mismatch"},
        {"newer", [](auto& b) { b[8] = 2; }, "format 2 is not supported"},
        {"appended", [](auto& b) { b.push_back(0); }, "damaged"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = good;
        c.damage(bytes);
        writeBytes(file("bad.bin"), bytes);
        TesterConfig loaded;
        std::string error;
        EXPECT_EQ(loadState(file("bad.bin"), loaded, &error), LoadResult::Failed) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        // Every refusal also names the file, not just the reason.
        EXPECT_NE(error.find("bad.bin"), std::string::npos) << c.name;
    }
}

TEST_F(StateFileTest, BackendRemembersConfigurationWritesAcrossRuns)
{
    // Selects the multi model, the state file and seed 7.
    const std::string uri = ":multi,state=" + file("tester.bin") + ",seed=7";
    Block64 page{};
    page[39] = 200;
    {
        std::string error;
        auto backend = makeSimBackend(uri, &error);
        ASSERT_TRUE(backend) << error;
        auto* tester = virtualTesterOf(*backend);
        ASSERT_TRUE(tester);
        // The wire talks to the backend's own shared tester, so these writes land in the
        // configuration that gets saved.
        Wire wire(static_cast<SimBackend&>(*backend).sharedTester());
        wire.send(writePage(255, page));
        wire.send({maskedWrite(249, 0, 0x80, 0x80)});
        wire.send(writeMemory(0x6FC0, {3, 2, 1}));
    }  // a clean shutdown saves
    std::string error;
    // No model is given here; the checks below show it comes back from the file as multi.
    auto backend = makeSimBackend(",state=" + file("tester.bin"), &error);
    ASSERT_TRUE(backend) << error;
    const TesterConfig c = virtualTesterOf(*backend)->config();
    EXPECT_EQ(c.model, Model::Multi);
    EXPECT_EQ(*c.page(255), page);
    EXPECT_EQ((*c.page(249))[0] & 0x80, 0x80);
    // Writing {3, 2, 1} at 0x6FC0 puts the 1 at 0x6FC2.
    EXPECT_EQ(c.memory[0x6FC2], 1);
}

TEST_F(StateFileTest, BackendRefusesAStateFileItCannotUse)
{
    writeBytes(file("junk.bin"), {1, 2, 3});
    std::string error;
    EXPECT_FALSE(makeSimBackend(",state=" + file("junk.bin"), &error));
    EXPECT_NE(error.find("not a virtual tester state file"), std::string::npos) << error;
    // A refused file is not overwritten.
    EXPECT_EQ(bytesOf(file("junk.bin")), (std::vector<std::uint8_t>{1, 2, 3}));  // left as it was

    ASSERT_TRUE(saveState(file("single.bin"), VirtualTester(Model::Single).config(), nullptr));
    // A file saved by a single-board tester is refused when the URI asks for the multi model.
    EXPECT_FALSE(makeSimBackend(":multi,state=" + file("single.bin"), &error));
    EXPECT_NE(error.find("single-board tester"), std::string::npos) << error;
}

TEST(SimOptions, ParsesTheDeviceUriTail)
{
    struct Case {
        const char* text;
        bool ok;
        std::optional<Model> model;
        std::uint64_t seed;
        const char* state;
    };
    // An empty tail gives no model, seed 1 and no state path, and the largest 64-bit seed is
    // accepted. The refusals cover an unknown model, a missing colon, a negative seed, trailing
    // characters, empty values, an unknown key, a repeated key and a trailing comma.
    const Case cases[] = {
        {"", true, std::nullopt, 1, ""},
        {":single", true, Model::Single, 1, ""},
        {":multi,state=/tmp/t.bin,seed=7", true, Model::Multi, 7, "/tmp/t.bin"},
        {",seed=18446744073709551615", true, std::nullopt, UINT64_MAX, ""},
        {":double", false, {}, 0, ""},
        {"multi", false, {}, 0, ""},
        {":multi,seed=-1", false, {}, 0, ""},
        {":multi,seed=7x", false, {}, 0, ""},
        {":multi,seed=", false, {}, 0, ""},
        {",state=", false, {}, 0, ""},
        {",colour=red", false, {}, 0, ""},
        {",seed=1,seed=2", false, {}, 0, ""},
        {":single,", false, {}, 0, ""},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto parsed = parseSimOptions(c.text, &error);
        ASSERT_EQ(parsed.has_value(), c.ok) << c.text << ": " << error;
        if (!c.ok) {
            // A refusal always starts with the "sim device: " prefix and is one line.
            EXPECT_EQ(error.rfind("sim device: ", 0), 0u) << c.text;
            EXPECT_EQ(error.find('\n'), std::string::npos);
            std::string again;
            EXPECT_FALSE(makeSimBackend(c.text, &again));
            // makeSimBackend must fail on the same text with the identical message.
            EXPECT_EQ(again, error);
            continue;
        }
        EXPECT_EQ(parsed->model, c.model) << c.text;
        EXPECT_EQ(parsed->seed, c.seed) << c.text;
        EXPECT_EQ(parsed->statePath, c.state) << c.text;
    }
}

}  // namespace
}  // namespace qm::sim
