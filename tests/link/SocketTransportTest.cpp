// The socket backend against a tiny in-test peer that answers raw-data requests.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "link/CUSBChannel.h"
#include "link/SocketBackend.h"

namespace qm::test {
namespace {

using namespace std::chrono_literals;

// Listens on a fresh socket path; answers request n of command 0x30 with raw value 0 = n,
// each answer in two pieces. Can hold one answer back and send it late.
class SocketPeer {
public:
    SocketPeer()
    {
        char dir[] = "/tmp/qm-link-XXXXXX";
        dir_ = ::mkdtemp(dir);
        path_ = dir_ + "/tester.sock";
        listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, path_.c_str());
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 4) != 0)
            ADD_FAILURE() << "cannot listen on " << path_;
        thread_ = std::thread([this] { serve(); });
    }
    ~SocketPeer()
    {
        stop_ = true;
        dropClient();
        thread_.join();
        ::close(listenFd_);
        ::unlink(path_.c_str());
        ::rmdir(dir_.c_str());
    }
    const std::string& path() const { return path_; }

    void holdNextAnswer()
    {
        std::lock_guard lock(mutex_);
        holdNext_ = true;
    }
    // Sends the held answer once the peer has it.
    void sendLate()
    {
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(cv_.wait_for(lock, 5s, [&] { return held_.has_value(); }));
        sendReport(client_, *held_);
        held_.reset();
    }
    // Sends the first part of the held answer now and the rest just before the next answer.
    void sendLatePart()
    {
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(cv_.wait_for(lock, 5s, [&] { return held_.has_value(); }));
        [[maybe_unused]] ssize_t n = ::send(client_, held_->data(), 30, MSG_NOSIGNAL);
        rest_.assign(held_->begin() + 30, held_->end());
        held_.reset();
    }
    void dropClient()
    {
        std::lock_guard lock(mutex_);
        if (client_ >= 0)
            ::shutdown(client_, SHUT_RDWR);
    }
    int badReports() const { return badReports_; }

private:
    static void sendReport(int fd, const Report& r)
    {
        // two pieces, so the reader must put the report together
        [[maybe_unused]] ssize_t n = ::send(fd, r.data(), 30, MSG_NOSIGNAL);
        n = ::send(fd, r.data() + 30, r.size() - 30, MSG_NOSIGNAL);
    }

    void serve()
    {
        while (!stop_) {
            pollfd p{listenFd_, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0)
                continue;
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            {
                std::lock_guard lock(mutex_);
                client_ = fd;
            }
            talk(fd);
            std::lock_guard lock(mutex_);
            ::close(fd);
            client_ = -1;
        }
    }

    void talk(int fd)
    {
        for (;;) {
            Report in{};
            std::size_t got = 0;
            while (got < in.size()) {
                const ssize_t n = ::recv(fd, in.data() + got, in.size() - got, 0);
                if (n <= 0)
                    return;
                got += static_cast<std::size_t>(n);
            }
            if (in[0] != 0 || in[1] != 0xAA || in[2] != 0x55 || in[3] != 0x30 || in[4] != 0x20) {
                ++badReports_;
                continue;
            }
            Report answer{};
            ++requests_;
            answer[1] = static_cast<std::uint8_t>(requests_ >> 8);
            answer[2] = static_cast<std::uint8_t>(requests_);
            std::lock_guard lock(mutex_);
            if (!rest_.empty()) {
                [[maybe_unused]] ssize_t n = ::send(fd, rest_.data(), rest_.size(), MSG_NOSIGNAL);
                rest_.clear();
            }
            if (holdNext_) {
                holdNext_ = false;
                held_ = answer;
                cv_.notify_all();
            } else {
                sendReport(fd, answer);
            }
        }
    }

    std::string dir_, path_;
    int listenFd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> badReports_{0};
    int requests_ = 0;  // peer thread only
    std::mutex mutex_;  // guards client_, holdNext_, held_ and sends on the client
    std::condition_variable cv_;
    int client_ = -1;
    bool holdNext_ = false;
    std::optional<Report> held_;
    std::vector<std::uint8_t> rest_;
    std::thread thread_;
};

