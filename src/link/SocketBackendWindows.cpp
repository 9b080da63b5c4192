// The socket backend on Windows: the external tester listens on a loopback TCP port whose
// number is in the file `path` (see link/LoopbackPort.h); only 127.0.0.1 is dialled.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "link/LoopbackPort.h"
#include "link/SocketBackend.h"
#include "link/SocketConnection.h"
#include "link/WinsockWindows.h"
#include "platform/ReadFile.h"

namespace qm {

namespace {

// SocketConnection keeps its socket as std::intptr_t so the shared header needs no Winsock types;
// this turns it back.
SOCKET socketOf(std::intptr_t handle)
{
    return static_cast<SOCKET>(handle);
}

}  // namespace

SocketConnection::~SocketConnection()
{
    closesocket(socketOf(handle_));
}

bool SocketConnection::write(const Report& report)
{
    if (closed_)
        return false;
    std::size_t sent = 0;
    while (sent < report.size()) {
        // Windows has no SIGPIPE, so the flags are 0. A short send loops over the rest of the
        // report.
        const int n = send(socketOf(handle_), reinterpret_cast<const char*>(report.data() + sent),
                           static_cast<int>(report.size() - sent), 0);
        // SOCKET_ERROR (negative) or zero bytes sent marks the connection closed for every later
        // write.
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
    WSAPOLLFD p{socketOf(handle_), POLLRDNORM, 0};
    // A negative timeout is clamped to 0, which polls without blocking.
    const int ready = WSAPoll(&p, 1, static_cast<INT>(std::max<long long>(0, timeout.count())));
    return ready < 0 ? Wait::Failed : ready == 0 ? Wait::Timeout : Wait::Ready;
}

bool SocketConnection::receiveAvailable()
{
    u_long pending = 0;
    // FIONREAD gives the number of bytes already waiting, so the recv below asks for no more than
    // is there, up to the 4096-byte buffer.
    if (ioctlsocket(socketOf(handle_), FIONREAD, &pending) != 0)
        return false;
    std::uint8_t buffer[4096];
    // Nothing pending on a readable socket: the peer closed it (recv then returns 0).
    const int n = recv(socketOf(handle_), reinterpret_cast<char*>(buffer),
                       static_cast<int>(std::max<u_long>(1, std::min<u_long>(pending, sizeof buffer))), 0);
    // A return of 0 (orderly close) or SOCKET_ERROR both mark the connection closed.
    if (n <= 0) {
        closed_ = true;
        return false;
    }
    append(buffer, static_cast<std::size_t>(n));
    return true;
}

std::shared_ptr<SocketConnection> connectSocket(const std::string& path, std::string* error)
{
    const auto fail = [&](const std::string& why) -> std::shared_ptr<SocketConnection> {
        if (error)
            *error = why;
        return nullptr;
    };
    std::string text;
    std::string readError;
    // The port file is read with a 64-byte bound; a longer one comes back TooLarge and is rejected
    // below like an unreadable file.
    const platform::ReadFileResult read = platform::readWholeFile(path, 64, text, readError);
    if (read == platform::ReadFileResult::Missing)
        return fail("no tester at socket " + path + ": no such file");
    // readWholeFile sets readError only for Failed, so TooLarge gets the fallback text.
    if (read != platform::ReadFileResult::Ok)
        return fail("no tester at socket " + path + ": " + (readError.empty() ? "not a port file" : readError));
    const auto port = parseLoopbackPort(text);
    if (!port)
        return fail("no tester at socket " + path + ": the file holds no port number");
    // socket() needs Winsock started; ensureWinsock does that once per program.
    if (!ensureWinsock())
        return fail("cannot create a socket: " + winsockError());
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return fail("cannot create a socket: " + winsockError());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Address and port go in network byte order, e.g. port 5000 (0x1388) is stored as the bytes
    // 0x13 0x88.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(*port);
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The error text is taken before closesocket, which may set the thread's last Winsock
        // error again.
        const std::string why = winsockError();
        closesocket(s);
        return fail("no tester at socket " + path + ": " + why);
    }
    // Reports are small and answered one by one: send each at once.
    const BOOL noDelay = TRUE;
    // The result is not checked; the connection works either way.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    return std::make_shared<SocketConnection>(static_cast<std::intptr_t>(s));
}

void SocketBackend::startWatching(std::function<void(const DeviceEvent&)> onEvent)
{
    // Joins any earlier watch thread before starting another.
    stopWatching();
    stop_ = false;
    watcher_ = std::thread([this, cb = std::move(onEvent)] { watch(cb); });
}

void SocketBackend::stopWatching()
{
    if (watcher_.joinable()) {
        {
            // stop_ is set under wakeMutex_, so waitForWake cannot test the predicate, miss the
            // change and then sleep through the notify.
            std::lock_guard lock(wakeMutex_);
            stop_ = true;
        }
        wake_.notify_all();
        watcher_.join();
    }
}

void SocketBackend::waitForWake(long long ms)
{
    std::unique_lock lock(wakeMutex_);
    // The predicate makes a stop that came before the wait return at once and guards against
    // spurious wakeups.
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stop_.load(); });
}

bool SocketBackend::lookAtWatched(SocketConnection& watched)
{
    // The peer closing shows as a readable socket with nothing to read; while reports wait
    // for the link, look again after a short pause rather than spin.
    constexpr long long kLookMs = 50;
    const SOCKET s = socketOf(watched.handle());
    WSAPOLLFD p{s, POLLRDNORM, 0};
    // The wait is 50 ms, or the retry interval when that is shorter, so a hangup is seen within
    // that time.
    const int ready = WSAPoll(&p, 1, static_cast<INT>(std::min(kLookMs, retryMs_.load())));
    // Readable: a one-byte MSG_PEEK tells a close (0 or an error) from reports waiting, without
    // taking any byte from the stream.
    if (ready > 0) {
        char byte;
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
            watched.markClosed();
        else if (recv(s, &byte, 1, MSG_PEEK) <= 0)
            watched.markClosed();
        else
            waitForWake(kLookMs);
    }
    // A failed WSAPoll is not reported from here; the look simply ends like a timeout.
    return true;
}

}  // namespace qm
