#pragma once
// How the tester identifies itself on USB. Shared by the search and the virtual tester.
#include <cstdint>

namespace qm {

inline constexpr std::uint16_t kTesterVendorId = 0x04B4;
inline constexpr std::uint16_t kTesterProductId = 0xE006;
inline constexpr const char* kTesterManufacturer = "Tessoluxa Instruments";
inline constexpr const char* kTesterProduct = "KavrinLinkerV4";

}  // namespace qm
