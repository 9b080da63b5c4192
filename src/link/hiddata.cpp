/*
 * Searches HID interfaces for the tester. Search opens each listed interface in turn, checks its
 * vendor and product IDs, then its manufacturer and product strings, and stops at the first full
 * match, handing its open device to the caller. Only kFound carries a device; otherwise the code
 * tells what happened to the last device with matching IDs. Permission failures on interfaces
 * listed with the searched IDs are reported through accessDenied, which is cleared when a device
 * is found after all.
 */
#include "link/hiddata.h"

#include "link/TesterIdentity.h"

namespace qm {

std::string hiddata::narrow(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t unit : text) {
        // Stops at a zero unit so terminator padding never enters a comparison.
        if (unit == 0)
            break;
        const auto value = static_cast<std::uint32_t>(unit);
        // E.g. U+00E9 keeps its value as byte 0xE9, while U+2122 becomes '?'.
        out.push_back(value < 256 ? static_cast<char>(value) : '?');
    }
    return out;
}

hiddata::SearchResult hiddata::Search(std::uint16_t vendorId, std::uint16_t productId,
                                      std::optional<std::string_view> manufacturer,
                                      std::optional<std::string_view> product)
{
    SearchResult result;
    for (const HidInterfaceInfo& info : enumeration_.listInterfaces()) {
        OpenError error = OpenError::None;
        std::unique_ptr<IHidDevice> device = enumeration_.open(info.path, error);
        if (!device) {
            // Only denials on interfaces whose listed IDs match are reported; a later denial
            // overwrites deniedPath.
            if (error == OpenError::AccessDenied && info.vendorId == vendorId && info.productId == productId) {
                result.accessDenied = true;
                result.deniedPath = info.path;
            }
            continue;
        }
        std::uint16_t vid = 0;
        std::uint16_t pid = 0;
        if (!device->attributes(vid, pid) || vid != vendorId || pid != productId)
            continue;  // `device` closes here, as on every `continue` below
        // Reset for each device with the right IDs, so a failed match ends as kNotFound or
        // kStringUnreadable according to the last such device checked.
        result.code = kNotFound;
        if (!manufacturer || !product) {
            result.code = kFound;
            result.device = std::move(device);
            result.path = info.path;
            break;
        }
        std::wstring text;
        if (!device->manufacturerString(text)) {
            result.code = kStringUnreadable;
            continue;
        }
        if (narrow(text) != *manufacturer)
            continue;
        text.clear();
        if (!device->productString(text)) {
            result.code = kStringUnreadable;
            continue;
        }
        if (narrow(text) != *product)
            continue;
        result.code = kFound;
        result.device = std::move(device);
        result.path = info.path;
        break;
    }
    // A device was found after all, so an earlier denial no longer matters.
    if (result.code == kFound)
        result.accessDenied = false;
    return result;
}

hiddata::SearchResult hiddata::FindTester()
{
    return Search(kTesterVendorId, kTesterProductId, std::string_view(kTesterManufacturer),
                  std::string_view(kTesterProduct));
}

bool hiddata::isTester(const HidInterfaceInfo& info)
{
    // Compares the enumeration's strings without opening the device, so it works even where
    // opening is denied.
    return info.vendorId == kTesterVendorId && info.productId == kTesterProductId
        && narrow(info.manufacturer) == kTesterManufacturer && narrow(info.product) == kTesterProduct;
}

}  // namespace qm
