// The socket server on Windows: a TCP listener on 127.0.0.1 (a port the system picks)
// stands for the Unix socket, and the socket path is a file holding its port number
// (link/LoopbackPort.h). The file is written when listening starts and removed when it
// stops, as the socket file is on POSIX. Control lines come from standard input.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>

#include "files/SaveFile.h"
#include "link/LoopbackPort.h"
#include "link/SocketConnection.h"
#include "link/WinsockWindows.h"
#include "platform/StandardInput.h"
#include "sim/SimSocketServer.h"

namespace qm::sim {

namespace {

// Sockets are kept in the header's int members: Windows handles are 32-bit significant,
// and sign extension brings INVALID_SOCKET back from -1.
SOCKET socketOf(int fd)
{
    return static_cast<SOCKET>(static_cast<std::intptr_t>(fd));
}

int fdOf(SOCKET s)
{
    return s == INVALID_SOCKET ? -1 : static_cast<int>(static_cast<std::intptr_t>(s));
}

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// A port file left behind by a server that died is replaced; a live server, or a file
// that holds no port number, is left alone.
bool clearStalePortFile(const std::string& path, std::string* error)
{
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::u8path(path), ec))
        return true;
    std::string probeError;
    if (connectSocket(path, &probeError)) {
        if (error)
            *error = "another server is already listening on '" + path + "'";
        return false;
    }
    if (probeError.find("holds no port number") != std::string::npos) {
        if (error)
            *error = "'" + path + "' exists and is not a port file";
        return false;
    }
    return true;
}

}  // namespace