TEST(SocketBackend, ExchangesWholeReportsAndKeepsAnswersAligned)
{
    SocketPeer peer;
    SocketBackend backend(peer.path());
    CUSBChannel link(NoPauseClock::instance());
    ASSERT_TRUE(link.OpenTester(backend));
    EXPECT_EQ(backend.listTesters().size(), 1u);

    RawValues v{};
    for (int n = 1; n <= 3; ++n) {
        ASSERT_TRUE(link.ReadRawValues(v));
        EXPECT_EQ(v[0], n);
    }
    // Request 4 is answered only after its read gave up: that answer must not be taken
    // for the answer of request 5.
    link.setReadTimeout(20ms);
    peer.holdNextAnswer();
    EXPECT_FALSE(link.ReadRawValues(v));
    EXPECT_EQ(v[0], 3);
    peer.sendLate();
    link.setReadTimeout(2000ms);
    ASSERT_TRUE(link.ReadRawValues(v));
    EXPECT_EQ(v[0], 5);

    // A late answer only partly arrived when the next command starts: its remainder
    // is skipped when it comes, and the stream stays cut at report boundaries.
    link.setReadTimeout(20ms);
    peer.holdNextAnswer();
    EXPECT_FALSE(link.ReadRawValues(v));
    peer.sendLatePart();
    // The next command first waits one read bound for the rest of the late answer (here
    // it only comes after that command), so this bound is kept short.
    link.setReadTimeout(500ms);
    ASSERT_TRUE(link.ReadRawValues(v));
    EXPECT_EQ(v[0], 7);
    ASSERT_TRUE(link.ReadRawValues(v));
    EXPECT_EQ(v[0], 8);
    EXPECT_EQ(peer.badReports(), 0);
}

TEST(SocketBackend, NoPeerIsAClearFailure)
{
    SocketBackend backend("/nonexistent-dir/tester.sock");
    FindResult r = backend.findTester();
    EXPECT_FALSE(r.transport);
    EXPECT_NE(r.detail.find("/nonexistent-dir/tester.sock"), std::string::npos);
    EXPECT_TRUE(backend.listTesters().empty());
}

TEST(SocketBackend, ConnectIsArrivalPeerCloseIsRemovalThenReconnects)
{
    SocketPeer peer;
    SocketBackend backend(peer.path());
    backend.setRetryInterval(10ms);
    std::mutex m;
    std::condition_variable cv;
    std::vector<DeviceEvent> events;
    backend.startWatching([&](const DeviceEvent& e) {
        std::lock_guard lock(m);
        events.push_back(e);
        cv.notify_all();
    });
    auto waitForEvents = [&](std::size_t n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, 5s, [&] { return events.size() >= n; });
    };
    ASSERT_TRUE(waitForEvents(1));
    CUSBChannel link(NoPauseClock::instance());
    ASSERT_TRUE(link.OpenTester(backend));  // takes the connection the watcher made
    RawValues v{};
    EXPECT_TRUE(link.ReadRawValues(v));

    peer.dropClient();
    ASSERT_TRUE(waitForEvents(3));  // removal, then arrival on the next attempt
    backend.stopWatching();
    EXPECT_FALSE(link.ReadRawValues(v));  // the old connection is gone

    std::lock_guard lock(m);
    using K = DeviceEvent::Kind;
    EXPECT_EQ(events[0].kind, K::Arrival);
    EXPECT_EQ(events[1].kind, K::Removal);
    EXPECT_EQ(events[2].kind, K::Arrival);
    for (const auto& e : events) {
        EXPECT_TRUE(e.isTester);
        EXPECT_EQ(e.path, peer.path());
    }
}

}  // namespace
}  // namespace qm::test
