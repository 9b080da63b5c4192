#pragma once
// Standard input read with a bound on the wait, so that the thread that reads it can be
// told to stop (a blocking read would keep it until the next line).
#include <chrono>
#include <string>

namespace qm::platform {

enum class InputRead { Data, Timeout, End };

// Waits up to `wait` for input and appends what arrived to `appended`. End: the input
// is closed (end of file, or standard input was not opened at all).
InputRead readStandardInput(std::chrono::milliseconds wait, std::string& appended);

// POSIX: the descriptor of standard input for poll(), or -1 when the program was started
// with it closed (its number may then soon belong to a socket). -1 on Windows.
int standardInputDescriptor();

}  // namespace qm::platform
