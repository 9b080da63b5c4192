#include "platform/StandardInput.h"

#include <windows.h>

#include <thread>

namespace qm::platform {

namespace {

InputRead readSome(HANDLE input, DWORD most, std::string& appended)
{
    char buffer[1024];
    DWORD got = 0;
    if (!::ReadFile(input, buffer, most < sizeof buffer ? most : sizeof buffer, &got, nullptr) || got == 0)
        return InputRead::End;
    appended.append(buffer, got);
    return InputRead::Data;
}

// A console signals its handle for every input event, mouse moves and key releases
// included; only a key press starts a line worth a (line-buffered, blocking) read.
bool keyPressWaiting(HANDLE console)
{
    INPUT_RECORD records[16];
    DWORD count = 0;
    if (!::PeekConsoleInputW(console, records, 16, &count))
        return false;
    for (DWORD i = 0; i < count; ++i)
        if (records[i].EventType == KEY_EVENT && records[i].Event.KeyEvent.bKeyDown)
            return true;
    ::ReadConsoleInputW(console, records, count, &count);  // drop the events that are no input
    return false;
}

}  // namespace

InputRead readStandardInput(std::chrono::milliseconds wait, std::string& appended)
{
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE)
        return InputRead::End;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    switch (::GetFileType(input)) {
    case FILE_TYPE_PIPE:
        // Pipes cannot be waited on: look at what is there until the time is up.
        for (;;) {
            DWORD available = 0;
            if (!::PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr))
                return InputRead::End;  // the writer closed its end
            if (available > 0)
                return readSome(input, available, appended);
            if (std::chrono::steady_clock::now() >= deadline)
                return InputRead::Timeout;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    case FILE_TYPE_CHAR:
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (::WaitForSingleObject(input, static_cast<DWORD>(left.count() > 0 ? left.count() : 0)) != WAIT_OBJECT_0)
                return InputRead::Timeout;
            if (keyPressWaiting(input))
                return readSome(input, 1024, appended);
        }
    default:
        return readSome(input, 1024, appended);  // a file: never waits
    }
}

int standardInputDescriptor()
{
    return -1;
}

}  // namespace qm::platform