SimSocketServer::SimSocketServer(std::shared_ptr<VirtualTester> tester, ServeOptions options, std::ostream& out,
                                 std::ostream& log)
    : tester_(std::move(tester)), options_(std::move(options)), out_(out), log_(log)
{
    // The wake socket: a UDP socket on the loopback sending to itself, so that the serving
    // loop's WSAPoll wakes when the tester plugs or unplugs by itself.
    if (!ensureWinsock())
        return;
    const SOCKET wake = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in address = loopback(0);
    int length = sizeof address;
    if (wake == INVALID_SOCKET || bind(wake, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(wake, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        connect(wake, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (wake != INVALID_SOCKET)
            closesocket(wake);
        return;
    }
    u_long nonBlocking = 1;
    ioctlsocket(wake, FIONBIO, &nonBlocking);
    wakeFds_[0] = wakeFds_[1] = fdOf(wake);
    plugListener_ = tester_->addPlugListener([wake](bool) {
        const char byte = 1;
        send(wake, &byte, 1, 0);  // a full buffer already wakes
    });
}

SimSocketServer::~SimSocketServer()
{
    if (plugListener_ != 0)
        tester_->removePlugListener(plugListener_);
    closeConnection(nullptr);
    closeListener();
    if (wakeFds_[0] >= 0)
        closesocket(socketOf(wakeFds_[0]));
}

void SimSocketServer::drainWake()
{
    char buffer[64];
    while (recv(socketOf(wakeFds_[0]), buffer, sizeof buffer, 0) > 0) {
    }
}

bool SimSocketServer::openListener(std::string* error)
{
    const std::string& path = options_.socketPath;
    if (path.empty()) {
        if (error)
            *error = "socket path '' is empty";
        return false;
    }
    if (wakeFds_[0] < 0) {
        if (error)
            *error = "cannot listen on '" + path + "': " + winsockError();
        return false;
    }
    if (!clearStalePortFile(path, error))
        return false;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = loopback(0);
    int length = sizeof address;
    if (s == INVALID_SOCKET || bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(s, 4) != 0 || getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (error)
            *error = "cannot listen on '" + path + "': " + winsockError();
        if (s != INVALID_SOCKET)
            closesocket(s);
        return false;
    }
    std::string saveError;
    if (!saveFile(path, formatLoopbackPort(ntohs(address.sin_port)), saveError)) {
        if (error)
            *error = "cannot listen on '" + path + "': " + saveError;
        closesocket(s);
        return false;
    }
    listenFd_ = fdOf(s);
    ++socketChanges_;
    log_ << "serve-sim: listening on " << path << std::endl;
    return true;
}

void SimSocketServer::closeListener()
{
    if (listenFd_ < 0)
        return;
    // The file goes first: once nobody can find the port, nothing of the server is left.
    std::error_code ec;
    std::filesystem::remove(std::filesystem::u8path(options_.socketPath), ec);
    closesocket(socketOf(listenFd_));
    listenFd_ = -1;
    ++socketChanges_;
}

void SimSocketServer::closeConnection(const char* why)
{
    if (connFd_ < 0)
        return;
    closesocket(socketOf(connFd_));
    connFd_ = -1;
    ++socketChanges_;
    transport_.reset();
    inbox_.clear();
    if (why)
        log_ << "serve-sim: connection closed (" << why << ")" << std::endl;
}

void SimSocketServer::acceptConnection()
{
    const SOCKET s = accept(socketOf(listenFd_), nullptr, nullptr);
    if (s == INVALID_SOCKET)
        return;
    if (connFd_ >= 0) {
        // One station at a time: a second one learns it at once instead of waiting.
        log_ << "serve-sim: refused a second connection" << std::endl;
        closesocket(s);
        return;
    }
    transport_ = openSimTransport(tester_);
    if (!transport_) {
        closesocket(s);
        return;
    }
    const BOOL noDelay = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    connFd_ = fdOf(s);
    ++socketChanges_;
    log_ << "serve-sim: station connected" << std::endl;
}

bool SimSocketServer::readReports()
{
    std::uint8_t buffer[4096];
    const int got = recv(socketOf(connFd_), reinterpret_cast<char*>(buffer), sizeof buffer, 0);
    if (got < 0 && WSAGetLastError() == WSAEWOULDBLOCK)
        return true;
    if (got <= 0)
        return false;
    return deliverReceived(buffer, static_cast<std::size_t>(got));
}

bool SimSocketServer::sendToStation(const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const int put = send(socketOf(connFd_), reinterpret_cast<const char*>(data), static_cast<int>(size), 0);
        if (put <= 0)
            return false;
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

SimSocketServer::ControlInput SimSocketServer::readControl()
{
    const platform::InputRead read = platform::readStandardInput(std::chrono::milliseconds(0), controlBuffer_);
    if (read == platform::InputRead::Timeout)
        return ControlInput::More;
    return handleControlLines(read == platform::InputRead::End);
}

void SimSocketServer::serve()
{
    // Standard input and the stop request cannot be polled with the sockets: they are
    // looked at between events, at least every 50 ms.
    constexpr long long kLookMs = 50;
    bool controlOpen = options_.controlFd >= 0;
    for (;;) {
        if (options_.stopRequested && options_.stopRequested())
            return;
        if (controlOpen) {
            const unsigned before = socketChanges_;
            const ControlInput input = readControl();
            if (input == ControlInput::Quit)
                return;
            controlOpen = input == ControlInput::More;
            if (socketChanges_ != before)
                continue;
        }
        WSAPOLLFD fds[3];
        ULONG count = 0;
        const int wakeAt = wakeFds_[0] >= 0 ? static_cast<int>(count) : -1;
        if (wakeAt >= 0)
            fds[count++] = {socketOf(wakeFds_[0]), POLLRDNORM, 0};
        const int listenAt = listenFd_ >= 0 ? static_cast<int>(count) : -1;
        if (listenAt >= 0)
            fds[count++] = {socketOf(listenFd_), POLLRDNORM, 0};
        const int connAt = connFd_ >= 0 ? static_cast<int>(count) : -1;
        if (connAt >= 0)
            fds[count++] = {socketOf(connFd_), POLLRDNORM, 0};

        long long timeoutMs = (controlOpen || options_.stopRequested) ? kLookMs : -1;
        if (connFd_ >= 0) {
            if (const auto due = tester_->nextAnswerDue()) {
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - VirtualTester::Clock::now());
                const long long dueMs = std::max<long long>(0, wait.count());
                timeoutMs = timeoutMs < 0 ? dueMs : std::min(timeoutMs, dueMs);
            }
        }
        if (count == 0) {
            log_ << "serve-sim: cannot wait for the sockets: " << winsockError() << std::endl;
            return;
        }
        if (WSAPoll(fds, count, static_cast<INT>(timeoutMs)) < 0) {
            log_ << "serve-sim: poll: " << winsockError() << std::endl;
            return;
        }
        const unsigned polled = socketChanges_;
        if (wakeAt >= 0 && fds[wakeAt].revents) {
            drainWake();
            followPlugState();
        }
        // A plug change may have closed the sockets polled above: their readiness says
        // nothing about new ones, and a blocking accept or receive would hang the server.
        if (socketChanges_ != polled)
            continue;
        if (listenAt >= 0 && fds[listenAt].revents)
            acceptConnection();
        if (connAt >= 0 && connFd_ >= 0 && fds[connAt].revents && !readReports())
            closeConnection(tester_->plugged() ? "station left" : "tester unplugged");
        if (connFd_ >= 0 && !sendAnswers())
            closeConnection("station left");
    }
}

}  // namespace qm::sim
