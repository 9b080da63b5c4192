#pragma once
// UTF-8 names and Win32's UTF-16 ones, and Win32's error texts. Windows only.
#include <string>

namespace qm::platform {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);
// The system's text for a GetLastError() code, on one line.
std::string systemMessage(unsigned long code);

}  // namespace qm::platform
