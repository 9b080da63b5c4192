// Reading a file whole: what is there, what is not, and the size bound at its edge.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/ReadFile.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// Gives each test its own temp folder named after it, and clears that folder both before and after
// the test. `data` and `error` serve as the output arguments of every call.
class ReadFile : public testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path()
              / ("qm-readfile-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Writes in binary mode, so bytes go out unchanged; reusing a name overwrites the earlier
    // file.
    std::string put(const std::string& name, const std::string& bytes)
    {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    }
    fs::path dir;
    std::string data, error;
};

TEST_F(ReadFile, ReadsEveryByteUpToTheBoundAndNoMore)
{
    // The length is given explicitly because the bytes contain a NUL.
    const std::string bytes("a\0b\r\n\xff", 6);  // binary: no text conversion on any system
    EXPECT_EQ(readWholeFile(put("six", bytes), 6, data, error), ReadFileResult::Ok);
    EXPECT_EQ(data, bytes);
    // With 6 bytes and a limit of 5, the read stops one byte past the bound and keeps those 6
    // bytes.
    EXPECT_EQ(readWholeFile(put("six", bytes), 5, data, error), ReadFileResult::TooLarge);
    EXPECT_EQ(data, bytes.substr(0, 6));  // the first limit + 1 bytes
    // 200 KiB.
    const std::string big(200 * 1024, 'x');  // more than one read
    EXPECT_EQ(readWholeFile(put("big", big), big.size(), data, error), ReadFileResult::Ok);
    EXPECT_EQ(data, big);
    // An empty file at limit 0 is Ok, not TooLarge.
    EXPECT_EQ(readWholeFile(put("empty", ""), 0, data, error), ReadFileResult::Ok);
    EXPECT_TRUE(data.empty());
}

TEST_F(ReadFile, TellsAMissingFileFromOneThatCannotBeRead)
{
    // Checks that a Missing result clears leftover data.
    data = "stale";
    EXPECT_EQ(readWholeFile((dir / "none").string(), 10, data, error), ReadFileResult::Missing);
    EXPECT_TRUE(data.empty());
    // A missing parent folder also counts as Missing, not Failed.
    EXPECT_EQ(readWholeFile((dir / "no-folder" / "none").string(), 10, data, error), ReadFileResult::Missing);
    error.clear();
    // Opening a folder gives Failed, with an error text on a single line.
    EXPECT_EQ(readWholeFile(dir.string(), 10, data, error), ReadFileResult::Failed);  // a folder
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

}  // namespace
}  // namespace qm::platform
