/*
 * Reads a file whole on POSIX: opens the path, reads it in 64 KiB chunks until end of file, and
 * stops as soon as more than limit bytes have arrived.
 */
#include "platform/ReadFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qm::platform {

ReadFileResult readWholeFile(const std::string& path, std::size_t limit, std::string& data, std::string& error)
{
    data.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return ReadFileResult::Missing;
        error = std::strerror(errno);
        return ReadFileResult::Failed;
    }
    char buffer[65536];
    ReadFileResult result = ReadFileResult::Ok;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // An interrupted read is simply tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::strerror(errno);
            result = ReadFileResult::Failed;
            break;
        }
        if (n == 0)
            break;
        data.append(buffer, static_cast<std::size_t>(n));
        // With limit 64 and a 100-byte file, the first chunk brings 100 bytes, data is cut to 65
        // and TooLarge returned.
        if (data.size() > limit) {
            data.resize(limit + 1);
            result = ReadFileResult::TooLarge;
            break;
        }
    }
    ::close(fd);
    return result;
}

}  // namespace qm::platform
