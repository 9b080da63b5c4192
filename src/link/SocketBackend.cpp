/*
 * Serves a tester behind a socket. SocketConnection buffers the byte stream and cuts it into
 * 65-byte reports, and SocketTransport shares one connection as an ITransport. SocketBackend keeps
 * at most one live connection, which findTester hands out and watch observes. liveConnection
 * replaces a closed connection under mutex_, so findTester and the watch loop reuse the same one.
 * The watch loop reports an arrival when it obtains a connection and a removal when the watched
 * one closes.
 */
#include "link/SocketBackend.h"

#include <algorithm>

#include "link/SocketConnection.h"

namespace qm {

ReadStatus SocketConnection::read(Report& report, std::chrono::milliseconds timeout)
{
    std::lock_guard lock(rxMutex_);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Each wait gets only what is left of the one deadline, so several partial receives together
    // stay within the caller's timeout.
    while (rx_.size() < kReportSize) {
        if (closed_)
            return ReadStatus::Error;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const Wait wait = waitReadable(std::max(left, std::chrono::milliseconds(0)));
        if (wait == Wait::Failed)
            return fail();
        if (wait == Wait::Timeout)
            return ReadStatus::Timeout;
        if (!receiveAvailable())
            return fail();
    }
    // Bytes past the first report stay buffered for the next read.
    std::copy_n(rx_.begin(), kReportSize, report.begin());
    rx_.erase(rx_.begin(), rx_.begin() + kReportSize);
    return ReadStatus::Ok;
}

void SocketConnection::discardPending()
{
    std::lock_guard lock(rxMutex_);
    while (!closed_ && waitReadable(std::chrono::milliseconds(0)) == Wait::Ready) {
        if (!receiveAvailable())
            break;
    }
    // Whole reports go; the rest of a report that has only partly arrived is skipped
    // when it comes, so the stream stays cut at report boundaries.
    const std::size_t partial = rx_.size() % kReportSize;
    // Example: 70 bytes buffered are one report and 5 bytes of the next, so skip_ becomes 60 and
    // the next 60 bytes to arrive are dropped.
    if (partial)
        skip_ = kReportSize - partial;
    rx_.clear();
}

void SocketConnection::append(const std::uint8_t* data, std::size_t size)
{
    // A skip larger than this chunk carries over to the next one.
    const std::size_t from = std::min(skip_, size);
    skip_ -= from;
    rx_.insert(rx_.end(), data + from, data + size);
}

ReadStatus SocketConnection::fail()
{
    closed_ = true;
    return ReadStatus::Error;
}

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

}  // namespace

std::unique_ptr<ITransport> connectSocketTransport(const std::string& path, std::string* error)
{
    auto connection = connectSocket(path, error);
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
    // Each call drops a closed connection and tries a new one; the error of the last attempt is
    // kept for findTester's detail.
    if (connection_ && connection_->closed())
        connection_.reset();
    if (!connection_) {
        std::string error;
        connection_ = connectSocket(path_, &error);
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
            waitForWake(retryMs_.load());
            continue;
        }
        if (!lookAtWatched(*watched))
            break;
        if (settleWatched(watched))
            emit(DeviceEvent::Kind::Removal);
    }
}

// Runs under mutex_, so liveConnection cannot replace the connection between the check and the
// reset. Returns true only when the watched connection has closed, and then clears it from the
// backend too, so the next findTester connects afresh.
bool SocketBackend::settleWatched(std::shared_ptr<SocketConnection>& watched)
{
    std::lock_guard lock(mutex_);
    if (watched->closed()) {
        if (connection_ == watched)
            connection_.reset();
        watched.reset();
        return true;
    }
    // findTester may have replaced the connection meanwhile; follow the current one.
    if (connection_ && connection_ != watched)
        watched = connection_;
    return false;
}

std::vector<TesterDescription> SocketBackend::listTesters()
{
    {
        std::lock_guard lock(mutex_);
        // An open connection is enough; probing would open a second one beside it.
        if (connection_ && !connection_->closed())
            return {{path_, "", "socket"}};
    }
    // Probe without keeping the connection.
    if (connectSocket(path_, nullptr))
        return {{path_, "", "socket"}};
    return {};
}

}  // namespace qm
