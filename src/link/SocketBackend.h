#pragma once
// A tester behind a Unix stream socket (an external emulator; on Windows a loopback TCP
// port whose number is in the file PATH, see link/LoopbackPort.h): every report in either
// direction is exactly 65 bytes. Connecting is the tester's arrival, the peer closing
// is its removal; while not connected the watch thread tries again once a second.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "link/DeviceBackend.h"

namespace qm {

class SocketConnection;

class SocketBackend final : public IDeviceBackend {
public:
    explicit SocketBackend(std::string path);
    ~SocketBackend() override;

    FindResult findTester() override;
    std::vector<TesterDescription> listTesters() override;
    void startWatching(std::function<void(const DeviceEvent&)> onEvent) override;
    void stopWatching() override;
    std::string name() const override { return "socket:" + path_; }

    // How long the watch thread waits between connection attempts (default 1 s).
    void setRetryInterval(std::chrono::milliseconds interval);

private:
    std::shared_ptr<SocketConnection> liveConnection();  // connects when needed; null when the peer is absent
    // The watch thread: the same on every system but for the two waits below.
    void watch(std::function<void(const DeviceEvent&)> onEvent);
    // Waits up to `ms` unless stopWatching comes first (per system).
    void waitForWake(long long ms);
    // Looks at the watched connection until the peer is seen gone (then marks it closed),
    // a retry interval passes or stopWatching comes (per system). False: the connection
    // cannot be watched any longer.
    bool lookAtWatched(SocketConnection& watched);
    // After a look at the watched connection: a closed one is dropped and its removal
    // told (true); otherwise the watch follows the connection findTester may have put in
    // its place.
    bool settleWatched(std::shared_ptr<SocketConnection>& watched);

    const std::string path_;
    std::mutex mutex_;  // guards connection_ and lastError_
    std::shared_ptr<SocketConnection> connection_;
    std::string lastError_;
    std::atomic<long long> retryMs_{1000};
    std::atomic<bool> stop_{false};
    int wakeFd_ = -1;  // POSIX: eventfd that wakes the watch thread for shutdown
    std::mutex wakeMutex_;  // Windows: with wake_, wakes the watch thread for shutdown
    std::condition_variable wake_;
    std::thread watcher_;
};

// Connects to `path` once; the transport is null (with the reason in `error`) when no
// peer listens there.
std::unique_ptr<ITransport> connectSocketTransport(const std::string& path, std::string* error);

}  // namespace qm
