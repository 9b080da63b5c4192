#include "link/WinsockWindows.h"

#include <winsock2.h>

namespace qm {

bool ensureWinsock()
{
    // Never cleaned up: sockets may live until the program ends.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

std::string winsockError()
{
    return "Winsock error " + std::to_string(WSAGetLastError());
}

}  // namespace qm
