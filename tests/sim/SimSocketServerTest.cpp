// The socket server driven from a second thread, as a station and a test engineer
// would: reports over the socket, control lines through a pipe.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "sim/SimSocketServer.h"
#include "WireHelpers.h"

namespace qm::sim {
namespace {

using namespace qm::sim::test;

int connectTo(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads exactly one report, or returns false on end of stream or after 5 s.
bool readReport(int fd, Report& report)
{
    std::size_t got = 0;
    while (got < report.size()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            return false;
        const ssize_t n = ::recv(fd, report.data() + got, report.size() - got, 0);
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// Whether the peer ends the connection (end of stream or reset) within `ms`, with
// no report arriving first.
bool closedWithin(int fd, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char byte;
        const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return true;
        if (n > 0)
            return false;  // it was answered
    }
}

bool writeReports(int fd, const Reports& reports)
{
    for (const Report& r : reports)
        if (::send(fd, r.data(), r.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(r.size()))
            return false;
    return true;
}

class SocketServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = ::testing::TempDir() + "qm-sim-" + std::to_string(::getpid()) + ".sock";
        ASSERT_EQ(::pipe(control_), 0);
        tester_ = std::make_shared<VirtualTester>(Model::Single, 2);
        server_ = std::make_unique<SimSocketServer>(tester_, ServeOptions{path_, control_[0], -1}, out_, log_);
        std::string error;
        ASSERT_TRUE(server_->start(&error)) << error;
        thread_ = std::thread([this] { server_->run(); });
    }
    void TearDown() override
    {
        endControl();
        if (thread_.joinable())
            thread_.join();
        server_.reset();
        ::close(control_[0]);
    }
    // Sends one control line to the server, as a test engineer types it on stdin.
    // `out_` belongs to the server thread; it is read only after that thread ended.
    void controlLine(const std::string& line)
    {
        const std::string text = line + "\n";
        ASSERT_EQ(::write(control_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // "quit" ends the server; the end of the input alone would not.
    void endControl()
    {
        if (control_[1] >= 0) {
            controlLine("quit");
            ::close(control_[1]);
        }
        control_[1] = -1;
    }

    std::string path_;
    int control_[2] = {-1, -1};
    std::shared_ptr<VirtualTester> tester_;
    std::ostringstream out_, log_;
    std::unique_ptr<SimSocketServer> server_;
    std::thread thread_;
};

bool waitUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 500; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(SocketServer, CarriesReportsBothWaysAndFollowsUnplugAndPlug)
{
    int fd = connectTo(path_);
    ASSERT_GE(fd, 0);
    // A command split across socket writes still arrives whole.
    const Reports ask = readPage(249);
    ASSERT_EQ(::send(fd, ask[0].data(), 30, MSG_NOSIGNAL), 30);
    ASSERT_EQ(::send(fd, ask[0].data() + 30, 35, MSG_NOSIGNAL), 35);
    ASSERT_TRUE(writeReports(fd, {ask[1]}));
    Report answer{};
    ASSERT_TRUE(readReport(fd, answer));
    EXPECT_TRUE(std::equal(answer.begin() + 1, answer.end(), tester_->config().page(249)->begin()));

    // A second station is turned away while the first is served: whatever it sends,
    // its connection is closed at once, not left hanging (the bound is only there so that
    // a hanging connection fails the test; a busy machine may take a while to get there).
    const int second = connectTo(path_);
    Report none{};
    if (second >= 0) {
        (void)writeReports(second, {header(cmd::ReadDeviceInfo)});  // may meet a closed socket
        EXPECT_TRUE(closedWithin(second, 10000)) << "the second connection was left open";
        EXPECT_FALSE(readReport(second, none));
        ::close(second);
    }
    // The first station is still served.
    ASSERT_TRUE(writeReports(fd, {header(cmd::ReadDeviceInfo)}));
    ASSERT_TRUE(readReport(fd, answer));
    EXPECT_EQ(answer[1], 0x21);

    controlLine("unplug");
    EXPECT_FALSE(readReport(fd, answer));  // the connection ends
    ::close(fd);
    ASSERT_TRUE(waitUntil([&] { return !tester_->plugged(); }));
    ASSERT_TRUE(waitUntil([&] {
        const int probe = connectTo(path_);
        if (probe >= 0)
            ::close(probe);
        return probe < 0;
    }));
    struct stat st {};
    EXPECT_NE(::lstat(path_.c_str(), &st), 0);  // no socket file while unplugged

    controlLine("plug");
    ASSERT_TRUE(waitUntil([&] {
        fd = connectTo(path_);
        return fd >= 0;
    }));
    ASSERT_TRUE(writeReports(fd, {header(cmd::ReadDeviceInfo)}));
    ASSERT_TRUE(readReport(fd, answer));
    EXPECT_EQ(answer[1], 0x21);
    ::close(fd);

    endControl();  // "quit" ends the server and removes the socket
    thread_.join();
    EXPECT_NE(::lstat(path_.c_str(), &st), 0);
    EXPECT_NE(out_.str().find("ok unplugged\nok plugged\n"), std::string::npos) << out_.str();
}

// A restart sent by the station makes the tester leave the bus and come back: the
// server closes the connection and the socket, then listens again after the pause.
TEST_F(SocketServer, FollowsTheRestartedTesterOffTheBusAndBack)
{
    tester_->control("restart pause 300");
    int fd = connectTo(path_);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(writeReports(fd, {header(cmd::RestartTester)}));
    Report answer{};
    EXPECT_FALSE(readReport(fd, answer));  // the connection ends
    ::close(fd);
    struct stat st {};
    ASSERT_TRUE(waitUntil([&] { return ::lstat(path_.c_str(), &st) != 0; }));  // no socket while away
    ASSERT_TRUE(waitUntil([&] {
        fd = connectTo(path_);
        return fd >= 0;
    }));
    EXPECT_TRUE(tester_->plugged());
    ASSERT_TRUE(writeReports(fd, {header(cmd::ReadDeviceInfo)}));
    ASSERT_TRUE(readReport(fd, answer));
    EXPECT_EQ(answer[1], 0x21);
    ::close(fd);
}

TEST_F(SocketServer, LateAnswersReachTheStationLate)
{
    controlLine("late on 80");
    ASSERT_TRUE(waitUntil([&] { return tester_->control("status").find("late=80ms") != std::string::npos; }));
    const int fd = connectTo(path_);
    ASSERT_GE(fd, 0);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(writeReports(fd, {header(cmd::ReadOutputBlock)}));
    Report answer{};
    ASSERT_TRUE(readReport(fd, answer));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(80));
    ::close(fd);
}

// "unplug" and "plug" read in one go while a station knocks at the old socket: what was
// ready on the old socket says nothing about the new one, and the server must not sit
// waiting for a connection there; it goes on to the next control input (here "quit").
TEST(SocketServerReplug, UnplugAndPlugInOneReadKeepTheServerResponsive)
{
    const std::string path = ::testing::TempDir() + "qm-sim-replug-" + std::to_string(::getpid()) + ".sock";
    int control[2];
    ASSERT_EQ(::pipe(control), 0);
    auto tester = std::make_shared<VirtualTester>();
    std::ostringstream out, log;
    SimSocketServer server(tester, {path, control[0], -1}, out, log);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    const int knocking = connectTo(path);  // waits in the old socket's backlog
    ASSERT_GE(knocking, 0);
    const std::string lines = "unplug\nplug\nquit\n";
    ASSERT_EQ(::write(control[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));

    std::atomic<bool> ended{false};
    std::thread serving([&] {
        server.run();
        ended = true;
    });
    const bool endedOnItsOwn = waitUntil([&] { return ended.load(); });
    EXPECT_TRUE(endedOnItsOwn) << "the server hung on the new socket instead of reading its input";
    while (!ended) {  // a connection to the new socket releases a server stuck there
        ::close(connectTo(path));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    serving.join();
    ::close(knocking);
    ::close(control[0]);
    ::close(control[1]);
}

TEST(SocketServerStart, RefusesAPathThatIsNotAStaleSocket)
{
    const std::string file = ::testing::TempDir() + "qm-sim-plain-" + std::to_string(::getpid());
    { std::ofstream(file) << "keep me"; }
    auto tester = std::make_shared<VirtualTester>();
    std::ostringstream out, log;
    SimSocketServer server(tester, {file, 0, -1}, out, log);
    std::string error;
    EXPECT_FALSE(server.start(&error));
    EXPECT_NE(error.find("is not a socket"), std::string::npos) << error;
    std::ifstream in(file);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "keep me");
    std::remove(file.c_str());

    SimSocketServer tooLong(tester, {std::string(200, 'x'), 0, -1}, out, log);
    EXPECT_FALSE(tooLong.start(&error));
    EXPECT_NE(error.find("longer than"), std::string::npos) << error;
}

}  // namespace
}  // namespace qm::sim
