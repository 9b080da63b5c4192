/*
 * Repeats the open with CreateFileW to read the system's error code. Access denied or a sharing
 * violation (another process holds the device) count as AccessDenied; a successful open or any
 * other error is Other.
 */
#include "link/HidOpenError.h"

#include <windows.h>

namespace qm {

namespace {

std::wstring widenPath(const std::string& path)
{
    // HID device paths are plain ASCII (\\?\hid#vid_04b4&pid_e006#...).
    return std::wstring(path.begin(), path.end());
}

}  // namespace

OpenError explainOpenFailure(const std::string& path)
{
    const HANDLE device = ::CreateFileW(widenPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (device != INVALID_HANDLE_VALUE) {
        ::CloseHandle(device);
        return OpenError::Other;
    }
    const DWORD code = ::GetLastError();
    return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ? OpenError::AccessDenied : OpenError::Other;
}

}  // namespace qm
