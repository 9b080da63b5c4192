/*
 * Reads standard input on POSIX: polls it for at most the given wait, then takes at most 1 KiB in
 * a single read.
 */
#include "platform/StandardInput.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace qm::platform {

InputRead readStandardInput(std::chrono::milliseconds wait, std::string& appended)
{
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(wait.count()));
    if (ready == 0 || (ready < 0 && errno == EINTR))
        return InputRead::Timeout;
    // POLLNVAL: descriptor 0 is not open, reported as End.
    if (ready < 0 || (p.revents & POLLNVAL))
        return InputRead::End;
    char buffer[1024];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // EAGAIN covers a non-blocking input that poll reported ready but that had nothing to give.
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return InputRead::Timeout;
    if (n <= 0)
        return InputRead::End;
    appended.append(buffer, static_cast<std::size_t>(n));
    return InputRead::Data;
}

int standardInputDescriptor()
{
    // F_GETFD fails on a descriptor that is not open, which tells a closed standard input apart.
    return ::fcntl(STDIN_FILENO, F_GETFD) >= 0 ? STDIN_FILENO : -1;
}

}  // namespace qm::platform
