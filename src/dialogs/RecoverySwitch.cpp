/*
 * Performs the recovery switch over a CUSBChannel in up to three steps: it writes the model name
 * into the identity page, rewrites the global parameters of page 249 to the recovery defaults,
 * and, for more than one cell, programs the expand table. `run` orders the steps per cell count.
 * Any exchange that fails or a rejected count ends the switch as TesterLost, and a name that reads
 * back differently ends it as NameNotTaken. Both page rewrites are read–modify–write under the
 * channel's page lock. The pauses go through the injected IClock, so a test clock can skip them.
 */
#include "dialogs/RecoverySwitch.h"

#include <chrono>
#include <mutex>

#include "config/ExpandGrid.h"
#include "engine/Greeting.h"
#include "link/CUSBChannel.h"
#include "link/Clock.h"

namespace qm {
namespace {

// Waited before and after every expand table write, so each entry is surrounded by 300 ms in
// total.
constexpr std::chrono::milliseconds kEntryPause{150};

// The three results of `nameTaken`; NameUnread (-1) means the identity page could not be read.
enum NameCheck { NameDiffers = 0, NameMatches = 1, NameUnread = -1 };

}  // namespace

TextId RecoverySwitch::notice(int cells)
{
    // Every count other than 1 gets the multi notice, 0 and out-of-range counts included.
    return cells == 1 ? TextId::RecoverNoticeSingle : TextId::RecoverNoticeMulti;
}

TextId RecoverySwitch::outcomeText(SwitchOutcome outcome)
{
    switch (outcome) {
    case SwitchOutcome::Succeeded: return TextId::RecoverSucceeded;
    case SwitchOutcome::NameNotTaken: return TextId::RecoverFailed;
    case SwitchOutcome::TesterLost: break;
    }
    // TesterLost breaks out to here, and so does any value outside the enumerators.
    return TextId::RecoverTesterLost;
}

bool RecoverySwitch::prepare()
{
    return greetTester(channel_, clock_);
}

bool RecoverySwitch::writeModelName(int cells)
{
    // The lock is held across the read and the write, so other holders of the same lock cannot
    // exchange pages in between.
    std::lock_guard lock(channel_.pageLock());
    // The page is read whole, only the device-type field is replaced, and every other field is
    // written back as it was read.
    Block64 page{};
    if (!channel_.ReadPageLocked(layout::kPageIdentity, page))
        return false;
    writeTextField(page, layout::identity::kDeviceType, recoveryModelName(cells));
    return channel_.WritePageLocked(layout::kPageIdentity, page);
}

int RecoverySwitch::nameTaken(int cells)
{
    Block64 page{};
    // This read is made without taking the page lock.
    if (!channel_.ReadPageLocked(layout::kPageIdentity, page))
        return NameUnread;
    return storedModelName(page) == recoveryModelName(cells) ? NameMatches : NameDiffers;
}

bool RecoverySwitch::writeDefaults(int cells)
{
    std::lock_guard lock(channel_.pageLock());
    // The channel keeps its own copy of page 249. It is read in, decoded, changed, stored back
    // with setPage249Copy and only then written.
    if (!channel_.ReadPage249Copy())
        return false;
    Page249Copy copy = channel_.page249Copy();
    GlobalParameters g = decodeGlobal(copy);
    applyRecoveryDefaults(g, cells);
    encodeGlobal(g, copy);
    channel_.setPage249Copy(copy);
    return channel_.WritePage249Copy();
}

SwitchOutcome RecoverySwitch::run(int cells)
{
    // An invalid count is reported the same way as a failed write, and then nothing at all has
    // been written.
    if (!validRecoveryCells(cells) || !writeModelName(cells))
        return SwitchOutcome::TesterLost;
    if (cells == 1) {
        const int taken = nameTaken(cells);
        // One to one stops here unless the name matched, so page 249 is touched only after the
        // tester has taken the name.
        if (taken != NameMatches)
            return taken == NameUnread ? SwitchOutcome::TesterLost : SwitchOutcome::NameNotTaken;
        return writeDefaults(cells) ? SwitchOutcome::Succeeded : SwitchOutcome::TesterLost;
    }
    // One to N writes the defaults before the table entries and checks the name only at the end.
    if (!writeDefaults(cells))
        return SwitchOutcome::TesterLost;
    const auto entries = recoveryExpandEntries(cells);
    for (std::size_t n = 0; n < entries.size(); ++n) {
        const ExpandEntry& e = entries[n];
        clock_.sleepFor(kEntryPause);
        // Each entry goes to table position `n`, its index in the list. A failure stops the loop,
        // leaving the earlier entries written.
        if (!channel_.SetExpandTableEntry(static_cast<int>(n), e.row, e.col, e.address, e.channel))
            return SwitchOutcome::TesterLost;
        clock_.sleepFor(kEntryPause);
    }
    const int taken = nameTaken(cells);
    // By this point page 249 and the table have already been written, so an unreadable or wrong
    // name does not undo them.
    if (taken == NameUnread)
        return SwitchOutcome::TesterLost;
    return taken == NameMatches ? SwitchOutcome::Succeeded : SwitchOutcome::NameNotTaken;
}

}  // namespace qm
