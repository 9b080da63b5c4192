// The save path: the file stays the user's (links, permissions, read-only), a save is
// all or nothing, and a failed save leaves nothing behind.
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files/SaveFile.h"
#include "files/SaveFileHook.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path)
{
    // Reads the whole file as raw bytes, so contents compare exactly with no newline translation.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const fs::path& path, const std::string& text)
{
    // The temporary stream is flushed and closed at the end of the statement, before the caller
    // goes on.
    std::ofstream(path, std::ios::binary) << text;
}

// Runs `body` in a child process as an ordinary user (nobody, when the tests run as
// root, since root may create files anywhere); returns its exit code.
int runAsOrdinaryUser(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // Exit code 100 marks a failure to switch to the other user, so the caller never mistakes
        // it for the body's 0.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal reports 128 plus the signal number, which is never 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class SaveFile : public testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // The process id and test name make the folder unique per run and per test, and any
        // leftover from an earlier run is removed first.
        dir = fs::temp_directory_path() / ("qm-files-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        // Clears any progress hook, so a test that sets one does not leave it in place for the
        // next.
        detail::setSaveProgressHook({});
        // Restores owner rights on the folder, which one test removes, so that remove_all can
        // delete its contents.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    // The names in the test folder, sorted, to see that no temporary file stayed behind.
    std::string names() const
    {
        std::set<std::string> sorted;
        for (const auto& entry : fs::directory_iterator(dir))
            sorted.insert(entry.path().filename().string());
        std::string out;
        for (const auto& name : sorted)
            out += name + " ";
        return out;
    }

    fs::path dir;
    std::string error;
};

TEST_F(SaveFile, CreatesAndReplacesKeepingPermissions)
{
    const auto path = dir / "a.ini";
    ASSERT_TRUE(saveFile(path.string(), "first", error)) << error;
    EXPECT_EQ(slurp(path), "first");

    // Mode 0640 must survive the replacement below and not be reset to a default mode.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::string big(300 * 1024, 'x');  // more than one piece
    ASSERT_TRUE(saveFile(path.string(), big, error)) << error;
    EXPECT_EQ(slurp(path), big);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // An empty content is a valid save and gives a zero-byte file.
    ASSERT_TRUE(saveFile(path.string(), "", error)) << error;
    EXPECT_EQ(fs::file_size(path), 0u);
    // Only the target remains, so no temporary file was left beside it.
    EXPECT_EQ(names(), "a.ini ");
}

TEST_F(SaveFile, ReadOnlyFileIsRefusedAndKept)
{
    const auto path = dir / "locked.ini";
    put(path, "old");
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    EXPECT_FALSE(saveFile(path.string(), "new", error));
    EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    EXPECT_NE(error.find("read-only"), std::string::npos) << error;
    // The message must be a single line and must name the file.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(slurp(path), "old");
    EXPECT_EQ(names(), "locked.ini ");

    // Writable by its owner only: another user may not write it either (only testable
    // when the tests run as root and can act as another user).
    if (::geteuid() == 0) {
        // The folder is opened to everyone so the other user can reach the file, while the file
        // itself is 0604 and writable only by its owner.
        fs::permissions(dir, fs::perms::all);
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
        EXPECT_EQ(runAsOrdinaryUser([&] {
                      std::string e;
                      return !saveFile(path.string(), "new", e) && e.find("read-only") != std::string::npos ? 0 : 1;
                  }),
                  0);
        EXPECT_EQ(slurp(path), "old");
    }
}

TEST_F(SaveFile, SymbolicLinkStaysAndItsTargetIsUpdated)
{
    fs::create_directories(dir / "real");
    put(dir / "real" / "profile.ini", "old");
    // Two links deep: chain.ini points to link.ini, which points to the real file by a relative
    // path.
    fs::create_symlink("real/profile.ini", dir / "link.ini");
    fs::create_symlink("link.ini", dir / "chain.ini");

    ASSERT_TRUE(saveFile((dir / "chain.ini").string(), "new", error)) << error;
    EXPECT_TRUE(fs::is_symlink(dir / "chain.ini"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.ini"));
    EXPECT_EQ(fs::read_symlink(dir / "link.ini"), "real/profile.ini");
    EXPECT_EQ(slurp(dir / "real" / "profile.ini"), "new");
    // No temporary file appears beside the links, and neither link has been turned into a regular
    // file.
    EXPECT_EQ(names(), "chain.ini link.ini real ");
}

TEST_F(SaveFile, FileInAReadOnlyFolderIsUpdatedInPlace)
{
    const auto path = dir / "a.ini";
    put(path, "old content");
    // The file is made readable and writable by everyone (0666), so the ordinary user may change
    // its content.
    fs::permissions(path, fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec & ~fs::perms::others_exec);
    const auto inode = [&] {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_ino;
    };
    const auto before = inode();
    // Others get only read and search on the folder, and the owner loses write when not running as
    // root, so no new name can be created there and a save must write into the existing file.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    if (::geteuid() != 0)
        fs::permissions(dir, fs::perms::owner_write, fs::perm_options::remove);

    const int saved = runAsOrdinaryUser([&] {
        std::string e;
        if (!saveFile(path.string(), "new", e))
            return 1;
        // A file that does not exist cannot be created there: refused with a message.
        return !saveFile((dir / "b.ini").string(), "x", e) && e.find((dir / "b.ini").string()) != std::string::npos
                   ? 0
                   : 2;
    });
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(slurp(path), "new");
    EXPECT_EQ(inode(), before);  // the same file, not a replacement
    EXPECT_EQ(names(), "a.ini ");
}

TEST_F(SaveFile, FailedWriteLeavesThePreviousFileAndNoTemporary)
{
    const auto path = dir / "a.ini";
    put(path, "old");
    // The hook returns false once 128 KiB have gone out, which fails a 400 KiB save part-way.
    detail::setSaveProgressHook([](std::size_t written, std::size_t) { return written < 128 * 1024; });

    EXPECT_FALSE(saveFile(path.string(), std::string(400 * 1024, 'n'), error));
    EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    EXPECT_NE(error.find("unchanged"), std::string::npos) << error;
    EXPECT_EQ(slurp(path), "old");
    EXPECT_EQ(names(), "a.ini ");

    // A failed save to a new name must leave neither a partial file nor a temporary.
    EXPECT_FALSE(saveFile((dir / "new.ini").string(), std::string(400 * 1024, 'n'), error));
    EXPECT_EQ(names(), "a.ini ");
}

TEST_F(SaveFile, SaveKilledHalfWayLeavesThePreviousContent)
{
    const auto path = dir / "a.ini";
    put(path, "old");
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The child reports reaching the hook through the pipe and then blocks, so the kill below
        // lands while the save is unfinished.
        detail::setSaveProgressHook([&](std::size_t, std::size_t) {
            (void)!::write(pipeFds[1], "w", 1);  // half the content is written: tell the parent, then wait
            for (;;)
                ::pause();
            return true;
        });
        std::string e;
        (void)saveFile(path.string(), std::string(400 * 1024, 'n'), e);
        ::_exit(0);
    }
    char halfWay = 0;
    // Blocks until the child has written its byte, so the kill cannot come before the save has
    // started writing.
    ASSERT_EQ(::read(pipeFds[0], &halfWay, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    EXPECT_TRUE(WIFSIGNALED(status));
    // The killed save leaves the previous content intact.
    EXPECT_EQ(slurp(path), "old");

    // The next save succeeds over it.
    ASSERT_TRUE(saveFile(path.string(), "new", error)) << error;
    EXPECT_EQ(slurp(path), "new");
}

TEST_F(SaveFile, UnsavableTargetsAreReportedAndLeftAlone)
{
    EXPECT_FALSE(saveFile((dir / "no-such-folder" / "a.ini").string(), "x", error));
    EXPECT_NE(error.find("no-such-folder"), std::string::npos) << error;

    // A directory at the target name must be reported and must stay a directory.
    fs::create_directories(dir / "taken.ini");
    EXPECT_FALSE(saveFile((dir / "taken.ini").string(), "x", error));
    EXPECT_NE(error.find("taken.ini"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(dir / "taken.ini"));

    // An empty path is refused with a non-empty message.
    EXPECT_FALSE(saveFile("", "x", error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(names(), "taken.ini ");
}

}  // namespace
}  // namespace qm
