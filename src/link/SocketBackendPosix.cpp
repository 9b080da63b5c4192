/*
 * POSIX half of the socket backend and its connection. connectSocket dials a Unix stream socket,
 * and SocketConnection sends, waits and receives on that descriptor. The watch thread sleeps on an
 * eventfd that stopWatching writes to. startWatching creates the eventfd before the thread starts,
 * and stopWatching closes it only after the join, so the thread never polls a closed descriptor.
 * lookAtWatched polls the watched socket and the eventfd together, so a hangup, the retry interval
 * or a stop request ends the wait, whichever comes first.
 */
#include "link/SocketBackend.h"
#include "link/SocketConnection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace qm {

SocketConnection::~SocketConnection()
{
    ::close(static_cast<int>(handle_));
}

bool SocketConnection::write(const Report& report)
{
    if (closed_)
        return false;
    std::size_t sent = 0;
    while (sent < report.size()) {
        // MSG_NOSIGNAL turns a send to a vanished peer into an error return instead of a SIGPIPE.
        // A short send loops with the rest, e.g. 40 of 65 bytes sent leaves 25 for the next call.
        const ssize_t n = ::send(static_cast<int>(handle_), report.data() + sent, report.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // Any error but EINTR, or a send of zero bytes, marks the connection closed so later
        // writes fail at once.
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

SocketConnection::Wait SocketConnection::waitReadable(std::chrono::milliseconds timeout)
{
    // A fixed deadline keeps the whole wait within timeout even when poll is interrupted and
    // restarted; the time left is clamped at 0, so a late retry polls without blocking.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{static_cast<int>(handle_), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (ready < 0 && errno == EINTR)
            continue;
        return ready < 0 ? Wait::Failed : ready == 0 ? Wait::Timeout : Wait::Ready;
    }
}

bool SocketConnection::receiveAvailable()
{
    std::uint8_t buffer[4096];
    // MSG_DONTWAIT: a receive that finds nothing returns at once rather than blocking.
    const ssize_t n = ::recv(static_cast<int>(handle_), buffer, sizeof buffer, MSG_DONTWAIT);
    // Nothing to read now, or an interrupted call, is no failure: true with nothing appended.
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    // Zero bytes means the peer shut its side of the stream.
    if (n == 0) {
        closed_ = true;
        return false;
    }
    append(buffer, static_cast<std::size_t>(n));
    return true;
}

std::shared_ptr<SocketConnection> connectSocket(const std::string& path, std::string* error)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path plus its terminating zero, which the memcpy below copies along.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        if (error)
            *error = "socket path '" + path + "' is empty or too long";
        return nullptr;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error)
            *error = std::string("cannot create a socket: ") + std::strerror(errno);
        return nullptr;
    }
    // The descriptor is closed before returning, so each failed attempt leaves nothing open.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (error)
            *error = "no tester at socket " + path + ": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    return std::make_shared<SocketConnection>(fd);
}

void SocketBackend::startWatching(std::function<void(const DeviceEvent&)> onEvent)
{
    // Joins any earlier watch thread and closes its eventfd first, so only one thread watches at a
    // time.
    stopWatching();
    wakeFd_ = eventfd(0, EFD_CLOEXEC);
    stop_ = false;
    watcher_ = std::thread([this, cb = std::move(onEvent)] { watch(cb); });
}

void SocketBackend::stopWatching()
{
    if (watcher_.joinable()) {
        stop_ = true;
        const std::uint64_t one = 1;
        // Adding 1 to the eventfd counter makes it readable and wakes the poll in waitForWake or
        // lookAtWatched; stop_ is set before so the woken thread sees it.
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
        watcher_.join();
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
}

void SocketBackend::waitForWake(long long ms)
{
    // Returns after ms milliseconds, or earlier once stopWatching has written to the eventfd; the
    // poll result is not used.
    pollfd wake{wakeFd_, POLLIN, 0};
    ::poll(&wake, 1, static_cast<int>(ms));
}

bool SocketBackend::lookAtWatched(SocketConnection& watched)
{
    // POLLRDHUP reports the peer shutting its side without asking for readable data, so reports
    // waiting to be read do not end the wait.
    pollfd fds[2] = {{static_cast<int>(watched.handle()), POLLRDHUP, 0}, {wakeFd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(retryMs_.load()));
    // An interrupted poll counts as a finished look and the watch carries on; any other poll
    // failure ends it.
    if (ready < 0 && errno != EINTR)
        return false;
    // Hangup, error or an invalid descriptor means the tester is gone; a wake on the eventfd alone
    // leaves the connection as it is.
    if (ready > 0 && (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)))
        watched.markClosed();
    return true;
}

}  // namespace qm
