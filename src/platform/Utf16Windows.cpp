/*
 * Converts between UTF-8 and Win32's UTF-16 with the two-call pattern: one call with a null buffer
 * to learn the size, then a second call to fill a string of exactly that size. Explicit lengths
 * are passed, so no terminating null ends up in the result. systemMessage asks the system for an
 * error text and converts it with narrow().
 */
#include "platform/Utf16Windows.h"

#include <windows.h>

namespace qm::platform {

std::wstring widen(const std::string& utf8)
{
    // Skips the API calls when there is nothing to convert, since they report zero units for a
    // zero-length input.
    if (utf8.empty())
        return {};
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(units), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), units);
    return out;
}

std::string narrow(const std::wstring& utf16)
{
    if (utf16.empty())
        return {};
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                            nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), bytes, nullptr,
                          nullptr);
    return out;
}

std::string systemMessage(unsigned long code)
{
    wchar_t* text = nullptr;
    // ALLOCATE_BUFFER makes the system allocate the text and store its pointer through &text,
    // hence the cast; LocalFree below releases it. IGNORE_INSERTS is set because no arguments are
    // given.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // A length of 0 means the system has no text for the code, so the number is shown instead.
    std::string message = length ? narrow(std::wstring(text, length)) : "system error " + std::to_string(code);
    if (text)
        ::LocalFree(text);
    // System texts end with a period and a line break, so "Access is denied.\r\n" becomes "Access
    // is denied".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '
                                || message.back() == '.'))
        message.pop_back();
    return message;
}

}  // namespace qm::platform
