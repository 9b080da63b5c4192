#pragma once
// IHidEnumeration over hidapi. This is the only place that knows hidapi's framing: the
// report-number byte travels in front of every output report and is absent from input
// reports of a device without numbered reports.
#include "link/HidEnumeration.h"

namespace qm {

class HidapiEnumeration final : public IHidEnumeration {
public:
    HidapiEnumeration();
    std::vector<HidInterfaceInfo> listInterfaces() override;
    std::unique_ptr<IHidDevice> open(const std::string& path, OpenError& error) override;
};

}  // namespace qm
