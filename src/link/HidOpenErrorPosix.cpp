/*
 * Repeats the open itself to read errno: EACCES or EPERM mean access denied, and success or any
 * other error means Other.
 */
#include "link/HidOpenError.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qm {

OpenError explainOpenFailure(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return OpenError::Other;
    }
    return errno == EACCES || errno == EPERM ? OpenError::AccessDenied : OpenError::Other;
}

}  // namespace qm
