#pragma once
// The tester search over HID interfaces: the first interface whose vendor and product
// IDs match and whose manufacturer and product strings (narrowed to 8 bits) equal the
// expected texts is opened and handed back; every other interface opened on the way is
// closed again.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "link/HidEnumeration.h"

namespace qm {

class hiddata {
public:
    // Result codes of the search.
    static constexpr int kFound = 0;
    static constexpr int kStringUnreadable = 2;  // a device with the IDs had an unreadable string
    static constexpr int kNotFound = 3;

    struct SearchResult {
        int code = kNotFound;
        std::unique_ptr<IHidDevice> device;  // set for kFound only
        std::string path;                    // of the accepted device
        // A device the enumeration lists with the searched IDs could not be opened for
        // lack of permission (the station hints at the udev rule).
        bool accessDenied = false;
        std::string deniedPath;
    };

    explicit hiddata(IHidEnumeration& enumeration) : enumeration_(enumeration) {}

    // The general search. When either expected text is absent the first device with
    // matching IDs is accepted.
    SearchResult Search(std::uint16_t vendorId, std::uint16_t productId,
                        std::optional<std::string_view> manufacturer,
                        std::optional<std::string_view> product);

    // The search for the tester's fixed identity (TesterIdentity.h).
    SearchResult FindTester();

    // Whether an enumeration entry carries the tester's identity (for listing, no open).
    static bool isTester(const HidInterfaceInfo& info);

    // Narrows a device string to 8 bits: code units below 256 keep their value, others
    // become '?'; stops at the first zero unit.
    static std::string narrow(std::wstring_view text);

private:
    IHidEnumeration& enumeration_;
};

}  // namespace qm
