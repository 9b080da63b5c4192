/*
 * POSIX side of the socket server: a Unix stream socket for the station, a non-blocking self-pipe
 * written by the tester's plug listener, and one poll loop that waits on control input, the stop
 * descriptor, the pipe, the listener and the connection together. Each opening or closing of the
 * listener or the connection bumps socketChanges_, and serve() compares it with a snapshot taken
 * after poll so that it does not act on readiness of descriptors that have since changed. The
 * socket file exists only while the listener does: openListener clears a stale one first, and
 * closeListener unlinks it before closing.
 */
#include "sim/SimSocketServer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qm::sim {

namespace {

std::string systemError(const std::string& what)
{
    // Reads errno, so it must run before any later call that could change it; openListener builds
    // its message before closing the failed descriptor for that reason.
    return what + ": " + std::strerror(errno);
}

bool fillAddress(const std::string& path, sockaddr_un& address, std::string* error)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating NUL, so a path as long as sun_path is refused; with
    // the 108-byte sun_path of Linux, 107 bytes is the longest accepted.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        if (error)
            *error = "socket path '" + path + "' is empty or longer than " + std::to_string(sizeof address.sun_path - 1) + " bytes";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A socket file left behind by a server that died is removed; a live server, or a file
// that is not a socket, is left alone.
bool clearStaleSocket(const std::string& path, const sockaddr_un& address, std::string* error)
{
    struct stat st {};
    // lstat does not follow a symlink, so a link counts as not a socket and stays; nothing at the
    // path means nothing to clear.
    if (::lstat(path.c_str(), &st) != 0)
        return true;
    if (!S_ISSOCK(st.st_mode)) {
        if (error)
            *error = "'" + path + "' exists and is not a socket";
        return false;
    }
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Only a listening server accepts the connect; a refused connect, or a probe socket that could
    // not be made, counts as a dead server whose file may be unlinked.
    const bool live = probe >= 0 && ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (probe >= 0)
        ::close(probe);
    if (live) {
        if (error)
            *error = "another server is already listening on '" + path + "'";
        return false;
    }
    ::unlink(path.c_str());
    return true;
}

}  // namespace

SimSocketServer::SimSocketServer(std::shared_ptr<VirtualTester> tester, ServeOptions options, std::ostream& out,
                                 std::ostream& log)
    : tester_(std::move(tester)), options_(std::move(options)), out_(out), log_(log)
{
    // Both ends are non-blocking: the plug listener's write cannot block on a full pipe, and
    // drainWake's read loop stops at EAGAIN. Without the pipe the server still runs, but only
    // follows plug changes made through control lines.
    if (::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        wakeFds_[0] = wakeFds_[1] = -1;
        return;
    }
    const int wakeFd = wakeFds_[1];
    plugListener_ = tester_->addPlugListener([wakeFd](bool) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &byte, 1);  // a full pipe already wakes
    });
}

SimSocketServer::~SimSocketServer()
{
    // The listener goes before the pipe is closed, so it cannot write into a descriptor number
    // that is closed or already reused.
    if (plugListener_ != 0)
        tester_->removePlugListener(plugListener_);
    closeConnection(nullptr);
    closeListener();
    for (int fd : wakeFds_)
        if (fd >= 0)
            ::close(fd);
}

void SimSocketServer::drainWake()
{
    char buffer[64];
    // Reads until the pipe is empty, so one wakeup covers every plug change queued since the last
    // poll.
    while (::read(wakeFds_[0], buffer, sizeof buffer) > 0) {
    }
}

bool SimSocketServer::openListener(std::string* error)
{
    sockaddr_un address{};
    if (!fillAddress(options_.socketPath, address, error) || !clearStaleSocket(options_.socketPath, address, error))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        if (error)
            *error = systemError("cannot listen on '" + options_.socketPath + "'");
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    listenFd_ = fd;
    ++socketChanges_;
    log_ << "serve-sim: listening on " << options_.socketPath << std::endl;
    return true;
}

void SimSocketServer::closeListener()
{
    if (listenFd_ < 0)
        return;
    // The file goes first: once nobody can connect, nothing of the server is left.
    ::unlink(options_.socketPath.c_str());
    ::close(listenFd_);
    listenFd_ = -1;
    ++socketChanges_;
}

void SimSocketServer::closeConnection(const char* why)
{
    if (connFd_ < 0)
        return;
    ::close(connFd_);
    connFd_ = -1;
    ++socketChanges_;
    transport_.reset();
    // Dropping the partial report keeps a departed station's leftover bytes from prefixing the
    // next station's first report.
    inbox_.clear();
    if (why)
        log_ << "serve-sim: connection closed (" << why << ")" << std::endl;
}

