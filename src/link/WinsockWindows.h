#pragma once
// Winsock for the loopback sockets that stand for Unix sockets on Windows.
#include <string>

namespace qm {

// Starts Winsock once for the whole program; false when it cannot be started.
bool ensureWinsock();
// The text of the calling thread's last Winsock error.
std::string winsockError();

}  // namespace qm
