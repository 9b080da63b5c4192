#pragma once
// Little-endian integers and doubles inside tester records: the station's own helpers
// (config/ByteOrder.h), so that the virtual tester and the station agree by construction.
#include "config/ByteOrder.h"

namespace qm::sim {

using bytes::getDouble;
using bytes::getU16;
using bytes::putDouble;
using bytes::putU16;

}  // namespace qm::sim
