#pragma once
// What a station feeds its recorder besides the display data, in one place for the
// station's window and for `qmtool produce`, so that a panel gets the same verdict and
// the same record whichever of them measured it:
// - the tester that measured each unit: the identity page (model, distributor) read
//   once per session, when the session's first unit is taken, and the firmware from the
//   link's copy of the device information;
// - the host name;
// - the noise limit of the unit's model from the station's settings (noise-limit/MODEL),
//   read for every unit, so that a limit set in the settings file applies to the next
//   panel.
//
// Threads: onCycle() and the tester source run on the acquisition thread; the noise
// limit is read on the recorder's writer thread.
#include <string>

#include "record/Recorder.h"
#include "record/UnitRecord.h"

namespace qm {
class CUSBChannel;
}

namespace qm::record {

class StationInputs {
public:
    // Wires `recorder` (call before recorder.open()); both must outlive the recorder's use.
    StationInputs(Recorder& recorder, CUSBChannel& channel);
    StationInputs(const StationInputs&) = delete;
    StationInputs& operator=(const StationInputs&) = delete;

    // Acquisition thread, after every cycle: a new session (cycle 1) may be another
    // tester, so its identity is read again; then the recorder judges the cycle.
    void onCycle(const CycleFacts& facts);

private:
    TesterInfo testerInfo();

    Recorder& recorder_;
    CUSBChannel& channel_;
    // Acquisition thread only.
    bool identityStale_ = true;
    std::string model_;
    std::string distributor_;
};

}  // namespace qm::record
