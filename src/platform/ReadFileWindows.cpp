/*
 * Reads a file whole on Windows: opens the UTF-8 path through its UTF-16 form, reads 64 KiB chunks
 * until ReadFile reports zero bytes, and trims the data to limit + 1 on overflow.
 */
#include "platform/ReadFile.h"

#include <windows.h>

#include "platform/Utf16Windows.h"

namespace qm::platform {

ReadFileResult readWholeFile(const std::string& path, std::size_t limit, std::string& data, std::string& error)
{
    data.clear();
    // FILE_SHARE_WRITE lets the file be read while another process still holds it open for
    // writing.
    const HANDLE file = ::CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        // A missing directory counts as a missing file too, as ENOENT covers both on POSIX.
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return ReadFileResult::Missing;
        error = systemMessage(code);
        return ReadFileResult::Failed;
    }
    char buffer[65536];
    ReadFileResult result = ReadFileResult::Ok;
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            error = systemMessage(::GetLastError());
            result = ReadFileResult::Failed;
            break;
        }
        if (got == 0)
            break;
        data.append(buffer, got);
        // With limit 64 and a 100-byte file, data is cut to 65 bytes and TooLarge returned.
        if (data.size() > limit) {
            data.resize(limit + 1);
            result = ReadFileResult::TooLarge;
            break;
        }
    }
    ::CloseHandle(file);
    return result;
}

}  // namespace qm::platform
