// The save path on Windows, with the guarantees of SaveFile.h in Win32's terms: the new
// content goes to a temporary file in the target's folder, is flushed and then replaces
// the target with ReplaceFileW, which keeps the replaced file's attributes and security
// (owner, access list); a file with the read-only attribute is refused; a folder where
// no file can be created falls back to writing the existing file in place.
#include "files/SaveFile.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

#include "files/SaveFileHook.h"
#include "platform/Utf16Windows.h"

namespace qm {

namespace {

constexpr std::size_t kPiece = 64 * 1024;

enum class Left { Previous, Nothing, Partial };

bool fail(std::string& error, const std::string& path, const std::string& reason, Left left)
{
    static constexpr const char* kLeft[] = {" (the previous file is unchanged)", " (nothing was written)",
                                            " (the file was written in place and may be incomplete)"};
    error = path + ": " + reason + kLeft[static_cast<int>(left)];
    return false;
}

// The file a save updates: `name`, or what its symbolic link finally names.
std::wstring finalFile(const std::wstring& name)
{
    const HANDLE file = ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return name;
    wchar_t buffer[MAX_PATH * 4];
    const DWORD length = ::GetFinalPathNameByHandleW(file, buffer, MAX_PATH * 4, FILE_NAME_NORMALIZED);
    ::CloseHandle(file);
    return length > 0 && length < MAX_PATH * 4 ? std::wstring(buffer, length) : name;
}

std::wstring temporaryName(const std::wstring& target)
{
    static std::atomic<unsigned> counter{0};
    return target + L".~" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) + L".tmp";
}

// Writes all of `bytes` to `file` piece by piece, asking the test hook after each piece.
bool writeAll(HANDLE file, std::string_view bytes, std::string& reason)
{
    const auto hook = detail::currentSaveProgressHook();
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t piece = std::min(kPiece, bytes.size() - done);
        DWORD wrote = 0;
        const bool ok = ::WriteFile(file, bytes.data() + done, static_cast<DWORD>(piece), &wrote, nullptr)
                        && wrote == piece;
        done += piece;
        if (!ok) {
            reason = platform::systemMessage(::GetLastError());
            return false;
        }
        if (hook && !hook(done, bytes.size())) {
            reason = "write interrupted";
            return false;
        }
    }
    if (!::FlushFileBuffers(file)) {
        reason = platform::systemMessage(::GetLastError());
        return false;
    }
    return true;
}

// The folder allows no new file: the existing one is rewritten where it is.
bool saveInPlace(const std::wstring& target, const std::string& path, std::string_view bytes, std::string& error)
{
    const HANDLE file = ::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return fail(error, path, platform::systemMessage(::GetLastError()), Left::Previous);
    std::string reason;
    bool ok = writeAll(file, bytes, reason);
    if (ok && !::SetEndOfFile(file)) {  // a shorter content leaves no old tail behind
        reason = platform::systemMessage(::GetLastError());
        ok = false;
    }
    ::CloseHandle(file);
    return ok || fail(error, path, reason, Left::Partial);
}

}  // namespace

bool saveFile(const std::string& path, std::string_view bytes, std::string& error)
{
    if (path.empty()) {
        error = "no file name given";
        return false;
    }
    const std::wstring target = finalFile(platform::widen(path));
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    const bool existed = attributes != INVALID_FILE_ATTRIBUTES;
    const Left untouched = existed ? Left::Previous : Left::Nothing;
    if (existed && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return fail(error, path, "is a folder", untouched);
    if (existed && (attributes & FILE_ATTRIBUTE_READONLY)) {
        error = path + ": the file is read-only (nothing was saved)";
        return false;
    }

    const std::wstring temporary = temporaryName(target);
    const HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (existed && code == ERROR_ACCESS_DENIED)
            return saveInPlace(target, path, bytes, error);
        return fail(error, path, platform::systemMessage(code), untouched);
    }
    std::string reason;
    const bool written = writeAll(file, bytes, reason);
    ::CloseHandle(file);
    if (written) {
        const bool replaced =
            existed ? ::ReplaceFileW(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                     nullptr, nullptr)
                          || ::MoveFileExW(temporary.c_str(), target.c_str(),
                                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                    : ::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
        if (replaced)
            return true;
        reason = platform::systemMessage(::GetLastError());
    }
    ::DeleteFileW(temporary.c_str());
    return fail(error, path, reason, untouched);
}

}  // namespace qm
