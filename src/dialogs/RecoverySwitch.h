#pragma once
// The quick recovery switch without a window: puts a tester into one of two known
// set-ups, one to one (the single-board model) or one to N, N = 2..8 (one row of N
// cells on one expand board). It rewrites the model name in page 254, resets page 249
// to the set-up's defaults (flags and correlation threshold as read) and, for one to
// N, writes expand table entries 0..N−1 with a 150 ms pause before and after each.
// CRecoverTools and `qmtool switch` both run it, on a thread that may block.
//
// One to one checks that the tester took the new name before touching page 249; a
// tester that keeps its old name fails and page 249 stays as it was. One to N checks
// the name at the end, after page 249 and the table were written.
#include "resources/Texts.h"

namespace qm {

class CUSBChannel;
class IClock;

enum class SwitchOutcome {
    Succeeded,     // "切换成功!"
    NameNotTaken,  // "切换不成功!": the model name did not read back as written
    TesterLost,    // an exchange did not happen; the switch stopped there
};

class RecoverySwitch {
public:
    RecoverySwitch(CUSBChannel& channel, IClock& clock) : channel_(channel), clock_(clock) {}

    // The notice shown before a switch to `cells` cells (1..8).
    static TextId notice(int cells);
    // The message that tells the outcome.
    static TextId outcomeText(SwitchOutcome outcome);

    // The connection greeting (beep and control bytes) on this link: what the tool
    // does once after it found the tester, before the switch is offered.
    bool prepare();
    // The switch itself; `cells` must be 1..8.
    SwitchOutcome run(int cells);

private:
    bool writeModelName(int cells);
    // Whether the name in page 254 is exactly the one written; nothing when it could not be read.
    int nameTaken(int cells);
    bool writeDefaults(int cells);

    CUSBChannel& channel_;
    IClock& clock_;
};

}  // namespace qm
