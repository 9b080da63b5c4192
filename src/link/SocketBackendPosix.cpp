#include "link/SocketBackend.h"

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

// One connected stream. Reports are cut out of the byte stream here; shared by the
// backend (which watches for the peer closing) and the transports handed to the link.
class SocketConnection {
public:
    explicit SocketConnection(int fd) : fd_(fd) {}
    ~SocketConnection() { ::close(fd_); }
    SocketConnection(const SocketConnection&) = delete;
    SocketConnection& operator=(const SocketConnection&) = delete;

    int fd() const { return fd_; }
    bool closed() const { return closed_; }
    void markClosed() { closed_ = true; }

    bool write(const Report& report)
    {
        if (closed_)
            return false;
        std::size_t sent = 0;
        while (sent < report.size()) {
            const ssize_t n = ::send(fd_, report.data() + sent, report.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                closed_ = true;
                return false;
            }
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    ReadStatus read(Report& report, std::chrono::milliseconds timeout)
    {
        std::lock_guard lock(rxMutex_);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (rx_.size() < kReportSize) {
            if (closed_)
                return ReadStatus::Error;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                return fail();
            if (ready == 0)
                return ReadStatus::Timeout;
            if (!receiveAvailable())
                return fail();
        }
        std::copy_n(rx_.begin(), kReportSize, report.begin());
        rx_.erase(rx_.begin(), rx_.begin() + kReportSize);
        return ReadStatus::Ok;
    }

    void discardPending()
    {
        std::lock_guard lock(rxMutex_);
        pollfd p{fd_, POLLIN, 0};
        while (!closed_ && ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            if (!receiveAvailable())
                break;
        }
        // Whole reports go; the rest of a report that has only partly arrived is skipped
        // when it comes, so the stream stays cut at report boundaries.
        const std::size_t partial = rx_.size() % kReportSize;
        if (partial)
            skip_ = kReportSize - partial;
        rx_.clear();
    }

private:
    ReadStatus fail()
    {
        closed_ = true;
        return ReadStatus::Error;
    }

    // Appends what the socket holds now; false when the peer closed or the socket failed.
    bool receiveAvailable()
    {
        std::uint8_t buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (n == 0) {
            closed_ = true;
            return false;
        }
        std::size_t from = std::min(skip_, static_cast<std::size_t>(n));
        skip_ -= from;
        rx_.insert(rx_.end(), buffer + from, buffer + n);
        return true;
    }

    const int fd_;
    std::atomic<bool> closed_{false};
    std::mutex rxMutex_;  // one reader at a time; guards rx_ and skip_
    std::vector<std::uint8_t> rx_;
    std::size_t skip_ = 0;
};

namespace {

class SocketTransport final : public ITransport {
public:
    explicit SocketTransport(std::shared_ptr<SocketConnection> connection) : connection_(std::move(connection)) {}
    bool write(const Report& report) override { return connection_->write(report); }
    ReadStatus read(Report& report, std::chrono::milliseconds timeout) override
    {
        return connection_->read(report, timeout);
    }
    void discardPending() override { connection_->discardPending(); }

private:
    std::shared_ptr<SocketConnection> connection_;
};

std::shared_ptr<SocketConnection> connectTo(const std::string& path, std::string* error)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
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
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (error)
            *error = "no tester at socket " + path + ": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    return std::make_shared<SocketConnection>(fd);
}

}  // namespace

std::unique_ptr<ITransport> connectSocketTransport(const std::string& path, std::string* error)
{
    auto connection = connectTo(path, error);
    return connection ? std::make_unique<SocketTransport>(std::move(connection)) : nullptr;
}

SocketBackend::SocketBackend(std::string path) : path_(std::move(path)) {}

SocketBackend::~SocketBackend()
{
    stopWatching();
}

void SocketBackend::setRetryInterval(std::chrono::milliseconds interval)
{
    retryMs_ = interval.count();
}

std::shared_ptr<SocketConnection> SocketBackend::liveConnection()
{
    std::lock_guard lock(mutex_);
    if (connection_ && connection_->closed())
        connection_.reset();
    if (!connection_) {
        std::string error;
        connection_ = connectTo(path_, &error);
        lastError_ = error;
    }
    return connection_;
}

FindResult SocketBackend::findTester()
{
    FindResult result;
    if (auto connection = liveConnection()) {
        result.transport = std::make_unique<SocketTransport>(std::move(connection));
    } else {
        std::lock_guard lock(mutex_);
        result.detail = lastError_;
    }
    return result;
}

std::vector<TesterDescription> SocketBackend::listTesters()
{
    {
        std::lock_guard lock(mutex_);
        if (connection_ && !connection_->closed())
            return {{path_, "", "socket"}};
    }
    // Probe without keeping the connection.
    if (connectTo(path_, nullptr))
        return {{path_, "", "socket"}};
    return {};
}

void SocketBackend::startWatching(std::function<void(const DeviceEvent&)> onEvent)
{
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
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
        watcher_.join();
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
}

void SocketBackend::watch(std::function<void(const DeviceEvent&)> onEvent)
{
    const auto emit = [&](DeviceEvent::Kind kind) {
        DeviceEvent e;
        e.kind = kind;
        e.isTester = true;
        e.path = path_;
        onEvent(e);
    };
    std::shared_ptr<SocketConnection> watched;
    {
        std::lock_guard lock(mutex_);
        if (connection_ && !connection_->closed())
            watched = connection_;
    }
    while (!stop_) {
        if (!watched) {
            // Connect under the same lock as findTester, so the two never open two
            // connections at once (the peer serves one station at a time).
            if (auto fresh = liveConnection()) {
                watched = std::move(fresh);
                emit(DeviceEvent::Kind::Arrival);
                continue;
            }
            pollfd wake{wakeFd_, POLLIN, 0};
            ::poll(&wake, 1, static_cast<int>(retryMs_.load()));
            continue;
        }
        pollfd fds[2] = {{watched->fd(), POLLRDHUP, 0}, {wakeFd_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(retryMs_.load()));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0 && (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)))
            watched->markClosed();
        if (watched->closed()) {
            {
                std::lock_guard lock(mutex_);
                if (connection_ == watched)
                    connection_.reset();
            }
            watched.reset();
            emit(DeviceEvent::Kind::Removal);
        } else {
            // findTester may have replaced the connection meanwhile; follow the current one.
            std::lock_guard lock(mutex_);
            if (connection_ && connection_ != watched)
                watched = connection_;
        }
    }
}

}  // namespace qm
