#pragma once
// The small platform surface the tester search needs: list the HID interfaces present,
// open one, and read its IDs and strings. hidapi implements it (HidapiEnumeration.h);
// tests use a fake.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/Transport.h"

namespace qm {

// One HID interface as the enumeration sees it, before anything is opened. The IDs and
// strings are what the system reports without opening the device (empty or 0 when it
// cannot tell); the search itself reads them again from the opened device.
struct HidInterfaceInfo {
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::wstring manufacturer;
    std::wstring product;
};

// An opened HID interface. Closing happens on destruction. Once accepted by the search it
// serves as the tester's transport.
class IHidDevice : public ITransport {
public:
    [[nodiscard]] virtual bool attributes(std::uint16_t& vendorId, std::uint16_t& productId) = 0;
    // Strings as the device reports them (UTF-16 on Windows, UTF-32 elsewhere).
    [[nodiscard]] virtual bool manufacturerString(std::wstring& out) = 0;
    [[nodiscard]] virtual bool productString(std::wstring& out) = 0;
};

enum class OpenError { None, AccessDenied, Other };

class IHidEnumeration {
public:
    virtual ~IHidEnumeration() = default;
    virtual std::vector<HidInterfaceInfo> listInterfaces() = 0;
    // Null on failure, with the reason in `error`.
    virtual std::unique_ptr<IHidDevice> open(const std::string& path, OpenError& error) = 0;
};

}  // namespace qm
