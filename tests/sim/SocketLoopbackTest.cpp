// The socket server and the station's socket backend in one program, on the system's
// own local socket (a Unix socket, or on Windows a loopback TCP port named by a file).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "link/SocketBackend.h"
#include "sim/SimSocketServer.h"
#include "WireHelpers.h"

namespace qm::sim {
namespace {

using namespace qm::sim::test;
namespace fs = std::filesystem;

std::string freshPath(const std::string& name)
{
    const fs::path dir = fs::temp_directory_path() / ("qm-loop-" + std::to_string(
        std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir);
    return (dir / name).string();
}

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

TEST(SocketLoopback, StationAndServerExchangeReportsBothWays)
{
    const std::string path = freshPath("tester.sock");
    auto tester = std::make_shared<VirtualTester>(Model::Single, 2);
    std::atomic<bool> stop{false};
    std::ostringstream out, log;
    ServeOptions options{path, -1, -1, [&] { return stop.load(); }};
    SimSocketServer server(tester, options, out, log);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    std::thread serving([&] { server.run(); });
    struct Join {  // ends the server even when an assertion leaves the test early
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Join()
        {
            stop = true;
            if (thread.joinable())
                thread.join();
        }
    } join{stop, serving};

    std::unique_ptr<ITransport> station = connectSocketTransport(path, &error);
    ASSERT_TRUE(station) << error;
    // Page 249 is asked for in two reports; its 64 bytes come back in one.
    for (const Report& r : readPage(249))
        ASSERT_TRUE(station->write(r));
    Report answer{};
    EXPECT_EQ(station->read(answer, std::chrono::seconds(5)), ReadStatus::Ok) << log.str();
    EXPECT_TRUE(std::equal(answer.begin() + 1, answer.end(), tester->config().page(249)->begin()));
    // The device information answer starts with 0x21.
    EXPECT_TRUE(station->write(header(cmd::ReadDeviceInfo)));
    EXPECT_EQ(station->read(answer, std::chrono::seconds(5)), ReadStatus::Ok) << log.str();
    EXPECT_EQ(answer[1], 0x21);

    stop = true;
    serving.join();
    // The server's end closes the station's connection and takes the socket path away.
    EXPECT_EQ(station->read(answer, std::chrono::seconds(5)), ReadStatus::Error);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(connectSocketTransport(path, &error));
    fs::remove_all(fs::path(path).parent_path());
}

// A path that holds something else than a live server: the station is refused with the
// path in its reason, and a server will not take the path over.
TEST(SocketLoopback, RefusesAPathThatHoldsNoServer)
{
    struct Case {
        const char* what;
        const char* content;  // nullptr: no file at all
    };
    const Case cases[] = {{"missing", nullptr}, {"text", "not a port\n"}, {"empty", ""}, {"port 0", "0\n"},
                          {"port too large", "70000\n"}, {"port and more", "4242 x\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = freshPath("tester.sock");
        if (c.content)
            writeText(path, c.content);
        std::string error;
        EXPECT_FALSE(connectSocketTransport(path, &error));
        EXPECT_NE(error.find(path), std::string::npos) << error;
        if (c.content) {
            auto tester = std::make_shared<VirtualTester>(Model::Single, 2);
            std::ostringstream out, log;
            SimSocketServer server(tester, ServeOptions{path, -1, -1, {}}, out, log);
            error.clear();
            EXPECT_FALSE(server.start(&error));
            EXPECT_NE(error.find("exists and is not a"), std::string::npos) << error;
            std::ifstream kept(path, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), c.content);  // left alone
        }
        fs::remove_all(fs::path(path).parent_path());
    }
}

}  // namespace
}  // namespace qm::sim