void SimSocketServer::acceptConnection()
{
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    if (connFd_ >= 0) {
        // One station at a time: a second one learns it at once instead of waiting.
        log_ << "serve-sim: refused a second connection" << std::endl;
        ::close(fd);
        return;
    }
    transport_ = openSimTransport(tester_);
    // Opening fails while the tester is unplugged; closing the fresh socket tells the station at
    // once.
    if (!transport_) {
        ::close(fd);
        return;
    }
    connFd_ = fd;
    ++socketChanges_;
    log_ << "serve-sim: station connected" << std::endl;
}

bool SimSocketServer::readReports()
{
    std::uint8_t buffer[4096];
    const ssize_t got = ::recv(connFd_, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    // Zero is the station's orderly close; any other error also ends the connection.
    if (got <= 0)
        return false;
    return deliverReceived(buffer, static_cast<std::size_t>(got));
}

bool SimSocketServer::sendToStation(const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a send to a vanished station into an EPIPE error instead of a SIGPIPE
        // that would end the process; after a partial send the loop sends the rest.
        const ssize_t put = ::send(connFd_, data, size, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

SimSocketServer::ControlInput SimSocketServer::readControl()
{
    char buffer[1024];
    const ssize_t got = ::read(options_.controlFd, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return ControlInput::More;
    // End of file and any read error other than EINTR or EAGAIN both count as the end of control
    // input.
    const bool atEnd = got <= 0;
    if (!atEnd)
        controlBuffer_.append(buffer, static_cast<std::size_t>(got));
    return handleControlLines(atEnd);
}

void SimSocketServer::serve()
{
    bool controlOpen = options_.controlFd >= 0;
    for (;;) {
        pollfd fds[5];
        int count = 0;
        const int controlAt = controlOpen ? count : -1;
        if (controlOpen)
            fds[count++] = {options_.controlFd, POLLIN, 0};
        const int stopAt = options_.stopFd >= 0 ? count : -1;
        if (stopAt >= 0)
            fds[count++] = {options_.stopFd, POLLIN, 0};
        const int wakeAt = wakeFds_[0] >= 0 ? count : -1;
        if (wakeAt >= 0)
            fds[count++] = {wakeFds_[0], POLLIN, 0};
        const int listenAt = listenFd_ >= 0 ? count : -1;
        if (listenAt >= 0)
            fds[count++] = {listenFd_, POLLIN, 0};
        const int connAt = connFd_ >= 0 ? count : -1;
        if (connAt >= 0)
            fds[count++] = {connFd_, POLLIN, 0};

        if (options_.stopRequested && options_.stopRequested())
            return;
        int timeoutMs = options_.stopRequested ? 50 : -1;
        if (connFd_ >= 0) {
            if (const auto due = tester_->nextAnswerDue()) {
                // Rounding up keeps poll from waking a fraction early and spinning: an answer due
                // in 12.3 ms gives 13, and min(50, 13) is 13; an overdue answer gives 0.
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - VirtualTester::Clock::now());
                const int dueMs = static_cast<int>(std::max<long long>(0, wait.count()));
                timeoutMs = timeoutMs < 0 ? dueMs : std::min(timeoutMs, dueMs);
            }
        }
        if (::poll(fds, static_cast<nfds_t>(count), timeoutMs) < 0 && errno != EINTR) {
            log_ << "serve-sim: " << systemError("poll") << std::endl;
            return;
        }
        if (stopAt >= 0 && fds[stopAt].revents)
            return;
        // Taken after poll, so the snapshot detects changes made by the wake and control handling
        // below.
        const unsigned polled = socketChanges_;
        if (wakeAt >= 0 && fds[wakeAt].revents) {
            drainWake();
            followPlugState();
        }
        if (controlAt >= 0 && fds[controlAt].revents) {
            const ControlInput input = readControl();
            if (input == ControlInput::Quit)
                return;
            // Control lines are optional: a server started from a script or a service
            // (standard input /dev/null) serves on.
            controlOpen = input == ControlInput::More;
        }
        // Control lines may have closed the sockets polled above or opened new ones (often
        // under the same descriptor numbers): their readiness says nothing about the new
        // ones, and a blocking accept or receive on those would hang the server.
        if (socketChanges_ != polled)
            continue;
        if (listenAt >= 0 && listenFd_ >= 0 && fds[listenAt].revents)
            acceptConnection();
        if (connAt >= 0 && connFd_ >= 0 && fds[connAt].revents && !readReports())
            closeConnection(tester_->plugged() ? "station left" : "tester unplugged");
        // Runs on every pass, not only on readiness, so answers whose time came during the timeout
        // go out.
        if (connFd_ >= 0 && !sendAnswers())
            closeConnection("station left");
    }
}

}  // namespace qm::sim
