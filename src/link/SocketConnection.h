#pragma once
// One connected stream to an external tester, cut into 65-byte reports. Shared by the
// socket backend (which watches for the peer closing) and the transports handed to the
// link. Cutting the stream is common to both systems (SocketBackend.cpp); waiting,
// receiving and sending are each system's (SocketBackendPosix.cpp, ...Windows.cpp).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/Report.h"
#include "link/Transport.h"

namespace qm {

class SocketConnection {
public:
    // `handle`: a connected stream socket (a descriptor, or a Winsock SOCKET).
    explicit SocketConnection(std::intptr_t handle) : handle_(handle) {}
    ~SocketConnection();
    SocketConnection(const SocketConnection&) = delete;
    SocketConnection& operator=(const SocketConnection&) = delete;

    std::intptr_t handle() const { return handle_; }
    bool closed() const { return closed_; }
    void markClosed() { closed_ = true; }

    bool write(const Report& report);
    ReadStatus read(Report& report, std::chrono::milliseconds timeout);
    void discardPending();

private:
    enum class Wait { Ready, Timeout, Failed };
    Wait waitReadable(std::chrono::milliseconds timeout);  // the system's wait
    // Appends what the socket holds now; false when the peer closed or the socket failed.
    bool receiveAvailable();  // the system's receive, then append()
    void append(const std::uint8_t* data, std::size_t size);
    ReadStatus fail();

    const std::intptr_t handle_;
    std::atomic<bool> closed_{false};
    std::mutex rxMutex_;  // one reader at a time; guards rx_ and skip_
    std::vector<std::uint8_t> rx_;
    std::size_t skip_ = 0;
};

// Connects to the tester behind `path`; null, with the reason in `error`, when none
// listens there. POSIX: `path` is the Unix socket. Windows: `path` holds the loopback
// TCP port of the server.
std::shared_ptr<SocketConnection> connectSocket(const std::string& path, std::string* error);

}  // namespace qm
