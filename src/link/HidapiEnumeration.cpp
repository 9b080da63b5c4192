/*
 * Adapts hidapi to IHidEnumeration. listInterfaces copies hidapi's enumeration list into plain
 * structs, and open wraps a hid_device in HidapiDevice, which serves as the tester's transport and
 * closes the handle on destruction. hid_init runs once per process, on the first HidapiEnumeration
 * built. The reports are reframed here: report number 0 goes in front of each output report and is
 * put back at byte 0 of each input report.
 */
#include "link/HidapiEnumeration.h"

#include <hidapi.h>

#include <array>
#include <mutex>

#include "link/HidOpenError.h"

namespace qm {

namespace {

// Device strings are read into a buffer of 256 units (255 characters and the terminator).
constexpr std::size_t kStringUnits = 256;
// Input reports carry no report number; output reports start with it.
constexpr unsigned char kReportNumber = 0;
constexpr int kMaxDiscardedReports = 64;

void initOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { hid_init(); });
}

std::wstring fromHidapi(const wchar_t* text)
{
    return text ? std::wstring(text) : std::wstring();
}

class HidapiDevice final : public IHidDevice {
public:
    explicit HidapiDevice(hid_device* device) : device_(device) {}
    ~HidapiDevice() override { hid_close(device_); }
    HidapiDevice(const HidapiDevice&) = delete;
    HidapiDevice& operator=(const HidapiDevice&) = delete;

    bool attributes(std::uint16_t& vendorId, std::uint16_t& productId) override
    {
        const hid_device_info* info = hid_get_device_info(device_);
        if (!info)
            return false;
        vendorId = info->vendor_id;
        productId = info->product_id;
        return true;
    }

    bool manufacturerString(std::wstring& out) override
    {
        return readString(hid_get_manufacturer_string, out);
    }

    bool productString(std::wstring& out) override { return readString(hid_get_product_string, out); }

    bool write(const Report& report) override
    {
        Report wire = report;
        // Byte 0 is overwritten whatever the caller put there, so hidapi always gets report number
        // 0 followed by the 64 payload bytes.
        wire[0] = kReportNumber;
        return hid_write(device_, wire.data(), wire.size()) >= 0;
    }

    ReadStatus read(Report& report, std::chrono::milliseconds timeout) override
    {
        Report wire{};
        // Input reports come without a number, so the 64 bytes are read to offset 1 and the Report
        // has the same layout as an output one.
        const int n = hid_read_timeout(device_, wire.data() + 1, kPayloadSize, static_cast<int>(timeout.count()));
        if (n < 0)
            return ReadStatus::Error;
        if (n == 0)
            return ReadStatus::Timeout;
        wire[0] = kReportNumber;
        report = wire;
        return ReadStatus::Ok;
    }

    void discardPending() override
    {
        std::array<unsigned char, kReportSize> scratch{};
        // Bounded to 64 reads, so a device that keeps sending cannot keep the caller here; it
        // stops at the first empty read or error.
        for (int i = 0; i < kMaxDiscardedReports; ++i) {
            if (hid_read_timeout(device_, scratch.data(), scratch.size(), 0) <= 0)
                break;
        }
    }

private:
    using StringReader = int (*)(hid_device*, wchar_t*, size_t);
    bool readString(StringReader reader, std::wstring& out)
    {
        std::array<wchar_t, kStringUnits> buffer{};
        if (reader(device_, buffer.data(), buffer.size()) != 0)
            return false;
        // Forces a terminator in case the device filled all 256 units.
        buffer.back() = 0;
        out = buffer.data();
        return true;
    }

    hid_device* device_;
};

}  // namespace

HidapiEnumeration::HidapiEnumeration()
{
    initOnce();
}

std::vector<HidInterfaceInfo> HidapiEnumeration::listInterfaces()
{
    std::vector<HidInterfaceInfo> list;
    hid_device_info* all = hid_enumerate(0, 0);
    for (const hid_device_info* d = all; d; d = d->next) {
        list.push_back({d->path ? d->path : "", d->vendor_id, d->product_id, fromHidapi(d->manufacturer_string),
                        fromHidapi(d->product_string)});
    }
    hid_free_enumeration(all);
    return list;
}

std::unique_ptr<IHidDevice> HidapiEnumeration::open(const std::string& path, OpenError& error)
{
    hid_device* device = hid_open_path(path.c_str());
    if (!device) {
        error = explainOpenFailure(path);
        return nullptr;
    }
    // `error` is set on both paths, so the caller can read it after any call.
    error = OpenError::None;
    return std::make_unique<HidapiDevice>(device);
}

}  // namespace qm
