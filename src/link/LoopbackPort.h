#pragma once
// On Windows a loopback TCP port stands for the Unix socket of an external tester: the
// server listens on 127.0.0.1 only and writes the port number, in decimal, into the file
// that names the socket; the station reads it from there. Anything else in the file
// (blanks around the number and a line end aside) makes it no valid port.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

inline std::optional<std::uint16_t> parseLoopbackPort(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return std::nullopt;
    text = text.substr(first, text.find_last_not_of(" \t\r\n") + 1 - first);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

inline std::string formatLoopbackPort(std::uint16_t port)
{
    return std::to_string(port) + "\n";
}

}  // namespace qm
