// qmtool serve-sim as its own process: control lines on its stdin, answers on its
// stdout, a station on the socket; SIGTERM, SIGINT or "quit" end it cleanly and keep the
// state; without standard input it serves on.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sim/StateFile.h"
#include "WireHelpers.h"

extern char** environ;

namespace qm::sim {
namespace {

using namespace qm::sim::test;

class ServeSimProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string base = ::testing::TempDir() + "qm-serve-sim-" + std::to_string(::getpid());
        socket_ = base + ".sock";
        state_ = base + ".bin";
        std::remove(state_.c_str());
    }
    void TearDown() override
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(toChild_);
        ::close(fromChild_);
        std::remove(state_.c_str());
    }

    // Where the server's standard input comes from.
    enum class Input { Pipe, DevNull, Closed };

    void start(std::vector<std::string> args, Input input = Input::Pipe)
    {
        int in[2], out[2];
        ASSERT_EQ(::pipe(in), 0);
        ASSERT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (input == Input::Pipe)
            posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        else if (input == Input::DevNull)
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        else
            posix_spawn_file_actions_addclose(&actions, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        args.insert(args.begin(), {QMTOOL_PATH, "serve-sim", socket_});
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&pid_, QMTOOL_PATH, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
    }

    // Sends one control line and returns the answer line.
    std::string control(const std::string& line)
    {
        const std::string text = line + "\n";
        if (::write(toChild_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            return "write failed";
        std::string answer;
        char c = 0;
        for (pollfd p{fromChild_, POLLIN, 0}; ::poll(&p, 1, 5000) > 0 && ::read(fromChild_, &c, 1) == 1 && c != '\n';)
            answer += c;
        return answer;
    }

    int connectStation()
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return fd;
        ::close(fd);
        return -1;
    }

    static bool exchange(int fd, const Reports& reports, Report* answer)
    {
        for (const Report& r : reports)
            if (::send(fd, r.data(), r.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(r.size()))
                return false;
        std::size_t got = 0;
        while (answer && got < answer->size()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                return false;
            const ssize_t n = ::recv(fd, answer->data() + got, answer->size() - got, 0);
            if (n <= 0)
                return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Connects as soon as the server listens (bounded wait).
    int connectWhenListening()
    {
        for (int attempt = 0; attempt < 500; ++attempt) {
            if (const int fd = connectStation(); fd >= 0)
                return fd;
            ::usleep(10000);
        }
        return -1;
    }

    int waitExit()
    {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string socket_, state_;
    pid_t pid_ = -1;
    int toChild_ = -1, fromChild_ = -1;
};

TEST_F(ServeSimProcess, ServesAStationFollowsControlLinesAndSavesOnSigterm)
{
    start({"--model", "multi", "--seed", "3", "--state", state_});
    // The first answer also tells that the server is listening.
    EXPECT_EQ(control("status").rfind("ok model=multi", 0), 0u);
    const int station = connectStation();
    ASSERT_GE(station, 0);
    Report answer{};
    ASSERT_TRUE(exchange(station, {header(cmd::ReadDeviceInfo)}, &answer));
    EXPECT_EQ(answer[1], 0x21);
    Block64 page{};
    page[39] = 77;
    ASSERT_TRUE(exchange(station, writePage(255, page), nullptr));
    ASSERT_TRUE(exchange(station, readPage(255), &answer));  // the write has been acted on
    EXPECT_EQ(answer[40], 77);

    EXPECT_EQ(control("unplug"), "ok unplugged");
    EXPECT_FALSE(exchange(station, readPage(255), &answer));
    ::close(station);
    EXPECT_LT(connectStation(), 0);
    EXPECT_EQ(control("plug"), "ok plugged");
    const int again = connectStation();
    EXPECT_GE(again, 0);
    ::close(again);

    ::kill(pid_, SIGTERM);
    EXPECT_EQ(waitExit(), 0);
    struct stat st {};
    EXPECT_NE(::lstat(socket_.c_str(), &st), 0);
    TesterConfig saved;
    std::string error;
    ASSERT_EQ(loadState(state_, saved, &error), LoadResult::Loaded) << error;
    EXPECT_EQ((*saved.page(255))[39], 77);
}

TEST_F(ServeSimProcess, QuitLineEndsIt)
{
    start({});
    EXPECT_EQ(control("outputs"), "ok 1=0 5=0 6=0 7=0 8=0 9=0");
    EXPECT_EQ(control("quit"), "ok quit");
    EXPECT_EQ(waitExit(), 0);
    struct stat st {};
    EXPECT_NE(::lstat(socket_.c_str(), &st), 0);
}

// Started from a script or a service: no control lines at all. The server answers a
// station after its input has ended (the end is there before the first poll), keeps
// serving the next one, and ends on SIGINT.
TEST_F(ServeSimProcess, ServesWithoutStandardInputUntilSigint)
{
    for (const Input input : {Input::DevNull, Input::Closed}) {
        SCOPED_TRACE(input == Input::DevNull ? "stdin /dev/null" : "stdin closed");
        start({}, input);
        // Two stations one after the other; the second may knock before the server has
        // seen the first one leave (it is then turned away): it tries again, bounded.
        for (int station = 0; station < 2; ++station) {
            Report answer{};
            bool served = false;
            for (int attempt = 0; attempt < 100 && !served; ++attempt) {
                const int fd = connectWhenListening();
                ASSERT_GE(fd, 0);
                served = exchange(fd, {header(cmd::ReadDeviceInfo)}, &answer);
                ::close(fd);
            }
            EXPECT_TRUE(served);
            EXPECT_EQ(answer[1], 0x21);
        }
        EXPECT_EQ(::waitpid(pid_, nullptr, WNOHANG), 0);  // still running
        ::kill(pid_, SIGINT);
        EXPECT_EQ(waitExit(), 0);
        struct stat st {};
        EXPECT_NE(::lstat(socket_.c_str(), &st), 0);
        ::close(toChild_);
        ::close(fromChild_);
        toChild_ = fromChild_ = -1;
    }
}

}  // namespace
}  // namespace qm::sim
